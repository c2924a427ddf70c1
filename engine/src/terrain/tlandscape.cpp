/*
 * Refines a height field into triangles each frame and draws them, finer where the ground is rough
 * or near. Init measures the height error of every patch; then Reset rewinds the node pool, picks
 * the patches in view and links their base triangles, Tessellate grows trees from the pool, and
 * Render draws the leaves. Nodes store links but no positions, so the recursions for error,
 * splitting and drawing carry the corners along and must all cut a triangle the same way. The
 * nodes used in one frame adjust the split threshold for the next.
 */
#include "tlandscape.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>

// Degrees to radians, single precision as the visibility wedge is computed.
static const float DEG_TO_RAD = 0.017453292f;

int gDesiredTris = 20000;
float gSplitThreshold = 50.0f;
float gLodViewPoint[3] = {0.0f, 5.0f, 0.0f};
float gCullYaw = 0.0f;
float gFieldOfViewX = 90.0f;
unsigned char gColorMapR[MAP_GUARDED_SIZE];
unsigned char gColorMapG[MAP_GUARDED_SIZE];
unsigned char gColorMapB[MAP_GUARDED_SIZE];

TLandscapeTriTreeNode TLandscape::m_TriPool[POOL_SIZE];
int TLandscape::m_NextTriNode = 0;

namespace
{

// Sign of the turn p -> q -> r.
int Orientation(int pX, int pY, int qX, int qY, int rX, int rY)
{
    float d = static_cast<float>(qX - pX) * static_cast<float>(rY - pY) -
              static_cast<float>(qY - pY) * static_cast<float>(rX - pX);
    if (d < 0.0f)
        return -1;
    if (d > 0.0f)
        return 1;
    return 0;
}

void ResetBaseLinks(TLandscapeTriTreeNode *baseLeft, TLandscapeTriTreeNode *baseRight)
{
    baseLeft->pLeftChild = baseLeft->pRightChild = nullptr;
    baseRight->pLeftChild = baseRight->pRightChild = nullptr;
    baseLeft->pLeftNeighbor = baseLeft->pRightNeighbor = nullptr;
    baseRight->pLeftNeighbor = baseRight->pRightNeighbor = nullptr;
    baseLeft->pBaseNeighbor = baseRight;
    baseRight->pBaseNeighbor = baseLeft;
}

} // namespace

// ---- TLandscapePatch ----

void TLandscapePatch::Init(int heightX, int heightY, int worldX, int worldY, unsigned char *hMap)
{
    ResetBaseLinks(&m_BaseLeft, &m_BaseRight);
    m_OriginX = worldX;
    m_OriginY = worldY;
    // Points at the patch's own first sample, so later reads use local coordinates but still step
    // a whole map row: a patch at (64, 128) starts at 128 * 1024 + 64 = 131136.
    m_pHeightData = hMap + heightY * MAP_SIDE + heightX;
    m_pActiveVarianceTree = m_VarianceTreeLeft;
    m_Dirty = 1;
    m_Visible = 0;
}

void TLandscapePatch::Reset()
{
    m_Visible = 0;
    ResetBaseLinks(&m_BaseLeft, &m_BaseRight);
}

void TLandscapePatch::ComputeVariance()
{
    const unsigned char *h = m_pHeightData;
    const int s = PATCH_SIDE;
    m_pActiveVarianceTree = m_VarianceTreeLeft;
    RecursComputeVariance(0, s, h[s * MAP_SIDE], s, 0, h[s], 0, 0, h[0], 1);
    m_pActiveVarianceTree = m_VarianceTreeRight;
    RecursComputeVariance(s, 0, h[s], 0, s, h[s * MAP_SIDE], s, s, h[s * MAP_SIDE + s], 1);
    m_Dirty = 0;
}

unsigned char TLandscapePatch::RecursComputeVariance(int leftX, int leftY, unsigned char leftZ, int rightX,
                                                     int rightY, unsigned char rightZ, int apexX, int apexY,
                                                     unsigned char apexZ, int node)
{
    int centreX = (leftX + rightX) >> 1;
    int centreY = (leftY + rightY) >> 1;
    unsigned char centreZ = m_pHeightData[centreY * MAP_SIDE + centreX];
    // How far the middle of the hypotenuse lies from the straight line between its ends: ends of
    // 100 and 110 with 120 in the middle give 15, stored as 16.
    unsigned char variance = static_cast<unsigned char>(std::abs(centreZ - ((leftZ + rightZ) >> 1)));

    // Variance is kept to 8-sample resolution: finer triangles are judged by their parents.
    if (std::abs(leftX - rightX) >= 8 || std::abs(leftY - rightY) >= 8) {
        // The left child spans the old apex and the old left corner, with the midpoint as its
        // apex. The spans go 64, 64, 32, 32 and so on to 8, 8, 4, so the deepest entry is 511 and
        // the tree is filled exactly.
        unsigned char child = RecursComputeVariance(apexX, apexY, apexZ, leftX, leftY, leftZ, centreX,
                                                    centreY, centreZ, node << 1);
        if (child > variance)
            variance = child;
        child = RecursComputeVariance(rightX, rightY, rightZ, apexX, apexY, apexZ, centreX, centreY, centreZ,
                                      (node << 1) + 1);
        if (child > variance)
            variance = child;
    }
    // Stored as 1 + variance so that a flat triangle still splits near the camera.
    if (node < VARIANCE_TREE_SIZE)
        m_pActiveVarianceTree[node] = static_cast<unsigned char>(1 + variance);
    // Returned without the added 1, which would otherwise pile up from level to level in the
    // parents.
    return variance;
}

void TLandscapePatch::SetVisibility(int eyeX, int eyeY, int leftX, int leftY, int rightX, int rightY)
{
    int centreX = m_OriginX + PATCH_SIDE / 2;
    int centreY = m_OriginY + PATCH_SIDE / 2;
    m_Visible = (Orientation(eyeX, eyeY, rightX, rightY, centreX, centreY) < 0 &&
                 Orientation(leftX, leftY, eyeX, eyeY, centreX, centreY) < 0)
                    ? 1
                    : 0;
}

// The order matters: a coarser base neighbour is split first, then both children are taken and
// linked, and only then is the triangle across the hypotenuse split, because that nested call
// looks for this triangle's children to join up with.
void TLandscapePatch::Split(TLandscapeTriTreeNode *tri)
{
    if (tri->pLeftChild)
        return;

    // A triangle whose base neighbour is coarser must wait for it to split into a diamond.
    if (tri->pBaseNeighbor && tri->pBaseNeighbor->pBaseNeighbor != tri)
        Split(tri->pBaseNeighbor);

    tri->pLeftChild = TLandscape::AllocateTri();
    tri->pRightChild = TLandscape::AllocateTri();
    // Pairs run out together unless someone else took an odd node; either way stay a leaf.
    if (!tri->pLeftChild || !tri->pRightChild) {
        tri->pLeftChild = tri->pRightChild = nullptr;
        return;
    }

    TLandscapeTriTreeNode *left = tri->pLeftChild;
    TLandscapeTriTreeNode *right = tri->pRightChild;
    // Each child's hypotenuse is a leg of the parent, so the parent's leg neighbours become the
    // children's base neighbours. The new cut from apex to midpoint makes the children neighbours
    // of each other.
    left->pBaseNeighbor = tri->pLeftNeighbor;
    left->pLeftNeighbor = right;
    right->pBaseNeighbor = tri->pRightNeighbor;
    right->pRightNeighbor = left;
    // Pool nodes keep last frame's links; the cross links are set below, but only if the base
    // neighbour can split too, so start them clear.
    left->pRightNeighbor = nullptr;
    right->pLeftNeighbor = nullptr;

    // The neighbour may touch this triangle with its hypotenuse or with a leg, so whichever link
    // named the parent is moved to the child now lying there.
    if (TLandscapeTriTreeNode *n = tri->pLeftNeighbor) {
        if (n->pBaseNeighbor == tri)
            n->pBaseNeighbor = left;
        else if (n->pLeftNeighbor == tri)
            n->pLeftNeighbor = left;
        else if (n->pRightNeighbor == tri)
            n->pRightNeighbor = left;
    }
    if (TLandscapeTriTreeNode *n = tri->pRightNeighbor) {
        if (n->pBaseNeighbor == tri)
            n->pBaseNeighbor = right;
        else if (n->pRightNeighbor == tri)
            n->pRightNeighbor = right;
        else if (n->pLeftNeighbor == tri)
            n->pLeftNeighbor = right;
    }

    if (TLandscapeTriTreeNode *base = tri->pBaseNeighbor) {
        // The two triangles see the shared edge from opposite ends, so the left half here meets
        // the right half there. If the base is still whole, its own Split arrives in this branch
        // and sets all four links.
        if (base->pLeftChild) {
            base->pLeftChild->pRightNeighbor = right;
            base->pRightChild->pLeftNeighbor = left;
            left->pRightNeighbor = base->pRightChild;
            right->pLeftNeighbor = base->pLeftChild;
        } else {
            Split(base);
        }
    } else {
        left->pRightNeighbor = nullptr;
        right->pLeftNeighbor = nullptr;
    }
}

void TLandscapePatch::Tessellate()
{
    const int s = PATCH_SIDE;
    const int x = m_OriginX, y = m_OriginY;
    m_pActiveVarianceTree = m_VarianceTreeLeft;
    // Corners are passed in world samples, because the distance to gLodViewPoint is measured in
    // them; variance entries are found by node number alone.
    RecursTessellate(&m_BaseLeft, x, y + s, x + s, y, x, y, 1);
    m_pActiveVarianceTree = m_VarianceTreeRight;
    RecursTessellate(&m_BaseRight, x + s, y, x, y + s, x + s, y + s, 1);
}

void TLandscapePatch::RecursTessellate(TLandscapeTriTreeNode *tri, int leftX, int leftY, int rightX,
                                       int rightY, int apexX, int apexY, int node)
{
    int centreX = (leftX + rightX) >> 1;
    int centreY = (leftY + rightY) >> 1;
    float triVariance = 0.0f;

    if (node < VARIANCE_TREE_SIZE) {
        float dx = static_cast<float>(centreX) - gLodViewPoint[0];
        float dz = static_cast<float>(centreY) - gLodViewPoint[2];
        // The camera's height is left out, and the added 1 keeps the division below defined when
        // the camera is right over the midpoint.
        float distance = std::sqrt(dx * dx + dz * dz) + 1.0f;
        // An entry of 16 at distance 301 weighs 32768 / 301, about 109, and splits at a threshold
        // of 50; at distance 701 it weighs about 47 and does not.
        triVariance = static_cast<float>(m_pActiveVarianceTree[node] * 1024 * 2) / distance;
    }

    // Below the stored trees every node splits, down to the finest triangles.
    if (node >= VARIANCE_TREE_SIZE || triVariance > gSplitThreshold) {
        Split(tri);
        // Split leaves a leaf when the pool is used up, hence the child test. A triangle spanning
        // 2 is split but not entered, so midpoints keep falling on whole samples.
        if (tri->pLeftChild && (std::abs(leftX - rightX) >= 3 || std::abs(leftY - rightY) >= 3)) {
            RecursTessellate(tri->pLeftChild, apexX, apexY, leftX, leftY, centreX, centreY, node << 1);
            RecursTessellate(tri->pRightChild, rightX, rightY, apexX, apexY, centreX, centreY,
                             (node << 1) + 1);
        }
    }
}

void TLandscapePatch::Render()
{
    const int s = PATCH_SIDE;
    glPushMatrix();
    glTranslatef(static_cast<float>(m_OriginX), 0.0f, static_cast<float>(m_OriginY));
    glBegin(GL_TRIANGLES);
    RecursRender(&m_BaseLeft, 0, s, s, 0, 0, 0);
    RecursRender(&m_BaseRight, s, 0, 0, s, s, s);
    glEnd();
    glPopMatrix();
}

void TLandscapePatch::RecursRender(TLandscapeTriTreeNode *tri, int leftX, int leftY, int rightX, int rightY,
                                   int apexX, int apexY)
{
    if (tri->pLeftChild) {
        int centreX = (leftX + rightX) >> 1;
        int centreY = (leftY + rightY) >> 1;
        RecursRender(tri->pLeftChild, apexX, apexY, leftX, leftY, centreX, centreY);
        RecursRender(tri->pRightChild, rightX, rightY, apexX, apexY, centreX, centreY);
        return;
    }
    const int xs[3] = {leftX, rightX, apexX};
    const int ys[3] = {leftY, rightY, apexY};
    for (int i = 0; i < 3; ++i) {
        // Colours are found by world position but heights through the patch's own pointer; they
        // agree because TLandscape::Init passes the same origin for both.
        int colour = (m_OriginY + ys[i]) * MAP_SIDE + m_OriginX + xs[i];
        glColor3ub(gColorMapR[colour], gColorMapG[colour], gColorMapB[colour]);
        glVertex3f(static_cast<float>(xs[i]), static_cast<float>(m_pHeightData[ys[i] * MAP_SIDE + xs[i]]),
                   static_cast<float>(ys[i]));
    }
}

// ---- TLandscape ----

TLandscapeTriTreeNode *TLandscape::AllocateTri()
{
    if (m_NextTriNode >= POOL_SIZE)
        return nullptr;
    TLandscapeTriTreeNode *tri = &m_TriPool[m_NextTriNode++];
    tri->pLeftChild = tri->pRightChild = nullptr;
    return tri;
}

void TLandscape::Init(unsigned char *hMap)
{
    m_pHeightData = hMap;
    for (int y = 0; y < PATCHES_PER_SIDE; ++y)
        for (int x = 0; x < PATCHES_PER_SIDE; ++x) {
            TLandscapePatch &patch = m_PatchGrid[y][x];
            patch.Init(x * PATCH_SIDE, y * PATCH_SIDE, x * PATCH_SIDE, y * PATCH_SIDE, hMap);
            patch.ComputeVariance();
        }
}

void TLandscape::Reset()
{
    // The wedge starts one patch behind the camera so that patches under it stay visible.
    const float yaw = gCullYaw;
    const float half = gFieldOfViewX / 2.0f;
    const float vx = gLodViewPoint[0], vz = gLodViewPoint[2];
    // Yaw 0 looks toward smaller y. A camera at (500, 500) with a 90 degree view gives the eye
    // (500, 564), left (429, 493) and right (570, 493); the 100 sets only the length of the edges.
    int eyeX = static_cast<int>(vx - 64.0f * std::sin(yaw * DEG_TO_RAD));
    int eyeY = static_cast<int>(vz + 64.0f * std::cos(yaw * DEG_TO_RAD));
    int leftX = static_cast<int>(eyeX + 100.0f * std::sin((yaw - half) * DEG_TO_RAD));
    int leftY = static_cast<int>(eyeY - 100.0f * std::cos((yaw - half) * DEG_TO_RAD));
    int rightX = static_cast<int>(eyeX + 100.0f * std::sin((yaw + half) * DEG_TO_RAD));
    int rightY = static_cast<int>(eyeY - 100.0f * std::cos((yaw + half) * DEG_TO_RAD));

    // Gives back every node at once; the patch resets below drop this landscape's old trees, so
    // its base triangles do not keep pointing into reused nodes.
    SetNextTriNode(0);

    const int last = PATCHES_PER_SIDE - 1;
    for (int y = 0; y < PATCHES_PER_SIDE; ++y)
        for (int x = 0; x < PATCHES_PER_SIDE; ++x) {
            TLandscapePatch &patch = m_PatchGrid[y][x];
            patch.Reset();
            patch.SetVisibility(eyeX, eyeY, leftX, leftY, rightX, rightY);
            if (patch.isDirty())
                patch.ComputeVariance();
            if (patch.isVisibile()) {
                // The left base triangle lies along the patch's low x and low y edges, the right
                // one along the high edges. Each patch writes only its own links, so resetting a
                // later patch does not undo them.
                patch.GetBaseLeft()->pLeftNeighbor = x > 0 ? m_PatchGrid[y][x - 1].GetBaseRight() : nullptr;
                patch.GetBaseRight()->pLeftNeighbor =
                    x < last ? m_PatchGrid[y][x + 1].GetBaseLeft() : nullptr;
                patch.GetBaseLeft()->pRightNeighbor = y > 0 ? m_PatchGrid[y - 1][x].GetBaseRight() : nullptr;
                patch.GetBaseRight()->pRightNeighbor =
                    y < last ? m_PatchGrid[y + 1][x].GetBaseLeft() : nullptr;
            }
        }
}

// Patches draw on one pool in row order, so when it runs out the later rows stay coarser. Forced
// splits may already have cut a patch's triangles before its turn.
void TLandscape::Tessellate()
{
    for (int y = 0; y < PATCHES_PER_SIDE; ++y)
        for (int x = 0; x < PATCHES_PER_SIDE; ++x)
            if (m_PatchGrid[y][x].isVisibile())
                m_PatchGrid[y][x].Tessellate();
}

void TLandscape::Render()
{
    glScalef(1.0f, 0.5f, 1.0f);
    for (int y = 0; y < PATCHES_PER_SIDE; ++y)
        for (int x = 0; x < PATCHES_PER_SIDE; ++x)
            if (m_PatchGrid[y][x].isVisibile())
                m_PatchGrid[y][x].Render();

    // Steer next frame's node count toward the target by a relative step.
    const int used = GetNextTriNode();
    // Counts pool nodes, inner ones included, not drawn triangles: 24000 used against 20000 wanted
    // raises the threshold by 0.2, and 15000 lowers it by 0.25.
    if (used != gDesiredTris)
        gSplitThreshold += static_cast<float>(used - gDesiredTris) / static_cast<float>(gDesiredTris);
    if (gSplitThreshold < 0.0f)
        gSplitThreshold = 0.0f;
}
