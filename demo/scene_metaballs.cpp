// The closing scene: four metaballs, polygonised every frame with marching cubes on a fixed
// grid and drawn as one triangle list whose texture coordinates come from the normals.
#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <cstdlib>

#include "demo.h"
#include "metaball.h"

constexpr float METABALL_RANGE = 4.0f;
// Position in floats 0 to 2, normal in floats 3 to 5.
constexpr int VERTEX_FLOATS = 6;
constexpr float HALF_SECOND = 0.5f;
constexpr int JUMP_SECONDS = 5;

// Each row gives the axis an edge runs along, then the x, y and z offset of the cell that owns it.
// Row 5, {1, 1, 0, 0}, is the y edge owned by the next cell in x.
const int gMetaballEdges[12][4] = {
    {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 0}, {1, 1, 0, 0},
    {1, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 0}, {2, 1, 0, 0}, {2, 0, 1, 0}, {2, 1, 1, 0},
};

// Starts zeroed, so the null buffer pointers tell MetaballAllocate what it still has to allocate.
IMetaballGrid gMetaballGrid = {};

static float gAnimTime = 0.0f;
static int gJump = 0;
static float gHalfSecond = 0.0f;
// Camera on a sphere around the origin: polar angle, azimuth, radius.
static float gTheta = 0.0f, gPhi = 0.0f, gRadius = 0.0f;
// Sample coordinates per axis, accumulated once so every frame uses the same grid.
static float gAxis[3][METABALL_CELLS + 1];
// Per sample: bit 0 when it is inside, bit 1 when its +x neighbour is (rebuilt every frame).
static unsigned char gInside[(METABALL_CELLS + 1) * (METABALL_CELLS + 1) * (METABALL_CELLS + 1)];

// Ends the process when memory runs out, so callers use the result unchecked.
static void *AllocateOrExit(size_t bytes)
{
    void *p = std::malloc(bytes);
    if (!p)
        std::exit(-1);
    return p;
}

static inline float Length(const float *v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Must run before any evaluation or extraction, since both rely on the sizes, the axis coordinates
// and the buffers set here.
void MetaballAllocate()
{
    IMetaballGrid &g = gMetaballGrid;
    for (int a = 0; a < 3; ++a) {
        g.m_Min[a] = -METABALL_RANGE;
        g.m_Max[a] = METABALL_RANGE;
        g.m_Cells[a] = METABALL_CELLS;
        g.m_Size[a] = (g.m_Max[a] - g.m_Min[a]) / g.m_Cells[a];
        float v = g.m_Min[a];
        for (int n = 0; n <= g.m_Cells[a]; ++n, v += g.m_Size[a])
            gAxis[a][n] = v;
    }
    g.m_Iso = METABALL_ISO;
    g.m_Samples = (g.m_Cells[0] + 1) * (g.m_Cells[1] + 1) * (g.m_Cells[2] + 1);
    const int cells = g.m_Cells[0] * g.m_Cells[1] * g.m_Cells[2];
    // Every cell owns three edges, those leaving its origin sample, and each edge carries at most
    // one vertex. The triangle limit matches the four triangles per cell that MetaballExtract
    // reads at most.
    g.m_MaxVertices = 3 * cells;
    g.m_MaxTriangles = 4 * cells;
    // Sized for the worst case once; a second call keeps the buffers it already has.
    if (!g.m_pField)
        g.m_pField = static_cast<float *>(AllocateOrExit(sizeof(float) * g.m_Samples));
    if (!g.m_pEdgeVertex)
        g.m_pEdgeVertex = static_cast<int *>(AllocateOrExit(sizeof(int) * 3 * cells));
    if (!g.m_pVertices)
        g.m_pVertices = static_cast<float *>(AllocateOrExit(sizeof(float) * VERTEX_FLOATS * g.m_MaxVertices));
    if (!g.m_pTriangles)
        g.m_pTriangles = static_cast<int *>(AllocateOrExit(sizeof(int) * 3 * g.m_MaxTriangles));
    g.m_VertexCount = 0;
    g.m_TriangleCount = 0;
}

float MetaballSampleCoordinate(int axis, int n)
{
    return gAxis[axis][n];
}

void MetaballSetTime(float T)
{
    gAnimTime = T;
}

// Each coordinate is a sine or cosine of its own frequency, so the paths stay bounded for any T.
// At T = 0 balls 0, 1 and 3 coincide at the origin and ball 2 is at (1, -1.5, 1.5).
void MetaballCentres(float T, IVector3D c[METABALL_BALLS])
{
    c[0] = {2.0f * std::sin(2.5f * T), -2.0f * std::sin(2.7f * T), 2.0f * std::sin(1.4f * T)};
    c[1] = {std::sin(3.3f * T), -std::sin(1.1f * T), std::sin(1.7f * T)};
    c[2] = {std::cos(5.2f * T), -1.5f * std::cos(3.7f * T), 1.5f * std::cos(4.1f * T)};
    c[3] = {2.5f * std::sin(2.1f * T), -2.5f * std::sin(1.3f * T), 2.5f * std::sin(3.1f * T)};
}

// Fills the field with the sum of 1 / distance squared over the balls: a sample 2 units from one
// ball gets 0.25 from it. Samples are written with x fastest, then y, then z, the order
// MetaballExtract indexes them in.
void MetaballEvaluate(const IVector3D *centres, int count)
{
    const IMetaballGrid &g = gMetaballGrid;
    const int sx = g.m_Cells[0] + 1;
    float *out = g.m_pField;
    // Per row, the y and z parts of each squared distance are constant; the x loop vectorises.
    for (int k = 0; k <= g.m_Cells[2]; ++k) {
        for (int j = 0; j <= g.m_Cells[1]; ++j, out += sx) {
            for (int i = 0; i < sx; ++i)
                out[i] = 0.0f;
            for (int b = 0; b < count; ++b) {
                const float dy = gAxis[1][j] - centres[b].y, dz = gAxis[2][k] - centres[b].z;
                const float yz = dy * dy + dz * dz, cx = centres[b].x;
                for (int i = 0; i < sx; ++i) {
                    const float dx = gAxis[0][i] - cx;
                    // A sample on a centre gives +inf: inside, and no vertex lands on its edges.
                    out[i] += 1.0f / (dx * dx + yz);
                }
            }
        }
    }
}

// Works in two passes over the field: first one shared vertex per crossed edge, then triangles
// that look those vertices up by edge. Sharing lets each vertex gather the normals of all
// triangles around it.
void MetaballExtract()
{
    IMetaballGrid &g = gMetaballGrid;
    const int nx = g.m_Cells[0], ny = g.m_Cells[1], nz = g.m_Cells[2];
    const int sx = nx + 1, sxy = (nx + 1) * (ny + 1);
    const int cells = nx * ny * nz;
    const float iso = g.m_Iso;
    const float *field = g.m_pField;
    int *edgeVertex = g.m_pEdgeVertex;
    float *verts = g.m_pVertices;
    g.m_VertexCount = 0;
    g.m_TriangleCount = 0;

    // Which samples are inside, paired with their +x neighbour so a cell's case takes four reads.
    for (int s = 0; s < g.m_Samples; ++s)
        gInside[s] = field[s] >= iso;
    // The last sample of a row is paired with the first of the next row, but no cell starts there,
    // so that bit is never used. Masking with 1 keeps the neighbour's own pair bit out.
    for (int s = 0; s + 1 < g.m_Samples; ++s)
        gInside[s] |= (gInside[s + 1] & 1) << 1;

    // Vertices on the three edges leaving each cell's origin sample: x, then y, then z.
    const int step[3] = {1, sx, sxy};
    for (int k = 0; k < nz; ++k) {
        for (int j = 0; j < ny; ++j) {
            const int row = (k * (ny + 1) + j) * sx;
            for (int i = 0; i < nx; ++i) {
                const int s = row + i;
                const int in = gInside[s];
                // Most samples share their side with all three neighbours.
                if ((in == 0 || in == 3) && (gInside[s + sx] & 1) == (in & 1) &&
                    (gInside[s + sxy] & 1) == (in & 1))
                    continue;
                const float f0 = field[s];
                const bool below0 = f0 < iso;
                const int slot = k * nx * ny + j * nx + i;
                const float origin[3] = {gAxis[0][i], gAxis[1][j], gAxis[2][k]};
                for (int a = 0; a < 3; ++a) {
                    const float f1 = field[s + step[a]];
                    // Only an edge whose ends lie on different sides gets a vertex, which also
                    // means f1 and f0 differ in the division below. Slots of other edges keep
                    // values from earlier frames, so triangles may refer to crossed edges only.
                    if (below0 == (f1 < iso))
                        continue;
                    float *v = verts + VERTEX_FLOATS * g.m_VertexCount;
                    v[0] = origin[0];
                    v[1] = origin[1];
                    v[2] = origin[2];
                    // Linear interpolation along the one axis of the edge: with iso 1, f0 0.5 and
                    // f1 1.5 the vertex lies half a cell from the origin sample.
                    v[a] += (iso - f0) / (f1 - f0) * g.m_Size[a];
                    // The normal is a running sum over the triangles below, so it has to start at
                    // zero each frame.
                    v[3] = v[4] = v[5] = 0.0f;
                    edgeVertex[a * cells + slot] = g.m_VertexCount++;
                }
            }
        }
    }

    // Triangles; the last layer of cells on each axis is left out.
    int edgeSlot[12];
    // Turns each edge into a fixed distance from a cell's own slot. A cell borrows edges from its
    // +x, +y and +z neighbours, and those slots exist only while the neighbour is itself a cell;
    // at the last cell in x, the offset would wrap into the next row.
    for (int e = 0; e < 12; ++e)
        edgeSlot[e] = gMetaballEdges[e][0] * cells + gMetaballEdges[e][3] * nx * ny +
                      gMetaballEdges[e][2] * nx + gMetaballEdges[e][1];
    int *tris = g.m_pTriangles;
    for (int k = 0; k < nz - 1; ++k) {
        for (int j = 0; j < ny - 1; ++j) {
            const int row = (k * (ny + 1) + j) * sx;
            for (int i = 0; i < nx - 1; ++i) {
                const unsigned char *in = gInside + row + i;
                // Each read supplies two corners, a sample and its +x neighbour: bits 0-1 at the
                // cell's origin row, 2-3 one step in y, 4-5 one step in z, 6-7 one step in both.
                // With only the origin sample and the one a step away in y and z inside, the case
                // is 1 + 64 = 65.
                const int cube = in[0] | in[sx] << 2 | in[sxy] << 4 | in[sxy + sx] << 6;
                if (cube == 0 || cube == 255)
                    continue;
                const signed char *entry = gMetaballTriangles[cube];
                const int slot = k * nx * ny + j * nx + i;
                // A triple whose first two edges are equal ends the list. Testing t first keeps
                // the read within the twelve entries of a full case.
                for (int t = 0; t < 4 && entry[3 * t] != entry[3 * t + 1]; ++t) {
                    int *tri = tris + 3 * g.m_TriangleCount++;
                    for (int n = 0; n < 3; ++n)
                        tri[n] = edgeVertex[slot + edgeSlot[entry[3 * t + n]]];
                    float *p0 = verts + VERTEX_FLOATS * tri[0];
                    float *p1 = verts + VERTEX_FLOATS * tri[1];
                    float *p2 = verts + VERTEX_FLOATS * tri[2];
                    const float u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
                    const float w[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
                    float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                  u[0] * w[1] - u[1] * w[0]};
                    // Face normals are brought to unit length before they are summed, so small and
                    // large triangles weigh the same. A triangle without area has a zero normal
                    // and adds nothing.
                    const float len = Length(n);
                    if (len != 0.0f)
                        for (float &c : n)
                            c /= len;
                    for (float *p : {p0, p1, p2})
                        for (int c = 0; c < 3; ++c)
                            p[3 + c] += n[c];
                }
            }
        }
    }

    // Two faces with normals (1, 0, 0) and (0, 1, 0) leave a sum of (1, 1, 0), which becomes about
    // (0.707, 0.707, 0). A zero sum stays zero instead of being divided.
    for (int v = 0; v < g.m_VertexCount; ++v) {
        float *n = verts + VERTEX_FLOATS * v + 3;
        const float len = Length(n);
        if (len != 0.0f)
            for (int c = 0; c < 3; ++c)
                n[c] /= len;
    }
}

// The order matters: the centres depend on the time set last, the field on the centres and the
// mesh on the field.
void MetaballPolygonise()
{
    IVector3D centres[METABALL_BALLS];
    MetaballCentres(gAnimTime, centres);
    MetaballEvaluate(centres, METABALL_BALLS);
    MetaballExtract();
}

void MetaballInit()
{
    MetaballAllocate();
    for (int s = 0; s < gMetaballGrid.m_Samples; ++s)
        gMetaballGrid.m_pField[s] = 0.0f;
    gAnimTime = 0.0f;
    // A polar angle of pi / 2 and azimuth 0 put the camera on the +z axis, 10 units from the
    // origin, with +y up.
    gTheta = 1.5707964f;
    gPhi = 0.0f;
    gRadius = 10.0f;

    // The state every scene starts from unless it changes it.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glCullFace(GL_BACK);
    glEnable(GL_TEXTURE_2D);

    MetaballPolygonise();
}

void SceneMetaballs()
{
    glShadeModel(GL_FLAT);

    gHalfSecond += gFrameTime;
    // Every half second the animation leaps five seconds ahead while the show clock runs on: after
    // three leaps, show time 70 gives animation time 85.
    if (gHalfSecond > HALF_SECOND) {
        gHalfSecond = 0.0f;
        gJump += JUMP_SECONDS;
    }
    gAnimTime = gJump + gShowTime;
    MetaballPolygonise();

    ClearToCloudBackdrop(gTextures[TEX_CLOUD1], gTextures[TEX_CLOUD2], gTextures[TEX_CLOUD3], 1.0f);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, 1.5, 0.1, 200.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float st = std::sin(gTheta), ct = std::cos(gTheta), sp = std::sin(gPhi), cp = std::cos(gPhi);
    gluLookAt(gRadius * st * sp, gRadius * ct, gRadius * st * cp, 0.0, 0.0, 0.0, -sp * ct, st, -cp * ct);

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(gTextures[TEX_METABALL_DISTORT]));
    const IMetaballGrid &g = gMetaballGrid;
    glBegin(GL_TRIANGLES);
    for (int t = 0; t < g.m_TriangleCount; ++t) {
        for (int n = 0; n < 3; ++n) {
            const float *v = g.m_pVertices + VERTEX_FLOATS * g.m_pTriangles[3 * t + n];
            // Maps normal x and y from -1..1 to 0..1, so a normal facing the camera, (0, 0, 1),
            // picks the texture's centre. World-space normals serve here because the camera stays
            // on the +z axis.
            glTexCoord2f((v[3] + 1.0f) * 0.5f, (v[4] + 1.0f) * 0.5f);
            glVertex3f(v[0], v[1], v[2]);
        }
    }
    glEnd();
    glFlush();
}
