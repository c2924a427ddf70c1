/*
 * Checks the MD2 writer and the generated ogre, from single header words up to the packed files on
 * disk. Ogre() holds the built model and skin, and OgreBytes() holds that model encoded; both are
 * filled on first use and stay constant, so the tests can run in any order. The writer tests read
 * the bytes back with Word and FloatAt, or expand the GL command list into triangles and compare
 * these with the model's own list. The model tests either measure the mesh and skin in memory or
 * write the bytes to a scratch directory and load them through TMd2, which shows what a reader of
 * the file gets. The last test generates the packed files and compares their unpacked content with
 * the same encoders run in memory.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "creature/creature.h"
#include "qor3dpacker.h"
#include "testsupport.h"
#include "tmd2.h"

namespace
{

// The creature is built once for the whole suite; building is deterministic (checked below).
const OgreAssets &Ogre()
{
    static const OgreAssets assets = BuildOgre();
    return assets;
}

const std::vector<uint8_t> &OgreBytes()
{
    // Encoded on the first call and then kept, so an encoding error is reported in whichever test
    // asks first.
    static const std::vector<uint8_t> bytes = [] {
        std::string error;
        std::vector<uint8_t> b = EncodeMd2(Ogre().model, &error);
        EXPECT_FALSE(b.empty()) << error;
        return b;
    }();
    return bytes;
}

// The offset is in bytes and four bytes must follow it. Copying avoids a misaligned or wrongly
// typed read; the bytes are taken in the machine's own order.
int32_t Word(const std::vector<uint8_t> &b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

float FloatAt(const std::vector<uint8_t> &b, size_t at)
{
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Triangles as (v0, v1, v2) rotated to start at the smallest index: winding kept, start forgotten.
using Tri = std::tuple<int, int, int>;
// Only rotation is allowed, because swapping two corners would flip the face. So (7, 2, 5) and (5,
// 7, 2) both become (2, 5, 7), while the opposite winding (7, 5, 2) becomes (2, 7, 5) and compares
// as different.
Tri Canonical(int a, int b, int c)
{
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

// Expands a GL command list the way OpenGL expands strips and fans.
std::multiset<Tri> ExpandCommands(const std::vector<int32_t> &cmds, size_t *wordsUsed,
                                  std::vector<int> *stPairs = nullptr)
{
    // A multiset, so a triangle drawn twice does not compare equal to one drawn once.
    std::multiset<Tri> out;
    size_t i = 0;
    while (i < cmds.size()) {
        const int n = cmds[i++];
        // The 0 has already been stepped over here, so the word count handed back includes the
        // terminator.
        if (n == 0)
            break;
        const int count = std::abs(n);
        std::vector<int> v;
        // Each vertex takes three words: s and t as float bits, then the vertex index. stPairs
        // receives the position of the s word, so the caller can read both coordinates from the
        // list itself.
        for (int k = 0; k < count; ++k, i += 3) {
            v.push_back(cmds[i + 2]);
            if (stPairs)
                stPairs->push_back(static_cast<int>(i));
        }
        for (int k = 0; k + 2 < count; ++k) {
            // A negative count is a fan around its first vertex, a positive one a strip. In a
            // strip the winding alternates, so odd triangles swap their first two corners:
            // vertices 10, 11, 12, 13 give (10, 11, 12) and then (12, 11, 13). As a fan they give
            // (10, 11, 12) and (10, 12, 13).
            if (n < 0)
                out.insert(Canonical(v[0], v[k + 1], v[k + 2]));
            else if (k % 2 == 0)
                out.insert(Canonical(v[k], v[k + 1], v[k + 2]));
            else
                out.insert(Canonical(v[k + 1], v[k], v[k + 2]));
        }
    }
    *wordsUsed = i;
    return out;
}

} // namespace

TEST(Md2Writer, HeaderOffsetsFollowTheCanonicalBlockOrder)
{
    const std::vector<uint8_t> &b = OgreBytes();
    const Md2Model &m = Ogre().model;
    const int nv = static_cast<int>(m.frames[0].positions.size());
    // The first nine header words in file order. The fifth is the size of one frame: 12 bytes of
    // scale, 12 of translation and 16 of name make 40, followed by 4 bytes per vertex.
    const int32_t expected[] = {MD2_MAGIC,
                                8,
                                256,
                                256,
                                40 + 4 * nv,
                                1,
                                nv,
                                static_cast<int32_t>(m.texCoords.size()),
                                static_cast<int32_t>(m.triangles.size())};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Word(b, 4 * i), expected[i]) << "header word " << i;
    EXPECT_EQ(Word(b, 40), 198);
    // Each block must start exactly where the one before it ends, so the expected offsets are
    // chained: a skin name takes 64 bytes, a texture coordinate 4, a triangle 12 and a command
    // word 4. A gap or overlap fails at the first block it shifts.
    const int32_t ofsSkins = Word(b, 44), ofsSt = Word(b, 48), ofsTris = Word(b, 52), ofsFrames = Word(b, 56),
                  ofsGl = Word(b, 60), ofsEnd = Word(b, 64);
    EXPECT_EQ(ofsSkins, 68);
    EXPECT_EQ(ofsSt, ofsSkins + 64);
    EXPECT_EQ(ofsTris, ofsSt + 4 * static_cast<int32_t>(m.texCoords.size()));
    EXPECT_EQ(ofsFrames, ofsTris + 12 * static_cast<int32_t>(m.triangles.size()));
    EXPECT_EQ(ofsGl, ofsFrames + 198 * (40 + 4 * nv));
    EXPECT_EQ(ofsEnd, ofsGl + 4 * Word(b, 36));
    // The end offset must also equal the real size, so nothing trails the last block.
    EXPECT_EQ(ofsEnd, static_cast<int32_t>(b.size()));
}

TEST(Md2Writer, PacksFramesToTheirBoxAndPicksTableNormals)
{
    const std::vector<uint8_t> &b = OgreBytes();
    const Md2Model &m = Ogre().model;
    const int nv = static_cast<int>(m.frames[0].positions.size());
    const size_t frameSize = 40 + 4 * nv;
    for (int f = 0; f < 198; ++f) {
        const size_t at = Word(b, 56) + f * frameSize;
        float scale[3], translate[3];
        for (int k = 0; k < 3; ++k) {
            scale[k] = FloatAt(b, at + 4 * k);
            translate[k] = FloatAt(b, at + 12 + 4 * k);
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[at + 24])), m.frames[f].name);
        uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (int v = 0; v < nv; ++v) {
            const uint8_t *p = &b[at + 40 + 4 * v];
            // The fourth byte indexes the normal table, so it must stay below the table size.
            ASSERT_LT(p[3], MD2_NUM_NORMALS) << "frame " << f << " vertex " << v;
            const float want[3] = {m.frames[f].positions[v].x, m.frames[f].positions[v].y,
                                   m.frames[f].positions[v].z};
            for (int k = 0; k < 3; ++k) {
                // Rounding to the nearest byte step misses by at most half a step. A box 51 units
                // long has a scale of 51 / 255 = 0.2 and so allows an error of 0.1; the small
                // extra term covers float arithmetic.
                EXPECT_NEAR(p[k] * scale[k] + translate[k], want[k], 0.5f * scale[k] + 1e-4f);
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
        for (int k = 0; k < 3; ++k) { // every frame uses the full byte range on every axis
            // This shows that the box is tight: a looser one would still decode within tolerance,
            // but with coarser steps.
            EXPECT_EQ(lo[k], 0);
            EXPECT_EQ(hi[k], 255);
        }
    }
    // The table entry nearest a direction is the one with the largest dot product.
    const struct {
        float x, y, z;
        int index;
    } picks[] = {{0, 0, 1, 5}, {0, 0, -3, 84}, {1, 0, 0, 52}, {0, -2, 0, 104}, {0, 0, 0, 5}, {-1, 0, 0, 143}};
    // Length does not change which dot product is largest, so the inputs need not be unit vectors.
    // For the zero vector all products tie, and the answer is fixed at 5, the same as for +z.
    for (const auto &p : picks)
        EXPECT_EQ(NearestMd2Normal(p.x, p.y, p.z), p.index);
}

TEST(Md2Writer, CommandsCoverEveryTriangleOnceWithItsWinding)
{
    const Md2Model &m = Ogre().model;
    const std::vector<int32_t> cmds = BuildMd2GlCommands(m);
    size_t used = 0;
    std::vector<int> stAt;
    const std::multiset<Tri> drawn = ExpandCommands(cmds, &used, &stAt);
    std::multiset<Tri> listed;
    for (const Md2Triangle &t : m.triangles)
        listed.insert(Canonical(t.vertex[0], t.vertex[1], t.vertex[2]));
    // Expansion stops at the first 0, so an earlier one would leave words unused.
    EXPECT_EQ(used, cmds.size()); // the list ends on its only 0
    EXPECT_EQ(drawn, listed);
    // Strips and fans actually merge triangles: far fewer primitives than triangles.
    int primitives = 0;
    // A primitive takes its count word plus three words per vertex, so a count of -5 moves the
    // index on by 16.
    for (size_t i = 0; i < cmds.size() && cmds[i] != 0; i += 1 + 3 * std::abs(cmds[i]))
        ++primitives;
    EXPECT_LT(primitives, static_cast<int>(m.triangles.size()) / 3);
    // Every command vertex samples the centre of a texel some triangle gives that vertex.
    std::set<std::tuple<int, int, int>> corners;
    // A vertex on a texture seam has several coordinates, so the set holds each pairing of vertex
    // and texel found in the triangles, not one texel per vertex.
    for (const Md2Triangle &t : m.triangles)
        for (int k = 0; k < 3; ++k)
            corners.insert({t.vertex[k], m.texCoords[t.texCoord[k]].s, m.texCoords[t.texCoord[k]].t});
    for (int at : stAt) {
        float s, t;
        std::memcpy(&s, &cmds[at], 4);
        std::memcpy(&t, &cmds[at + 1], 4);
        // Undoes (texel + 0.5) / 256: an s of 10.5 / 256 gives 10 again. Rounding rather than
        // truncating keeps a tiny float error from landing on the texel below.
        const int ps = static_cast<int>(std::lround(s * 256 - 0.5f)),
                  pt = static_cast<int>(std::lround(t * 256 - 0.5f));
        EXPECT_FLOAT_EQ(s, (ps + 0.5f) / 256);
        EXPECT_TRUE(corners.count({cmds[at + 2], ps, pt})) << "vertex " << cmds[at + 2];
    }
}

TEST(Md2Writer, RefusesModelsOutsideTheFormatAndWritesNothing)
{
    ScratchDir dir("md2w");
    // The smallest useful model: one triangle, one frame, and z equal to 0 throughout, which the
    // flat-axis check at the end relies on.
    Md2Model good;
    good.skinWidth = good.skinHeight = 16;
    good.texCoords = {{0, 0}, {15, 0}, {0, 15}};
    good.triangles = {{{0, 1, 2}, {0, 1, 2}}};
    good.frames = {{"a1", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}};
    struct Case {
        const char *what;
        void (*damage)(Md2Model &);
    };
    // Each entry breaks one rule. The long name has 16 characters, which fills the name field and
    // leaves no room for the closing zero.
    const Case cases[] = {
        {"no frames", [](Md2Model &m) { m.frames.clear(); }},
        {"name too long", [](Md2Model &m) { m.frames[0].name = "abcdefghijklmnop"; }},
        {"vertex count differs",
         [](Md2Model &m) {
             m.frames.push_back({"a2", {{0, 0, 0}}});
         }},
        {"missing vertex", [](Md2Model &m) { m.triangles[0].vertex[2] = 3; }},
        {"missing texture coordinate", [](Md2Model &m) { m.triangles[0].texCoord[0] = -1; }},
        {"no skin size", [](Md2Model &m) { m.skinWidth = 0; }},
        {"not a number", [](Md2Model &m) { m.frames[0].positions[1].y = NAN; }},
        {"too many vertices", [](Md2Model &m) { m.frames[0].positions.resize(MD2_WRITER_MAX_VERTICES + 1); }},
    };
    for (const Case &c : cases) {
        // A fresh copy per case, so that damage does not add up and a refusal can be put down to
        // this case alone.
        Md2Model m = good;
        c.damage(m);
        std::string error;
        EXPECT_TRUE(EncodeMd2(m, &error).empty()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(WriteMd2(dir.file("bad.md2"), m)) << c.what;
        // The message has to name the file that could not be written.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("bad.md2"), std::string::npos);
        EXPECT_FALSE(FileExists(dir.file("bad.md2")));
        // The temporary name must be gone as well as the final one.
        EXPECT_FALSE(FileExists(dir.file("bad.md2.part")));
    }
    // A frame that is flat on an axis still decodes (scale 1, bytes 0).
    ASSERT_TRUE(WriteMd2(dir.file("flat.md2"), good));
    TMd2 md2;
    IMd2Mesh *mesh = md2.Load(dir.file("flat.md2").c_str());
    ASSERT_NE(mesh, nullptr);
    // Vertex 2 is (0, 1, 0) in the file and loads as (x, z, -y), so its 1 arrives negated in the
    // last place and the flat z arrives in the middle.
    EXPECT_FLOAT_EQ(mesh->pFrames[0].pVertices[2].position[2], -1.0f); // file y 1 -> GL -z
    EXPECT_FLOAT_EQ(mesh->pFrames[0].pVertices[2].position[1], 0.0f);
    md2.Free(mesh);
}

TEST(OgreModel, FramesGroupIntoTheTwentyPlayerAnimations)
{
    ScratchDir dir("ogre");
    ASSERT_TRUE(WriteBytes(dir.file("tris.md2"), OgreBytes()));
    TMd2 md2;
    IMd2Mesh *m = md2.Load(dir.file("tris.md2").c_str());
    ASSERT_NE(m, nullptr);
    // Ranges include both ends and follow on without gaps from 0 to 197, so inserting a frame
    // anywhere shifts all the later entries.
    const struct {
        const char *name;
        int first, last;
    } runs[] = {{"stand", 0, 39},      {"run", 40, 45},      {"attack", 46, 53},     {"pain1", 54, 57},
                {"pain2", 58, 61},     {"pain3", 62, 65},    {"jump", 66, 71},       {"flip", 72, 83},
                {"salute", 84, 94},    {"taunt", 95, 111},   {"wave", 112, 122},     {"point", 123, 134},
                {"crstand", 135, 153}, {"crwalk", 154, 159}, {"crattack", 160, 168}, {"crpain", 169, 172},
                {"crdeath", 173, 177}, {"death1", 178, 183}, {"death2", 184, 189},   {"death3", 190, 197}};
    ASSERT_EQ(md2.GetAnimationCount(m), 20);
    for (int i = 0; i < 20; ++i) {
        // No expected range contains -1, so an output left unset cannot pass.
        int first = -1, last = -1;
        md2.GetAnimationFrames(m, i, &first, &last);
        EXPECT_STREQ(md2.GetAnimationName(m, i), runs[i].name);
        EXPECT_EQ(first, runs[i].first) << runs[i].name;
        EXPECT_EQ(last, runs[i].last) << runs[i].name;
    }
    EXPECT_STREQ(m->pFrames[0].name, "stand01");
    EXPECT_STREQ(m->pFrames[39].name, "stand40");
    EXPECT_STREQ(m->pFrames[40].name, "run1");
    // This is frame 01 of pain1. Stripping all trailing digits would merge pain1, pain2 and pain3
    // into one animation.
    EXPECT_STREQ(m->pFrames[54].name, "pain101");
    EXPECT_STREQ(m->pFrames[197].name, "death308");
    md2.Free(m);
}

TEST(OgreModel, IsOneClosedMeshOfTheRightSizeWithOutwardClockwiseFaces)
{
    const Md2Model &m = Ogre().model;
    const int nt = static_cast<int>(m.triangles.size());
    EXPECT_GE(nt, 500);
    EXPECT_LE(nt, 1500);
    // Closed: every directed edge meets its reverse exactly once.
    std::map<std::pair<int, int>, int> edges;
    for (const Md2Triangle &t : m.triangles)
        for (int k = 0; k < 3; ++k)
            ++edges[{t.vertex[k], t.vertex[(k + 1) % 3]}];
    for (const auto &e : edges) {
        EXPECT_EQ(e.second, 1) << e.first.first << "-" << e.first.second;
        // Neighbours with matching winding run their shared edge in opposite directions. A hole
        // leaves no reverse, and a flipped face makes one direction count twice. Looking up with
        // find avoids adding entries to the map being walked.
        const auto back = edges.find({e.first.second, e.first.first});
        EXPECT_TRUE(back != edges.end() && back->second == 1) << e.first.first << "-" << e.first.second;
    }
    // Clockwise from outside: the signed volume of every frame is negative and plausibly large.
    for (int f : {0, 127, 140, 197}) {
        const std::vector<Md2Point> &p = m.frames[f].positions;
        double volume = 0;
        for (const Md2Triangle &t : m.triangles) {
            const Md2Point &a = p[t.vertex[0]], &b = p[t.vertex[1]], &c = p[t.vertex[2]];
            // Sums the signed tetrahedra between the origin and each face, a . (b x c) / 6, which
            // for a closed mesh does not depend on where the origin lies. Corners on the x, y and
            // z axes at distance 1, in that order, give +1/6; the reverse order, clockwise from
            // outside, gives -1/6.
            volume += (a.x * (b.y * c.z - b.z * c.y) + a.y * (b.z * c.x - b.x * c.z) +
                       a.z * (b.x * c.y - b.y * c.x)) /
                      6;
        }
        EXPECT_LT(volume, -5000.0) << "frame " << f;
    }
    // Texture coordinates lie inside the skin.
    for (const Md2TexCoord &tc : m.texCoords) {
        EXPECT_GE(tc.s, 0);
        EXPECT_LT(tc.s, OGRE_SKIN_SIZE);
        EXPECT_GE(tc.t, 0);
        EXPECT_LT(tc.t, OGRE_SKIN_SIZE);
    }
}

TEST(OgreModel, StandsAboutFiftyFiveUnitsTallAroundItsHips)
{
    ScratchDir dir("ogre");
    ASSERT_TRUE(WriteBytes(dir.file("tris.md2"), OgreBytes()));
    TMd2 md2;
    IMd2Mesh *m = md2.Load(dir.file("tris.md2").c_str());
    ASSERT_NE(m, nullptr);
    // Over frame 0 in GL axes: x forward, y up, z = -(file y).
    float box[6];
    // Filled as minimum and maximum pairs for x, y and z in turn. Together the bounds below put
    // the height between 50 and 57 units.
    md2.GetBoundingBox(m, box);
    EXPECT_NEAR(box[2], -24.0f, 1.0f); // soles
    EXPECT_GT(box[3], 26.0f);          // top of the head, hunched
    EXPECT_LT(box[3], 32.0f);
    EXPECT_GT(box[3] - box[2], 50.0f);
    EXPECT_LT(box[0], -7.0f);                 // back
    EXPECT_GT(box[1], 8.0f);                  // belly and nose ahead
    EXPECT_NEAR(box[4] + box[5], 0.0f, 2.0f); // left and right balanced
    EXPECT_GT(box[5] - box[4], 30.0f);        // broad
    md2.Free(m);
}

// The demo blends frames 127 to 156 at five per second: no step in that stretch may jump.
TEST(OgreModel, TheShownStretchMovesSmoothly)
{
    const Md2Model &m = Ogre().model;
    // Returns the longest distance one vertex travels between two frames. The worst case is used
    // because an average would hide a single limb that jumps. Vertex v must be the same point of
    // the body in both frames.
    auto maxStep = [&](int a, int b) {
        float worst = 0;
        for (size_t v = 0; v < m.frames[a].positions.size(); ++v) {
            const Md2Point &p = m.frames[a].positions[v], &q = m.frames[b].positions[v];
            worst = std::max(worst, std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                              (p.z - q.z) * (p.z - q.z)));
        }
        return worst;
    };
    float stretch = 0;
    for (int f = 127; f < 156; ++f) {
        EXPECT_LT(maxStep(f, f + 1), 9.0f) << "frames " << f << "-" << f + 1;
        stretch = std::max(stretch, maxStep(f, f + 1));
    }
    EXPECT_GT(stretch, 1.0f);           // it does move
    EXPECT_LT(maxStep(134, 135), 6.0f); // the point's end flows into the crouch
    // The wrap from an animation's last frame back to its first; the numbers are the ranges
    // checked in the grouping test.
    EXPECT_LT(maxStep(153, 135), 2.0f); // crstand loops
    EXPECT_LT(maxStep(39, 0), 2.0f);    // stand loops
}

TEST(OgreModel, SkinHasNoVisibleSeams)
{
    const Md2Model &m = Ogre().model;
    const std::vector<unsigned char> &skin = Ogre().skin;
    ASSERT_EQ(skin.size(), static_cast<size_t>(OGRE_SKIN_SIZE * OGRE_SKIN_SIZE * 3));
    // Truncates to a texel and clamps to the skin, so a sample point on the border still reads a
    // valid one.
    auto texel = [&](float s, float t, int k) {
        const int x = std::clamp(static_cast<int>(s), 0, OGRE_SKIN_SIZE - 1);
        const int y = std::clamp(static_cast<int>(t), 0, OGRE_SKIN_SIZE - 1);
        return static_cast<int>(skin[3 * (y * OGRE_SKIN_SIZE + x) + k]);
    };
    // Two triangles that share an edge but not its texture coordinates meet at a seam: the skin
    // must show the same colour on both sides, sampled a little inside each triangle.
    struct Side {
        // A triangle and the corner k at which the edge starts; the edge runs on to corner k + 1,
        // wrapping after 2.
        int tri, k;
    };
    std::map<std::pair<int, int>, std::vector<Side>> byEdge;
    for (int i = 0; i < static_cast<int>(m.triangles.size()); ++i)
        for (int k = 0; k < 3; ++k) {
            const int a = m.triangles[i].vertex[k], b = m.triangles[i].vertex[(k + 1) % 3];
            // Ordering the two ends gives both neighbours the same key, although they run the edge
            // in opposite directions.
            byEdge[{std::min(a, b), std::max(a, b)}].push_back({i, k});
        }
    auto sample = [&](const Side &s, float along, int channel) {
        const Md2Triangle &t = m.triangles[s.tri];
        const Md2TexCoord &a = m.texCoords[t.texCoord[s.k]], &b = m.texCoords[t.texCoord[(s.k + 1) % 3]],
                          &c = m.texCoords[t.texCoord[(s.k + 2) % 3]];
        const float inward = 0.15f;
        const float es = a.s + (b.s - a.s) * along, et = a.t + (b.t - a.t) * along;
        // Moves 15% of the way towards the opposite corner, since a point right on the edge could
        // read a texel outside the triangle. With an edge from (10, 20) to (30, 20) and the third
        // corner at (20, 40), the midpoint (20, 20) moves to (20, 23). Adding 0.5 aims at the
        // texel's centre.
        return texel(es + (c.s - es) * inward + 0.5f, et + (c.t - et) * inward + 0.5f, channel);
    };
    int seams = 0, bad = 0;
    for (const auto &e : byEdge) {
        if (e.second.size() != 2)
            continue;
        const Side &p = e.second[0], &q = e.second[1];
        const Md2Triangle &tp = m.triangles[p.tri], &tq = m.triangles[q.tri];
        // The start of the edge in p is its end in q, so the coordinates are compared crosswise.
        if (tp.texCoord[p.k] == tq.texCoord[(q.k + 1) % 3] && tp.texCoord[(p.k + 1) % 3] == tq.texCoord[q.k])
            continue; // not a seam
        ++seams;
        int diff = 0;
        // The midpoint is the same spot from either direction; another position would need 1 -
        // along for q.
        for (int ch = 0; ch < 3; ++ch) // q runs the edge the other way round
            diff = std::max(diff, std::abs(sample(p, 0.5f, ch) - sample(q, 0.5f, ch)));
        bad += diff > 48;
    }
    // Without enough seams the colour limit below would prove nothing.
    EXPECT_GT(seams, 20);
    // One seam in twenty may differ, rounded down: 60 seams allow 3.
    EXPECT_LE(bad, seams / 20) << bad << " of " << seams << " seam edges change colour";
}

TEST(OgreModel, SkinTgaHandsRowsToGlInTextureOrderAndBuildsDeterministically)
{
    const std::vector<unsigned char> &skin = Ogre().skin;
    const std::vector<unsigned char> tga = EncodeOgreSkinTga(skin);
    // An 18-byte TGA header and the pixels, with nothing in between or after. Byte 2 is the image
    // type, where 2 means uncompressed true colour, and byte 16 is the number of bits per pixel.
    ASSERT_EQ(tga.size(), 18u + skin.size());
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(tga[16], 24);
    // Stored row r (what OpenGL gets as texture row r) is skin row r, blue first.
    for (int r : {0, 100, 255}) {
        const unsigned char *stored = &tga[18 + r * OGRE_SKIN_SIZE * 3];
        const unsigned char *row = &skin[r * OGRE_SKIN_SIZE * 3];
        for (int x = 0; x < OGRE_SKIN_SIZE; x += 37) {
            EXPECT_EQ(stored[3 * x], row[3 * x + 2]);
            EXPECT_EQ(stored[3 * x + 2], row[3 * x]);
        }
    }
    // Calls the builder directly, because Ogre() would return the kept result and compare it with
    // itself.
    const OgreAssets again = BuildOgre();
    std::string error;
    EXPECT_EQ(EncodeMd2(again.model, &error), OgreBytes());
    EXPECT_EQ(again.skin, skin);
}

TEST(OgreModel, GeneratesBothPackedFilesAndLeavesNothingElse)
{
    ScratchDir dir("ogre");
    ASSERT_TRUE(GenerateModelFiles(dir.path(), ""));
    EXPECT_TRUE(FileExists(dir.file("ogrem.paq")));
    EXPECT_TRUE(FileExists(dir.file("ogre.paq")));
    EXPECT_FALSE(FileExists(dir.file("ogrem.paq.md2")));
    EXPECT_FALSE(FileExists(dir.file("ogre.paq.tga")));
    std::vector<uint8_t> md2, tga;
    ASSERT_EQ(qor3DPacker::UnpackBuffer(ReadBytes(dir.file("ogrem.paq")), md2), E_PACK_DONE);
    ASSERT_EQ(qor3DPacker::UnpackBuffer(ReadBytes(dir.file("ogre.paq")), tga), E_PACK_DONE);
    // The written creature is the built one placed for the model scene.
    Md2Model placed = Ogre().model;
    // Placement changes the model it is given, so it works on a copy and the shared one stays as
    // built.
    PlaceOgreForModelScene(placed);
    std::string error;
    EXPECT_EQ(md2, EncodeMd2(placed, &error));
    // Shows that placement has an effect; if it did nothing, the comparison above would pass
    // without it.
    EXPECT_NE(md2, OgreBytes());
    EXPECT_EQ(tga, EncodeOgreSkinTga(Ogre().skin));
    // A show directory that does not exist is reported, not half written.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GenerateModelFiles(dir.file("missing"), ""));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}
