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

constexpr int MAP_SIDE = 1024;
constexpr int PATCH_SIDE = 64;
constexpr int PATCHES_PER_SIDE = 16;
constexpr int VARIANCE_TREE_SIZE = 512;
constexpr int POOL_SIZE = 50000;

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
extern unsigned char gColorMapR[MAP_GUARDED_SIZE];
extern unsigned char gColorMapG[MAP_GUARDED_SIZE];
extern unsigned char gColorMapB[MAP_GUARDED_SIZE];

// One triangle of a binary triangle tree. A node has both children or none; only pLeftChild is
// tested. Neighbour links are null on the map border.
struct TLandscapeTriTreeNode {
    TLandscapeTriTreeNode *pLeftChild;
    TLandscapeTriTreeNode *pRightChild;
    TLandscapeTriTreeNode *pBaseNeighbor;
    TLandscapeTriTreeNode *pLeftNeighbor;
    TLandscapeTriTreeNode *pRightNeighbor;
};

// One 64 x 64 patch: two base triangles and their variance trees (heap-indexed, node 1 is the
// base triangle, entry = 1 + variance in 8 bits). Init must run before anything else.
class TLandscapePatch
{
  public:
    TLandscapePatch() {}

    virtual void Init(int heightX, int heightY, int worldX, int worldY, unsigned char *hMap);
    virtual void Reset();
    virtual void Tessellate();
    virtual void Render();
    virtual void ComputeVariance();
    virtual void Split(TLandscapeTriTreeNode *tri);
    virtual void RecursTessellate(TLandscapeTriTreeNode *tri, int leftX, int leftY, int rightX, int rightY,
                                  int apexX, int apexY, int node);
    virtual void RecursRender(TLandscapeTriTreeNode *tri, int leftX, int leftY, int rightX, int rightY,
                              int apexX, int apexY);
    virtual unsigned char RecursComputeVariance(int leftX, int leftY, unsigned char leftZ, int rightX,
                                                int rightY, unsigned char rightZ, int apexX, int apexY,
                                                unsigned char apexZ, int node);

    // Visible exactly when the patch centre lies strictly inside the wedge eye-left / eye-right.
    void SetVisibility(int eyeX, int eyeY, int leftX, int leftY, int rightX, int rightY);

    TLandscapeTriTreeNode *GetBaseLeft() { return &m_BaseLeft; }
    TLandscapeTriTreeNode *GetBaseRight() { return &m_BaseRight; }
    char isDirty() { return static_cast<char>(m_Dirty); }
    int isVisibile() { return m_Visible; }

  protected:
    unsigned char *m_pHeightData; // patch-local sample (x, y) at [y * 1024 + x]
    int m_OriginX;
    int m_OriginY;
    unsigned char m_VarianceTreeLeft[VARIANCE_TREE_SIZE];
    unsigned char m_VarianceTreeRight[VARIANCE_TREE_SIZE];
    unsigned char *m_pActiveVarianceTree;
    unsigned char m_Dirty;
    unsigned char m_Visible;
    TLandscapeTriTreeNode m_BaseLeft;  // left (0, 64), right (64, 0), apex (0, 0)
    TLandscapeTriTreeNode m_BaseRight; // left (64, 0), right (0, 64), apex (64, 64)
};

// The landscape: a 16 x 16 patch grid over one height map, drawn from the shared node pool.
class TLandscape
{
  public:
    TLandscape() {}

    // hMap is row 0 of height data holding MAP_GUARDED_SIZE bytes from there (guard row 1024 and
    // the corner byte included); it must stay valid while the landscape is used.
    virtual void Init(unsigned char *hMap);
    // One frame, in this order: rewind the pool and test visibility, split, draw and adapt.
    virtual void Reset();
    virtual void Tessellate();
    virtual void Render();

    // Next pool node with its children cleared, or null when the pool is used up.
    static TLandscapeTriTreeNode *AllocateTri();

  protected:
    static int GetNextTriNode() { return m_NextTriNode; }
    static void SetNextTriNode(int next) { m_NextTriNode = next; }

    unsigned char *m_pHeightData;
    TLandscapePatch m_PatchGrid[PATCHES_PER_SIDE][PATCHES_PER_SIDE]; // [Y][X]

    static TLandscapeTriTreeNode m_TriPool[POOL_SIZE];
    static int m_NextTriNode;
};
