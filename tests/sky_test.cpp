#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "glfeedback.h"
#include "images/images.h"
#include "testsupport.h"
#include "tfog.h"
#include "tskyplanet.h"
#include "tskysystem.h"
#include "ttexture.h"
#include "ttimer.h"

namespace fs = std::filesystem;

namespace
{

// Window position of a model-space point under the given model-view, a gluPerspective of fovy
// degrees built here from its definition, and the current viewport.
struct Window {
    double x, y, z;
};
Window Project(const GLfloat modelview[16], double fovy, double aspect, double zNear, double zFar, double px,
               double py, double pz)
{
    double eye[4];
    for (int r = 0; r < 4; ++r)
        eye[r] = modelview[r] * px + modelview[4 + r] * py + modelview[8 + r] * pz + modelview[12 + r];
    const double f = 1.0 / std::tan(fovy * M_PI / 360.0);
    const double clip[4] = {
        f / aspect * eye[0], f * eye[1],
        (zFar + zNear) / (zNear - zFar) * eye[2] + 2.0 * zFar * zNear / (zNear - zFar) * eye[3], -eye[2]};
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    return {vp[0] + (clip[0] / clip[3] + 1.0) * vp[2] / 2.0, vp[1] + (clip[1] / clip[3] + 1.0) * vp[3] / 2.0,
            (clip[2] / clip[3] + 1.0) / 2.0};
}

class Sky : public GLTest
{
  protected:
    void SetUp() override
    {
        dir = std::make_unique<ScratchDir>("sky");
        cwd = std::make_unique<CurrentDir>(dir->path());
        fs::create_directories("data/config/sky");
        fs::create_directories("data/textures/sky");
        const unsigned char grey[4 * 4 * 3] = {};
        for (const char *name : {"a.tga", "b.tga", "c.tga"})
            ASSERT_TRUE(WriteTga(std::string("data/textures/sky/") + name, grey, 4, 4, 3));
    }
    void TearDown() override
    {
        cwd.reset();
        dir.reset();
    }
    void WriteConfig(const std::string &name, const std::string &text)
    {
        std::ofstream("data/config/sky/" + name) << text;
    }
    std::unique_ptr<ScratchDir> dir;
    std::unique_ptr<CurrentDir> cwd;
};

const char *const TWO_LAYERS =
    "2\r\na.tga\r\n256\r\n128\r\n64\r\n0.01\r\n0.02\r\nb.tga\r\n0\r\n256\r\n32\r\n  -0.5x\r\nabc\r\n";

} // namespace

TEST_F(Sky, ConfigurationTable)
{
    struct Case {
        bool present;
        std::string text;
        int layers;
        int type;
    };
    const std::string two = TWO_LAYERS;
    const Case cases[] = {
        {false, "", 0, 2}, // missing file
        {true, two + "\r\n", 2, 2},
        {true, two + "E_SKYDOME\n", 2, 1},
        {true, two + "E_SKYDOME \n", 2, 2},
        {true, "-3\nE_SKYDOME\n", 0, 2}, // a negative count gives no layers, whatever follows
        {true, "0\nE_SKYDOME", 0, 1},
    };
    for (const Case &c : cases) {
        const std::string &text = c.text;
        TSkySystem sky;
        char name[] = "test.cfg";
        fs::remove("data/config/sky/test.cfg");
        if (c.present)
            WriteConfig("test.cfg", text);
        sky.Init(name);
        EXPECT_EQ(sky.m_LayerCount, c.layers) << text;
        EXPECT_EQ(sky.m_SkyType, c.type) << text;
    }
}

TEST_F(Sky, TintsAndSpeedsAreReadLikeAtoiAndAtof)
{
    WriteConfig("t.cfg", std::string(TWO_LAYERS) + "\n");
    TSkySystem sky;
    char name[] = "t.cfg";
    sky.Init(name);
    ASSERT_EQ(sky.m_LayerCount, 2);
    EXPECT_FLOAT_EQ(sky.m_LayerColor[0].r, 1.0f);
    EXPECT_FLOAT_EQ(sky.m_LayerColor[0].g, 0.5f);
    EXPECT_FLOAT_EQ(sky.m_LayerColor[0].b, 0.25f);
    EXPECT_FLOAT_EQ(sky.m_ScrollSpeed[0].x, 0.01f);
    EXPECT_FLOAT_EQ(sky.m_ScrollSpeed[1].x, -0.5f);
    EXPECT_FLOAT_EQ(sky.m_ScrollSpeed[1].y, 0.0f); // "abc" has no digits
}

TEST_F(Sky, LayersUseTheirOwnTexturesWithoutTheLineEnds)
{
    // Two real images of different sizes; CR LF line ends must not become part of the names.
    const unsigned char pixels[4 * 2 * 3] = {};
    // The loader's cache lives for the whole process, so these names are used by no other test.
    ASSERT_TRUE(WriteTga("data/textures/sky/own-a.tga", pixels, 4, 2, 3));
    ASSERT_TRUE(WriteTga("data/textures/sky/own-b.tga", pixels, 2, 2, 3));
    std::string config = TWO_LAYERS;
    config.replace(config.find("a.tga"), 5, "own-a.tga");
    config.replace(config.find("b.tga"), 5, "own-b.tga");
    WriteConfig("tex.cfg", config + "\n");
    TSkySystem sky;
    char name[] = "tex.cfg";
    sky.Init(name);
    ASSERT_EQ(sky.m_LayerCount, 2);
    // The loader's cache gives back the name of a file already loaded under the same path.
    TTexture loader;
    char a[] = "data//textures//sky//own-a.tga", b[] = "data//textures//sky//own-b.tga";
    EXPECT_EQ(loader.Load(a, 2, 2, 1), sky.m_TexID[0]);
    EXPECT_EQ(loader.Load(b, 2, 2, 1), sky.m_TexID[1]);
    const int widths[2] = {4, 2};
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(sky.m_TexID[i]));
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, widths[i]) << "layer " << i;
    }
}

// The box: per layer four triangles P-Q-A, P-S-A, S-R-A, R-Q-A in the layer's tint, under a
// 60-degree lens, added with (ONE, SRC_ALPHA) over the scene without depth test.
TEST_F(Sky, BoxCornersTintsLensAndBlending)
{
    WriteConfig("box2.cfg", std::string(TWO_LAYERS) + "box\n");
    TSkySystem sky;
    char name[] = "box2.cfg";
    sky.Init(name);
    ASSERT_EQ(sky.m_LayerCount, 2);
    TTimer timer;
    timer.Init(); // clock 0: the coordinates are the bare corner values

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -2);
    glScalef(1e-4f, 1e-4f, 1e-4f); // the whole tent in view, so nothing is clipped
    GLfloat modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glBlendFunc(GL_ZERO, GL_ZERO);
    glDisable(GL_TEXTURE_2D);
    const auto polygons = RecordFeedback([&] { sky.Render(&timer); });
    ASSERT_EQ(polygons.size(), 8u);

    struct Corner {
        float x, y, z, s, t;
    };
    const Corner P{-4000, -1000, -4000, 0, 0}, Q{6000, -1000, -4000, 1, 0}, R{6000, -1000, 6000, 1, 1},
        S{-4000, -1000, 6000, 0, 1}, A{1024, 500, 1024, 0.5f, 0.5f};
    const Corner triangles[4][3] = {{P, Q, A}, {P, S, A}, {S, R, A}, {R, Q, A}};
    const float tints[2][3] = {{1.0f, 0.5f, 0.25f}, {0.0f, 1.0f, 0.125f}};
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(polygons[i].v.size(), 3u);
        for (int v = 0; v < 3; ++v) {
            SCOPED_TRACE(testing::Message() << "layer " << i / 4 << " triangle " << i % 4 << " vertex " << v);
            const Corner &c = triangles[i % 4][v];
            const FeedbackVertex &got = polygons[i].v[v];
            const Window w = Project(modelview, 60.0, 1.5, 0.1, 10000.0, c.x, c.y, c.z);
            EXPECT_NEAR(got.x, w.x, 0.05);
            EXPECT_NEAR(got.y, w.y, 0.05);
            EXPECT_NEAR(got.z, w.z, 1e-4);
            EXPECT_NEAR(got.s, c.s, 1e-5);
            EXPECT_NEAR(got.t, c.t, 1e-5);
            EXPECT_NEAR(got.r, tints[i / 4][0], 1e-3);
            EXPECT_NEAR(got.g, tints[i / 4][1], 1e-3);
            EXPECT_NEAR(got.b, tints[i / 4][2], 1e-3);
        }
    }
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_SRC_ALPHA);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(Sky, LinesOfUpTo255CharactersKeepLaterFieldsInPlace)
{
    struct Case {
        size_t length;
        const char *end;
    };
    const Case cases[] = {{255, "\n"}, {254, "\r\n"}, {255, "\r\n"}, {300, "\n"}};
    for (const Case &c : cases) {
        const std::string name = std::string(c.length - 4, 'n') + ".tga";
        const std::string e = c.end;
        WriteConfig("long.cfg", "1" + e + name + e + "256" + e + "128" + e + "64" + e + "0.01" + e + "0.02" +
                                    e + "E_SKYDOME" + e);
        TSkySystem sky;
        char file[] = "long.cfg";
        testing::internal::CaptureStderr(); // the long name has no image behind it
        sky.Init(file);
        testing::internal::GetCapturedStderr();
        SCOPED_TRACE(std::to_string(c.length) + (e.size() == 2 ? " + CR LF" : " + LF"));
        ASSERT_EQ(sky.m_LayerCount, 1);
        EXPECT_FLOAT_EQ(sky.m_LayerColor[0].r, 1.0f);
        EXPECT_FLOAT_EQ(sky.m_LayerColor[0].g, 0.5f);
        EXPECT_FLOAT_EQ(sky.m_LayerColor[0].b, 0.25f);
        EXPECT_FLOAT_EQ(sky.m_ScrollSpeed[0].x, 0.01f);
        EXPECT_FLOAT_EQ(sky.m_ScrollSpeed[0].y, 0.02f);
        EXPECT_EQ(sky.m_SkyType, 1);
    }
}

// A damaged file is said in one line naming it, and only complete, named layers are kept.
TEST_F(Sky, TruncatedFilesAndEmptyNamesAreReportedInOneLine)
{
    struct Case {
        std::string text;
        int layers;
        int type;
        bool reported;
    };
    const std::string layerA = "a.tga\n256\n128\n64\n0.01\n0.02\n";
    const std::string layerC = "c.tga\n0\n256\n0\n0.5\n0\n";
    const Case cases[] = {
        {"2\n" + layerA + layerC + "E_SKYBOX\n", 2, 2, false},
        {"2\n" + layerA + layerC + "\n", 2, 2, false}, // an empty style line is still a line
        {"2\n" + layerA + layerC, 2, 2, true},         // no style line at all
        {"2\n" + layerA + "c.tga\n0\n256\n", 1, 2, true},
        {"2\n" + layerA, 1, 2, true},
        {"3\n", 0, 2, true},
        {"", 0, 2, true},
        {"2\n" + layerA + "\n0\n256\n0\n0.5\n0\nE_SKYDOME\n", 1, 1, true}, // empty texture name
        {"1\n\r\n1\n1\n1\n0\n0\nE_SKYBOX\n", 0, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        WriteConfig("cut.cfg", c.text);
        TSkySystem sky;
        char file[] = "cut.cfg";
        testing::internal::CaptureStderr();
        sky.Init(file);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sky.m_LayerCount, c.layers);
        EXPECT_EQ(sky.m_SkyType, c.type);
        for (int i = 0; i < sky.m_LayerCount; ++i)
            EXPECT_NE(sky.m_TexID[i], 0);
        if (c.reported) {
            EXPECT_NE(err.find("data//config//sky//cut.cfg"), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

// The largest layer count the sky takes loads whole; one more, or a count beyond any integer,
// is refused in one line that quotes the file's own text; a missing file is named too.
TEST_F(Sky, LayerCountsUpToTheLimitLoadAndBeyondAreRefusedAndQuoted)
{
    const std::string layer = "a.tga\n256\n128\n64\n0.01\n0.02\n";
    auto layers = [&](int n) {
        std::string text = std::to_string(n) + "\n";
        for (int i = 0; i < n; ++i)
            text += layer;
        return text + "E_SKYBOX\n";
    };
    const int max = TSkySystem::MAX_LAYERS;
    const struct {
        bool present;
        std::string text;
        int layers;
        const char *said; // in the one report line, or null for silence
    } cases[] = {
        {true, layers(max), max, nullptr},
        {true, layers(max + 1), 0, "line 1: '65' is not a layer count from 0 to 64"},
        {true, "99999999999999999999\n" + layer, 0, "'99999999999999999999' is not a layer count"},
        {true, "-99999999999999999999\n", 0, "'-99999999999999999999' is not a layer count"},
        {true, "\x1b[2J\nE_SKYBOX\n", 0, nullptr}, // no digits: atoi's 0, a sky without layers
        // A backslash is quoted too, so a control byte cannot be faked by its spelling.
        {true, "-1\x01\n", 0, "line 1: '-1\\x01' is not a layer count"},
        {true, "-1\\x01\n", 0, "line 1: '-1\\x5cx01' is not a layer count"},
        {false, "", 0, "cannot open the file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 24));
        fs::remove("data/config/sky/limit.cfg");
        if (c.present)
            WriteConfig("limit.cfg", c.text);
        TSkySystem sky;
        char file[] = "limit.cfg";
        testing::internal::CaptureStderr();
        sky.Init(file);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sky.m_LayerCount, c.layers);
        if (c.said) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_NE(err.find("\"data//config//sky//limit.cfg\""), std::string::npos) << err;
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

// Assignment shares the layers and the loader; every copy may go first, nothing is freed twice,
// and a later Init of one copy leaves the other's layers alone.
TEST_F(Sky, AssignedCopiesShareLayersAndReleaseThemOnce)
{
    WriteConfig("two.cfg", std::string(TWO_LAYERS) + "\n");
    WriteConfig("one.cfg", "1\nc.tga\n0\n256\n0\n0.5\n0\n\n");
    char two[] = "two.cfg", one[] = "one.cfg";
    TTimer timer;
    timer.Init();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -2);
    glScalef(1e-4f, 1e-4f, 1e-4f);

    TSkySystem original;
    original.Init(two);
    {
        TSkySystem copy;
        copy.Init(one);
        copy = original; // its own layer goes, the original's are shared
        EXPECT_EQ(copy.m_LayerCount, 2);
        EXPECT_EQ(copy.m_TexID, original.m_TexID);
        EXPECT_EQ(copy.m_pTexture, original.m_pTexture);
        copy = copy;
        EXPECT_EQ(RecordFeedback([&] { copy.Render(&timer); }).size(), 8u);
    }
    EXPECT_EQ(RecordFeedback([&] { original.Render(&timer); }).size(), 8u);
    EXPECT_FLOAT_EQ(original.m_LayerColor[1].g, 1.0f);

    TSkySystem later;
    later = original;
    later.Init(one);
    EXPECT_EQ(later.m_LayerCount, 1);
    EXPECT_EQ(original.m_LayerCount, 2);
    EXPECT_FLOAT_EQ(original.m_LayerColor[1].g, 1.0f);
    EXPECT_FLOAT_EQ(original.m_ScrollSpeed[1].x, -0.5f);
    EXPECT_EQ(RecordFeedback([&] { original.Render(&timer); }).size(), 8u);
}

TEST_F(Sky, BoxDrawsFourTentTrianglesWithClockOffsets)
{
    WriteConfig("box.cfg", "1\na.tga\n256\n256\n256\n0.01\n0.02\nbox\n");
    TSkySystem sky;
    char name[] = "box.cfg";
    sky.Init(name);
    TTimer timer;
    timer.Init();
    timer.SetStartValue(-10.0f);
    timer.Update(); // clock 10 (plus the microseconds since Init)

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -2);
    glScalef(1e-4f, 1e-4f, 1e-4f); // the whole tent in view, so nothing is clipped
    const auto polygons = RecordFeedback([&] { sky.Render(&timer); });
    ASSERT_EQ(polygons.size(), 4u);
    for (const auto &p : polygons)
        ASSERT_EQ(p.v.size(), 3u);
    const FeedbackVertex &P = polygons[0].v[0], &A = polygons[0].v[2];
    EXPECT_NEAR(P.s, 0.1f, 1e-4);
    EXPECT_NEAR(P.t, 0.2f, 1e-4);
    EXPECT_NEAR(A.s, 0.6f, 1e-4);
    EXPECT_NEAR(A.t, 0.7f, 1e-4);
    EXPECT_NEAR(polygons[2].v[0].t, 1.2f, 1e-4); // S carries v + 1
    // State left behind: depth test back on, blending off, projection selected.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);
}

TEST_F(Sky, DomeStyleDrawsNothing)
{
    WriteConfig("dome.cfg", "1\na.tga\n256\n256\n256\n0.01\n0.02\nE_SKYDOME\n");
    TSkySystem sky;
    char name[] = "dome.cfg";
    sky.Init(name);
    TTimer timer;
    timer.Init();
    EXPECT_TRUE(RecordFeedback([&] { sky.Render(&timer); }).empty());
}

TEST_F(Sky, PlanetsDrawInOrderAddedAndLeaveTheirState)
{
    TSkyPlanet none;
    glEnable(GL_DEPTH_TEST);
    EXPECT_TRUE(RecordFeedback([&] { none.Render(); }).empty());
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));

    TSkyPlanet one, planets;
    char a[] = "a.tga", b[] = "b.tga";
    one.Add(a, 3);
    planets.Add(a, 3);
    planets.Add(b, 7);
    ASSERT_EQ(planets.m_Planets->size(), 2u);
    EXPECT_EQ(planets.m_Planets->front().m_Param, 3);
    EXPECT_EQ(planets.m_Planets->back().m_Param, 7);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(-0.5f, -0.5f, 998.0f); // bring the square into view
    glScalef(1e-3f, 1e-3f, 1.0f);
    GLfloat modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glColor3f(0.2f, 0.3f, 0.4f);
    glEnable(GL_LIGHTING);
    const auto quad = RecordFeedback([&] { one.Render(); }); // a quad may come back as triangles
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    ASSERT_FALSE(quad.empty());
    // White, unlit, with the texture's corners on the square's corners 1000 units ahead.
    struct Corner {
        float x, y, s, t;
    };
    const Corner corners[4] = {{0, 0, 0, 0}, {1024, 0, 1, 0}, {1024, 1024, 1, 1}, {0, 1024, 0, 1}};
    bool found[4] = {};
    for (const auto &polygon : quad)
        for (const FeedbackVertex &v : polygon.v) {
            EXPECT_NEAR(v.r, 1.0f, 1e-3);
            EXPECT_NEAR(v.g, 1.0f, 1e-3);
            EXPECT_NEAR(v.b, 1.0f, 1e-3);
            bool known = false;
            for (int c = 0; c < 4; ++c) {
                const Window w =
                    Project(modelview, 60.0, 1.5, 0.1, 10000.0, corners[c].x, corners[c].y, -1000.0);
                if (std::fabs(v.x - w.x) < 0.05 && std::fabs(v.y - w.y) < 0.05) {
                    known = found[c] = true;
                    EXPECT_NEAR(v.z, w.z, 1e-4);
                    EXPECT_NEAR(v.s, corners[c].s, 1e-5);
                    EXPECT_NEAR(v.t, corners[c].t, 1e-5);
                }
            }
            EXPECT_TRUE(known) << "vertex at " << v.x << ", " << v.y;
        }
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(found[c]) << "corner " << c;
    EXPECT_EQ(RecordFeedback([&] { planets.Render(); }).size(), 2 * quad.size());
}

TEST_F(Sky, FogGoesStraightToTheContext)
{
    TFog fog;
    glFogi(GL_FOG_MODE, GL_EXP);
    fog.Enable(true, 0.35f);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    fog.Enable(false, 0.6f);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    GLfloat density = 0;
    glGetFloatv(GL_FOG_DENSITY, &density);
    EXPECT_FLOAT_EQ(density, 0.6f); // set even when switching off
    fog.SetColor(0.25f, 0.5f, 0.75f);
    GLfloat color[4] = {};
    glGetFloatv(GL_FOG_COLOR, color);
    EXPECT_FLOAT_EQ(color[0], 0.25f);
    EXPECT_FLOAT_EQ(color[2], 0.75f);
    EXPECT_FLOAT_EQ(color[3], 1.0f);
    fog.SetLinear(1.0f, 13.0f);
    GLint mode = 0;
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(mode, GL_LINEAR);
    GLfloat start = 0, end = 0;
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    EXPECT_FLOAT_EQ(start, 1.0f);
    EXPECT_FLOAT_EQ(end, 13.0f);
}
