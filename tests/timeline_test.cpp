#include <GL/gl.h>
#include <gtest/gtest.h>

#include "demo.h"
#include "testsupport.h"

TEST(Timeline, WindowFadeRamps)
{
    const float lo = 6.0f, hi = 11.0f;
    EXPECT_FLOAT_EQ(WindowFade(6.0f, lo, hi), 0.0f);
    EXPECT_FLOAT_EQ(WindowFade(6.5f, lo, hi), 0.5f);
    EXPECT_FLOAT_EQ(WindowFade(7.0f, lo, hi), 1.0f);
    EXPECT_FLOAT_EQ(WindowFade(10.0f, lo, hi), 1.0f);
    EXPECT_FLOAT_EQ(WindowFade(10.25f, lo, hi), 0.75f);
    EXPECT_FLOAT_EQ(WindowFade(11.0f, lo, hi), 0.0f);
}

TEST(Timeline, GeneratorSequence)
{
    DemoSeed(1);
    // The sequence of the classic seed-and-draw pair with state 1.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int v : expected)
        EXPECT_EQ(DemoRand(), v);
    DemoSeed(0xFFFFFFFFu);
    const unsigned int state = 0xFFFFFFFFu * 214013u + 2531011u;
    EXPECT_EQ(DemoRand(), static_cast<int>((state >> 16) & 0x7FFF));
    EXPECT_EQ(DemoRandState(), state);
    DemoSeed(1);
}

// Every window as the show's table gives it, to the bit of its single-precision value; the
// frames at shared bounds are checked through RenderFrame below.
TEST(Timeline, WindowTable)
{
    struct Row {
        const char *name;
        SceneWindow window;
        float lo, hi;
    };
    const Row rows[] = {
        {"backdrop", WINDOW_BACKDROP, 0.0f, 62.0f},      {"circles", WINDOW_CIRCLES, 2.0f, 6.0f},
        {"logos", WINDOW_LOGOS, 6.0f, 11.0f},            {"rising text", WINDOW_RISINGTEXT, 9.5f, 16.5f},
        {"credits", WINDOW_CREDITS, 16.0f, 25.0f},       {"corner circles", WINDOW_CORNERCIRCLES, 34.0f, 38.0f},
        {"model", WINDOW_MODEL, 28.0f, 33.0f},           {"sphere", WINDOW_SPHERE, 39.7f, 51.0f},
        {"knot", WINDOW_KNOT, 51.0f, 61.0f},             {"landscape", WINDOW_LANDSCAPE, 61.0f, 82.4f},
        {"strobe", WINDOW_STROBE, 82.4f, 92.4f},         {"ring", WINDOW_RING, 92.4f, 98.4f},
        {"metaballs", WINDOW_METABALLS, 98.4f, 118.0f},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.window.lo, r.lo) << r.name;
        EXPECT_EQ(r.window.hi, r.hi) << r.name;
    }
    EXPECT_EQ(SHOW_END, 118.0f);
}

// Drives RenderFrame directly with chosen elapsed values and watches what reaches the frame.
class TimelineGL : public GLTest {
protected:
    void SetUp() override
    {
        gShowStart = 0.0f;
        gShowDone = 0;
        gApp.m_Width = 800;
        gApp.m_Height = 600;
    }
    // Fills the buffer with a marker colour, runs one frame at show time t (start fixed at 1.0).
    bool FrameClears(float t)
    {
        gShowStart = 1.0f;
        gApp.m_Elapsed = 1.0f + t;
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        RenderFrame();
        unsigned char px[4] = {};
        glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return !(px[0] == 255 && px[1] == 0 && px[2] == 255);
    }
};

TEST_F(TimelineGL, FirstTwoFramesHaveTimeZeroAndDrawNothing)
{
    gApp.m_Elapsed = 0.0f;
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    RenderFrame();
    EXPECT_EQ(gShowTime, 0.0f);
    EXPECT_EQ(gShowStart, 0.0f);
    gApp.m_Elapsed = 2.5f; // loading time
    RenderFrame();
    EXPECT_EQ(gShowStart, 2.5f);
    EXPECT_EQ(gShowTime, 0.0f);
    unsigned char px[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[2], 255);
    gApp.m_Elapsed = 3.0f;
    RenderFrame();
    EXPECT_FLOAT_EQ(gShowTime, 0.5f);
    EXPECT_EQ(gScreenWidth, 800);
    EXPECT_EQ(gScreenHeight, 600);
}

TEST_F(TimelineGL, BoundsAndEnd)
{
    EXPECT_TRUE(FrameClears(30.0f));
    EXPECT_TRUE(FrameClears(51.0f)); // shared bound: only the backdrop row runs
    for (float shared : {WINDOW_STROBE.lo, WINDOW_RING.lo, WINDOW_METABALLS.lo})
        EXPECT_FALSE(FrameClears(shared)) << shared; // neither neighbour runs
    EXPECT_EQ(gShowDone, 0);
    EXPECT_FALSE(FrameClears(118.0f)); // nothing draws, the show goes on
    EXPECT_EQ(gShowDone, 0);
    EXPECT_FALSE(FrameClears(118.01f));
    EXPECT_EQ(gShowDone, 1);
}
