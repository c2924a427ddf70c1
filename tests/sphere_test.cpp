/*
 * Tests a sphere scene from its text mesh file through to the triangles it sends to GL. Small
 * meshes are written to a scratch directory and read back, then normalised, given noise, deformed
 * and given texture coordinates, with each stage checked against hand-worked values or a replay of
 * the random draws. The GL tests run the whole scene at set show times, one judging pixels and the
 * other comparing recorded triangles with corners computed separately by the helpers below. Those
 * tests share the global mesh, texture table, screen size and show time, which must be set before
 * the scene is drawn.
 */
#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

#include "demo.h"
#include "glfeedback.h"
#include "predictedview.h"
#include "scene_sphere.h"
#include "scenes3d_helpers.h"
#include "testsupport.h"

namespace
{

// The temporary stream closes at the end of the statement, so the whole text is on disk before a
// reader opens the file. Binary mode keeps line ends as given, and an existing file of that name
// is replaced.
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
    // Each half has bands + 1 rows of segments vertices, running from its pole to the equator.
    // With 16 segments and 8 bands that is 144 vertices and 128 quads per half. The equator row is
    // present in both objects, because face indices count within their own object.
    std::string out;
    for (int half = 0; half < 2; ++half) {
        const int rows = bands + 1;
        std::string verts, faces;
        int faceCount = 0;
        for (int r = 0; r < rows; ++r) {
            // Row 0 is the pole and row bands the equator. The second half starts at the south
            // pole, so its rows run upwards instead of downwards.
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
                // The modulo closes the ring: with 16 segments, the last quad of row 0 has a = 15,
                // b = 0, c = 16 and d = 31.
                const int a = r * segments + s, b = r * segments + (s + 1) % segments;
                const int c = b + segments, d = a + segments;
                // The rows of the two halves run in opposite directions, so the second lists its
                // corners backwards to keep both halves wound the same way round. Otherwise the
                // normals of one half would point inwards.
                faces += half == 0 ? "0 4 " + std::to_string(a) + " " + std::to_string(b) + " " +
                                         std::to_string(c) + " " + std::to_string(d) + "\n"
                                   : "0 4 " + std::to_string(d) + " " + std::to_string(c) + " " +
                                         std::to_string(b) + " " + std::to_string(a) + "\n";
                ++faceCount;
            }
        // The format gives every object after the first one more face line than its header
        // declares. For 128 quads the south half therefore declares 127; declaring 128 would make
        // the reader look for another line.
        const int declared = half == 0 ? faceCount : faceCount - 1;
        out += (half == 0 ? "north " : "south ") + std::to_string(rows * segments) + " " +
               std::to_string(declared) + "\n" + verts + faces;
    }
    return out;
}

// The octahedron's corners and faces as its text above gives them.
const double OCTA_CORNERS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
// The order of faces and of corners within them must match OCTAHEDRON, since drawn triangles are
// compared with these by position.
const int OCTA_FACES[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                              {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};

// A noise volume that is the same all through space and differs from slice to slice, so that a
// frame's deformation is one factor, fixed by the noise time alone.
float SliceNoise(int slice)
{
    // The values run from 10 for slice 0 to 235 for slice 15, inside the 0 to 256 range of real
    // noise. Their difference lets a wrongly chosen slice show up as a wrong factor.
    return 10.0f + 15.0f * static_cast<float>(slice);
}

// The deformation factor at scene time s: noise time 2 s, cubic through four looping slices.
double DeformFactor(float s)
{
    const double b = 2.0 * s;
    // The whole part picks the slice and the fraction mu the place between slices. At s = 0.8, b
    // is 1.6, so slices 0, 1, 2 and 3 are used with mu = 0.6.
    const int d = static_cast<int>(b);
    const double mu = b - d;
    double P[4];
    // Adding 16 before the second modulo keeps the index from going negative: d = 0 needs slice
    // -1, which becomes 15.
    for (int i = 0; i < 4; ++i)
        P[i] = SliceNoise(((d - 1 + i) % 16 + 16) % 16);
    // The cubic gives P[1] at mu = 0 and P[2] at mu = 1, because a0 + a1 + a2 equals P[2] - P[1].
    // The factor is thus continuous as d moves on to the next slice.
    const double a0 = P[3] - P[2] - P[0] + P[1], a1 = P[0] - P[1] - a0, a2 = P[2] - P[0];
    const double noise = a0 * mu * mu * mu + a1 * mu * mu + a2 * mu + P[1];
    // Noise of 0 gives 0.75, 128 gives 1 and 256 gives 1.25. At s = 0.5 the noise is slice 1
    // alone, 25, and the factor about 0.799.
    return (1 - 0.5 / 2) + 0.5 / 256 * noise;
}

// Every corner the scene should send at show time t, in drawing order (C, B, A of each face),
// with the texture coordinates its summed face normals give.
std::vector<PredictedCorner> SphereCorners(float t, double growth)
{
    // Scene time starts at show time 39.7. It drives the deformation and the uneven scaling, while
    // the turning and the lens below follow the show time itself.
    const float s = t - 39.7f;
    const double f = DeformFactor(s);
    double p[6][3], n[6][3] = {};
    for (int v = 0; v < 6; ++v)
        for (int k = 0; k < 3; ++k)
            p[v][k] = OCTA_CORNERS[v][k] * f;
    for (const auto &face : OCTA_FACES) {
        const double *A = p[face[0]], *B = p[face[1]], *C = p[face[2]];
        // For face 0, with corners on +x, +y and +z, the edges (1, -1, 0) and (0, 1, -1) cross to
        // (1, 1, 1), which points outwards.
        const double u[3] = {A[0] - B[0], A[1] - B[1], A[2] - B[2]},
                     w[3] = {B[0] - C[0], B[1] - C[1], B[2] - C[2]};
        double c[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        // Dividing by the length gives each face the same weight in its corners' sums, whatever
        // its area.
        for (int corner = 0; corner < 3; ++corner)
            for (int k = 0; k < 3; ++k)
                n[face[corner]][k] += c[k] / len;
    }
    const double a = 55.0 * t;
    // The rightmost matrix acts first: growth, then the uneven scaling, then the turns about y, z
    // and x, and last the move 10 units away from the eye. Changing the order would shear or swing
    // the mesh differently. The x and y scales stay between 1 and 3.
    const Mat4 mv = Translation(0, 0, -10) * Rotation(a, 1, 0, 0) * Rotation(2.3 * a, 0, 0, 1) *
                    Rotation(1.9 * a, 0, 1, 0) * Scaling(std::sin(3.0 * s) + 2, std::cos(2.4 * s) + 2, 1) *
                    Scaling(growth, growth, growth);
    // The opening angle swings between 50 degrees, where the sine is 0, and 10 degrees, where it
    // is 1 or -1. Show time is taken as radians here, but the turns above are in degrees.
    const Mat4 lens =
        Perspective(50 - 40 * std::fabs(std::sin(static_cast<double>(t))), 800.0 / 600.0, 0.1, 50);
    std::vector<PredictedCorner> out;
    for (int i = 0; i < 8; ++i)
        for (int corner = 2; corner >= 0; --corner) {
            const int v = OCTA_FACES[i][corner];
            // The factor scales the summed normal to length one half, so both coordinates fall in
            // 0 to 1. The +x corner has only an x component left in its sum and gets (1, 0.5).
            // Minus on y puts upward normals at t = 0.
            const double k = 1 / (2 * std::sqrt(n[v][0] * n[v][0] + n[v][1] * n[v][1] + n[v][2] * n[v][2]));
            out.push_back({ToWindow(lens, mv, p[v][0], p[v][1], p[v][2], 800, 600),
                           static_cast<float>(0.5 + k * n[v][0]), static_cast<float>(0.5 - k * n[v][1]), i});
        }
    return out;
}

bool SameCorner(const FeedbackVertex &v, const PredictedCorner &c)
{
    // Positions may differ by a twentieth of a pixel, which leaves room for float rounding in the
    // driver; depth and texture coordinates are held tighter. A NaN in any of them makes its
    // comparison false, so it counts as a mismatch.
    return std::fabs(v.x - c.w.x) < 0.05 && std::fabs(v.y - c.w.y) < 0.05 && std::fabs(v.z - c.w.z) < 1e-5 &&
           std::fabs(v.s - c.s) < 1e-4 && std::fabs(v.t - c.t) < 1e-4;
}

} // namespace

// One row of the reader's table. The ok flag decides which of the other fields count: vertices and
// triangles on success, error on failure.
struct MeshCase {
    const char *label;
    const char *text;
    bool ok;
    int vertices;
    // Indices run over the whole mesh, not per object, and each quad appears as two triangles.
    std::vector<int> triangles; // expected indices when ok
    const char *error;          // expected part of the message when not ok
};

TEST(SphereMesh, ReaderTable)
{
    // A quad 0 1 2 3 must come out as 0 1 2 and 2 3 0, and an object's indices are raised by the
    // vertices before it: index 0 of a second object after three vertices becomes 3. The range
    // check comes before that shift, so index 5 is refused in an object of three even though the
    // file holds six. In the extra text case, "the" passes as an object name and "end" fails as
    // its count.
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
        // Every case overwrites the same file, and the mesh and the message start fresh, so
        // nothing from an earlier row can satisfy a later one.
        const std::string path = dir.file("mesh.txt");
        WriteText(path, c.text);
        ISphereMesh mesh;
        std::string error;
        const bool ok = ReadTextMesh(path.c_str(), &mesh, &error);
        // A wrong result ends the whole table here, as the checks below depend on which way the
        // read went.
        ASSERT_EQ(ok, c.ok) << error;
        if (ok) {
            EXPECT_EQ(mesh.vertexCount, c.vertices);
            EXPECT_EQ(mesh.triangleCount * 3, static_cast<int>(c.triangles.size()));
            EXPECT_EQ(mesh.triangles, c.triangles);
            // The reader fills the undeformed copy too, so deformation has directions to start
            // from even before normalisation.
            EXPECT_EQ(mesh.basePositions, mesh.positions);
            EXPECT_EQ(mesh.texCoords.size(), static_cast<size_t>(c.vertices));
        } else {
            // A failure message must hold the reason and the path on a single line, and the mesh
            // must report itself empty.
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
    // The first vertex mixes a fraction, a negative whole number and an exponent, to show that the
    // reader takes each form.
    WriteText(dir.file("m.txt"), "a 3 1\n1.5 -2 3e1\n1 0 0\n0 1 0\n0 3 0 1 2\n");
    ISphereMesh mesh;
    std::string error;
    ASSERT_TRUE(ReadTextMesh(dir.file("m.txt").c_str(), &mesh, &error)) << error;
    EXPECT_FLOAT_EQ(mesh.positions[0], 1.5f);
    EXPECT_FLOAT_EQ(mesh.positions[1], -2.0f);
    EXPECT_FLOAT_EQ(mesh.positions[2], 30.0f);

    // The mesh and message from the successful read are passed again, so the failed open has to
    // put its own text in the message.
    EXPECT_FALSE(ReadTextMesh(dir.file("absent.txt").c_str(), &mesh, &error));
    EXPECT_NE(error.find("absent.txt' cannot be opened"), std::string::npos) << error;
}

TEST(SphereMesh, NormalisationSpansMinusOneToOne)
{
    ISphereMesh mesh;
    mesh.vertexCount = 3;
    mesh.positions = {10, 20, 30, 14, 21, 32, 12, 20.5f, 31};
    NormaliseMesh(&mesh, 1.0f);
    // The box is 4 by 1 by 2 around (12, 20.5, 31). The longest side must span -1 to 1, so
    // everything is scaled by one half: the first point, offset by (-2, -0.5, -1), becomes (-1,
    // -0.25, -0.5). One scale for all axes keeps the proportions.
    const std::vector<float> expected = {-1, -0.25f, -0.5f, 1, 0.25f, 0.5f, 0, 0, 0};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(mesh.positions[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(mesh.basePositions, mesh.positions);

    // A single point has no extent: it is only centred.
    ISphereMesh point;
    // Two equal points make a box of size zero. Scaling by its inverse would give NaN, which never
    // equals 0 and would fail the check.
    point.vertexCount = 2;
    point.positions = {3, 4, 5, 3, 4, 5};
    NormaliseMesh(&point, 1.0f);
    for (float v : point.positions)
        EXPECT_EQ(v, 0.0f);
}

TEST(SphereMesh, SetUpEndsTheProgramOnABadMeshFile)
{
    // Run whole, the program has GL's rendering threads by now; a forked child of a threaded
    // process can hang, so the child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchDir dir("sphere-setup");
    {
        CurrentDir cd(dir.path());
        // The set-up opens the mesh by its bare name, so the empty scratch directory must be the
        // current one for the open to fail.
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
    // Integer draw times 256 comes first and the float inverse second. The comparison is exact, so
    // the rounding has to happen in the same order as in BuildNoise.
    const float inverse = 1.0f / 32767.0f;
    // Cell 0 gets the first sixteen draws, one per slice, then cell 1, ...
    for (int c = 0; c < 2; ++c)
        for (int q = 0; q < NOISE_SLICES; ++q)
            EXPECT_EQ(mesh.noise[q * NOISE_SLICE_CELLS + c], static_cast<float>(DemoRand() * 256) * inverse);
    EXPECT_FLOAT_EQ(mesh.noise[0], 41.0f * 256.0f / 32767.0f);

    // Steps the generator by hand once per noise value, with unsigned arithmetic wrapping at 32
    // bits. Equal end states show that BuildNoise takes exactly one draw per value, which matters
    // to anything that draws after it.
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
    // The table eases from 0 to 1 over 256 steps. Step 128 is exactly half way, and entry 255 is
    // one step short of the end, hence the tolerance.
    EXPECT_EQ(mesh.cosine[0], 0.0f);
    EXPECT_FLOAT_EQ(mesh.cosine[128], 0.5f);
    EXPECT_NEAR(mesh.cosine[255], 1.0f, 1e-4f);
}

TEST(SphereNoise, SliceIndicesLoopOverSixteen)
{
    // For noise time b, the four slots hold the slices one before, at, one after and two after its
    // whole part, modulo 16; mu is the fraction. So 22.5 gives 21 to 24, which wrap to 5 to 8.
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
    // Within a slice z varies fastest, then y, then x, with 32 lattice points to a row.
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
    // On a lattice point only the cubic between slices is left. With mu = 0.5 its powers are
    // 0.125, 0.25 and 0.5, the weights used below.
    const float P0 = at(3, 3, 3, 3), P1 = at(4, 3, 3, 3), P2 = at(5, 3, 3, 3), P3 = at(6, 3, 3, 3);
    const float a0 = P3 - P2 - P0 + P1, a1 = P0 - P1 - a0, a2 = P2 - P0;
    EXPECT_NEAR(NoiseAt(mesh, centre), a0 * 0.125f + a1 * 0.25f + a2 * 0.5f + P1, 1e-3f);

    // Half way between lattice points 3 and 4 on x: the cosine weight is one half.
    SetNoiseTime(&mesh, 4.0f);
    // One sixth maps to lattice position 3.5 on x, while y and z stay on point 3.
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
    // Deforming also leaves the mesh's noise time set, so the NoiseAt calls in the loop read the
    // same slices that moved the vertices.
    DeformMesh(&mesh, 3.7f, 0.5f);
    float lo = 10, hi = 0;
    for (int i = 0; i < mesh.vertexCount; ++i) {
        const float *p = &mesh.positions[i * 3], *b = &mesh.basePositions[i * 3];
        const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        const float lp = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // The base vertices lie about one unit from the centre, so the division is sound. Each
        // moved vertex must be its base times this one factor, meaning it slid along its own
        // direction.
        const float f = lp / lb;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p[k], b[k] * f, 1e-5f);
        EXPECT_NEAR(f, 0.75f + 0.5f / 256.0f * NoiseAt(mesh, b), 1e-5f);
        lo = std::fmin(lo, f);
        hi = std::fmax(hi, f);
    }
    EXPECT_LT(lo, hi); // the noise does move vertices differently
    // Noise from 0 to 256 gives factors from 0.75 to 1.25. The cubic can overshoot its slices, so
    // the limits are set wider.
    EXPECT_GT(lo, 0.5f);
    EXPECT_LT(hi, 1.5f);
}

TEST(SphereNoise, TextureCoordinatesFollowNormals)
{
    ScratchDir dir("sphere-normals");
    // The octahedron plus one vertex no face uses and one collapsed face on vertex 0.
    std::string text = OCTAHEDRON;
    // The header must grow with the text: seven vertices and nine faces. The new vertex goes in
    // just before the first face line and becomes index 6, which leaves the indices of the other
    // six as they were.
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
    // Nothing adds to the sum of the unused vertex, so its normal has length zero and the division
    // gives NaN. The collapsed face, by contrast, must leave vertex 0 at its proper coordinates.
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
        // The set-up builds the noise from the shared generator, so a fixed seed makes the
        // deformed shape the same on each run.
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
        // At 39.7 scene time is 0 and the mesh has not yet grown from nothing, so no pixel may be
        // lit. 47.124 is about 15 pi, where the lens is at its widest and the frame's corners stay
        // dark.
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
        // Pixels are three bytes each, and the red one alone stands for the grey image.
        for (size_t i = 0; i < px.size(); i += 3) {
            lit += px[i] > 0;
            brightest = std::max<int>(brightest, px[i]);
        }
        if (f.cornerDark) {
            EXPECT_EQ(px[0], 0) << f.t;
            EXPECT_EQ(px[(600 * 800 - 1) * 3], 0) << f.t;
        }
        if (f.visible) {
            // At least one pixel in 200 must be lit, which is more than 2400. One layer at grey
            // 0.5 reaches about 128, so a value above 137.5 needs overlapping layers.
            EXPECT_GT(lit, 800 * 600 / 200) << f.t;
            // Additive: front and back layers add up over the grey that was set.
            EXPECT_GT(brightest, 0.5 * 255 + 10) << f.t;
            KeepScreen("sphere_scene_" + std::to_string(static_cast<int>(f.t * 100)), px);
        } else {
            EXPECT_EQ(lit, 0) << f.t;
        }
    }
}

// The octahedron under the scene's lens and motion at chosen times, every corner predicted from
// the show time alone. Where the whole mesh is in view, each face must come as one triangle with
// its corners in the order C, B, A; where the narrow lens clips it, the corners compare as sets.
TEST_F(SphereGL, EveryCornerLandsWhereLensTurnAndScalePutIt)
{
    ScratchDir dir("sphere-corners");
    WriteText(dir.file("sphere.paq"), OCTAHEDRON);
    {
        CurrentDir cd(dir.path());
        DemoSeed(1);
        SphereSetUp();
    }
    ASSERT_EQ(gSphereMesh.triangleCount, 8);
    // The set-up has already sized and filled the volume, so this must come after it. With each
    // slice constant, every vertex gets the factor that DeformFactor predicts.
    for (int q = 0; q < NOISE_SLICES; ++q)
        std::fill(gSphereMesh.noise.begin() + q * NOISE_SLICE_CELLS,
                  gSphereMesh.noise.begin() + (q + 1) * NOISE_SLICE_CELLS, SliceNoise(q));
    gTextures[TEX_METABALL_DISTORT] = CheckerTexture(120, 255);
    gScreenWidth = 800;
    gScreenHeight = 600;
    glViewport(0, 0, 800, 600);

    struct {
        float t;
        // Growth rises as (t - 39.7) / 3 until it reaches 1 at 42.7, then falls as (51 - t) * 5
        // from 50.8. So 40.5 gives 0.8 / 3 and 50.85 gives 0.75. The times lie on both sides of
        // each change.
        double growth; // the uniform scale of the way in and out
        bool whole;    // the whole mesh is in view
    } frames[] = {
        {40.5f, 0.8 / 3, true}, {41.0f, 1.3 / 3, true}, {42.6f, 2.9 / 3, false},
        {42.8f, 1, false},      {44.0f, 1, true},       {47.0f, 1, true},
        {50.75f, 1, false},     {50.85f, 0.75, true},   {50.9f, 0.5, true},
    };
    for (const auto &f : frames) {
        SCOPED_TRACE("t = " + std::to_string(f.t));
        gShowTime = f.t;
        // Depth testing is switched on so that the check after drawing proves the scene turns it
        // off itself.
        glEnable(GL_DEPTH_TEST);
        const auto polygons = OnlyPolygons(RecordFeedback(SceneSphere));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        ExpectAdditiveBlendWithTexture(gTextures[TEX_METABALL_DISTORT]);

        const std::vector<PredictedCorner> corners = SphereCorners(f.t, f.growth);
        const bool whole =
            std::all_of(corners.begin(), corners.end(), [](const PredictedCorner &c) { return c.w.inside; });
        // Checks the table against the prediction, so that a changed lens or motion cannot quietly
        // move a frame to the looser comparison below.
        ASSERT_EQ(whole, f.whole);
        if (whole) {
            ASSERT_EQ(polygons.size(), 8u);
            for (size_t i = 0; i < 8; ++i) {
                ASSERT_EQ(polygons[i].v.size(), 3u) << "face " << i;
                // The driver may start a triangle at any corner, but keeps their cycle.
                bool same = false;
                // Tries the three rotations of the corner order. A triangle with reversed winding
                // matches none of them, so a flipped face still fails.
                for (int r = 0; r < 3 && !same; ++r)
                    same = SameCorner(polygons[i].v[r], corners[i * 3]) &&
                           SameCorner(polygons[i].v[(r + 1) % 3], corners[i * 3 + 1]) &&
                           SameCorner(polygons[i].v[(r + 2) % 3], corners[i * 3 + 2]);
                EXPECT_TRUE(same) << "face " << i << " first corner drawn at (" << polygons[i].v[0].x << ", "
                                  << polygons[i].v[0].y << "), predicted (" << corners[i * 3].w.x << ", "
                                  << corners[i * 3].w.y << ")";
            }
        } else {
            // Clipping drops corners outside the view and adds new ones where edges cross its
            // border, so polygons no longer pair up with faces three corners at a time.
            const CornerMatch m = MatchCorners(polygons, corners, 800, 600);
            EXPECT_EQ(m.stray, 0) << m.firstProblem;
            EXPECT_EQ(m.missing, 0) << m.firstProblem;
            EXPECT_TRUE(m.inOrder);
            // Without a minimum number of matches, a frame in which hardly any predicted corner is
            // in view could pass with nothing compared.
            EXPECT_GE(m.matched, 3);
        }
    }
}
