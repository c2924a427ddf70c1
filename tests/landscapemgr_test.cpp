// Landscape manager: the height buffer with its guard rows, the file fallbacks, the colour map,
// the GL state, the camera and one drawn frame checked in GL feedback mode. The sanitizer suite
// (build-asan/) runs it against the instrumented terrain, where a stray index fails the run.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "qorassert.h"
#include "testsupport.h"
#include "tlandscapeutil.h"

namespace
{

// 1024 x 1024 = 1048576 samples, one byte each in the height file. The colour file holds three
// bytes for each sample, 3145728 in all.
const int AREA = MAP_SIDE * MAP_SIDE;

// Opens the landscape's inherited members to the tests: its patches, to collect the leaves that
// should have been drawn, and the height pointer the manager handed over.
class LandscapeProbe : public TLandscape
{
  public:
    // The grid is stored row first, so the indices are swapped here: Patch(3, 5) is
    // m_PatchGrid[5][3].
    TLandscapePatch &Patch(int x, int y) { return m_PatchGrid[y][x]; }
    unsigned char *HeightData() { return m_pHeightData; }
};

// Shows which texture and which landscape the manager holds, so that a test can compare them with
// the bound texture and the object passed to Init.
class ManagerProbe : public TLandscapeMgr
{
  public:
    long Texture() const { return m_TerrainTexture; }
    TLandscape *Landscape() const { return m_pLandscape; }
};

// Sample (x, y) is 3x + 7y + y/5, cut to a byte. The y/5 term keeps rows 256 apart from being
// equal: row 0 starts with 0, row 256 with 1843 mod 256 = 51. Row 1023 starts with 197, so a guard
// row copied from the wrong end shows.
std::vector<unsigned char> HeightPattern()
{
    std::vector<unsigned char> h(AREA);
    for (int i = 0; i < AREA; ++i)
        h[i] = static_cast<unsigned char>((i % MAP_SIDE) * 3 + (i / MAP_SIDE) * 7 + (i / MAP_SIDE) / 5);
    return h;
}

// Red follows the column, green the row and blue the running index, so swapped planes or a shifted
// row give mismatches. Pixel 1025, at column 1 and row 1, is (1, 1, 64): 1025 * 13 >> 4 is 832,
// and 832 mod 256 is 64.
std::vector<unsigned char> ColourPattern()
{
    std::vector<unsigned char> rgb(AREA * 3);
    for (int i = 0; i < AREA; ++i) {
        rgb[i * 3] = static_cast<unsigned char>(i % MAP_SIDE);
        rgb[i * 3 + 1] = static_cast<unsigned char>(i / MAP_SIDE);
        rgb[i * 3 + 2] = static_cast<unsigned char>(i * 13 >> 4);
    }
    return rgb;
}

// A 4 x 4 grey 24-bit TGA as the texture loader reads it.
std::vector<unsigned char> SmallTga()
{
    // 18 header bytes and 48 pixel bytes, all 200 at first; the header part is then cleared, so
    // the fields not set below are 0.
    std::vector<unsigned char> tga(18 + 4 * 4 * 3, 200);
    std::fill_n(tga.begin(), 18, 0);
    // Type 2 is uncompressed true colour. Width and height are 16-bit little-endian fields at 12
    // and 14, and for 4 their high bytes stay 0.
    tga[2] = 2;
    tga[12] = 4;
    tga[14] = 4;
    tga[16] = 24;
    return tga;
}

// The planes are globals and keep what an earlier Init put there. Zeroing them first means that
// the 255 expected where the file has no pixels must come from the Init under test.
void ResetColourPlanes()
{
    std::fill_n(gColorMapR, MAP_GUARDED_SIZE, 0);
    std::fill_n(gColorMapG, MAP_GUARDED_SIZE, 0);
    std::fill_n(gColorMapB, MAP_GUARDED_SIZE, 0);
}

// Saves and restores the terrain's global settings and the GL attributes around each test. The
// attribute stacks hold the matrix mode but not the matrices themselves, so a test that depends on
// a matrix has to load it.
class LandscapeMgrTest : public GLTest
{
  protected:
    // Every test finds the GL state as the context began: one that ran before must not have left
    // its colour-material face (which Mesa applies only when it changes) or anything else behind.
    void SetUp() override
    {
        // These globals are overwritten by the tests below, and a value left behind would change
        // the detail, lens or camera of a later one.
        m_Desired = gDesiredTris;
        m_Threshold = gSplitThreshold;
        m_Fov = gFieldOfViewX;
        m_Position = m_ViewPosition;
        m_Rotation = m_ViewRotation;
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    }
    void TearDown() override
    {
        // Server and client attributes live on separate stacks; each pop here matches one push in
        // SetUp.
        glPopClientAttrib();
        glPopAttrib();
        gDesiredTris = m_Desired;
        gSplitThreshold = m_Threshold;
        gFieldOfViewX = m_Fov;
        m_ViewPosition = m_Position;
        m_ViewRotation = m_Rotation;
    }

  private:
    int m_Desired;
    float m_Threshold, m_Fov;
    IVector3D m_Position, m_Rotation;
};

} // namespace

// Runs Init in a fresh directory for each case and compares the whole buffer, guard rows included,
// with what the file should have supplied.
TEST_F(LandscapeMgrTest, HeightFileFallbacksAndGuardRows)
{
    const std::vector<unsigned char> pattern = HeightPattern();
    // The 40 header bytes are 0xEE, while the pattern starts 0, 3, 6, so a loader that took the
    // header for samples would fail the comparison at once.
    std::vector<unsigned char> ved(40, 0xEE);
    ved.insert(ved.end(), pattern.begin(), pattern.end());
    // 5000 samples are four full rows and 904 samples of the fifth. The last row is then all 0,
    // and so must be the guard row in front of row 0.
    const std::vector<unsigned char> shortFile(pattern.begin(), pattern.begin() + 5000);

    const struct {
        const char *what, *file;
        const std::vector<unsigned char> *bytes;
        long samples;        // samples the file supplies; the rest read as 0
        const char *message; // expected in the one-line report, or null for silence
    } cases[] = {
        {"as named", "Height1024.raw", &pattern, AREA, nullptr},
        {"other case", "height1024.RAW", &pattern, AREA, nullptr},
        {"Map.ved after its header", "Map.ved", &ved, AREA, nullptr},
        {"short file", "Height1024.raw", &shortFile, 5000, "Height1024.raw: short file, 5000 of 1048576"},
        {"no file", nullptr, nullptr, 0, "Height1024.raw: cannot open, nor Map.ved; the terrain is flat"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("landscapemgr");
        ASSERT_TRUE(WriteBytes(dir.file("tex.tga"), SmallTga()));
        if (c.file) {
            ASSERT_TRUE(WriteBytes(dir.file(c.file), *c.bytes));
        }
        // The file names passed to Init are relative, so they are looked up here. Being declared
        // after dir, this object is destroyed before it.
        CurrentDir cd(dir.path());
        LandscapeProbe land;
        ManagerProbe mgr;
        // The lower-case spelling is used for all the cases, whichever spelling is on disk; the
        // reports are still expected to say Height1024.raw.
        char name[] = "height1024.raw";
        testing::internal::CaptureStderr();
        mgr.Init(&land, name);
        std::string err = testing::internal::GetCapturedStderr();

        unsigned char *buffer = mgr.GetHeightmap();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(mgr.Landscape(), &land);
        EXPECT_EQ(land.HeightData(), buffer + MAP_SIDE) << "the landscape gets row 0";
        // Layout of the buffer: one guard row, the 1024 map rows, a second guard row and one
        // corner byte. Sample (x, y) is rows[y * 1024 + x], and y = -1 is still inside the buffer.
        const unsigned char *rows = buffer + MAP_SIDE;
        // Mismatches are counted and checked once, since an expectation for each sample could
        // print a million failures.
        long wrong = 0;
        for (long i = 0; i < AREA; ++i)
            wrong += rows[i] != (i < c.samples ? pattern[i] : 0);
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(std::equal(buffer, buffer + MAP_SIDE, rows + AREA - MAP_SIDE)) << "row -1 is row 1023";
        EXPECT_TRUE(std::equal(rows + AREA, rows + AREA + MAP_SIDE, rows)) << "row 1024 is row 0";
        // The far corner (1024, 1024) has the index 1024 * 1024 + 1024, one byte past the lower
        // guard row, hence the extra byte.
        EXPECT_EQ(rows[AREA + MAP_SIDE], rows[0]) << "corner byte is sample (0, 0)";
        // No colour map is written in this test, so Init may report that as well. The silent cases
        // therefore look for the word Height instead of expecting empty output.
        if (c.message)
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        else
            EXPECT_EQ(err.find("Height"), std::string::npos) << err;
        mgr.Release();
        EXPECT_EQ(mgr.GetHeightmap(), nullptr);
        // A second Release, with the buffer already gone, must be harmless.
        mgr.Release();
    }
}

// Compares the three colour planes with the file pixel by pixel. The planes have a guard row after
// the map but none before it, so plane[0] is already sample (0, 0).
TEST_F(LandscapeMgrTest, ColourMapPlanesAndWhiteWhereTheFileHasNoPixels)
{
    const std::vector<unsigned char> rgb = ColourPattern();
    // 6002 bytes are 2000 whole pixels and two bytes of the next. Pixel 2000 must be white in all
    // three planes, although its red and green are in the file.
    const std::vector<unsigned char> shortFile(rgb.begin(), rgb.begin() + 3 * 2000 + 2);
    const struct {
        const char *what, *file;
        const std::vector<unsigned char> *bytes;
        // Number of complete pixels the file supplies; from this index on, 255 is expected.
        long pixels;
        const char *message;
    } cases[] = {
        {"whole file", "colormap1024.raw", &rgb, AREA, nullptr},
        {"short file", "colormap1024.raw", &shortFile, 2000,
         "colormap1024.raw: short file, 6002 of 3145728 bytes"},
        {"no file", nullptr, nullptr, 0, "colormap1024.raw: cannot open"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("landscapemgr");
        ASSERT_TRUE(WriteBytes(dir.file("tex.tga"), SmallTga()));
        // With the height file and the texture in place, the colour map is all that can be
        // reported, which lets the whole-file case demand empty output.
        ASSERT_TRUE(WriteBytes(dir.file("Height1024.raw"), HeightPattern()));
        if (c.file) {
            ASSERT_TRUE(WriteBytes(dir.file(c.file), *c.bytes));
        }
        CurrentDir cd(dir.path());
        ResetColourPlanes();
        LandscapeProbe land;
        TLandscapeMgr mgr;
        char name[] = "height1024.raw";
        testing::internal::CaptureStderr();
        mgr.Init(&land, name);
        std::string err = testing::internal::GetCapturedStderr();
        long wrong = 0;
        for (long i = 0; i < AREA; ++i) {
            bool read = i < c.pixels;
            wrong += gColorMapR[i] != (read ? rgb[i * 3] : 255);
            wrong += gColorMapG[i] != (read ? rgb[i * 3 + 1] : 255);
            wrong += gColorMapB[i] != (read ? rgb[i * 3 + 2] : 255);
        }
        EXPECT_EQ(wrong, 0);
        for (const unsigned char *plane : {gColorMapR, gColorMapG, gColorMapB}) {
            EXPECT_TRUE(std::equal(plane + AREA, plane + AREA + MAP_SIDE, plane)) << "guard row is row 0";
            EXPECT_EQ(plane[AREA + MAP_SIDE], plane[0]);
        }
        if (c.message)
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
        mgr.Release();
    }
}

// Each case breaks one precondition of Init and leaves the others intact, so exactly one assertion
// is expected from it. The recorder lets Init carry on past the failure.
TEST_F(LandscapeMgrTest, InitReportsProgrammingErrors)
{
    ScratchDir dir("landscapemgr");
    ASSERT_TRUE(WriteBytes(dir.file("tex.tga"), SmallTga()));
    CurrentDir cd(dir.path());
    AssertRecorder asserts;
    char name[] = "height1024.raw";
    LandscapeProbe land;
    const struct {
        bool landscape, file;
        int desired;
        const char *expression;
    } cases[] = {
        {true, true, POOL_SIZE, "gDesiredTris < POOL_SIZE"},
        {false, true, 20000, "p != NULL"},
        {true, false, 20000, "f != NULL"},
    };
    for (const auto &c : cases) {
        asserts.clear();
        gDesiredTris = c.desired;
        TLandscapeMgr mgr;
        // The directory has no height or colour file, so the reports about them are captured and
        // thrown away.
        testing::internal::CaptureStderr();
        mgr.Init(c.landscape ? &land : nullptr, c.file ? name : nullptr);
        testing::internal::GetCapturedStderr();
        asserts.Expect({{c.expression, "src/tlandscapeutil.cpp"}});
        // Continuing past a missing landscape or name loads nothing.
        EXPECT_EQ(mgr.GetHeightmap() != nullptr, c.landscape && c.file) << c.expression;
        mgr.Release();
    }
}

// Steps are 500 triangles, held between 500 and 20000: 19800 + 500 would be 20300 and stops at
// 20000, while 700 - 500 would be 200 and stops at 500.
TEST_F(LandscapeMgrTest, LevelOfDetailSteps)
{
    TLandscapeMgr mgr;
    const struct {
        int from;
        bool increase;
        int to;
    } cases[] = {{20000, true, 20000}, {19800, true, 20000}, {1000, true, 1500},
                 {700, false, 500},    {500, false, 500},    {20000, false, 19500}};
    for (const auto &c : cases) {
        gDesiredTris = c.from;
        if (c.increase)
            mgr.IncreaseLOD();
        else
            mgr.DecreaseLOD();
        EXPECT_EQ(gDesiredTris, c.to) << c.from << (c.increase ? " up" : " down");
    }
}

// Reads back the viewport and both matrices after a resize. A height of 0 must count as 1, which
// keeps the aspect finite: 800 / 1 = 800.
TEST_F(LandscapeMgrTest, ChangeSizeSetsViewportAndFrustum)
{
    TLandscapeMgr mgr;
    const struct {
        int width, height;
        float fov;
        int viewportHeight;
        float aspect;
    } cases[] = {{800, 600, 90, 600, 800.0f / 600}, {800, 0, 90, 1, 800}, {640, 480, 60, 480, 640.0f / 480}};
    for (const auto &c : cases) {
        gFieldOfViewX = c.fov;
        glMatrixMode(GL_MODELVIEW);
        // Makes the model-view matrix something other than identity, so the check at the end of
        // the loop proves that ChangeSize reset it.
        glTranslatef(1, 2, 3);
        mgr.ChangeSize(c.width, c.height);
        GLint viewport[4], mode;
        GLfloat p[16], m[16];
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        glGetFloatv(GL_PROJECTION_MATRIX, p);
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.viewportHeight);
        EXPECT_EQ(mode, GL_MODELVIEW);
        // The field of view is horizontal, so half of it gives the x scale directly and the y
        // scale is that times the aspect. For 90 degrees at 800 x 600, t is 1, p[0] is 1 and p[5]
        // is 1.333.
        const float t = std::tan(c.fov / 2 * 3.1415927f / 180);
        EXPECT_NEAR(p[0], 1 / t, 1e-4) << "horizontal field of view";
        EXPECT_NEAR(p[5], c.aspect / t, 1e-2 * c.aspect);
        // These two entries fix the depth range: -(far + near) / (far - near) and -2 * far * near
        // / (far - near), with near 1 and far 2500.
        EXPECT_NEAR(p[10], -2501.0f / 2499.0f, 1e-5);
        EXPECT_NEAR(p[14], -2.0f * 2500.0f / 2499.0f, 1e-4);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);
    }
    glViewport(0, 0, 800, 600);
}

TEST_F(LandscapeMgrTest, SetUpAndDrawModeState)
{
    TLandscapeMgr mgr;
    glMatrixMode(GL_MODELVIEW);
    // GL multiplies a light position by the current model-view matrix and returns it in eye
    // coordinates. Under identity the position reads back exactly as it was set.
    glLoadIdentity();
    // Lighting on and texturing off are the opposite of what is expected below, so the calls under
    // test have to change both.
    glEnable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    // A material and a current colour unlike the terrain's, so that its own values show.
    const GLfloat other[4] = {0.7f, 0.6f, 0.5f, 0.4f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, other);
    glColor4f(0.9f, 0.1f, 0.2f, 1.0f);
    mgr.SetUp();
    mgr.SetDrawModeContext();

    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_T));
    const struct {
        GLenum name;
        GLint value;
    } ints[] = {{GL_FRONT_FACE, GL_CCW},
                {GL_COLOR_MATERIAL_FACE, GL_FRONT},
                {GL_COLOR_MATERIAL_PARAMETER, GL_AMBIENT_AND_DIFFUSE}};
    for (const auto &e : ints) {
        GLint v = 0;
        glGetIntegerv(e.name, &v);
        EXPECT_EQ(v, e.value) << std::hex << e.name;
    }
    GLint polygon[2];
    // This query returns two values, front and back, so it cannot go through the table of single
    // integers above.
    glGetIntegerv(GL_POLYGON_MODE, polygon);
    EXPECT_EQ(polygon[0], GL_FILL);

    using Four = std::array<GLfloat, 4>;
    auto light = [](GLenum pname) {
        Four v{};
        glGetLightfv(GL_LIGHT0, pname, v.data());
        return v;
    };
    auto plane = [](GLenum coord) {
        Four v{};
        glGetTexGenfv(coord, GL_OBJECT_PLANE, v.data());
        return v;
    };
    Four modelAmbient{}, clear{};
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, modelAmbient.data());
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
    EXPECT_EQ(modelAmbient, (Four{0.25f, 0.25f, 0.25f, 1.0f}));
    EXPECT_EQ(clear, (Four{0, 0, 0, 0}));
    EXPECT_EQ(light(GL_AMBIENT), (Four{0.25f, 0.25f, 0.25f, 1.0f}));
    EXPECT_EQ(light(GL_DIFFUSE), (Four{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(light(GL_POSITION), (Four{0, 300, 0, 0})) << "directional, from above";
    auto material = [](GLenum face, GLenum pname) {
        Four v{};
        glGetMaterialfv(face, pname, v.data());
        return v;
    };
    // Colour material takes the front ambient and diffuse from the current colour from the
    // moment it is on (the fixed grey set beside it is overruled while it tracks); the back face
    // keeps its own.
    EXPECT_EQ(material(GL_FRONT, GL_AMBIENT), (Four{0.9f, 0.1f, 0.2f, 1.0f}));
    EXPECT_EQ(material(GL_FRONT, GL_DIFFUSE), (Four{0.9f, 0.1f, 0.2f, 1.0f}));
    EXPECT_EQ(material(GL_BACK, GL_AMBIENT), (Four{0.7f, 0.6f, 0.5f, 0.4f})) << "front face only";
    EXPECT_EQ(material(GL_BACK, GL_DIFFUSE), (Four{0.7f, 0.6f, 0.5f, 0.4f})) << "front face only";
    EXPECT_EQ(material(GL_FRONT, GL_SPECULAR), (Four{0, 0, 0, 1})) << "only ambient and diffuse";
    EXPECT_EQ(material(GL_FRONT, GL_EMISSION), (Four{0, 0, 0, 1})) << "only ambient and diffuse";
    // s grows with object x and t with object z, by 1/128 a unit, so a patch 64 units wide spans
    // half the texture.
    EXPECT_EQ(plane(GL_S), (Four{1.0f / 128, 0, 0, 0}));
    EXPECT_EQ(plane(GL_T), (Four{0, 0, 1.0f / 128, 0}));
    GLint mode = 0;
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_OBJECT_LINEAR);
    glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_OBJECT_LINEAR);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

// The getters return the addresses of the globals themselves, while the setters copy: the values
// are read back from m_ViewPosition and m_ViewRotation, not from the local vectors.
TEST_F(LandscapeMgrTest, CameraGlobals)
{
    TLandscapeMgr mgr;
    IVector3D position = {1.5f, 2.5f, 3.5f}, rotation = {10, 20, 30};
    mgr.SetCameraPosition(&position);
    mgr.SetCameraRotation(&rotation);
    EXPECT_EQ(mgr.GetCameraPosition(), &m_ViewPosition);
    EXPECT_EQ(mgr.GetCameraRotation(), &m_ViewRotation);
    EXPECT_EQ(m_ViewPosition.z, 3.5f);
    EXPECT_EQ(m_ViewRotation.y, 20.0f);
    EXPECT_EQ(gStartX, -1);
    EXPECT_EQ(m_pHeightMap, nullptr);
}

// One frame through the camera: with an orthographic box around the map and the yaw at 90 degrees,
// every drawn vertex, turned back by the camera, lands on a corner of a visible leaf, carries its
// colour from the colour map and its texture coordinate from patch-local object coordinates.
TEST_F(LandscapeMgrTest, RenderAppliesTheCameraAndDrawsTheVisibleLeaves)
{
    ScratchDir dir("landscapemgr");
    ASSERT_TRUE(WriteBytes(dir.file("tex.tga"), SmallTga()));
    ASSERT_TRUE(WriteBytes(dir.file("Height1024.raw"), HeightPattern()));
    ASSERT_TRUE(WriteBytes(dir.file("colormap1024.raw"), ColourPattern()));
    CurrentDir cd(dir.path());
    static LandscapeProbe land;
    ManagerProbe mgr;
    char name[] = "height1024.raw";
    mgr.Init(&land, name);
    ASSERT_NE(mgr.GetHeightmap(), nullptr);

    // Differs from the colour map and from GL's default, so the check at the end can tell that
    // drawing left the back face alone.
    const GLfloat backMaterial[4] = {0.3f, 0.2f, 0.1f, 0.5f};
    glMaterialfv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, backMaterial);
    mgr.SetUp();
    mgr.SetDrawModeContext();
    // With the camera at (700, 400), map points lie between -700 and 624 units from it along
    // either axis, inside the box of 1100 each way. Nothing is clipped, so feedback returns whole
    // triangles. One pixel is two units.
    glViewport(0, 0, 1100, 1100);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1100, 1100, -1100, 1100, -1100, 1100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE); // SetUp enabled it; feedback should see back faces too
    GLfloat before[16], after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);

    gFieldOfViewX = 90.0f;
    gSplitThreshold = 60.0f;
    m_ViewPosition = {700.0f, 40.0f, 400.0f};
    m_ViewRotation = {0.0f, 90.0f, 0.0f};
    // 4194304 floats. A triangle takes 35 of them, so there is room for over 119000.
    std::vector<GLfloat> buffer(4 << 20);
    // The buffer must be given before feedback mode is entered. This format writes 11 floats a
    // vertex: window x, y, z, then four of colour and four of texture coordinate.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    mgr.Render();
    // Leaving feedback mode returns the number of floats written, or a negative number if the
    // buffer overflowed, so the check for a positive count covers both an empty and an overfull
    // frame.
    GLint count = glRenderMode(GL_RENDER);
    ASSERT_GT(count, 0);

    // The yaw used for culling is the camera's y rotation with its sign turned.
    EXPECT_EQ(gCullYaw, -90.0f);
    EXPECT_EQ(gLodViewPoint[0], 700.0f);
    EXPECT_EQ(gLodViewPoint[2], 400.0f);
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    EXPECT_TRUE(std::equal(before, before + 16, after)) << "the caller's matrix is restored";
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    // SetDrawModeContext switched texture generation on, and Render must leave it off.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, mgr.Texture());
    EXPECT_GT(mgr.Texture(), 0);

    // Leaves of the visible patches, as (left, right, apex) in map coordinates.
    using Tri = std::array<std::array<int, 2>, 3>;
    std::vector<Tri> expected;
    // Follows a triangle tree down to its leaves. It is a std::function because the lambda has to
    // call itself.
    std::function<void(TLandscapeTriTreeNode *, std::array<int, 2>, std::array<int, 2>, std::array<int, 2>)>
        walk =
            [&](TLandscapeTriTreeNode *t, std::array<int, 2> l, std::array<int, 2> r, std::array<int, 2> a) {
                if (!t->pLeftChild) {
                    expected.push_back({l, r, a});
                    return;
                }
                // A split puts the new apex at the middle of the edge opposite the old one. From
                // left (0, 64), right (64, 0) and apex (0, 0) it is (32, 32); the left child is
                // then (0, 0), (0, 64), (32, 32) and the right one (64, 0), (0, 0), (32, 32).
                std::array<int, 2> c{(l[0] + r[0]) >> 1, (l[1] + r[1]) >> 1};
                walk(t->pLeftChild, a, l, c);
                walk(t->pRightChild, r, a, c);
            };
    int visible = 0;
    for (int y = 0; y < PATCHES_PER_SIDE; ++y)
        for (int x = 0; x < PATCHES_PER_SIDE; ++x) {
            TLandscapePatch &p = land.Patch(x, y);
            if (!p.isVisibile())
                continue;
            ++visible;
            int ox = x * 64, oy = y * 64;
            // The two base triangles share the diagonal from (ox, oy + 64) to (ox + 64, oy) and
            // have their apexes at opposite corners of the patch.
            walk(p.GetBaseLeft(), {ox, oy + 64}, {ox + 64, oy}, {ox, oy});
            walk(p.GetBaseRight(), {ox + 64, oy}, {ox, oy + 64}, {ox + 64, oy + 64});
        }
    // At 64 units a patch the map has 256 patches, so these bounds fail both a culling that drops
    // almost everything and one that drops nothing.
    EXPECT_GT(visible, 10);
    EXPECT_LT(visible, 200);

    const unsigned char *rows = mgr.GetHeightmap() + MAP_SIDE;
    std::vector<Tri> drawn;
    int badPoint = 0, badColour = 0, badTexture = 0;
    for (GLint i = 0; i < count;) {
        // A triangle is recorded as the polygon token, the vertex count 3 and three vertices of 11
        // floats. Any other token means something besides filled triangles was drawn, and the
        // offsets would no longer hold.
        ASSERT_EQ(buffer[i], static_cast<GLfloat>(GL_POLYGON_TOKEN));
        ASSERT_EQ(buffer[i + 1], 3.0f);
        Tri tri{};
        int origin[3][2] = {};
        for (int v = 0; v < 3; ++v) {
            const GLfloat *f = &buffer[i + 2 + v * 11];
            // Window to eye coordinates, then back through the yaw of 90 degrees.
            float ex = (f[0] / 550.0f - 1.0f) * 1100.0f, ey = (f[1] / 550.0f - 1.0f) * 1100.0f;
            // Window depth runs from 0 at the near plane, eye z = +1100, to 1 at the far plane,
            // eye z = -1100.
            float ez = (1.0f - 2.0f * f[2]) * 1100.0f;
            // At a yaw of 90 degrees eye z runs along map x and eye x against map y. Heights are
            // drawn at half scale: a sample of 100 is drawn at 50, is at 10 in eye space below a
            // camera at 40, and (10 + 40) * 2 gives 100 again.
            float X = ez + 700.0f, Y = -ex + 400.0f, h = (ey + 40.0f) * 2.0f;
            int x = static_cast<int>(std::lround(X)), y = static_cast<int>(std::lround(Y));
            // Checked before the coordinates are used as an index. MAP_SIDE itself is allowed,
            // since patches on the far edges have vertices there.
            if (x < 0 || y < 0 || x > MAP_SIDE || y > MAP_SIDE) {
                ++badPoint;
                continue;
            }
            // For x = 1024 this is the first sample of the next row, and for y = 1024 it falls in
            // the guard row, so edge vertices are compared with the wrapped samples.
            int at = y * MAP_SIDE + x;
            badPoint +=
                std::fabs(X - x) > 0.01f || std::fabs(Y - y) > 0.01f || std::fabs(h - rows[at]) > 0.05f;
            badColour += std::lround(f[3] * 255) != gColorMapR[at] ||
                         std::lround(f[4] * 255) != gColorMapG[at] ||
                         std::lround(f[5] * 255) != gColorMapB[at];
            float s = f[7] * 128.0f, t = f[8] * 128.0f;
            // The vertex minus its patch-local position must give the patch's corner. A vertex at
            // x = 160 with s = 0.25 is 32 units into its patch, so the origin is 128, a multiple
            // of 64.
            origin[v][0] = x - static_cast<int>(std::lround(s));
            origin[v][1] = y - static_cast<int>(std::lround(t));
            badTexture += std::fabs(s - std::lround(s)) > 1e-3f || std::fabs(t - std::lround(t)) > 1e-3f ||
                          s < 0 || s > 64 || t < 0 || t > 64 || origin[v][0] % 64 != 0 ||
                          origin[v][1] % 64 != 0;
            tri[v] = {x, y};
        }
        // All three vertices must give the same corner, because a triangle belongs to a single
        // patch.
        badTexture += origin[0][0] != origin[1][0] || origin[0][0] != origin[2][0] ||
                      origin[0][1] != origin[1][1] || origin[0][1] != origin[2][1];
        drawn.push_back(tri);
        i += 2 + 3 * 11;
    }
    EXPECT_EQ(badPoint, 0);
    EXPECT_EQ(badColour, 0);
    EXPECT_EQ(badTexture, 0) << "texture coordinates are patch-local object coordinates / 128";

    // Colour material stays on through the drawing: the front ambient and diffuse end as the last
    // vertex's colour, the back face keeps its own.
    const GLfloat *last = &buffer[count - 11];
    for (GLenum pname : {GL_AMBIENT, GL_DIFFUSE}) {
        GLfloat front[4], back[4];
        glGetMaterialfv(GL_FRONT, pname, front);
        glGetMaterialfv(GL_BACK, pname, back);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(front[i], last[3 + i], 1e-6) << std::hex << pname << " " << i;
        EXPECT_TRUE(std::equal(back, back + 4, backMaterial)) << std::hex << pname;
    }
    // Sorting makes the order of drawing irrelevant. The order of left, right and apex inside a
    // triangle still counts, and a leaf drawn twice or left out makes the lists differ.
    std::sort(drawn.begin(), drawn.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drawn.size(), expected.size());
    EXPECT_TRUE(drawn == expected);

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_COLOR_MATERIAL);
    glViewport(0, 0, 800, 600);
    mgr.Release();
}
