// Level-of-detail terrain: variance trees, visibility wedge, links, forced splits, tessellation,
// drawing (checked in GL feedback mode) and the threshold feedback. Every height map here is
// exactly as large as the landscape may read, so under the sanitizer suite (build-asan/) a read
// past the guard row fails the run.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "testsupport.h"
#include "tlandscape.h"

namespace
{

using HeightData = std::vector<unsigned char>;

// Exposes the patch grid and the pool cursor.
class LandscapeProbe : public TLandscape
{
  public:
    TLandscapePatch &Patch(int x, int y) { return m_PatchGrid[y][x]; }
    static int Used() { return GetNextTriNode(); }
    static void SetUsed(int n) { SetNextTriNode(n); }
};

// Exposes a patch's variance trees.
class PatchProbe : public TLandscapePatch
{
  public:
    unsigned char *Tree(bool right) { return right ? m_VarianceTreeRight : m_VarianceTreeLeft; }
};

// Restores the process-wide terrain settings a test changes.
class SettingsGuard
{
  public:
    SettingsGuard()
        : m_Desired(gDesiredTris), m_Threshold(gSplitThreshold), m_Yaw(gCullYaw), m_Fov(gFieldOfViewX)
    {
        std::copy(gLodViewPoint, gLodViewPoint + 3, m_View);
    }
    ~SettingsGuard()
    {
        gDesiredTris = m_Desired;
        gSplitThreshold = m_Threshold;
        gCullYaw = m_Yaw;
        gFieldOfViewX = m_Fov;
        std::copy(m_View, m_View + 3, gLodViewPoint);
    }

  private:
    int m_Desired;
    float m_Threshold, m_Yaw, m_Fov, m_View[3];
};

// Height data laid out as the landscape reads it: rows 0..1023, the guard row (a copy of row 0)
// and the corner byte, nothing more.
HeightData MakeHeights(const std::function<int(int, int)> &height)
{
    HeightData data(MAP_GUARDED_SIZE);
    for (int y = 0; y < MAP_SIDE; ++y)
        for (int x = 0; x < MAP_SIDE; ++x)
            data[y * MAP_SIDE + x] = static_cast<unsigned char>(height(x, y));
    std::copy(data.begin(), data.begin() + MAP_SIDE, data.begin() + MAP_SIDE * MAP_SIDE);
    data[MAP_SIDE * (MAP_SIDE + 1)] = data[0];
    return data;
}

unsigned Hash(int x, int y, unsigned seed)
{
    unsigned h =
        static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Hilly value-noise terrain, a few octaves, deterministic.
const HeightData &FractalHeights()
{
    static const HeightData data = MakeHeights([](int x, int y) {
        float h = 0.0f;
        float amplitude = 90.0f;
        for (int cell = 256; cell >= 4; cell /= 2, amplitude *= 0.5f) {
            int cx = x / cell, cy = y / cell;
            float fx = static_cast<float>(x % cell) / cell, fy = static_cast<float>(y % cell) / cell;
            auto v = [&](int i, int j) {
                return static_cast<float>(Hash(cx + i, cy + j, cell) & 1023) / 1023.0f;
            };
            float top = v(0, 0) + (v(1, 0) - v(0, 0)) * fx;
            float bottom = v(0, 1) + (v(1, 1) - v(0, 1)) * fx;
            h += (top + (bottom - top) * fy - 0.5f) * amplitude;
        }
        return std::clamp(static_cast<int>(128.0f + h), 0, 255);
    });
    return data;
}

const HeightData &FlatHeights()
{
    static const HeightData data = MakeHeights([](int, int) { return 77; });
    return data;
}

struct Point {
    int x, y;
    bool operator<(const Point &o) const { return std::tie(x, y) < std::tie(o.x, o.y); }
    bool operator==(const Point &o) const { return x == o.x && y == o.y; }
};

struct Leaf {
    Point left, right, apex;
    const TLandscapeTriTreeNode *node;
    int index; // heap index within its base tree
};

void Walk(const TLandscapeTriTreeNode *tri, Point left, Point right, Point apex, int index,
          std::vector<Leaf> &leaves, int *nodes)
{
    if (!tri->pLeftChild) {
        leaves.push_back({left, right, apex, tri, index});
        return;
    }
    *nodes += 2;
    Point centre{(left.x + right.x) >> 1, (left.y + right.y) >> 1};
    Walk(tri->pLeftChild, apex, left, centre, index * 2, leaves, nodes);
    Walk(tri->pRightChild, right, apex, centre, index * 2 + 1, leaves, nodes);
}

// Leaves of one patch in map coordinates; *nodes counts the pool nodes under its base triangles.
void PatchLeaves(TLandscapePatch &patch, int originX, int originY, std::vector<Leaf> &leaves, int *nodes)
{
    const int s = PATCH_SIDE;
    Walk(patch.GetBaseLeft(), {originX, originY + s}, {originX + s, originY}, {originX, originY}, 1, leaves,
         nodes);
    Walk(patch.GetBaseRight(), {originX + s, originY}, {originX, originY + s}, {originX + s, originY + s}, 1,
         leaves, nodes);
}

std::vector<Leaf> LandscapeLeaves(LandscapeProbe &land, bool visibleOnly, int *nodes = nullptr)
{
    std::vector<Leaf> leaves;
    int count = 0;
    for (int y = 0; y < PATCHES_PER_SIDE; ++y)
        for (int x = 0; x < PATCHES_PER_SIDE; ++x)
            if (!visibleOnly || land.Patch(x, y).isVisibile())
                PatchLeaves(land.Patch(x, y), x * PATCH_SIDE, y * PATCH_SIDE, leaves, &count);
    if (nodes)
        *nodes = count;
    return leaves;
}

bool OnMapBorder(Point a, Point b)
{
    return (a.x == 0 && b.x == 0) || (a.x == MAP_SIDE && b.x == MAP_SIDE) || (a.y == 0 && b.y == 0) ||
           (a.y == MAP_SIDE && b.y == MAP_SIDE);
}

uint64_t EdgeKey(Point a, Point b)
{
    uint64_t ka = static_cast<uint64_t>(a.y) * 2048 + a.x, kb = static_cast<uint64_t>(b.y) * 2048 + b.x;
    return ka < kb ? (ka << 32 | kb) : (kb << 32 | ka);
}

// Every leaf edge is shared by exactly two leaves, or lies on the map border, or (when given) is
// accepted by `open` (an edge the caller knows faces undrawn terrain). Reports the first offender.
void ExpectClosedMesh(const std::vector<Leaf> &leaves,
                      const std::function<bool(Point, Point)> &open = nullptr)
{
    std::map<uint64_t, std::pair<int, std::pair<Point, Point>>> edges;
    for (const Leaf &t : leaves)
        for (auto e : {std::make_pair(t.left, t.right), std::make_pair(t.right, t.apex),
                       std::make_pair(t.apex, t.left)}) {
            auto &entry = edges[EdgeKey(e.first, e.second)];
            entry.first++;
            entry.second = e;
        }
    int bad = 0;
    for (const auto &[key, entry] : edges) {
        (void)key;
        Point a = entry.second.first, b = entry.second.second;
        bool ok = entry.first == 2 || (entry.first == 1 && (OnMapBorder(a, b) || (open && open(a, b))));
        if (!ok && bad++ < 3)
            ADD_FAILURE() << "edge (" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << ") used by "
                          << entry.first << " leaves";
    }
    EXPECT_EQ(bad, 0);
}

void Frame(TLandscape &land, float x, float z, float yaw, float threshold)
{
    gLodViewPoint[0] = x;
    gLodViewPoint[2] = z;
    gCullYaw = yaw;
    gSplitThreshold = threshold;
    land.Reset();
    land.Tessellate();
}

std::unique_ptr<LandscapeProbe> MakeLandscape(const HeightData &heights)
{
    auto land = std::make_unique<LandscapeProbe>();
    land->Init(const_cast<unsigned char *>(heights.data()));
    return land;
}

class TerrainGL : public GLTest
{
};

} // namespace

TEST(TerrainVariance, FlatPatchStoresOneEverywhere)
{
    // The far corner patch reads the guard row and the corner byte.
    const Point origins[] = {{0, 0}, {960, 0}, {0, 960}, {960, 960}};
    for (Point o : origins) {
        PatchProbe patch;
        patch.Init(o.x, o.y, o.x, o.y, const_cast<unsigned char *>(FlatHeights().data()));
        EXPECT_TRUE(patch.isDirty());
        patch.ComputeVariance();
        EXPECT_FALSE(patch.isDirty());
        for (bool right : {false, true})
            for (int n = 1; n < VARIANCE_TREE_SIZE; ++n)
                ASSERT_EQ(patch.Tree(right)[n], 1) << "origin " << o.x << "," << o.y << " node " << n;
    }
}

TEST(TerrainVariance, CentreSpikeIsStoredPlusOneInEightBits)
{
    // The patch centre is the hypotenuse centre of both base triangles.
    const struct {
        int spike;
        unsigned char stored;
    } cases[] = {{0, 1}, {10, 11}, {254, 255}, {255, 0}};
    for (const auto &c : cases) {
        HeightData heights = MakeHeights([&](int x, int y) { return x == 32 && y == 32 ? c.spike : 0; });
        PatchProbe patch;
        patch.Init(0, 0, 0, 0, heights.data());
        patch.ComputeVariance();
        EXPECT_EQ(patch.Tree(false)[1], c.stored) << "spike " << c.spike;
        EXPECT_EQ(patch.Tree(true)[1], c.stored) << "spike " << c.spike;
    }
}

TEST(TerrainVariance, ParentsHoldTheLargestVarianceBelowThem)
{
    auto decode = [](unsigned char stored) { return stored == 0 ? 255 : stored - 1; };
    int nonZero = 0;
    for (Point o : {Point{0, 0}, Point{448, 512}, Point{960, 960}}) {
        PatchProbe patch;
        patch.Init(o.x, o.y, o.x, o.y, const_cast<unsigned char *>(FractalHeights().data()));
        patch.ComputeVariance();
        for (bool right : {false, true}) {
            const unsigned char *tree = patch.Tree(right);
            for (int n = 1; n < VARIANCE_TREE_SIZE / 2; ++n) {
                ASSERT_GE(decode(tree[n]), decode(tree[2 * n])) << "node " << n;
                ASSERT_GE(decode(tree[n]), decode(tree[2 * n + 1])) << "node " << n;
            }
            nonZero += decode(tree[1]) > 0;
        }
    }
    EXPECT_GT(nonZero, 0);
}

TEST(TerrainTessellate, NodesBelowTheStoredTreesAlwaysSplit)
{
    SettingsGuard settings;
    gLodViewPoint[0] = 32.0f;
    gLodViewPoint[2] = 32.0f;
    for (float threshold : {0.0f, 1.0f, 100.0f}) {
        gSplitThreshold = threshold;
        PatchProbe patch;
        patch.Init(0, 0, 0, 0, const_cast<unsigned char *>(FlatHeights().data()));
        // Only the chain 1, 2, 4, ..., 256 passes the variance test; everything else stores 0.
        std::fill_n(patch.Tree(false), VARIANCE_TREE_SIZE, 0);
        std::fill_n(patch.Tree(true), VARIANCE_TREE_SIZE, 0);
        for (int n = 1; n < VARIANCE_TREE_SIZE; n *= 2)
            patch.Tree(false)[n] = 200;
        LandscapeProbe::SetUsed(0);
        patch.Tessellate();

        std::vector<Leaf> leaves;
        int nodes = 0;
        PatchLeaves(patch, 0, 0, leaves, &nodes);
        std::vector<int> deepest;
        for (const Leaf &t : leaves) {
            if (t.index >= 2048)
                deepest.push_back(t.index);
            EXPECT_LT(t.index, 4096) << "split below the finest triangles";
        }
        std::sort(deepest.begin(), deepest.end());
        // Node 256's whole subtree is split to triangles whose hypotenuse spans 2 samples.
        std::vector<int> expected;
        for (int i = 256 * 8; i < 256 * 8 + 8; ++i)
            expected.push_back(i);
        EXPECT_TRUE(std::includes(deepest.begin(), deepest.end(), expected.begin(), expected.end()))
            << "threshold " << threshold;
        for (const Leaf &t : leaves) {
            if (t.index >= 2048) {
                EXPECT_EQ(std::max(std::abs(t.left.x - t.right.x), std::abs(t.left.y - t.right.y)), 2);
            }
        }
        EXPECT_EQ(LandscapeProbe::Used(), nodes);
    }
}

TEST(TerrainTessellate, StoredVarianceZeroIsNeverSplitByTheVarianceTest)
{
    SettingsGuard settings;
    gLodViewPoint[0] = 30.0f;
    gLodViewPoint[2] = 30.0f;
    gSplitThreshold = 0.0f;
    const struct {
        int spike;
        bool split;
    } cases[] = {{254, true}, {255, false}};
    for (const auto &c : cases) {
        HeightData heights = MakeHeights([&](int x, int y) { return x == 32 && y == 32 ? c.spike : 0; });
        PatchProbe patch;
        patch.Init(0, 0, 0, 0, heights.data());
        patch.ComputeVariance();
        LandscapeProbe::SetUsed(0);
        patch.Tessellate();
        EXPECT_EQ(patch.GetBaseLeft()->pLeftChild != nullptr, c.split) << "spike " << c.spike;
        EXPECT_EQ(patch.GetBaseRight()->pLeftChild != nullptr, c.split) << "spike " << c.spike;
        EXPECT_EQ(LandscapeProbe::Used() > 0, c.split) << "spike " << c.spike;
    }
}

TEST(TerrainTessellate, FlatMapSplitsNearTheCameraAndMoreAsTheThresholdFalls)
{
    SettingsGuard settings;
    auto land = MakeLandscape(FlatHeights());
    const float camX = 512.0f, camZ = 800.0f;
    int previous = 0;
    for (float threshold : {60.0f, 35.0f, 28.0f, 24.0f}) {
        Frame(*land, camX, camZ, 0.0f, threshold);
        int used = LandscapeProbe::Used();
        ASSERT_LT(used, POOL_SIZE);
        EXPECT_GT(used, previous) << "threshold " << threshold;
        previous = used;
        // triVariance is 2048 / distance here; forced splits reach at most into the next patch.
        const float reach = 2048.0f / threshold + 2 * PATCH_SIDE;
        for (int y = 0; y < PATCHES_PER_SIDE; ++y)
            for (int x = 0; x < PATCHES_PER_SIDE; ++x) {
                float nearX = std::clamp(camX, x * 64.0f, x * 64.0f + 64.0f);
                float nearZ = std::clamp(camZ, y * 64.0f, y * 64.0f + 64.0f);
                if (std::hypot(nearX - camX, nearZ - camZ) > reach) {
                    EXPECT_EQ(land->Patch(x, y).GetBaseLeft()->pLeftChild, nullptr) << x << "," << y;
                    EXPECT_EQ(land->Patch(x, y).GetBaseRight()->pLeftChild, nullptr) << x << "," << y;
                }
            }
    }
    // The patch under the camera is refined.
    EXPECT_NE(land->Patch(8, 12).GetBaseLeft()->pLeftChild, nullptr);
}

TEST(TerrainVisibility, WedgeAheadOfTheCamera)
{
    SettingsGuard settings;
    gFieldOfViewX = 90.0f;
    auto land = MakeLandscape(FlatHeights());
    const struct {
        float yaw;
        int x, y;
        bool visible;
    } cases[] = {
        {0.0f, 8, 7, true},   {0.0f, 7, 7, true},   {0.0f, 8, 0, true},  {0.0f, 0, 0, true},
        {0.0f, 15, 0, true},  {0.0f, 8, 8, false},  {0.0f, 8, 9, false}, {0.0f, 0, 7, false},
        {0.0f, 8, 15, false}, {90.0f, 15, 8, true}, {90.0f, 9, 8, true}, {90.0f, 0, 8, false},
        {90.0f, 8, 0, false},
    };
    for (const auto &c : cases) {
        Frame(*land, 512.0f, 512.0f, c.yaw, 50.0f);
        EXPECT_EQ(land->Patch(c.x, c.y).isVisibile(), c.visible ? 1 : 0)
            << "yaw " << c.yaw << " patch " << c.x << "," << c.y;
    }

    // At yaw 0 from (512, 512) the wedge is eye (512, 576), left (441, 505), right (582, 505).
    Frame(*land, 512.0f, 512.0f, 0.0f, 50.0f);
    int visible = 0;
    for (int y = 0; y < PATCHES_PER_SIDE; ++y)
        for (int x = 0; x < PATCHES_PER_SIDE; ++x) {
            PatchProbe probe;
            probe.Init(x * 64, y * 64, x * 64, y * 64, const_cast<unsigned char *>(FlatHeights().data()));
            probe.SetVisibility(512, 576, 441, 505, 582, 505);
            EXPECT_EQ(land->Patch(x, y).isVisibile(), probe.isVisibile()) << x << "," << y;
            visible += probe.isVisibile();
        }
    EXPECT_GT(visible, 30);
    EXPECT_LT(visible, 128);
}

TEST(TerrainLinks, GridNeighboursWithNullOnTheBorder)
{
    SettingsGuard settings;
    gFieldOfViewX = 179.0f;
    auto land = MakeLandscape(FractalHeights());
    Frame(*land, 512.0f, 1030.0f, 0.0f, 1e9f); // all patches ahead, nothing split
    const int last = PATCHES_PER_SIDE - 1;
    for (int y = 0; y < PATCHES_PER_SIDE; ++y)
        for (int x = 0; x < PATCHES_PER_SIDE; ++x) {
            TLandscapePatch &p = land->Patch(x, y);
            ASSERT_TRUE(p.isVisibile()) << x << "," << y;
            EXPECT_EQ(p.GetBaseLeft()->pBaseNeighbor, p.GetBaseRight());
            EXPECT_EQ(p.GetBaseRight()->pBaseNeighbor, p.GetBaseLeft());
            EXPECT_EQ(p.GetBaseLeft()->pLeftNeighbor, x > 0 ? land->Patch(x - 1, y).GetBaseRight() : nullptr);
            EXPECT_EQ(p.GetBaseRight()->pLeftNeighbor,
                      x < last ? land->Patch(x + 1, y).GetBaseLeft() : nullptr);
            EXPECT_EQ(p.GetBaseLeft()->pRightNeighbor,
                      y > 0 ? land->Patch(x, y - 1).GetBaseRight() : nullptr);
            EXPECT_EQ(p.GetBaseRight()->pRightNeighbor,
                      y < last ? land->Patch(x, y + 1).GetBaseLeft() : nullptr);
        }
    EXPECT_EQ(LandscapeProbe::Used(), 0);
}

TEST(TerrainLinks, InvisiblePatchSetsNoLinksOfItsOwn)
{
    SettingsGuard settings;
    gFieldOfViewX = 90.0f;
    auto land = MakeLandscape(FractalHeights());
    Frame(*land, 512.0f, 512.0f, 0.0f, 1e9f);
    TLandscapePatch &hidden = land->Patch(8, 8), &ahead = land->Patch(8, 7);
    ASSERT_FALSE(hidden.isVisibile());
    ASSERT_TRUE(ahead.isVisibile());
    EXPECT_EQ(hidden.GetBaseLeft()->pLeftNeighbor, nullptr);
    EXPECT_EQ(hidden.GetBaseLeft()->pRightNeighbor, nullptr);
    EXPECT_EQ(hidden.GetBaseRight()->pLeftNeighbor, nullptr);
    EXPECT_EQ(hidden.GetBaseRight()->pRightNeighbor, nullptr);
    EXPECT_EQ(ahead.GetBaseRight()->pRightNeighbor, hidden.GetBaseLeft());
}

TEST(TerrainMesh, CrackFreeWhenEveryPatchIsVisible)
{
    SettingsGuard settings;
    gFieldOfViewX = 179.0f;
    auto land = MakeLandscape(FractalHeights());
    // Cameras just outside each map edge, looking across it, at several refinements.
    const struct {
        float x, z, yaw, threshold;
    } cases[] = {
        {512, 1030, 0, 100}, {100, 1030, 0, 50}, {900, 1030, 0, 200}, {512, -6, 180, 50}, {-6, 300, 90, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "camera " << c.x << "," << c.z << " yaw " << c.yaw << " threshold " << c.threshold);
        Frame(*land, c.x, c.z, c.yaw, c.threshold);
        int nodes = 0;
        std::vector<Leaf> leaves = LandscapeLeaves(*land, true, &nodes);
        ASSERT_EQ(leaves.size(), 512u + static_cast<size_t>(nodes) / 2) << "not every patch visible";
        ASSERT_LT(LandscapeProbe::Used(), POOL_SIZE) << "pool ran out; pick a higher threshold";
        EXPECT_EQ(LandscapeProbe::Used(), nodes);
        EXPECT_GT(nodes, 2000);
        ExpectClosedMesh(leaves);

        // A leaf's link is null exactly where its edge is the map border.
        for (const Leaf &t : leaves) {
            EXPECT_EQ(t.node->pBaseNeighbor == nullptr, OnMapBorder(t.left, t.right));
            EXPECT_EQ(t.node->pLeftNeighbor == nullptr, OnMapBorder(t.apex, t.left));
            EXPECT_EQ(t.node->pRightNeighbor == nullptr, OnMapBorder(t.apex, t.right));
        }
    }
}

TEST(TerrainMesh, CrackFreeInsideTheVisibleRegionAndInvisiblePatchesSplitByNeighbours)
{
    SettingsGuard settings;
    gFieldOfViewX = 90.0f;
    auto land = MakeLandscape(FractalHeights());
    const struct {
        float x, z, yaw, threshold;
    } cases[] = {{512, 512, 0, 50}, {300, 700, 45, 100}, {800, 200, -120, 50}, {450, 540, 80 * 61.5f, 30}};
    int invisibleSplit = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "camera " << c.x << "," << c.z << " yaw " << c.yaw);
        Frame(*land, c.x, c.z, c.yaw, c.threshold);
        ASSERT_LT(LandscapeProbe::Used(), POOL_SIZE);
        int allNodes = 0;
        LandscapeLeaves(*land, false, &allNodes);
        // Forced splits in invisible patches count toward the frame's nodes.
        EXPECT_EQ(LandscapeProbe::Used(), allNodes);
        for (int y = 0; y < PATCHES_PER_SIDE; ++y)
            for (int x = 0; x < PATCHES_PER_SIDE; ++x) {
                TLandscapePatch &p = land->Patch(x, y);
                if (!p.isVisibile() && (p.GetBaseLeft()->pLeftChild || p.GetBaseRight()->pLeftChild))
                    invisibleSplit++;
            }
        // Edges toward an invisible patch face undrawn terrain; every other edge is closed.
        auto visibleAt = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < PATCHES_PER_SIDE && y < PATCHES_PER_SIDE &&
                   land->Patch(x, y).isVisibile();
        };
        auto facesHidden = [&](Point a, Point b) {
            if (a.x == b.x && a.x % PATCH_SIDE == 0) {
                int row = std::min(a.y, b.y) / PATCH_SIDE;
                return !visibleAt(a.x / PATCH_SIDE - 1, row) || !visibleAt(a.x / PATCH_SIDE, row);
            }
            if (a.y == b.y && a.y % PATCH_SIDE == 0) {
                int column = std::min(a.x, b.x) / PATCH_SIDE;
                return !visibleAt(column, a.y / PATCH_SIDE - 1) || !visibleAt(column, a.y / PATCH_SIDE);
            }
            return false;
        };
        ExpectClosedMesh(LandscapeLeaves(*land, true), facesHidden);
    }
    EXPECT_GT(invisibleSplit, 0);
}

TEST_F(TerrainGL, ThresholdFeedback)
{
    SettingsGuard settings;
    auto land = MakeLandscape(FlatHeights());
    Frame(*land, 512.0f, 512.0f, 0.0f, 50.0f);
    // Nothing visible, so Render draws nothing and only adapts the threshold.
    for (int y = 0; y < PATCHES_PER_SIDE; ++y)
        for (int x = 0; x < PATCHES_PER_SIDE; ++x)
            land->Patch(x, y).Reset();
    const struct {
        int used, desired;
        float before, after;
    } cases[] = {
        {20000, 20000, 50.0f, 50.0f}, {30000, 20000, 50.0f, 50.5f}, {10000, 20000, 2.0f, 1.5f},
        {10000, 20000, 0.25f, 0.0f},  {0, 500, 0.5f, 0.0f},         {50000, 20000, 0.0f, 1.5f},
    };
    for (const auto &c : cases) {
        gDesiredTris = c.desired;
        gSplitThreshold = c.before;
        LandscapeProbe::SetUsed(c.used);
        glPushMatrix();
        land->Render();
        glPopMatrix();
        EXPECT_FLOAT_EQ(gSplitThreshold, c.after) << c.used << " of " << c.desired << " from " << c.before;
    }
}

TEST_F(TerrainGL, ZeroThresholdSplitsWhileThePoolLasts)
{
    SettingsGuard settings;
    gFieldOfViewX = 179.0f;
    gDesiredTris = 20000;
    auto land = MakeLandscape(FractalHeights());
    Frame(*land, 512.0f, 1030.0f, 0.0f, 0.0f);
    EXPECT_EQ(LandscapeProbe::Used(), POOL_SIZE);
    int nodes = 0;
    LandscapeLeaves(*land, false, &nodes);
    EXPECT_EQ(nodes, POOL_SIZE);
    glPushMatrix();
    land->Render();
    glPopMatrix();
    EXPECT_FLOAT_EQ(gSplitThreshold, 1.5f);
}

// Top-down orthographic view in which window x = map x + 8 and window y = 1032 - map y.
TEST_F(TerrainGL, FeedbackEmitsEveryVisibleLeafWithItsHeightAndColour)
{
    SettingsGuard settings;
    const HeightData &heights = FractalHeights();
    for (int i = 0; i < MAP_SIDE * MAP_SIDE; ++i) {
        int x = i % MAP_SIDE, y = i / MAP_SIDE;
        gColorMapR[i] = static_cast<unsigned char>(x * 7 + y * 3);
        gColorMapG[i] = static_cast<unsigned char>(x ^ (y >> 2));
        gColorMapB[i] = static_cast<unsigned char>(heights[i] + x);
    }
    for (unsigned char *plane : {gColorMapR, gColorMapG, gColorMapB}) {
        std::copy(plane, plane + MAP_SIDE, plane + MAP_SIDE * MAP_SIDE);
        plane[MAP_SIDE * (MAP_SIDE + 1)] = plane[0];
    }
    auto land = MakeLandscape(heights);

    const struct {
        float x, z, yaw, fov, threshold;
    } cases[] = {{512, 1030, 0, 179, 200}, {700, 300, 30, 90, 100}};
    std::vector<GLfloat> buffer(4 << 20);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "camera " << c.x << "," << c.z);
        gFieldOfViewX = c.fov;
        Frame(*land, c.x, c.z, c.yaw, c.threshold);
        std::vector<Leaf> leaves = LandscapeLeaves(*land, true);

        glViewport(0, 0, 1040, 1040);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-8, 1032, -1032, 8, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
        glRenderMode(GL_FEEDBACK);
        land->Render();
        GLint count = glRenderMode(GL_RENDER);
        ASSERT_GT(count, 0) << "feedback buffer overflow or nothing drawn";

        using Tri = std::array<Point, 3>;
        std::vector<Tri> drawn;
        int badColour = 0, badHeight = 0;
        for (GLint i = 0; i < count;) {
            ASSERT_EQ(buffer[i], static_cast<GLfloat>(GL_POLYGON_TOKEN));
            ASSERT_EQ(buffer[i + 1], 3.0f) << "a triangle was clipped";
            Tri tri;
            for (int v = 0; v < 3; ++v) {
                const GLfloat *f = &buffer[i + 2 + v * 7];
                Point p{static_cast<int>(std::lround(f[0] - 8.0f)),
                        static_cast<int>(std::lround(1032.0f - f[1]))};
                ASSERT_NEAR(f[0] - 8.0f, p.x, 1e-3);
                ASSERT_NEAR(1032.0f - f[1], p.y, 1e-3);
                int at = p.y * MAP_SIDE + p.x; // by linear index, as the landscape reads
                float height = (1.0f - 2.0f * f[2]) * 2000.0f;
                badHeight += std::fabs(height - heights[at]) > 0.05f;
                badColour += std::lround(f[3] * 255) != gColorMapR[at] ||
                             std::lround(f[4] * 255) != gColorMapG[at] ||
                             std::lround(f[5] * 255) != gColorMapB[at];
                tri[v] = p;
            }
            drawn.push_back(tri);
            i += 2 + 3 * 7;
        }
        EXPECT_EQ(badHeight, 0);
        EXPECT_EQ(badColour, 0);

        std::vector<Tri> expected;
        for (const Leaf &t : leaves)
            expected.push_back({t.left, t.right, t.apex});
        EXPECT_EQ(drawn.size(), expected.size());
        std::sort(drawn.begin(), drawn.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_TRUE(drawn == expected) << "drawn triangles differ from the visible leaves";
    }
}

// The show's flight: the threshold feedback steers the nodes per frame toward the target, and the
// drawn region stays closed in every frame checked.
TEST_F(TerrainGL, FlightPathSettlesNearTheTargetWithAClosedMesh)
{
    SettingsGuard settings;
    gFieldOfViewX = 90.0f;
    gDesiredTris = 20000;
    gSplitThreshold = 50.0f;
    auto land = MakeLandscape(FractalHeights());
    glViewport(0, 0, 1, 1); // next to no rasterization; Render still runs the feedback
    std::vector<int> settled;
    int frame = 0;
    for (float t = 61.0f; t < 82.4f; t += 12.0f / 60.0f, ++frame) {
        float x = 350.0f * std::sin(0.2f * t) + 450.0f, z = 350.0f * std::cos(0.35f * t) + 540.0f;
        Frame(*land, x, z, -80.0f * t, gSplitThreshold);
        int used = LandscapeProbe::Used();
        if (t > 63.0f)
            settled.push_back(used);
        if (frame % 8 == 0) {
            SCOPED_TRACE(testing::Message() << "t = " << t);
            ASSERT_LT(used, POOL_SIZE);
            ExpectClosedMesh(LandscapeLeaves(*land, true), [&](Point a, Point b) {
                // Edges along a patch side whose other patch is hidden face undrawn terrain.
                auto hidden = [&](int px, int py) {
                    return px < 0 || py < 0 || px >= PATCHES_PER_SIDE || py >= PATCHES_PER_SIDE ||
                           !land->Patch(px, py).isVisibile();
                };
                if (a.x == b.x && a.x % PATCH_SIDE == 0) {
                    int row = std::min(a.y, b.y) / PATCH_SIDE;
                    return hidden(a.x / PATCH_SIDE - 1, row) || hidden(a.x / PATCH_SIDE, row);
                }
                if (a.y == b.y && a.y % PATCH_SIDE == 0) {
                    int column = std::min(a.x, b.x) / PATCH_SIDE;
                    return hidden(column, a.y / PATCH_SIDE - 1) || hidden(column, a.y / PATCH_SIDE);
                }
                return false;
            });
        }
        glPushMatrix();
        land->Render();
        glPopMatrix();
    }
    glViewport(0, 0, 800, 600);
    double mean = 0.0;
    for (int n : settled)
        mean += n;
    mean /= static_cast<double>(settled.size());
    EXPECT_NEAR(mean, 20000.0, 2000.0) << settled.front() << " .. " << settled.back();
    EXPECT_GE(gSplitThreshold, 0.0f);
}

namespace
{

// Heap walk of the corner rules: node 1 is the base triangle, children 2n (left = apex,
// right = left) and 2n + 1 (left = right, right = apex), both with the hypotenuse centre as apex.
struct Corners {
    Point left, right, apex;
};

Corners NodeCorners(Corners base, int node)
{
    int depth = 0;
    while ((node >> depth) > 1)
        ++depth;
    Corners c = base;
    for (int bit = depth - 1; bit >= 0; --bit) {
        Point centre{(c.left.x + c.right.x) >> 1, (c.left.y + c.right.y) >> 1};
        c = (node >> bit) & 1 ? Corners{c.right, c.apex, centre} : Corners{c.apex, c.left, centre};
    }
    return c;
}

Corners PatchBase(Point origin, bool right)
{
    const int s = PATCH_SIDE, x = origin.x, y = origin.y;
    return right ? Corners{{x + s, y}, {x, y + s}, {x + s, y + s}} : Corners{{x, y + s}, {x + s, y}, {x, y}};
}

// Variance tree as its rules read: own variance |centre - ((left + right) >> 1)|, the larger of
// that and the children's while the hypotenuse spans 8 or more, stored as 1 + variance in a byte.
int ReferenceVariance(const HeightData &h, Corners c, int node, unsigned char *tree)
{
    auto height = [&](Point p) { return static_cast<int>(h[p.y * MAP_SIDE + p.x]); };
    Point centre{(c.left.x + c.right.x) >> 1, (c.left.y + c.right.y) >> 1};
    int variance = std::abs(height(centre) - ((height(c.left) + height(c.right)) >> 1));
    if (std::abs(c.left.x - c.right.x) >= 8 || std::abs(c.left.y - c.right.y) >= 8) {
        variance = std::max(variance, ReferenceVariance(h, {c.apex, c.left, centre}, 2 * node, tree));
        variance = std::max(variance, ReferenceVariance(h, {c.right, c.apex, centre}, 2 * node + 1, tree));
    }
    if (node < VARIANCE_TREE_SIZE)
        tree[node] = static_cast<unsigned char>(1 + variance);
    return variance;
}

// Orientation and wedge exactly as the visibility rules give them, in single precision.
int RefOrientation(Point p, Point q, Point r)
{
    float d = static_cast<float>(q.x - p.x) * static_cast<float>(r.y - p.y) -
              static_cast<float>(q.y - p.y) * static_cast<float>(r.x - p.x);
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

struct Wedge {
    Point eye, left, right;
};

Wedge RefWedge(float vx, float vz, float yaw, float fov)
{
    const float k = 0.017453292f, half = fov / 2;
    Wedge w;
    w.eye = {static_cast<int>(vx - 64 * std::sin(yaw * k)), static_cast<int>(vz + 64 * std::cos(yaw * k))};
    w.left = {static_cast<int>(w.eye.x + 100 * std::sin((yaw - half) * k)),
              static_cast<int>(w.eye.y - 100 * std::cos((yaw - half) * k))};
    w.right = {static_cast<int>(w.eye.x + 100 * std::sin((yaw + half) * k)),
               static_cast<int>(w.eye.y - 100 * std::cos((yaw + half) * k))};
    return w;
}

bool RefVisible(const Wedge &w, Point origin)
{
    Point c{origin.x + 32, origin.y + 32};
    return RefOrientation(w.eye, w.right, c) < 0 && RefOrientation(w.left, w.eye, c) < 0;
}

} // namespace

// Small maps in which one height decides a stored entry: the rounding of the hypotenuse average,
// the heights at each base triangle's corners (the right tree's apex is the far corner (64, 64))
// and the patch's place in the map. Every entry of both trees is compared with the rules.
TEST(TerrainVariance, TreesFollowTheRulesOnSmallMaps)
{
    const struct {
        const char *what;
        std::function<int(int, int)> local; // height at patch-local (x, y); 0 elsewhere
        bool right;
        int node, stored; // one entry worked out by hand
    } cases[] = {
        // (0 + 1) >> 1 is 0, so the raised centre stands 1 above its hypotenuse.
        {"odd sum rounds down",
         [](int x, int y) { return (x == 64 && y == 0) || (x == 32 && y == 32) ? 1 : 0; }, false, 1, 2},
        // (0 + 5) >> 1 is 2 all along the edge from (64, 0).
        {"odd sum of 5 rounds down to 2", [](int x, int y) { return x == 64 && y == 0 ? 5 : 0; }, false, 3,
         1 + 2},
        // (0, 64) to (64, 64) has its centre at (32, 64): 0 against (0 + 200) >> 1.
        {"right tree apex", [](int x, int y) { return x == 64 && y == 64 ? 200 : 0; }, true, 3, 101},
        {"right tree apex, left tree untouched", [](int x, int y) { return x == 64 && y == 64 ? 200 : 0; },
         false, 1, 1},
        {"left tree apex", [](int x, int y) { return x == 0 && y == 0 ? 99 : 0; }, false, 2, 1 + 49},
        {"left tree apex, right tree untouched", [](int x, int y) { return x == 0 && y == 0 ? 99 : 0; }, true,
         1, 1},
        {"ramp with odd steps", [](int x, int y) { return 3 * x + 5 * y / 3; }, false, 0, -1},
        {"hash", [](int x, int y) { return static_cast<int>(Hash(x, y, 7) & 255); }, true, 0, -1},
    };
    for (Point origin : {Point{0, 0}, Point{320, 448}, Point{960, 960}}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", patch at " << origin.x << "," << origin.y);
            // Written by linear index, as the patch reads: the far corner patch's last row is
            // the guard row and its column 64 the first sample of the next row.
            HeightData heights(MAP_GUARDED_SIZE, 0);
            for (int ly = 0; ly <= PATCH_SIDE; ++ly)
                for (int lx = 0; lx <= PATCH_SIDE; ++lx)
                    heights[(origin.y + ly) * MAP_SIDE + origin.x + lx] =
                        static_cast<unsigned char>(std::clamp(c.local(lx, ly), 0, 255));
            PatchProbe patch;
            patch.Init(origin.x, origin.y, origin.x, origin.y, heights.data());
            patch.ComputeVariance();
            for (bool right : {false, true}) {
                unsigned char want[VARIANCE_TREE_SIZE] = {};
                ReferenceVariance(heights, PatchBase(origin, right), 1, want);
                for (int n = 1; n < VARIANCE_TREE_SIZE; ++n) {
                    ASSERT_EQ(patch.Tree(right)[n], want[n])
                        << (right ? "right" : "left") << " tree node " << n;
                }
            }
            if (c.node > 0) {
                EXPECT_EQ(patch.Tree(c.right)[c.node], c.stored) << "node " << c.node;
            }
        }
    }
}

// The wedge and the strict comparisons, against the rules for every patch. Some cameras lay a
// wedge edge along patch centres: at yaw +-45 with 90 degrees one edge runs up column 8's centres
// (x = 544) while the other misses every centre; a field of view of 180 degrees lays both edges
// along one row of centres (y = 544), facing toward smaller or larger y.
TEST(TerrainVisibility, EveryPatchAgainstTheWedgeRules)
{
    SettingsGuard settings;
    auto land = MakeLandscape(FlatHeights());
    const struct {
        float x, z, yaw, fov;
        bool onEdge; // some centre lies exactly on a wedge edge
    } cameras[] = {
        {512, 512, 0, 90, false},       {300, 700, 45, 90, false},        {800, 200, -120, 90, false},
        {100, 900, 200, 60, false},     {450, 540, 4920, 90, false},      {700, 650, 270, 120, false},
        {589.5f, 514.5f, 45, 90, true}, {498.75f, 514.5f, -45, 90, true}, {512, 480, 0, 180, true},
        {512, 608, 180, 180, true},     {480, 512, 90, 180, true}};
    for (const auto &c : cameras) {
        SCOPED_TRACE(testing::Message()
                     << "camera " << c.x << "," << c.z << " yaw " << c.yaw << " fov " << c.fov);
        gFieldOfViewX = c.fov;
        Frame(*land, c.x, c.z, c.yaw, 1e9f);
        const Wedge w = RefWedge(c.x, c.z, c.yaw, c.fov);
        int visible = 0, hidden = 0, onEdge = 0;
        for (int y = 0; y < PATCHES_PER_SIDE; ++y)
            for (int x = 0; x < PATCHES_PER_SIDE; ++x) {
                const bool want = RefVisible(w, {x * PATCH_SIDE, y * PATCH_SIDE});
                EXPECT_EQ(land->Patch(x, y).isVisibile(), want ? 1 : 0) << "patch " << x << "," << y;
                (want ? visible : hidden)++;
                const Point centre{x * PATCH_SIDE + 32, y * PATCH_SIDE + 32};
                const int a = RefOrientation(w.eye, w.right, centre),
                          b = RefOrientation(w.left, w.eye, centre);
                onEdge += (a == 0 && b < 0) || (b == 0 && a < 0);
            }
        EXPECT_GT(visible, 0);
        EXPECT_GT(hidden, 0);
        if (c.onEdge && c.fov < 180) {
            EXPECT_GT(onEdge, 0) << "no centre on just one edge: the case tests nothing";
        }
    }

    // The 180-degree wedges put whole rows of centres exactly on the edges.
    gFieldOfViewX = 180.0f;
    Frame(*land, 512.0f, 480.0f, 0.0f, 1e9f); // eye (512, 544): row 8's centres lie on y = 544
    const Wedge w = RefWedge(512.0f, 480.0f, 0.0f, 180.0f);
    ASSERT_EQ(w.eye.y, 544);
    ASSERT_EQ(w.left.y, 544);
    ASSERT_EQ(w.right.y, 544);
    for (int x = 0; x < PATCHES_PER_SIDE; ++x) {
        EXPECT_EQ(land->Patch(x, 8).isVisibile(), 0) << "on the edge, column " << x;
        EXPECT_EQ(land->Patch(x, 7).isVisibile(), 1) << "ahead, column " << x;
        EXPECT_EQ(land->Patch(x, 9).isVisibile(), 0) << "behind, column " << x;
    }
}

TEST(TerrainVisibility, CentreOnOneEdgeIsHidden)
{
    // Patch at (0, 0), centre (32, 32); the wedge edges are eye->right and left->eye.
    const struct {
        const char *what;
        Point eye, left, right;
        int visible;
    } cases[] = {
        {"inside both", {32, 96}, {-40, 0}, {100, 0}, 1},
        {"on eye->right", {32, 96}, {-40, 0}, {32, 0}, 0},
        {"on left->eye", {32, 96}, {32, 0}, {100, 0}, 0},
        {"right of eye->right", {32, 96}, {-40, 0}, {20, 0}, 0},
        {"left of left->eye", {32, 96}, {44, 0}, {100, 0}, 0},
        {"facing +y", {32, -32}, {100, 64}, {-40, 64}, 1},
        {"facing +y with left and right swapped", {32, -32}, {-40, 64}, {100, 64}, 0},
    };
    for (const auto &c : cases) {
        PatchProbe patch;
        patch.Init(0, 0, 0, 0, const_cast<unsigned char *>(FlatHeights().data()));
        patch.SetVisibility(c.eye.x, c.eye.y, c.left.x, c.left.y, c.right.x, c.right.y);
        EXPECT_EQ(patch.isVisibile(), c.visible) << c.what;
        EXPECT_EQ(RefVisible({c.eye, c.left, c.right}, {0, 0}), c.visible == 1) << c.what << " (rules)";
    }
}

// One stored entry decides: every other entry is 0 (never split by the test) but the node's
// ancestors, which are 255. The node splits exactly when stored x 2048 / (distance from its
// hypotenuse centre + 1) exceeds the threshold. Cameras just inside, exactly at and just outside
// that distance, on four sides of the centre, tell the distance term and its centre apart from
// any other point of the triangle, and the strict comparison from a lenient one.
TEST(TerrainTessellate, SplitDistanceIsMeasuredFromTheHypotenuseCentre)
{
    SettingsGuard settings;
    const float threshold = 256.0f;
    const struct {
        bool right;
        int node, stored;
    } cases[] = {{false, 1, 8}, {true, 1, 8},   {false, 2, 4},  {false, 3, 8},   {true, 2, 8},
                 {true, 5, 4},  {false, 12, 8}, {true, 45, 16}, {false, 300, 8}, {true, 511, 4}};
    const Point origin{320, 448};
    const Point directions[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto &c : cases) {
        const Corners corners = NodeCorners(PatchBase(origin, c.right), c.node);
        const Point centre{(corners.left.x + corners.right.x) >> 1, (corners.left.y + corners.right.y) >> 1};
        const float boundary = c.stored * 2048.0f / threshold - 1.0f; // 63, 31 or 127
        for (Point dir : directions)
            for (float offset : {-0.25f, 0.0f, 0.25f}) {
                const float d = boundary + offset;
                SCOPED_TRACE(testing::Message()
                             << (c.right ? "right" : "left") << " node " << c.node << " centre " << centre.x
                             << "," << centre.y << ", camera " << d << " along " << dir.x << "," << dir.y);
                gLodViewPoint[0] = centre.x + dir.x * d;
                gLodViewPoint[1] = 5000.0f; // height plays no part
                gLodViewPoint[2] = centre.y + dir.y * d;
                gSplitThreshold = threshold;

                PatchProbe patch;
                patch.Init(origin.x, origin.y, origin.x, origin.y,
                           const_cast<unsigned char *>(FlatHeights().data()));
                std::fill_n(patch.Tree(false), VARIANCE_TREE_SIZE, 0);
                std::fill_n(patch.Tree(true), VARIANCE_TREE_SIZE, 0);
                for (int n = c.node >> 1; n >= 1; n >>= 1)
                    patch.Tree(c.right)[n] = 255;
                patch.Tree(c.right)[c.node] = static_cast<unsigned char>(c.stored);
                LandscapeProbe::SetUsed(0);
                patch.Tessellate();

                const TLandscapeTriTreeNode *tri = c.right ? patch.GetBaseRight() : patch.GetBaseLeft();
                int depth = 0;
                while ((c.node >> depth) > 1)
                    ++depth;
                for (int bit = depth - 1; bit >= 0; --bit) {
                    ASSERT_NE(tri->pLeftChild, nullptr) << "ancestor not split";
                    tri = (c.node >> bit) & 1 ? tri->pRightChild : tri->pLeftChild;
                }
                EXPECT_EQ(tri->pLeftChild != nullptr, offset < 0.0f);
            }
    }
}
