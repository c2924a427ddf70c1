/*
 * Encodes small models to MD2 bytes, loads them back through TMd2 and checks the mesh, the
 * animation and info queries, and what gets drawn. Several load tests patch header words or
 * section data in the encoded bytes before loading, to reach values the encoder would not write.
 * Most drawing tests capture triangles through GL feedback and compare sorted lists, so the
 * command path and the triangle path can be matched although they emit in different orders; one
 * reads the current GL normal and texture coordinates instead. A loaded mesh outlives the TMd2
 * that loaded it and stays with the test until it is passed to Free.
 */
#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

#include "creature/creature.h"
#include "testsupport.h"
#include "tmd2.h"

namespace
{

// Exposes the drawing paths that the public Render chooses between.
class TestMd2 : public TMd2
{
  public:
    using TMd2::MakeFacetNormal;
};

// An octahedron (clockwise from outside in file axes) with one texture seam and nf frames,
// each stretched a little more along z.
Md2Model Octahedron(int nf = 4)
{
    Md2Model m;
    m.skinWidth = 64;
    m.skinHeight = 32;
    m.skins = {"models/test/skin.pcx"};
    // Index 0 is the top, 1 to 4 the ring and 5 the bottom; tests below rely on the top coming
    // first.
    const Md2Point base[6] = {{0, 0, 10}, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0}, {0, -10, 0}, {0, 0, -10}};
    // Ring vertices 1..4 around z; texture coordinates 0..4 run around, 4 repeating 0 across the seam.
    for (int i = 0; i < 5; ++i)
        m.texCoords.push_back({static_cast<int16_t>(i * 16), 16});
    m.texCoords.push_back({32, 0});  // 5: top
    m.texCoords.push_back({32, 31}); // 6: bottom
    for (int i = 0; i < 4; ++i) {
        // The vertex index wraps but the texture index does not. For i = 3, a is 4 and b is 1,
        // while the texture indices are 3 and 4, so the last face ends at s = 64 instead of
        // running back to 0.
        const int a = 1 + i, b = 1 + (i + 1) % 4;
        // Seen from outside the ring runs counter-clockwise (x to y); clockwise order is top, b, a.
        m.triangles.push_back({{0, b, a}, {5, i + 1, i}});
        // The bottom faces are seen from the other side, so a and b swap places to stay clockwise
        // from outside.
        m.triangles.push_back({{5, a, b}, {6, i, i + 1}});
    }
    // The factor 1 + 0.5 * f puts the top at z = 10, 15, 20 and 25 in frames 0 to 3, so no two
    // frames draw the same shape.
    for (int f = 0; f < nf; ++f) {
        Md2Frame fr;
        fr.name = "frame" + std::to_string(f);
        for (const Md2Point &p : base)
            fr.positions.push_back({p.x, p.y, p.z * (1.0f + 0.5f * f)});
        m.frames.push_back(fr);
    }
    return m;
}

std::vector<uint8_t> Encode(const Md2Model &m)
{
    std::string error;
    std::vector<uint8_t> bytes = EncodeMd2(m, &error);
    // EXPECT does not stop the test, so a model the encoder refuses is reported here with its
    // message and the empty vector still goes back to the caller.
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

// Reads four bytes at a byte offset in the host's byte order. memcpy allows unaligned offsets;
// there is no bounds check, so at + 4 must not exceed the size.
int32_t Get32(const std::vector<uint8_t> &b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void Set32(std::vector<uint8_t> &b, size_t at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}
void SetFloat(std::vector<uint8_t> &b, size_t at, float v)
{
    std::memcpy(b.data() + at, &v, 4);
}
void Set16(std::vector<uint8_t> &b, size_t at, int16_t v)
{
    std::memcpy(b.data() + at, &v, 2);
}

// Header word i (0 magic ... 16 offsetEnd).
enum {
    // These are word indexes, to be multiplied by 4 for a byte offset: H_OFSFRAMES is at byte 56.
    H_FRAMESIZE = 4,
    H_NUMSKINS = 5,
    H_NUMVERTS = 6,
    H_NUMST = 7,
    H_NUMTRIS = 8,
    H_NUMGL = 9,
    H_NUMFRAMES = 10,
    H_OFSSKINS = 11,
    H_OFSST = 12,
    H_OFSTRIS = 13,
    H_OFSFRAMES = 14,
    H_OFSGL = 15,
    H_OFSEND = 16
};

IMd2Mesh *LoadBytes(const ScratchDir &dir, const std::vector<uint8_t> &bytes, const char *name = "m.md2")
{
    const std::string path = dir.file(name);
    EXPECT_TRUE(WriteBytes(path, bytes));
    // This object is gone when the function returns, so the mesh may not depend on it; any other
    // TMd2 can free it. Null from a refused file is passed on unchanged.
    TMd2 md2;
    return md2.Load(path.c_str());
}

// A model with the given frame names and one vertex per frame.
Md2Model Named(const std::vector<std::string> &names)
{
    // Without skins, texture coordinates or triangles the file is a 68-byte header, frames of 40 +
    // 4 = 44 bytes and a command list holding just its closing 0.
    Md2Model m;
    m.skinWidth = m.skinHeight = 8;
    for (const std::string &n : names)
        m.frames.push_back({n, {{1, 2, 3}}});
    return m;
}

} // namespace

TEST(Md2Load, ReadsHeaderAndSectionsOfAWrittenFile)
{
    ScratchDir dir("md2");
    const Md2Model src = Octahedron();
    const std::vector<uint8_t> bytes = Encode(src);
    IMd2Mesh *m = LoadBytes(dir, bytes);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->magic, MD2_MAGIC);
    EXPECT_EQ(m->version, 8);
    EXPECT_EQ(m->skinWidth, 64);
    EXPECT_EQ(m->skinHeight, 32);
    // A frame starts with 12 bytes of scale, 12 of translation and 16 of name, followed by 4 bytes
    // per vertex: 64 here.
    EXPECT_EQ(m->frameSize, 40 + 4 * 6);
    EXPECT_EQ(m->numSkins, 1);
    EXPECT_EQ(m->numVertices, 6);
    EXPECT_EQ(m->numTexCoords, 7);
    EXPECT_EQ(m->numTriangles, 8);
    EXPECT_EQ(m->numFrames, 4);
    // The 17 header words take 68 bytes and the skins follow at once.
    EXPECT_EQ(m->offsetSkins, 68);
    EXPECT_EQ(m->offsetEnd, static_cast<int>(bytes.size()));
    // Every header word lands in the record in file order.
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ((&m->magic)[i], Get32(bytes, 4 * i)) << "header word " << i;
    EXPECT_STREQ(m->pSkins[0], "models/test/skin.pcx");
    EXPECT_EQ(m->pTexCoords[5].s, 32);
    EXPECT_EQ(m->pTexCoords[6].t, 31);
    // For i = 0 the top face is {0, b, a} with a = 1 and b = 2, so its second index is 2.
    EXPECT_EQ(m->pTriangles[0].vertexIndices[1], 2);
    EXPECT_EQ(m->pTriangles[1].textureIndices[0], 6);
    EXPECT_STREQ(m->pFrames[3].name, "frame3");
    EXPECT_EQ(m->pGlCommands[m->numGlCommands - 1], 0);
    // Positions come back in GL axes within the packing precision: (x, y, z) -> (x, z, -y).
    for (int f = 0; f < 4; ++f)
        for (int v = 0; v < 6; ++v) {
            const Md2Point &p = src.frames[f].positions[v];
            const float *q = m->pFrames[f].pVertices[v].position;
            // A packed byte has 256 levels. A span of 20 in x gives steps of about 20 / 255 =
            // 0.078, and half a step, 0.039, stays under 0.05. The span in z grows to 50 in frame
            // 3, with half a step near 0.098, so its tolerance grows with f.
            EXPECT_NEAR(q[0], p.x, 0.05f);
            EXPECT_NEAR(q[1], p.z, 0.05f * (1 + f));
            EXPECT_NEAR(q[2], -p.y, 0.05f);
        }
    TMd2().Free(m);
}

TEST(Md2Load, ConvertsAxesWithScaleAndTranslateAndKeepsTableNormals)
{
    ScratchDir dir("md2");
    std::vector<uint8_t> b = Encode(Octahedron(1));
    const size_t fr = Get32(b, 4 * H_OFSFRAMES);
    const float scale[3] = {1.0f, 2.0f, 0.5f}, translate[3] = {10.0f, -20.0f, 30.0f};
    for (int k = 0; k < 3; ++k) {
        // Scale sits at byte 0 of the frame and translation at byte 12; the vertices begin at byte
        // 40, after the name.
        SetFloat(b, fr + 4 * k, scale[k]);
        SetFloat(b, fr + 12 + 4 * k, translate[k]);
    }
    const uint8_t packed[4] = {3, 7, 11, 97}; // x, y, z, normal index of vertex 0
    std::memcpy(b.data() + fr + 40, packed, 4);
    IMd2Mesh *m = LoadBytes(dir, b);
    ASSERT_NE(m, nullptr);
    const IMd2MeshVertex &v = m->pFrames[0].pVertices[0];
    // The file point is (13, -6, 35.5), so the GL position must be (13, 35.5, 6). Different scales
    // and offsets per axis make a swapped axis or a lost sign show. The normal, unlike the
    // position, is kept in file axes and turned only when drawn.
    EXPECT_FLOAT_EQ(v.position[0], 3 * 1.0f + 10.0f);
    EXPECT_FLOAT_EQ(v.position[1], 11 * 0.5f + 30.0f);
    EXPECT_FLOAT_EQ(v.position[2], -(7 * 2.0f - 20.0f));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(v.normal[k], gMd2Normals[97][k]);
    TMd2().Free(m);
}

TEST(Md2Load, NormalTableIsUnitAndClosedUnderNegation)
{
    for (int i = 0; i < MD2_NUM_NORMALS; ++i) {
        const float *n = gMd2Normals[i];
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 2e-6f) << i;
        int opposite = 0;
        for (int j = 0; j < MD2_NUM_NORMALS; ++j)
            if (std::fabs(n[0] + gMd2Normals[j][0]) < 1e-6f && std::fabs(n[1] + gMd2Normals[j][1]) < 1e-6f &&
                std::fabs(n[2] + gMd2Normals[j][2]) < 1e-6f)
                ++opposite;
        // Exactly one match rules out a duplicated entry as well as a missing opposite. A unit
        // vector is never its own negative, so i cannot match itself.
        EXPECT_EQ(opposite, 1) << i;
    }
}

TEST(Md2Load, MissingFileAndForeignMagicGiveNullSilently)
{
    ScratchDir dir("md2");
    TMd2 md2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(md2.Load(dir.file("absent.md2").c_str()), nullptr);
    std::vector<uint8_t> b = Encode(Octahedron(1));
    // The magic is the bytes IDP2, so changing the fourth makes the file another format rather
    // than a damaged one. That is why null comes without a message here, while the damaged files
    // below must be reported.
    b[3] = '3';
    EXPECT_EQ(LoadBytes(dir, b), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Each case damages one thing in a good file; Load must refuse it and say so.
TEST(Md2Load, RefusesDamagedFilesAndSaysWhy)
{
    ScratchDir dir("md2");
    const std::vector<uint8_t> good = Encode(Octahedron(3));
    // The lambdas below capture these offsets by reference and patch copies of the same good file,
    // so the offsets hold for every case.
    const size_t tris = Get32(good, 4 * H_OFSTRIS);
    const size_t frames = Get32(good, 4 * H_OFSFRAMES), gl = Get32(good, 4 * H_OFSGL);
    const int frameSize = Get32(good, 4 * H_FRAMESIZE);
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> damage;
    };
    // A triangle is 12 bytes, three 16-bit vertex indices and then three texture indices: tris +
    // 12 * 5 + 2 is the second vertex of triangle 5, and tris + 12 * 7 + 10 the last texture index
    // of triangle 7. The values 6 and 7 equal the counts, the first ones out of range. Frame count
    // 0x7fffffff times the frame size does not fit in 32 bits, and the fan count -0x7fffffff - 1
    // has no positive counterpart in 32 bits, so range checks must not wrap on either.
    const std::vector<Case> cases = {
        {"header cut short", [](std::vector<uint8_t> &b) { b.resize(40); }},
        {"file cut inside the GL commands", [](std::vector<uint8_t> &b) { b.erase(b.end() - 8, b.end()); }},
        {"negative triangle count", [](std::vector<uint8_t> &b) { Set32(b, 4 * H_NUMTRIS, -1); }},
        {"texture coordinates past the end",
         [](std::vector<uint8_t> &b) { Set32(b, 4 * H_OFSST, b.size() - 4); }},
        {"negative skin offset", [](std::vector<uint8_t> &b) { Set32(b, 4 * H_OFSSKINS, -64); }},
        {"huge frame count", [](std::vector<uint8_t> &b) { Set32(b, 4 * H_NUMFRAMES, 0x7fffffff); }},
        {"frames larger than 8320 bytes",
         [&](std::vector<uint8_t> &b) { Set32(b, 4 * H_FRAMESIZE, MD2_MAX_FRAME_SIZE + 4); }},
        {"frame size too small for its vertices",
         [&](std::vector<uint8_t> &b) { Set32(b, 4 * H_FRAMESIZE, 40); }},
        {"frame name without zero",
         [&](std::vector<uint8_t> &b) { std::memset(b.data() + frames + frameSize + 24, 'x', 16); }},
        {"vertex index past the count", [&](std::vector<uint8_t> &b) { Set16(b, tris + 12 * 5 + 2, 6); }},
        {"negative vertex index", [&](std::vector<uint8_t> &b) { Set16(b, tris, -1); }},
        {"texture index past the count", [&](std::vector<uint8_t> &b) { Set16(b, tris + 12 * 7 + 10, 7); }},
        {"normal index past the table",
         [&](std::vector<uint8_t> &b) { b[frames + 2 * frameSize + 40 + 4 * 2 + 3] = 162; }},
        {"GL command count runs past the list", [&](std::vector<uint8_t> &b) { Set32(b, gl, 5000); }},
        {"GL fan runs past the list", [&](std::vector<uint8_t> &b) { Set32(b, gl, -0x7fffffff - 1); }},
        {"GL command vertex past the count", [&](std::vector<uint8_t> &b) { Set32(b, gl + 12, 6); }},
        {"GL list without its final 0",
         [&](std::vector<uint8_t> &b) { Set32(b, 4 * H_NUMGL, Get32(b, 4 * H_NUMGL) - 1); }},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> b = good;
        c.damage(b);
        testing::internal::CaptureStderr();
        IMd2Mesh *m = LoadBytes(dir, b);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(m, nullptr) << c.what;
        // LoadBytes writes under the name m.md2, so the message has to name the file that was
        // refused.
        EXPECT_NE(said.find("m.md2"), std::string::npos) << c.what << ": " << said;
        // Load is expected to return null; this releases the mesh if a case is wrongly accepted.
        TMd2().Free(m);
    }
    // The undamaged bytes must load, or the refusals above would prove nothing about the damage.
    IMd2Mesh *m = LoadBytes(dir, good);
    EXPECT_NE(m, nullptr);
    TMd2().Free(m);
}

TEST(Md2Animations, GroupsConsecutiveBaseNames)
{
    std::vector<std::string> standRun;
    // Zero padding gives stand01 to stand40, which become frames 0 to 39, so the run frames start
    // at 40.
    for (int i = 1; i <= 40; ++i)
        standRun.push_back((i < 10 ? "stand0" : "stand") + std::to_string(i));
    for (int i = 1; i <= 6; ++i)
        standRun.push_back("run" + std::to_string(i));
    struct Case {
        std::vector<std::string> names;
        std::vector<std::tuple<std::string, int, int>> runs;
    };
    // The expected names fit a rule that drops at most two trailing digits: pain101 becomes pain1,
    // pain201 becomes pain2 and a1b2 becomes a1b. Only neighbours are joined, so pain1 and walk
    // each appear as two separate runs, and empty names form a run of their own.
    const std::vector<Case> cases = {
        {standRun, {{"stand", 0, 39}, {"run", 40, 45}}},
        {{"pain101", "pain102", "pain201", "pain123", "death3"},
         {{"pain1", 0, 1}, {"pain2", 2, 2}, {"pain1", 3, 3}, {"death", 4, 4}}},
        {{"run12", "run1", "run", "", "", "a1b2"}, {{"run", 0, 2}, {"", 3, 4}, {"a1b", 5, 5}}},
        {{"walk1", "jump1", "walk2"}, {{"walk", 0, 0}, {"jump", 1, 1}, {"walk", 2, 2}}},
    };
    ScratchDir dir("md2");
    TMd2 md2;
    for (const Case &c : cases) {
        IMd2Mesh *m = LoadBytes(dir, Encode(Named(c.names)));
        ASSERT_NE(m, nullptr);
        const int n = static_cast<int>(c.runs.size());
        EXPECT_EQ(md2.GetAnimationCount(m), n) << c.names[0];
        for (int i = 0; i < n; ++i) {
            int first = -1, last = -1;
            md2.GetAnimationFrames(m, i, &first, &last);
            const char *name = md2.GetAnimationName(m, i);
            // The comparison below builds on a valid C string, so a null name has to end the test
            // first.
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name, std::get<0>(c.runs[i]));
            EXPECT_EQ(first, std::get<1>(c.runs[i]));
            EXPECT_EQ(last, std::get<2>(c.runs[i]));
        }
        for (int bad : {n, n + 5, -1}) {
            // Starting from -1 shows that an index out of range really writes 0 to both outputs
            // instead of leaving them alone.
            int first = -1, last = -1;
            md2.GetAnimationFrames(m, bad, &first, &last);
            EXPECT_EQ(first, 0);
            EXPECT_EQ(last, 0);
            EXPECT_EQ(md2.GetAnimationName(m, bad), nullptr);
        }
        md2.Free(m);
    }
}

TEST(Md2Queries, BoundingBoxHoldsEveryVertexOfFrameZero)
{
    ScratchDir dir("md2");
    TMd2 md2;
    float box[6];
    // One vertex: it is both the minimum and the maximum on every axis.
    IMd2Mesh *one = LoadBytes(dir, Encode(Named({"a"})));
    ASSERT_NE(one, nullptr);
    md2.GetBoundingBox(one, box);
    const float *p = one->pFrames[0].pVertices[0].position;
    // The box is laid out as minimum and maximum of x, then of y, then of z, in GL axes.
    const float expected[6] = {p[0], p[0], p[1], p[1], p[2], p[2]};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(box[k], expected[k]) << k;
    md2.Free(one);

    // The top vertex comes first: it must still set the y maximum (10), and only frame 0 counts
    // (frame 1 is stretched to 15).
    IMd2Mesh *oct = LoadBytes(dir, Encode(Octahedron(2)));
    ASSERT_NE(oct, nullptr);
    // The top's file z of 10 becomes GL y. This guard keeps the case meaningful: if another vertex
    // came first, a search that skips the first vertex for the maximum could go unnoticed.
    ASSERT_NEAR(oct->pFrames[0].pVertices[0].position[1], 10.0f, 0.05f);
    md2.GetBoundingBox(oct, box);
    const float octBox[6] = {-10, 10, -10, 10, -10, 10};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(box[k], octBox[k], 0.05f) << k;
    md2.Free(oct);
}

TEST(Md2Queries, PrintModelInfoUsesItsExactFormat)
{
    ScratchDir dir("md2");
    TMd2 md2;
    IMd2Mesh *m = LoadBytes(dir, Encode(Named({"stand01", "run1"})));
    ASSERT_NE(m, nullptr);
    testing::internal::CaptureStdout();
    md2.PrintModelInfo(m);
    const std::string out = testing::internal::GetCapturedStdout();
    const int end = m->offsetEnd;
    // Two 44-byte frames after the 68-byte header put the commands at 156. The empty sections
    // share offset 68, and the names end with a space and no newline.
    const std::string expected =
        "magic:\t\t844121161\nversion:\t\t8\nskinWidth:\t\t8\nskinHeight:\t\t8\n"
        "frameSize:\t\t44\nnumSkins:\t\t0\nnumVertices:\t\t1\nnumTexCoords:\t\t0\n"
        "numTriangles:\t\t0\nnumGlCommands:\t\t1\nnumFrames:\t\t2\noffsetSkins:\t\t68\n"
        "offsetTexCoords:\t68\noffsetTriangles:\t68\noffsetFrames:\t\t68\n"
        "offsetGlCommands:\t156\noffsetEnd:\t\t" +
        std::to_string(end) + "\nstand01 run1 ";
    EXPECT_EQ(out, expected);
    md2.Free(m);
}

TEST(Md2Queries, LightNormalsPointOutOfAClosedModel)
{
    ScratchDir dir("md2");
    TestMd2 md2;
    IMd2Mesh *m = LoadBytes(dir, Encode(Octahedron(2)));
    ASSERT_NE(m, nullptr);
    md2.GenerateLightNormals(m);
    // A null mesh must be accepted without effect; the normals checked below come from the call
    // before.
    md2.GenerateLightNormals(nullptr);
    for (int f = 0; f < 2; ++f)
        for (int v = 0; v < 6; ++v) {
            const float *n = m->pFrames[f].pVertices[v].normal;
            const float *p = m->pFrames[f].pVertices[v].position;
            // Drawn as (a, c, -b); the octahedron's centre is the origin.
            const float drawn[3] = {n[0], n[2], -n[1]};
            EXPECT_NEAR(drawn[0] * drawn[0] + drawn[1] * drawn[1] + drawn[2] * drawn[2], 1.0f, 1e-5f);
            const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            // This is the cosine between the drawn normal and the direction from the centre to the
            // vertex. Above 0.99 means within about 8 degrees; a normal pointing inward would give
            // about -1.
            EXPECT_GT((drawn[0] * p[0] + drawn[1] * p[1] + drawn[2] * p[2]) / len, 0.99f) << f << "/" << v;
        }
    float facet[3];
    md2.MakeFacetNormal(m, &m->pTriangles[0], 0, facet);
    // This only rules out a zero or tiny vector and does not ask for unit length: a unit normal on
    // this slanted face would already sum to about 1.73.
    EXPECT_GT(std::fabs(facet[0]) + std::fabs(facet[1]) + std::fabs(facet[2]), 1.0f);
    md2.Free(m);
}

// --- Drawing, observed through GL feedback -------------------------------------------------

namespace
{

// Three corners of x, y and z in window coordinates, as GL_3D feedback delivers them.
struct Tri {
    float v[9];
};

// Draws with the given style under an orthographic view and returns the emitted triangles,
// each rotated to start at its smallest corner so that winding is kept and order does not matter.
std::vector<Tri> Feedback(IMd2Mesh *m, bool commands, bool interpolate, int frame, int next, float t)
{
    // A triangle takes 11 floats, a token, a count and nine coordinates, so 65536 floats hold 5957
    // triangles. On overflow glRenderMode returns a negative number, the loop below does not run
    // and the result is empty.
    std::vector<GLfloat> buf(1 << 16);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The view has to contain the whole model, since clipping could drop a triangle or turn it
    // into a polygon with more corners. The octahedron reaches 25 at most.
    glOrtho(-40, 40, -40, 40, -40, 40);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Culled polygons produce no feedback, so culling has to be off for both sides to be captured.
    glDisable(GL_CULL_FACE);
    glFeedbackBuffer(static_cast<GLsizei>(buf.size()), GL_3D, buf.data());
    glRenderMode(GL_FEEDBACK);
    TMd2 md2;
    md2.SetStyle(commands, interpolate);
    md2.Render(m, frame, next, t);
    // Leaving feedback mode returns the number of floats written, which bounds the loop below.
    const int n = glRenderMode(GL_RENDER);
    md2.SetStyle(true, true);
    std::vector<Tri> out;
    for (int i = 0; i < n;) {
        const int token = static_cast<int>(buf[i++]);
        if (token == GL_POLYGON_TOKEN) {
            const int count = static_cast<int>(buf[i++]);
            EXPECT_EQ(count, 3);
            Tri tri;
            int start = 0;
            for (int k = 1; k < 3; ++k)
                if (std::lexicographical_compare(&buf[i + 3 * k], &buf[i + 3 * k + 3], &buf[i + 3 * start],
                                                 &buf[i + 3 * start + 3]))
                    start = k;
            // Starting at the smallest corner and going round modulo 3 keeps the winding: start =
            // 2 gives corners 2, 0, 1. Rounding to 1/1024 keeps tiny differences between paths
            // from disturbing most of the sort.
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c)
                    tri.v[3 * k + c] = std::round(buf[i + 3 * ((start + k) % 3) + c] * 1024.0f) / 1024.0f;
            out.push_back(tri);
            i += 3 * count;
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            // The length of an unknown record is not known, so the next token cannot be found.
            break;
        }
    }
    std::sort(out.begin(), out.end(), [](const Tri &a, const Tri &b) {
        return std::lexicographical_compare(a.v, a.v + 9, b.v, b.v + 9);
    });
    return out;
}

bool SameTriangles(const std::vector<Tri> &a, const std::vector<Tri> &b)
{
    if (a.size() != b.size())
        return false;
    // Entries are compared pairwise, which works because Feedback sorts its result. The tolerance
    // is two rounding steps, since nearly equal values can round to neighbouring multiples of
    // 1/1024.
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 9; ++k)
            if (std::fabs(a[i].v[k] - b[i].v[k]) > 2.0f / 1024.0f)
                return false;
    return true;
}

} // namespace

class Md2Draw : public GLTest
{
};

TEST_F(Md2Draw, BlendEndsDrawExactlyTheirFramesOnBothPaths)
{
    ScratchDir dir("md2");
    IMd2Mesh *m = LoadBytes(dir, Encode(Octahedron(4)));
    ASSERT_NE(m, nullptr);
    for (bool commands : {false, true}) {
        const std::vector<Tri> f1 = Feedback(m, commands, false, 1, 0, 0.0f);
        const std::vector<Tri> f3 = Feedback(m, commands, false, 3, 0, 0.0f);
        ASSERT_EQ(f1.size(), 8u);
        // Frames 1 and 3 have their tops at 15 and 25. If they looked alike, the comparisons with
        // the blend ends would pass whichever frame was drawn.
        EXPECT_FALSE(SameTriangles(f1, f3));
        EXPECT_TRUE(SameTriangles(Feedback(m, commands, true, 1, 3, 0.0f), f1)) << commands;
        EXPECT_TRUE(SameTriangles(Feedback(m, commands, true, 1, 3, 1.0f), f3)) << commands;
        // Halfway the top is at 20, so the result must match neither end.
        const std::vector<Tri> half = Feedback(m, commands, true, 1, 3, 0.5f);
        EXPECT_FALSE(SameTriangles(half, f1));
        EXPECT_FALSE(SameTriangles(half, f3));
    }
    TMd2().Free(m);
}

TEST_F(Md2Draw, CommandPathAndTrianglePathDrawTheSameSurface)
{
    ScratchDir dir("md2");
    IMd2Mesh *m = LoadBytes(dir, Encode(Octahedron(2)));
    ASSERT_NE(m, nullptr);
    // At t = 0 a wrong second frame would not show, so 0.3 is tried too; the check after the loop
    // covers both paths without blending.
    for (float t : {0.0f, 0.3f})
        EXPECT_TRUE(SameTriangles(Feedback(m, true, true, 0, 1, t), Feedback(m, false, true, 0, 1, t))) << t;
    EXPECT_TRUE(SameTriangles(Feedback(m, true, false, 1, 0, 0), Feedback(m, false, false, 1, 0, 0)));
    TMd2().Free(m);
}

TEST_F(Md2Draw, CommandListStartingWithZeroDrawsNothing)
{
    ScratchDir dir("md2");
    std::vector<uint8_t> b = Encode(Octahedron(2));
    // A count of 0 ends the list, so the commands after it are never reached. The triangle section
    // is untouched and still draws its 8 faces.
    Set32(b, Get32(b, 4 * H_OFSGL), 0);
    IMd2Mesh *m = LoadBytes(dir, b);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(Feedback(m, true, true, 0, 1, 0.5f).empty());
    EXPECT_TRUE(Feedback(m, true, false, 0, 1, 0.5f).empty());
    EXPECT_EQ(Feedback(m, false, false, 0, 1, 0.5f).size(), 8u);
    TMd2().Free(m);
}

TEST_F(Md2Draw, SendsTextureCoordinatesAndTurnedNormals)
{
    ScratchDir dir("md2");
    IMd2Mesh *m = LoadBytes(dir, Encode(Octahedron(2)));
    ASSERT_NE(m, nullptr);
    ASSERT_GE(m->numFrames, 2);
    // Normals with three different components in both frames, so a missing or wrong turn
    // (a, b, c) -> (a, c, -b) or a wrong blend shows in every component.
    for (int f = 0; f < 2; ++f)
        for (int v = 0; v < m->numVertices; ++v) {
            // The loaded normals are overwritten in the mesh itself, so the expected values do not
            // depend on the normal table.
            float *n = m->pFrames[f].pVertices[v].normal;
            n[0] = f ? -0.6f : 0.2f;
            n[1] = f ? 0.1f : 0.5f;
            n[2] = f ? 0.7f : -0.8f;
        }
    TMd2 md2;
    // The last vertex sent leaves its attributes as the current GL state.
    const GLfloat sentinel[3] = {0.123f, 0.456f, 0.789f};
    auto draw = [&](bool commands, bool interpolate, float t) {
        // Render sending no normal leaves this value current, which is how the plain path is told
        // from the others.
        glNormal3fv(sentinel);
        md2.SetStyle(commands, interpolate);
        // GL_COMPILE only records the commands; the current normal and texture coordinates change
        // when glCallList runs them.
        glNewList(1, GL_COMPILE);
        md2.Render(m, 0, 1, t);
        glEndList();
        glCallList(1);
        glDeleteLists(1, 1);
    };
    auto current = [](GLenum what) {
        // Texture coordinates fill four floats and a normal three, so four are enough for both
        // queries.
        std::vector<GLfloat> v(4);
        glGetFloatv(what, v.data());
        return v;
    };

    // The triangle list sends texture coordinates and positions but no normals.
    draw(false, false, 0.0f);
    // The last corner of the last triangle is the last one sent; its texel coordinates are divided
    // by the skin size of 64 by 32.
    const IMd2MeshTriangle &last = m->pTriangles[m->numTriangles - 1];
    std::vector<GLfloat> tc = current(GL_CURRENT_TEXTURE_COORDS), n = current(GL_CURRENT_NORMAL);
    EXPECT_FLOAT_EQ(tc[0], m->pTexCoords[last.textureIndices[2]].s / 64.0f);
    EXPECT_FLOAT_EQ(tc[1], m->pTexCoords[last.textureIndices[2]].t / 32.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(n[i], sentinel[i]) << "plain path sent a normal";

    // Every other path sends the turned normal: frame 0's, or blended a quarter of the way.
    const float turned0[3] = {0.2f, -0.8f, -0.5f}, turned1[3] = {-0.6f, 0.7f, -0.1f};
    struct Case {
        bool commands, interpolate;
        float t;
    };
    // At t = 0.25 the expected normal is (0, -0.425, -0.4). It is the plain linear blend, not
    // scaled back to unit length.
    for (const Case &c : {Case{true, false, 0.0f}, Case{false, true, 0.25f}, Case{true, true, 0.25f}}) {
        SCOPED_TRACE(testing::Message() << "commands " << c.commands << ", interpolated " << c.interpolate);
        draw(c.commands, c.interpolate, c.t);
        n = current(GL_CURRENT_NORMAL);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(n[i], (1 - c.t) * turned0[i] + c.t * turned1[i], 1e-6) << i;
    }

    // The command path's texture coordinates are the floats stored in the command words.
    draw(true, false, 0.0f);
    int i = 0;
    float s = 0, t = 0;
    // A command is a signed count followed by that many triples of s, t and vertex index, and a
    // count of 0 ends the list. The sign picks strip or fan and does not matter here, hence abs.
    // The words are integers holding float bits, so they are copied, not converted; after the loop
    // s and t belong to the last vertex sent.
    while (int cnt = m->pGlCommands[i++]) {
        for (int k = std::abs(cnt); k > 0; --k, i += 3) {
            std::memcpy(&s, &m->pGlCommands[i], 4);
            std::memcpy(&t, &m->pGlCommands[i + 1], 4);
        }
    }
    tc = current(GL_CURRENT_TEXTURE_COORDS);
    EXPECT_FLOAT_EQ(tc[0], s);
    EXPECT_FLOAT_EQ(tc[1], t);
    md2.SetStyle(true, true);
    md2.Free(m);
}

TEST_F(Md2Draw, TheOgresCommandListsDrawItsTriangleList)
{
    ScratchDir dir("md2");
    IMd2Mesh *m = LoadBytes(dir, Encode(BuildOgre().model));
    ASSERT_NE(m, nullptr);
    // Frame 137 requires the ogre to have at least 138 frames.
    for (int frame : {0, 137}) {
        const std::vector<Tri> listed = Feedback(m, false, false, frame, 0, 0.0f);
        // Matching the triangle count shows that nothing was clipped away or lost to a full
        // feedback buffer, either of which could make two incomplete lists agree.
        EXPECT_EQ(listed.size(), static_cast<size_t>(m->numTriangles));
        EXPECT_TRUE(SameTriangles(Feedback(m, true, false, frame, 0, 0.0f), listed)) << frame;
    }
    TMd2().Free(m);
}
