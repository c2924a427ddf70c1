#include <GL/gl.h>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

#include "demo.h"
#include "scene_sphere.h"
#include "scenes3d_helpers.h"
#include "testsupport.h"

namespace
{

void WriteText(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A unit octahedron whose faces wind so that (A - B) x (B - C) points outwards.
const char *const OCTAHEDRON = "octa 6 8\n"
                               "1 0 0\n-1 0 0\n0 1 0\n0 -1 0\n0 0 1\n0 0 -1\n"
                               "0 3 0 2 4\n0 3 2 1 4\n0 3 1 3 4\n0 3 3 0 4\n"
                               "0 3 2 0 5\n0 3 1 2 5\n0 3 3 1 5\n0 3 0 3 5\n";

// A latitude-longitude sphere of quads in two objects (the second carries its extra face line).
std::string SphereText(int segments, int bands)
{
    std::string out;
    for (int half = 0; half < 2; ++half) {
        const int rows = bands + 1;
        std::string verts, faces;
        int faceCount = 0;
        for (int r = 0; r < rows; ++r) {
            const double lat = (half == 0 ? 1 : -1) * M_PI / 2 * (1.0 - static_cast<double>(r) / bands);
            for (int s = 0; s < segments; ++s) {
                const double lon = 2 * M_PI * s / segments;
                verts += std::to_string(5 * std::cos(lat) * std::cos(lon)) + " " +
                         std::to_string(5 * std::sin(lat)) + " " +
                         std::to_string(5 * std::cos(lat) * std::sin(lon)) + "\n";
            }
        }
        for (int r = 0; r < bands; ++r)
            for (int s = 0; s < segments; ++s) {
                const int a = r * segments + s, b = r * segments + (s + 1) % segments;
                const int c = b + segments, d = a + segments;
                faces += half == 0 ? "0 4 " + std::to_string(a) + " " + std::to_string(b) + " " +
                                         std::to_string(c) + " " + std::to_string(d) + "\n"
                                   : "0 4 " + std::to_string(d) + " " + std::to_string(c) + " " +
                                         std::to_string(b) + " " + std::to_string(a) + "\n";
                ++faceCount;
            }
        const int declared = half == 0 ? faceCount : faceCount - 1;
        out += (half == 0 ? "north " : "south ") + std::to_string(rows * segments) + " " +
               std::to_string(declared) + "\n" + verts + faces;
    }
    return out;
}

} // namespace

struct MeshCase {
    const char *label;
    const char *text;
    bool ok;
    int vertices;
    std::vector<int> triangles; // expected indices when ok
    const char *error;          // expected part of the message when not ok
};

TEST(SphereMesh, ReaderTable)
{
    const MeshCase cases[] = {
        {"triangle", "a 3 1\n0 0 0\n1 0 0\n0 1 0\n7 3 0 1 2\n", true, 3, {0, 1, 2}, ""},
        {"quad splits in two",
         "q 4 1\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 4 0 1 2 3\n",
         true,
         4,
         {0, 1, 2, 2, 3, 0},
         ""},
        {"two quads, no line structure",
         "q 4 2 0 0 0 1 0 0 1 1 0 0 1 0 0 4 0 1 2 3 0 4 3 2 1 0",
         true,
         4,
         {0, 1, 2, 2, 3, 0, 3, 2, 1, 1, 0, 3},
         ""},
        {"corner counts other than four read three",
         "a 3 1\n0 0 0\n1 0 0\n0 1 0\n0 5 2 1 0\n",
         true,
         3,
         {2, 1, 0},
         ""},
        {"later objects carry one more face line, indices offset",
         "a 3 1\n0 0 0\n1 0 0\n0 1 0\n0 3 0 1 2\n"
         "b 4 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n0 4 0 1 2 3\n",
         true,
         7,
         {0, 1, 2, 3, 4, 5, 5, 6, 3},
         ""},
        {"three objects",
         "a 3 1 0 0 0 1 0 0 0 1 0 0 3 0 1 2 b 3 0 0 0 2 1 0 2 0 1 2 0 3 2 1 0 c 3 1 0 0 3 1 0 3 0 1 3 "
         "0 3 0 1 2 0 3 1 2 0",
         true,
         9,
         {0, 1, 2, 5, 4, 3, 6, 7, 8, 7, 8, 6},
         ""},
        {"trailing white space", "a 3 1\n0 0 0\n1 0 0\n0 1 0\n0 3 0 1 2\n\n  \t\n", true, 3, {0, 1, 2}, ""},
        {"second object without its extra face line",
         "a 3 1\n0 0 0\n1 0 0\n0 1 0\n0 3 0 1 2\nb 3 1\n0 0 0\n1 0 0\n0 1 0\n0 3 0 1 2\n",
         false,
         0,
         {},
         "ends inside object 2"},
        {"index out of range",
         "a 3 1\n0 0 0\n1 0 0\n0 1 0\n0 3 0 1 3\n",
         false,
         0,
         {},
         "uses vertex 3, but the object has 3"},
        {"negative index", "a 3 1\n0 0 0\n1 0 0\n0 1 0\n0 3 0 -1 2\n", false, 0, {}, "uses vertex -1"},
        {"index of a later object is its own",
         "a 3 1\n0 0 0\n1 0 0\n0 1 0\n0 3 0 1 2\nb 3 0\n0 0 0\n1 0 0\n0 1 0\n0 3 0 1 5\n",
         false,
         0,
         {},
         "object 2 ('b') uses vertex 5"},
        {"too few vertices",
         "a 4 1\n0 0 0\n1 0 0\n0 1 0\n",
         false,
         0,
         {},
         "ends inside object 1 ('a') after 3 of 4 vertices"},
        {"not a number", "a 3 1\n0 0 0\n1 x 0\n0 1 0\n0 3 0 1 2\n", false, 0, {}, "line 3: 'x'"},
        {"not a finite number",
         "a 3 1\n0 0 0\n1 nan 0\n0 1 0\n0 3 0 1 2\n",
         false,
         0,
         {},
         "not a finite number"},
        {"fractional index", "a 3 1\n0 0 0\n1 0 0\n0 1 0\n0 3 0 1.5 2\n", false, 0, {}, "'1.5'"},
        {"extra text at the end", "a 3 1\n0 0 0\n1 0 0\n0 1 0\n0 3 0 1 2\nthe end\n", false, 0, {}, "'end'"},
        {"negative count", "a -3 1\n", false, 0, {}, "negative count"},
        {"header cut short", "a 3\n", false, 0, {}, "a face count"},
        {"empty file", "\n", false, 0, {}, "holds no mesh object"},
    };
    ScratchDir dir("sphere-reader");
    for (const MeshCase &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("mesh.txt");
        WriteText(path, c.text);
        ISphereMesh mesh;
        std::string error;
        const bool ok = ReadTextMesh(path.c_str(), &mesh, &error);
        ASSERT_EQ(ok, c.ok) << error;
        if (ok) {
            EXPECT_EQ(mesh.vertexCount, c.vertices);
            EXPECT_EQ(mesh.triangleCount * 3, static_cast<int>(c.triangles.size()));
            EXPECT_EQ(mesh.triangles, c.triangles);
            EXPECT_EQ(mesh.basePositions, mesh.positions);
            EXPECT_EQ(mesh.texCoords.size(), static_cast<size_t>(c.vertices));
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(error.find(path), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            EXPECT_EQ(mesh.vertexCount, 0);
            EXPECT_EQ(mesh.triangleCount, 0);
        }
    }
}

TEST(SphereMesh, ReaderStoresPositionsAndReportsMissingFile)
{
    ScratchDir dir("sphere-reader");
    WriteText(dir.file("m.txt"), "a 3 1\n1.5 -2 3e1\n1 0 0\n0 1 0\n0 3 0 1 2\n");
    ISphereMesh mesh;
    std::string error;
    ASSERT_TRUE(ReadTextMesh(dir.file("m.txt").c_str(), &mesh, &error)) << error;
    EXPECT_FLOAT_EQ(mesh.positions[0], 1.5f);
    EXPECT_FLOAT_EQ(mesh.positions[1], -2.0f);
    EXPECT_FLOAT_EQ(mesh.positions[2], 30.0f);

    EXPECT_FALSE(ReadTextMesh(dir.file("absent.txt").c_str(), &mesh, &error));
    EXPECT_NE(error.find("absent.txt' cannot be opened"), std::string::npos) << error;
}

TEST(SphereMesh, NormalisationSpansMinusOneToOne)
{
    ISphereMesh mesh;
    mesh.vertexCount = 3;
    mesh.positions = {10, 20, 30, 14, 21, 32, 12, 20.5f, 31};
    NormaliseMesh(&mesh, 1.0f);
    const std::vector<float> expected = {-1, -0.25f, -0.5f, 1, 0.25f, 0.5f, 0, 0, 0};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(mesh.positions[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(mesh.basePositions, mesh.positions);

    // A single point has no extent: it is only centred.
    ISphereMesh point;
    point.vertexCount = 2;
    point.positions = {3, 4, 5, 3, 4, 5};
    NormaliseMesh(&point, 1.0f);
    for (float v : point.positions)
        EXPECT_EQ(v, 0.0f);
}

TEST(SphereMesh, SetUpEndsTheProgramOnABadMeshFile)
{
    ScratchDir dir("sphere-setup");
    {
        CurrentDir cd(dir.path());
        EXPECT_EXIT(SphereSetUp(), testing::ExitedWithCode(1), "mesh file 'sphere.paq' cannot be opened");
    }
    WriteText(dir.file("sphere.paq"), "a 3 1\n0 0 0\n1 0 0\n0 1 0\n0 3 0 1 9\n");
    CurrentDir cd(dir.path());
    EXPECT_EXIT(SphereSetUp(), testing::ExitedWithCode(1), "sphere.paq': line 5: .*uses vertex 9");
}

TEST(SphereNoise, VolumeTakesTheFirstDrawsCellByCell)
{
    DemoSeed(1);
    ISphereMesh mesh;
    BuildNoise(&mesh);
    ASSERT_EQ(mesh.noise.size(), static_cast<size_t>(NOISE_SLICES) * NOISE_SLICE_CELLS);

    DemoSeed(1);
    const float inverse = 1.0f / 32767.0f;
    // Cell 0 gets the first sixteen draws, one per slice, then cell 1, ...
    for (int c = 0; c < 2; ++c)
        for (int q = 0; q < NOISE_SLICES; ++q)
            EXPECT_EQ(mesh.noise[q * NOISE_SLICE_CELLS + c], static_cast<float>(DemoRand() * 256) * inverse);
    EXPECT_FLOAT_EQ(mesh.noise[0], 41.0f * 256.0f / 32767.0f);

    unsigned int state = 1;
    for (int i = 0; i < NOISE_SLICES * NOISE_SLICE_CELLS; ++i)
        state = state * 214013u + 2531011u;
    DemoSeed(1);
    BuildNoise(&mesh);
    EXPECT_EQ(DemoRandState(), state);

    for (float v : mesh.noise) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 256.0f);
    }
    EXPECT_EQ(mesh.cosine[0], 0.0f);
    EXPECT_FLOAT_EQ(mesh.cosine[128], 0.5f);
    EXPECT_NEAR(mesh.cosine[255], 1.0f, 1e-4f);
}

TEST(SphereNoise, SliceIndicesLoopOverSixteen)
{
    struct {
        float b;
        int slices[4];
        float mu;
    } cases[] = {
        {0.0f, {15, 0, 1, 2}, 0.0f}, // scene time 0
        {1.0f, {0, 1, 2, 3}, 0.0f},  // scene time 0.5
        {2.25f, {1, 2, 3, 4}, 0.25f}, {15.5f, {14, 15, 0, 1}, 0.5f},
        {22.5f, {5, 6, 7, 8}, 0.5f}, // last frame of the window: 2 * 11.3
    };
    ISphereMesh mesh;
    for (const auto &c : cases) {
        SetNoiseTime(&mesh, c.b);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(mesh.slice[i], c.slices[i]) << "b = " << c.b << " slot " << i;
        EXPECT_FLOAT_EQ(mesh.mu, c.mu);
        EXPECT_FLOAT_EQ(mesh.mu3, c.mu * c.mu * c.mu);
    }
}

TEST(SphereNoise, LookupInterpolatesLatticeAndSlices)
{
    DemoSeed(5);
    ISphereMesh mesh;
    BuildNoise(&mesh);
    auto at = [&](int slice, int x, int y, int z) {
        return mesh.noise[slice * NOISE_SLICE_CELLS + x * 1024 + y * 32 + z];
    };
    // The centre of the mesh lies on lattice point (3, 3, 3); a corner on (0, 0, 0) or (6, 6, 6).
    const float centre[3] = {0, 0, 0}, low[3] = {-1, -1, -1}, high[3] = {1, 1, 1};
    SetNoiseTime(&mesh, 4.0f); // slices 3, 4, 5, 6 at mu = 0: the second slice alone
    EXPECT_FLOAT_EQ(NoiseAt(mesh, centre), at(4, 3, 3, 3));
    EXPECT_FLOAT_EQ(NoiseAt(mesh, low), at(4, 0, 0, 0));
    EXPECT_FLOAT_EQ(NoiseAt(mesh, high), at(4, 6, 6, 6));

    SetNoiseTime(&mesh, 4.5f);
    const float P0 = at(3, 3, 3, 3), P1 = at(4, 3, 3, 3), P2 = at(5, 3, 3, 3), P3 = at(6, 3, 3, 3);
    const float a0 = P3 - P2 - P0 + P1, a1 = P0 - P1 - a0, a2 = P2 - P0;
    EXPECT_NEAR(NoiseAt(mesh, centre), a0 * 0.125f + a1 * 0.25f + a2 * 0.5f + P1, 1e-3f);

    // Half way between lattice points 3 and 4 on x: the cosine weight is one half.
    SetNoiseTime(&mesh, 4.0f);
    const float half[3] = {0.5f / 3.0f, 0, 0};
    EXPECT_NEAR(NoiseAt(mesh, half), (at(4, 3, 3, 3) + at(4, 4, 3, 3)) / 2, 1e-3f);
}

TEST(SphereNoise, DeformationScalesAlongBaseDirections)
{
    ScratchDir dir("sphere-deform");
    WriteText(dir.file("m.txt"), SphereText(16, 8));
    ISphereMesh mesh;
    std::string error;
    ASSERT_TRUE(ReadTextMesh(dir.file("m.txt").c_str(), &mesh, &error)) << error;
    NormaliseMesh(&mesh, 1.0f);
    DemoSeed(1);
    BuildNoise(&mesh);
    DeformMesh(&mesh, 3.7f, 0.5f);
    float lo = 10, hi = 0;
    for (int i = 0; i < mesh.vertexCount; ++i) {
        const float *p = &mesh.positions[i * 3], *b = &mesh.basePositions[i * 3];
        const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        const float lp = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const float f = lp / lb;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p[k], b[k] * f, 1e-5f);
        EXPECT_NEAR(f, 0.75f + 0.5f / 256.0f * NoiseAt(mesh, b), 1e-5f);
        lo = std::fmin(lo, f);
        hi = std::fmax(hi, f);
    }
    EXPECT_LT(lo, hi); // the noise does move vertices differently
    EXPECT_GT(lo, 0.5f);
    EXPECT_LT(hi, 1.5f);
}

TEST(SphereNoise, TextureCoordinatesFollowNormals)
{
    ScratchDir dir("sphere-normals");
    // The octahedron plus one vertex no face uses and one collapsed face on vertex 0.
    std::string text = OCTAHEDRON;
    text.replace(text.find("octa 6 8"), 8, "octa 7 9");
    text.insert(text.find("0 3 0 2 4"), "0 0 0\n");
    text += "0 3 0 0 0\n";
    WriteText(dir.file("m.txt"), text);
    ISphereMesh mesh;
    std::string error;
    ASSERT_TRUE(ReadTextMesh(dir.file("m.txt").c_str(), &mesh, &error)) << error;
    ComputeTexCoords(&mesh);
    // The vertex on +x faces right, the one on +y up (rows run downwards), -y down.
    EXPECT_NEAR(mesh.texCoords[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(mesh.texCoords[0].y, 0.5f, 1e-5f);
    EXPECT_NEAR(mesh.texCoords[1].x, 0.0f, 1e-5f);
    EXPECT_NEAR(mesh.texCoords[2].x, 0.5f, 1e-5f);
    EXPECT_NEAR(mesh.texCoords[2].y, 0.0f, 1e-5f);
    EXPECT_NEAR(mesh.texCoords[3].y, 1.0f, 1e-5f);
    EXPECT_NEAR(mesh.texCoords[4].x, 0.5f, 1e-5f);
    EXPECT_NEAR(mesh.texCoords[4].y, 0.5f, 1e-5f);
    EXPECT_TRUE(std::isnan(mesh.texCoords[6].x));
    for (float s : mesh.normalSums)
        EXPECT_EQ(s, 0.0f);
    // Cleared sums: a second pass gives the same result, not a doubled one.
    ComputeTexCoords(&mesh);
    EXPECT_NEAR(mesh.texCoords[0].x, 1.0f, 1e-5f);
}

class SphereGL : public GLTest
{
};

TEST_F(SphereGL, SceneDrawsTheMeshInTheMiddle)
{
    ScratchDir dir("sphere-scene");
    WriteText(dir.file("sphere.paq"), SphereText(24, 12));
    {
        CurrentDir cd(dir.path());
        DemoSeed(1);
        SphereSetUp();
    }
    ASSERT_GT(gSphereMesh.triangleCount, 0);
    gTextures[TEX_METABALL_DISTORT] = CheckerTexture(120, 255);
    gScreenWidth = 800;
    gScreenHeight = 600;

    // Near whole turns of pi the lens is wide (50 degrees) and the mesh sits inside the frame;
    // elsewhere it narrows to 10 degrees and the mesh fills it.
    struct {
        float t;
        bool visible, cornerDark;
    } frames[] = {{39.7f, false, true}, {45.0f, true, false}, {47.124f, true, true}, {50.9f, true, false}};
    for (const auto &f : frames) {
        gShowTime = f.t;
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
        SceneSphere();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        const std::vector<unsigned char> px = ReadScreen();
        long lit = 0;
        int brightest = 0;
        for (size_t i = 0; i < px.size(); i += 3) {
            lit += px[i] > 0;
            brightest = std::max<int>(brightest, px[i]);
        }
        if (f.cornerDark) {
            EXPECT_EQ(px[0], 0) << f.t;
            EXPECT_EQ(px[(600 * 800 - 1) * 3], 0) << f.t;
        }
        if (f.visible) {
            EXPECT_GT(lit, 800 * 600 / 200) << f.t;
            // Additive: front and back layers add up over the grey that was set.
            EXPECT_GT(brightest, 0.5 * 255 + 10) << f.t;
            KeepScreen("sphere_scene_" + std::to_string(static_cast<int>(f.t * 100)), px);
        } else {
            EXPECT_EQ(lit, 0) << f.t;
        }
    }
}
