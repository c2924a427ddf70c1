// tlandscape: level-of-detail terrain over a 1024 x 1024 byte height field.
//
// The map is cut into 16 x 16 patches of 64 x 64 samples; each patch is two right-angled base
// triangles refined every frame into binary triangle trees (ROAM). Nodes come from one static
// pool that is rewound each frame; a per-triangle variance, computed once per patch, is weighed
// against the distance to gLodViewPoint, and gSplitThreshold adapts after every frame so that
// about gDesiredTris nodes are used. Forced neighbour splits keep the mesh free of cracks.
//
//   static TLandscape land;           // the pool is process-wide, the landscape is the caller's
//   land.Init(heights);               // row 0 of the guarded height data (see MAP_GUARDED_SIZE)
//   per frame: land.Reset(); land.Tessellate(); land.Render();
//
// TLandscapeMgr (tlandscapeutil.h) loads the maps, sets the camera state read here and runs
// the frame.
#pragma once

constexpr int MAP_SIDE = 1024;          // samples along each side of the height map
constexpr int PATCH_SIDE = 64;          // samples along each side of a patch
constexpr int PATCHES_PER_SIDE = 16;    // patches along each side of the map
constexpr int VARIANCE_TREE_SIZE = 512; // entries of a variance tree (9 levels, entry 0 unused)
constexpr int POOL_SIZE = 50000;        // nodes in the shared pool, the most a frame can use

// Vertices on the far border (x or y = 1024) are read by linear index, so height data and colour
// planes hold one guard row after the map plus one byte for the corner (1024, 1024). The guard
// row is a copy of row 0 and the corner byte a copy of sample (0, 0), so the far border repeats
// the near one, as the wrap of the linear index already does for x = 1024.
constexpr int MAP_GUARDED_SIZE = MAP_SIDE * (MAP_SIDE + 1) + 1;

// Terrain settings and camera state, process-wide.
extern int gDesiredTris;       // target pool nodes per frame
extern float gSplitThreshold;  // adapted after every rendered frame; never below 0
extern float gLodViewPoint[3]; // camera position for distance tests (x and z are used)
extern float gCullYaw;         // viewing yaw in degrees for the patch visibility test
extern float gFieldOfViewX;    // horizontal field of view in degrees
// Colour map planes, sample (x, y) at y * 1024 + x, with the guard row and corner byte above.
extern unsigned char gColorMapR[MAP_GUARDED_SIZE]; // red, 0 to 255
extern unsigned char gColorMapG[MAP_GUARDED_SIZE]; // green, 0 to 255
extern unsigned char gColorMapB[MAP_GUARDED_SIZE]; // blue, 0 to 255

// One triangle of a binary triangle tree. A node has both children or none; only pLeftChild is
// tested. Neighbour links are null on the map border.
struct TLandscapeTriTreeNode {
    TLandscapeTriTreeNode *pLeftChild;     // the half on the left leg's side, or null for a leaf
    TLandscapeTriTreeNode *pRightChild;    // the half on the right leg's side
    TLandscapeTriTreeNode *pBaseNeighbor;  // the triangle across the hypotenuse
    TLandscapeTriTreeNode *pLeftNeighbor;  // the triangle across the left leg
    TLandscapeTriTreeNode *pRightNeighbor; // the triangle across the right leg
};

// One 64 x 64 patch: two base triangles and their variance trees (heap-indexed, node 1 is the
// base triangle, entry = 1 + variance in 8 bits). Init must run before anything else.
class TLandscapePatch
{
  public:
    TLandscapePatch() {} // uninitialised: Init comes first

    // The patch whose first sample is (heightX, heightY) of hMap (row 0 of the guarded map) and
    // which lies at (worldX, worldY) in the world; marks its variance for computing.
    virtual void Init(int heightX, int heightY, int worldX, int worldY, unsigned char *hMap);
    // Back to the two base triangles, unlinked from neighbours, and invisible.
    virtual void Reset();
    // Splits the base triangles where their variance, weighed against the distance to
    // gLodViewPoint, exceeds gSplitThreshold; stops splitting when the pool runs out.
    virtual void Tessellate();
    // Draws the leaves as GL triangles coloured from the colour map, x and z in samples from the
    // patch's world position, y the height byte (0 to 255).
    virtual void Render();
    // Fills both variance trees from the height data.
    virtual void ComputeVariance();
    // Splits tri in two from the pool, splitting its neighbours as needed to keep the mesh closed;
    // a leaf stays a leaf when the pool is used up.
    virtual void Split(TLandscapeTriTreeNode *tri);
    // Tessellate's step for one triangle (corners in patch samples, node its variance entry).
    virtual void RecursTessellate(TLandscapeTriTreeNode *tri, int leftX, int leftY, int rightX, int rightY,
                                  int apexX, int apexY, int node);
    // Render's step: the leaves under tri.
    virtual void RecursRender(TLandscapeTriTreeNode *tri, int leftX, int leftY, int rightX, int rightY,
                              int apexX, int apexY);
    // ComputeVariance's step: the largest height error under the triangle, stored at node.
    virtual unsigned char RecursComputeVariance(int leftX, int leftY, unsigned char leftZ, int rightX,
                                                int rightY, unsigned char rightZ, int apexX, int apexY,
                                                unsigned char apexZ, int node);

    // Visible exactly when the patch centre lies strictly inside the wedge eye-left / eye-right.
    void SetVisibility(int eyeX, int eyeY, int leftX, int leftY, int rightX, int rightY);

    TLandscapeTriTreeNode *GetBaseLeft() { return &m_BaseLeft; }   // the base triangle at (0, 0)
    TLandscapeTriTreeNode *GetBaseRight() { return &m_BaseRight; } // the base triangle at (64, 64)
    char isDirty() { return static_cast<char>(m_Dirty); }          // 1 while the variance needs computing
    int isVisibile() { return m_Visible; }                         // 1 when SetVisibility found it in view

  protected:
    unsigned char *m_pHeightData;                          // patch-local sample (x, y) at [y * 1024 + x]
    int m_OriginX;                                         // world x of the patch's first sample
    int m_OriginY;                                         // world z of the patch's first sample
    unsigned char m_VarianceTreeLeft[VARIANCE_TREE_SIZE];  // variances of the left base tree
    unsigned char m_VarianceTreeRight[VARIANCE_TREE_SIZE]; // variances of the right base tree
    unsigned char *m_pActiveVarianceTree;                  // the tree the recursion is working on
    unsigned char m_Dirty;                                 // 1 while the variance needs computing
    unsigned char m_Visible;                               // 1 when in view this frame
    TLandscapeTriTreeNode m_BaseLeft;                      // left (0, 64), right (64, 0), apex (0, 0)
    TLandscapeTriTreeNode m_BaseRight;                     // left (64, 0), right (0, 64), apex (64, 64)
};

// The landscape: a 16 x 16 patch grid over one height map, drawn from the shared node pool.
class TLandscape
{
  public:
    TLandscape() {} // uninitialised: Init comes first

    // hMap is row 0 of height data holding MAP_GUARDED_SIZE bytes from there (guard row 1024 and
    // the corner byte included); it must stay valid while the landscape is used.
    virtual void Init(unsigned char *hMap);
    // One frame, in this order: rewind the pool and test visibility, split, draw and adapt.
    virtual void Reset();
    virtual void Tessellate(); // splits the visible patches
    // Draws the visible patches (y scaled by 0.5 on the current matrix, which it leaves scaled)
    // and moves gSplitThreshold toward gDesiredTris nodes.
    virtual void Render();

    // Next pool node with its children cleared, or null when the pool is used up.
    static TLandscapeTriTreeNode *AllocateTri();

  protected:
    static int GetNextTriNode() { return m_NextTriNode; }          // pool nodes used this frame
    static void SetNextTriNode(int next) { m_NextTriNode = next; } // rewinds the pool to next

    unsigned char *m_pHeightData;                                    // row 0 of the guarded map
    TLandscapePatch m_PatchGrid[PATCHES_PER_SIDE][PATCHES_PER_SIDE]; // [Y][X]

    static TLandscapeTriTreeNode m_TriPool[POOL_SIZE]; // the node pool every landscape shares
    static int m_NextTriNode;                          // the next free node of the pool
};
