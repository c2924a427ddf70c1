#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

#include "demo.h"
#include "images/images.h"
#include "qor3dpacker.h"
#include "scene_ring.h"
#include "scene_strobe.h"
#include "scenes3d_helpers.h"
#include "strobescenes.h"
#include "testsupport.h"

namespace
{

void StrobeFrame(float t, float dt)
{
    gShowTime = t;
    gFrameTime = dt;
    SceneStrobe();
}

void RingFrame(float t, float dt)
{
    gShowTime = t;
    gFrameTime = dt;
    SceneRing();
}

unsigned char Brightness(const unsigned char *p)
{
    return std::max({p[0], p[1], p[2]});
}

// Median brightness of the frame.
int Median(const std::vector<unsigned char> &px)
{
    std::vector<unsigned char> v;
    v.reserve(px.size() / 3);
    for (size_t i = 0; i < px.size(); i += 3)
        v.push_back(Brightness(&px[i]));
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

} // namespace

// The stone is a checker of middle greys, the clouds a flat dark grey and the sprite texture
// a bright grey, so what each half draws can be told apart by brightness.
class StrobeGL : public GLTest
{
  protected:
    void SetUp() override
    {
        ResetStrobeScenes();
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

TEST_F(StrobeGL, PhaseChoosesTheHalfAndIsReducedOnceAfterDrawing)
{
    struct {
        float phase, dt;
        bool ribbon;
        float after;
    } cases[] = {
        {0.0f, 0.25f, false, 0.25f},                             // the window opens on the corridor
        {0.25f, 0.25f, true, 0.5f},                              // exactly one half: the ribbon
        {0.9f, 0.05f, true, 0.95f},  {0.95f, 0.1f, true, 0.05f}, // passes 1: drawn as ribbon, then reduced
        {0.9f, 1.3f, true, 1.2f},                                // a slow frame: reduced once only
        {1.2f, 0.1f, true, 0.3f},                                // ...and once more on the next frame
    };
    for (const auto &c : cases) {
        gStrobeState.phase = c.phase;
        const int corridor = gStrobeState.corridorFrames, ribbon = gStrobeState.ribbonFrames;
        StrobeFrame(85.0f, c.dt);
        EXPECT_EQ(gStrobeState.ribbonFrames - ribbon, c.ribbon ? 1 : 0) << c.phase << " + " << c.dt;
        EXPECT_EQ(gStrobeState.corridorFrames - corridor, c.ribbon ? 0 : 1) << c.phase << " + " << c.dt;
        EXPECT_NEAR(gStrobeState.phase, c.after, 1e-6f) << c.phase << " + " << c.dt;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StrobeGL, SpritesAreAddedOnlyInRibbonHalves)
{
    // Ten frames per second of show time for the whole window.
    int previousCount = 0;
    float corridorAngle = 0.0f, ribbonAngle = 0.0f;
    glViewport(0, 0, 32, 32); // the state is what matters here
    for (int i = 1; i < 100; ++i) {
        const float t = WINDOW_STROBE.lo + 0.1f * i;
        const int ribbons = gStrobeState.ribbonFrames;
        const float timer = gStrobeState.spawnTimer;
        StrobeFrame(t, 0.1f);
        const bool ribbon = gStrobeState.ribbonFrames > ribbons;
        if (!ribbon) {
            EXPECT_EQ(gStrobeSprites.Count(), previousCount) << t;
            EXPECT_EQ(gStrobeState.spawnTimer, timer) << t;
            EXPECT_NEAR(gStrobeState.corridorAngle - corridorAngle, static_cast<int>(t) * 0.022222223f,
                        1e-4f);
            EXPECT_EQ(gStrobeState.ribbonAngle, ribbonAngle);
            EXPECT_TRUE(glIsEnabled(GL_FOG)); // the corridor leaves fog on for its scan lines
        } else {
            EXPECT_LE(gStrobeSprites.Count(), previousCount + 1) << t;
            EXPECT_EQ(gStrobeState.corridorAngle, corridorAngle);
            EXPECT_NEAR(gStrobeState.ribbonAngle - ribbonAngle, static_cast<int>(t) * 0.013333334f, 1e-4f);
            EXPECT_FALSE(glIsEnabled(GL_FOG));
        }
        previousCount = gStrobeSprites.Count();
        corridorAngle = gStrobeState.corridorAngle;
        ribbonAngle = gStrobeState.ribbonAngle;
    }
    // Half of ~10 s at one sprite per 0.1 s (strictly more than 0.1 s, so every other frame).
    EXPECT_GT(gStrobeSprites.Count(), 15);
    EXPECT_LE(gStrobeSprites.Count(), 50);
    // Oldest first, each moved only in ribbon frames: the list runs from far to near.
    float z = -1e9f;
    int n = 0;
    for (IStrobeSprite *p = gStrobeSprites.First(); p != gStrobeSprites.End(); p = p->next, ++n) {
        EXPECT_GT(p->position.z, z);
        EXPECT_EQ(p->position.x, 0.0f);
        EXPECT_EQ(p->velocity.z, 20.0f);
        EXPECT_EQ(p->next->prev, p);
        z = p->position.z;
    }
    EXPECT_EQ(n, gStrobeSprites.Count());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StrobeGL, FogOfTheRibbonIsGreyAndLinear)
{
    gStrobeState.phase = 0.6f;
    StrobeFrame(85.0f, 0.01f);
    GLfloat colour[4], start = 0, end = 0;
    GLint mode = 0;
    glGetFloatv(GL_FOG_COLOR, colour);
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_FLOAT_EQ(colour[0], 0.25f);
    EXPECT_FLOAT_EQ(colour[2], 0.25f);
    EXPECT_EQ(start, 1.0f);
    EXPECT_EQ(end, 13.0f);
    EXPECT_EQ(mode, GL_LINEAR);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
}

TEST_F(StrobeGL, FramesShowCorridorRibbonAndFlash)
{
    struct {
        const char *name;
        float t, phase;
        int minMedian, maxMedian;
        bool scanLines; // the flash's quad stands in front of the far plane the lines are on
    } frames[] = {
        {"corridor", 85.0f, 0.0f, 20, 255, true},
        {"ribbon", 85.5f, 0.5f, 20, 255, true},
        {"flash", 92.35f, 0.6f, 220, 255, false}, // 1 - 2 * 0.05 = 0.9 of white added over everything
    };
    for (const auto &f : frames) {
        SCOPED_TRACE(f.name);
        gStrobeState.phase = f.phase;
        for (int i = 0; i < 10; ++i) // some sprites in flight for the ribbon
            gStrobeSprites.Append(IVector3D{0, 0, -2.0f - i}, IVector3D{0, 0, 20});
        StrobeFrame(f.t, 0.01f);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const std::vector<unsigned char> px = ReadScreen();
        KeepScreen(std::string("strobe_") + f.name, px);
        const int median = Median(px);
        EXPECT_GE(median, f.minMedian);
        EXPECT_LE(median, f.maxMedian);
        // Scan lines: some pure black rows cross the frame.
        int blackRows = 0;
        for (int y = 0; y < 600; ++y) {
            bool black = true;
            for (int x = 0; x < 800 && black; x += 37)
                black = Brightness(PixelAt(px, x, y)) == 0;
            blackRows += black;
        }
        if (f.scanLines) {
            EXPECT_GT(blackRows, 10);
            EXPECT_LT(blackRows, 400);
        }
    }
}

TEST_F(StrobeGL, RibbonSpritesGlowDownTheAxis)
{
    // Without sprites the centre of the ribbon's axis shows the fogged clouds; a sprite
    // straight ahead adds its bright grey there.
    gStrobeState.phase = 0.6f;
    StrobeFrame(84.0f, 0.0f); // t = 84: angles grow by trunc(t) / 75 per frame; dt 0 keeps them
    const std::vector<unsigned char> plain = ReadScreen();
    gStrobeSprites.Append(IVector3D{0, 0, -3.0f}, IVector3D{0, 0, 20});
    gStrobeState = IStrobeState{0.6f, 0.0f, 40.0, 0.0f, 0.0f, 0, 0};
    StrobeFrame(84.0f, 0.0f);
    const std::vector<unsigned char> lit = ReadScreen();
    long brighter = 0;
    for (size_t i = 0; i < lit.size(); i += 3)
        brighter += Brightness(&lit[i]) > Brightness(&plain[i]) + 100;
    EXPECT_GT(brighter, 200);
}

TEST_F(StrobeGL, RingHeadingAdvancesAtMostOncePerFrame)
{
    DemoSeed(9);
    int d[20];
    for (int &v : d)
        v = DemoRand();
    DemoSeed(9);
    glViewport(0, 0, 32, 32);

    // The first frame after the window opens draws the first heading.
    RingFrame(92.45f, 0.05f);
    EXPECT_EQ(gRingState.headingCounter, 1);
    EXPECT_EQ(gRingState.frameCounter, 1.0f);
    // Scan lines draw from the same generator, so find the heading among the sequence.
    EXPECT_EQ(gRingState.heading, static_cast<float>(d[0] % 360));

    // A frame two seconds late changes the heading once; the counter catches up over the next frames.
    struct {
        float t;
        int counter;
    } frames[] = {{92.6f, 1},  {92.95f, 2}, {95.0f, 3},  {95.0f, 4},  {95.01f, 5},
                  {95.02f, 6}, {95.03f, 6}, {98.3f, 7},  {98.3f, 8},  {98.3f, 9},
                  {98.3f, 10}, {98.3f, 11}, {98.3f, 12}, {98.3f, 12}, {98.39f, 12}};
    for (const auto &f : frames) {
        RingFrame(f.t, 0.01f);
        EXPECT_EQ(gRingState.headingCounter, f.counter) << f.t;
        EXPECT_GE(gRingState.heading, 0.0f);
        EXPECT_LT(gRingState.heading, 360.0f);
    }
    EXPECT_EQ(gRingState.frameCounter, 16.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StrobeGL, RingBandClosesAndIsDrawnOverTheClouds)
{
    // The band angle 360 comes back to the band at 0 (the degree factor is a hair short).
    for (double a = 0.0; a < 6.3; a += 0.7) {
        double p0[3], p360[3];
        RingBandPoint(a, 0.0, p0);
        RingBandPoint(a, 360.0, p360);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p0[k], p360[k], 1e-3) << a;
    }
    double p[3];
    RingBandPoint(0.0, 0.0, p); // knot (-4/3 + 2, 0, 0) scaled by 1.2 and 0.8
    EXPECT_NEAR(p[0], (2.0 - 4.0 / 3.0) * 1.2, 1e-9);
    EXPECT_NEAR(p[1], 0.8, 1e-9);
    EXPECT_NEAR(p[2], 1.0, 1e-9);

    gTextures[TEX_KNOT] = GlowTexture(120);
    RingFrame(95.0f, 0.02f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<unsigned char> px = ReadScreen();
    KeepScreen("ring_scene", px);
    // The clouds alone are a dim grey; the band (stone 100 to 140) and the sprites' glow are brighter.
    long stone = 0, dark = 0;
    for (size_t i = 0; i < px.size(); i += 3) {
        stone += Brightness(&px[i]) >= 100;
        dark += Brightness(&px[i]) < 100;
    }
    EXPECT_GT(stone, 800 * 600 / 20);
    EXPECT_GT(dark, 800 * 600 / 50);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
}

TEST_F(StrobeGL, SetUpLoadsTheGreyCloudsAndStoneAndRemovesTheImages)
{
    ScratchDir dir("strobe-setup");
    std::filesystem::create_directories(dir.file("data/textures"));
    const std::string stems[] = {"cloud1_grey", "cloud2_grey", "cloud3_grey", "data//textures//stone"};
    for (int i = 0; i < 4; ++i) {
        std::vector<unsigned char> grey(16 * 16 * 3, static_cast<unsigned char>(40 + 50 * i));
        std::vector<uint8_t> packed;
        ASSERT_EQ(qor3DPacker::PackBuffer(EncodeTga(grey.data(), 16, 16, 3), packed), E_PACK_DONE);
        ASSERT_TRUE(WriteBytes(dir.file(stems[i] + ".paq"), packed));
    }
    // The fixture's quadric goes, so the one checked below is the set-up's own.
    gluDeleteQuadric(gStrobeQuadric);
    gStrobeQuadric = nullptr;
    {
        CurrentDir cd(dir.path());
        StrobeSetUp();
    }
    const long names[] = {gStoneTextures.cloudGrey[0], gStoneTextures.cloudGrey[1],
                          gStoneTextures.cloudGrey[2], gStoneTextures.stone};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(stems[i]);
        ASSERT_TRUE(glIsTexture(static_cast<GLuint>(names[i])));
        for (int j = 0; j < i; ++j)
            EXPECT_NE(names[i], names[j]);
        EXPECT_FALSE(FileExists(dir.file(stems[i] + ".tga")));
        EXPECT_TRUE(FileExists(dir.file(stems[i] + ".paq")));
        // The image arrived: its grey level is in the texture.
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(names[i]));
        std::vector<unsigned char> px(16 * 16 * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        EXPECT_EQ(px[0], 40 + 50 * i);
    }
    EXPECT_NE(gStrobeQuadric, nullptr);
}

TEST(StrobeSetUp, DamagedStoneEndsTheProgramNamingTheFile)
{
    // Run whole, the program has GL's rendering threads by now; a forked child of a threaded
    // process can hang, so the child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchDir dir("strobe-damaged");
    std::filesystem::create_directories(dir.file("data/textures"));
    for (const char *stem : {"cloud1_grey", "cloud2_grey", "cloud3_grey", "data//textures//stone"}) {
        std::vector<unsigned char> grey(16 * 16 * 3, 90);
        std::vector<uint8_t> packed;
        ASSERT_EQ(qor3DPacker::PackBuffer(EncodeTga(grey.data(), 16, 16, 3), packed), E_PACK_DONE);
        if (std::string(stem) == "data//textures//stone")
            packed.resize(packed.size() / 2);
        ASSERT_TRUE(WriteBytes(dir.file(std::string(stem) + ".paq"), packed));
    }
    // The file is refused before any GL call, so no context is needed.
    CurrentDir cd(dir.path());
    EXPECT_EXIT(StrobeSetUp(), testing::ExitedWithCode(1), "data//textures//stone.paq");
}
