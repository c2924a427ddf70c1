// Marching cubes of the metaball scene: the triangle table checked row by row against the rules
// it is built on, the surface of known fields, and the scene drawn in a real GL context.
#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/resource.h>
#include <utility>
#include <vector>

#include "demo.h"
#include "metaball.h"
#include "testsupport.h"

namespace
{

struct V3 {
    double x, y, z;
};
V3 Sub(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 Cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double Len(V3 a)
{
    return std::sqrt(Dot(a, a));
}

V3 CornerPos(int b)
{
    return {double(b & 1), double(b >> 1 & 1), double(b >> 2 & 1)};
}

// The two corners of an edge, from its axis and start offset.
std::pair<int, int> EdgeCorners(int e)
{
    const int *d = gMetaballEdges[e];
    const int c0 = d[1] + 2 * d[2] + 4 * d[3];
    return {c0, c0 + (1 << d[0])};
}

V3 Midpoint(int e)
{
    const auto c = EdgeCorners(e);
    const V3 a = CornerPos(c.first), b = CornerPos(c.second);
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
}

bool Inside(int cube, int corner)
{
    return cube >> corner & 1;
}

bool Cut(int cube, int e)
{
    const auto c = EdgeCorners(e);
    return Inside(cube, c.first) != Inside(cube, c.second);
}

// Inside corners form one group joined by cube edges.
bool Connected(int cube)
{
    int first = -1;
    for (int b = 0; b < 8; ++b)
        if (Inside(cube, b)) {
            first = b;
            break;
        }
    int seen = 1 << first, stack[8] = {first}, top = 1;
    while (top) {
        const int b = stack[--top];
        for (int a = 0; a < 3; ++a) {
            const int n = b ^ (1 << a);
            if (Inside(cube, n) && !(seen >> n & 1)) {
                seen |= 1 << n;
                stack[top++] = n;
            }
        }
    }
    return seen == cube;
}

using Tri = std::vector<int>;
std::vector<Tri> Row(int cube)
{
    std::vector<Tri> out;
    const signed char *r = gMetaballTriangles[cube];
    for (int t = 0; t < 4 && r[3 * t] != r[3 * t + 1]; ++t)
        out.push_back({r[3 * t], r[3 * t + 1], r[3 * t + 2]});
    return out;
}

int Bits(int cube)
{
    int n = 0;
    for (int b = 0; b < 8; ++b)
        n += Inside(cube, b);
    return n;
}

} // namespace

TEST(MetaballTable, EdgesJoinTheirCorners)
{
    // Each edge joins two corners one step apart along its axis, and the twelve are distinct.
    std::set<std::pair<int, int>> seen;
    for (int e = 0; e < 12; ++e) {
        const auto c = EdgeCorners(e);
        EXPECT_EQ(c.second - c.first, 1 << gMetaballEdges[e][0]);
        EXPECT_EQ(c.first & (1 << gMetaballEdges[e][0]), 0);
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 12u);
}

TEST(MetaballTable, EveryRowFollowsTheRules)
{
    int emptyFour = 0;
    for (int cube = 0; cube < 256; ++cube) {
        SCOPED_TRACE("case " + std::to_string(cube));
        const signed char *r = gMetaballTriangles[cube];
        const std::vector<Tri> tris = Row(cube);
        // Used slots first: after the first unused slot no slot holds a triangle.
        for (size_t t = tris.size(); t < 4; ++t)
            EXPECT_EQ(r[3 * t], r[3 * t + 1]);

        const bool fourApart = Bits(cube) == 4 && !Connected(cube);
        const bool empty = cube == 0 || cube == 255 || fourApart;
        emptyFour += fourApart;
        if (empty) {
            EXPECT_TRUE(tris.empty());
            continue;
        }
        ASSERT_GE(tris.size(), 1u);
        ASSERT_LE(tris.size(), 4u);

        // Rule 1: only cut edges, and every cut edge.
        std::set<int> used;
        for (const Tri &t : tris)
            for (int e : t) {
                ASSERT_GE(e, 0);
                ASSERT_LT(e, 12);
                EXPECT_TRUE(Cut(cube, e)) << "edge " << e;
                used.insert(e);
            }
        for (int e = 0; e < 12; ++e) {
            if (Cut(cube, e)) {
                EXPECT_TRUE(used.count(e)) << "cut edge " << e << " unused";
            }
        }

        // Rule 3: the normal of the midpoints leans toward the outside corner of each edge.
        for (const Tri &t : tris) {
            const V3 p0 = Midpoint(t[0]), p1 = Midpoint(t[1]), p2 = Midpoint(t[2]);
            const V3 n = Cross(Sub(p1, p0), Sub(p2, p0));
            for (int e : t) {
                const auto c = EdgeCorners(e);
                const V3 out = Inside(cube, c.first) ? Sub(CornerPos(c.second), CornerPos(c.first))
                                                     : Sub(CornerPos(c.first), CornerPos(c.second));
                EXPECT_GT(Dot(n, out), 0.0) << "triangle " << t[0] << " " << t[1] << " " << t[2];
            }
        }

        // The triangles tile the cut polygons: no side is used twice in one direction, inner
        // sides are shared in opposite directions, and outer sides run along a cube face.
        std::map<std::pair<int, int>, int> sides;
        for (const Tri &t : tris)
            for (int n = 0; n < 3; ++n)
                ++sides[{t[n], t[(n + 1) % 3]}];
        for (const auto &s : sides) {
            EXPECT_EQ(s.second, 1) << "side " << s.first.first << "-" << s.first.second;
            if (sides.count({s.first.second, s.first.first}))
                continue;
            const auto a = EdgeCorners(s.first.first), b = EdgeCorners(s.first.second);
            const int all = (1 << a.first) | (1 << a.second) | (1 << b.first) | (1 << b.second);
            bool onFace = false;
            for (int axis = 0; axis < 3; ++axis)
                for (int side = 0; side < 2; ++side) {
                    int face = 0;
                    for (int c = 0; c < 8; ++c)
                        if ((c >> axis & 1) == side)
                            face |= 1 << c;
                    onFace |= (all & ~face) == 0;
                }
            EXPECT_TRUE(onFace) << "outer side " << s.first.first << "-" << s.first.second;
        }
    }
    EXPECT_EQ(emptyFour, 32);
}

TEST(MetaballTable, TellingRows)
{
    const struct {
        int cube;
        std::vector<Tri> tris;
    } rows[] = {
        {1, {{0, 4, 8}}},
        {3, {{4, 9, 5}, {4, 8, 9}}},
        {7, {{1, 10, 8}, {1, 8, 5}, {5, 8, 9}}},
        {15, {{9, 11, 10}, {8, 9, 10}}},
        {23, {{5, 1, 9}, {6, 2, 10}, {2, 1, 10}, {9, 1, 2}}},
        {60, {}},
        {105, {}},
        {127, {{3, 7, 11}}},
        {128, {{3, 11, 7}}},
        {254, {{0, 8, 4}}},
    };
    for (const auto &r : rows)
        EXPECT_EQ(Row(r.cube), r.tris) << "case " << r.cube;
}

namespace
{

struct Mesh {
    int vertices, triangles;
};

Mesh CheckMesh(const char *what)
{
    const IMetaballGrid &g = gMetaballGrid;
    EXPECT_LE(g.m_VertexCount, g.m_MaxVertices) << what;
    EXPECT_LE(g.m_TriangleCount, g.m_MaxTriangles) << what;
    for (int v = 0; v < 6 * g.m_VertexCount; ++v)
        EXPECT_TRUE(std::isfinite(g.m_pVertices[v])) << what << " vertex float " << v;
    for (int i = 0; i < 3 * g.m_TriangleCount; ++i) {
        EXPECT_GE(g.m_pTriangles[i], 0) << what;
        EXPECT_LT(g.m_pTriangles[i], g.m_VertexCount) << what;
    }
    return {g.m_VertexCount, g.m_TriangleCount};
}

V3 Position(int v)
{
    const float *p = gMetaballGrid.m_pVertices + 6 * v;
    return {p[0], p[1], p[2]};
}
V3 Normal(int v)
{
    const float *p = gMetaballGrid.m_pVertices + 6 * v + 3;
    return {p[0], p[1], p[2]};
}

} // namespace

// One ball whose centre sits exactly on a sample: the sample's value is infinite, counts as
// inside, and the surface is a closed sphere of radius 1 with outward normals.
TEST(MetaballSurface, OneBallOnASampleGivesAClosedSphere)
{
    MetaballAllocate();
    const struct {
        int i, j, k;
    } spots[] = {{15, 15, 15}, {9, 20, 12}};
    for (const auto &s : spots) {
        SCOPED_TRACE("ball at sample " + std::to_string(s.i) + " " + std::to_string(s.j) + " " +
                     std::to_string(s.k));
        const IVector3D c = {MetaballSampleCoordinate(0, s.i), MetaballSampleCoordinate(1, s.j),
                             MetaballSampleCoordinate(2, s.k)};
        MetaballEvaluate(&c, 1);
        const int n = METABALL_CELLS + 1;
        EXPECT_TRUE(std::isinf(gMetaballGrid.m_pField[(s.k * n + s.j) * n + s.i]));
        MetaballExtract();
        const Mesh m = CheckMesh("one ball");
        ASSERT_GT(m.triangles, 100);
        const V3 centre = {c.x, c.y, c.z};
        for (int v = 0; v < m.vertices; ++v) {
            const V3 d = Sub(Position(v), centre);
            // Linear interpolation of 1/r^2 across a cell of 0.27 stays close to the sphere.
            EXPECT_NEAR(Len(d), 1.0, 0.03) << "vertex " << v;
            EXPECT_NEAR(Len(Normal(v)), 1.0, 1e-4) << "vertex " << v;
            EXPECT_GT(Dot(Normal(v), d) / Len(d), 0.95) << "vertex " << v;
        }
        // Closed: every side shared by exactly two triangles, in opposite directions, and the
        // surface is one sphere (Euler characteristic 2).
        std::map<std::pair<int, int>, int> sides;
        for (int t = 0; t < m.triangles; ++t) {
            const int *tri = gMetaballGrid.m_pTriangles + 3 * t;
            for (int e = 0; e < 3; ++e)
                ++sides[{tri[e], tri[(e + 1) % 3]}];
        }
        for (const auto &side : sides) {
            EXPECT_EQ(side.second, 1);
            EXPECT_EQ(sides.count({side.first.second, side.first.first}), 1u);
        }
        EXPECT_EQ(m.vertices - static_cast<int>(sides.size()) / 2 + m.triangles, 2);
    }
}

// The last layer of cells on each axis is never polygonised. A flat field crossing the iso level
// between the last two samples of an axis makes vertices there but no triangle; one sample
// earlier it makes two triangles in each of the 28 x 28 cells the triangle pass visits.
TEST(MetaballSurface, LastLayerOfCellsIsLeftOut)
{
    MetaballAllocate();
    const int n = METABALL_CELLS + 1, inner = METABALL_CELLS - 1;
    const float last = MetaballSampleCoordinate(0, METABALL_CELLS);
    const float before = MetaballSampleCoordinate(0, METABALL_CELLS - 1);
    const float earlier = MetaballSampleCoordinate(0, METABALL_CELLS - 2);
    const struct {
        int axis;
        float plane;
        int triangles;
    } cases[] = {
        {0, (last + before) / 2, 0},
        {1, (last + before) / 2, 0},
        {2, (last + before) / 2, 0},
        {0, (before + earlier) / 2, 2 * inner * inner},
        {2, (before + earlier) / 2, 2 * inner * inner},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("plane " + std::to_string(c.plane) + " across axis " + std::to_string(c.axis));
        // Inside below the plane.
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const int idx[3] = {i, j, k};
                    gMetaballGrid.m_pField[(k * n + j) * n + i] =
                        1.0f + c.plane - MetaballSampleCoordinate(c.axis, idx[c.axis]);
                }
        MetaballExtract();
        const Mesh m = CheckMesh("plane");
        EXPECT_EQ(m.vertices, METABALL_CELLS * METABALL_CELLS);
        EXPECT_EQ(m.triangles, c.triangles);
        for (int v = 0; v < m.vertices; ++v) {
            const V3 p = Position(v);
            EXPECT_NEAR((&p.x)[c.axis], c.plane, 1e-5);
        }
    }
}

// The four moving balls over the whole scene: buffers never overflow and nothing is NaN.
TEST(MetaballSurface, AnimationStaysWithinTheBuffers)
{
    MetaballAllocate();
    int most = 0;
    for (float T = 0.0f; T < 200.0f; T += 0.37f) {
        MetaballSetTime(T);
        MetaballPolygonise();
        const Mesh m = CheckMesh(("T = " + std::to_string(T)).c_str());
        EXPECT_GT(m.triangles, 0);
        most = std::max(most, m.triangles);
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(most, 500);
}

// Out of memory at start-up ends the program at once with exit code -1. The address space is
// capped just above what the process already uses, so the buffers cannot all be had.
TEST(MetaballDeathTest, AllocationFailureExitsWithMinusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            struct rlimit limit;
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = static_cast<rlim_t>(pages) * 4096 + 256 * 1024;
            setrlimit(RLIMIT_AS, &limit);
            MetaballAllocate();
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), "");
}

class MetaballScene : public GLTest
{
};

// Init sets the state every scene starts from; the scene draws the blob over the backdrop and
// jumps the animation five seconds ahead every half second of frame time.
TEST_F(MetaballScene, InitStateDrawAndJump)
{
    MetaballInit();
    float clear[4] = {1, 1, 1, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0] + clear[1] + clear[2] + clear[3], 0.0f);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    GLint v = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &v);
    EXPECT_EQ(v, GL_LEQUAL);
    glGetIntegerv(GL_CULL_FACE_MODE, &v);
    EXPECT_EQ(v, GL_BACK);
    EXPECT_GT(gMetaballGrid.m_TriangleCount, 0);

    // Black clouds, a white blob.
    GLuint tex[2];
    glGenTextures(2, tex);
    const unsigned char black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255};
    for (int n = 0; n < 2; ++n) {
        glBindTexture(GL_TEXTURE_2D, tex[n]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, n ? white : black);
    }
    gTextures[TEX_CLOUD1] = gTextures[TEX_CLOUD2] = gTextures[TEX_CLOUD3] = tex[0];
    gTextures[TEX_METABALL_DISTORT] = tex[1];
    glViewport(0, 0, 800, 600);

    auto frame = [](float t, float dt) {
        gShowTime = t;
        gFrameTime = dt;
        SceneMetaballs();
        std::vector<float> verts(gMetaballGrid.m_pVertices,
                                 gMetaballGrid.m_pVertices + 6 * gMetaballGrid.m_VertexCount);
        return verts;
    };
    auto reference = [](float T) {
        MetaballSetTime(T);
        MetaballPolygonise();
        return std::vector<float>(gMetaballGrid.m_pVertices,
                                  gMetaballGrid.m_pVertices + 6 * gMetaballGrid.m_VertexCount);
    };
    const std::vector<float> first = frame(100.0f, 0.3f);
    std::vector<unsigned char> px(800 * 600 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    EXPECT_EQ(first, reference(100.0f)); // accumulator at 0.3: no jump yet
    // The blob covers part of the frame around the centre and nothing at the border.
    long lit = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const bool white = px[(y * 800 + x) * 3] > 200;
            lit += white;
            if ((x == 5 || x == 794) && (y == 5 || y == 594)) {
                EXPECT_FALSE(white) << x << " " << y;
            }
        }
    EXPECT_GT(lit, 800 * 600 / 50);
    EXPECT_LT(lit, 800 * 600 / 2);
    std::vector<unsigned char> flipped(px.size());
    for (int y = 0; y < 600; ++y)
        std::copy(px.begin() + (599 - y) * 2400, px.begin() + (600 - y) * 2400, flipped.begin() + y * 2400);
    KeepArtifact("metaballs-scene-100", flipped.data(), 800, 600);

    EXPECT_EQ(frame(100.3f, 0.3f), reference(105.3f)); // 0.6 > 0.5: jump by 5, accumulator 0
    EXPECT_EQ(frame(100.6f, 0.3f), reference(105.6f));
    EXPECT_EQ(frame(100.9f, 0.3f), reference(110.9f));
    EXPECT_EQ(frame(101.0f, 0.5f), reference(111.0f)); // exactly 0.5 is not more than half a second
    EXPECT_EQ(frame(101.1f, 0.01f), reference(116.1f));
}
