#include <GL/gl.h>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

#include "demo.h"
#include "testsupport.h"

namespace
{

// The show's table, in call order: a scene runs when lo < t < hi, bounds in single precision.
struct TableRow {
    const char *name;
    float lo, hi;
};
const TableRow TABLE[] = {
    {"backdrop", 0.0f, 62.0f},    {"circles", 2.0f, 6.0f},   {"logos", 6.0f, 11.0f},
    {"rising text", 9.5f, 16.5f}, {"credits", 16.0f, 25.0f}, {"corner circles", 34.0f, 38.0f},
    {"model", 28.0f, 33.0f},      {"sphere", 39.7f, 51.0f},  {"knot", 51.0f, 61.0f},
    {"landscape", 61.0f, 82.4f},  {"strobe", 82.4f, 92.4f},  {"ring", 92.4f, 98.4f},
    {"metaballs", 98.4f, 118.0f},
};
constexpr int ROWS = sizeof TABLE / sizeof TABLE[0];

// The rows whose scenes run at show time t, in table order.
std::vector<int> Predicted(float t)
{
    std::vector<int> rows;
    for (int i = 0; i < ROWS; ++i)
        if (TABLE[i].lo < t && t < TABLE[i].hi)
            rows.push_back(i);
    return rows;
}

std::string Names(const std::vector<int> &rows)
{
    std::ostringstream out;
    out << "[";
    for (size_t i = 0; i < rows.size(); ++i)
        out << (i ? ", " : "") << TABLE[rows[i]].name;
    out << "]";
    return out.str();
}

// What one pass of the loop saw: the scenes the timeline called and the values it published.
struct FrameLog {
    std::vector<int> calls;
    float showTime = -1.0f, frameTime = -1.0f;
    int width = 0, height = 0;
};
std::vector<FrameLog> gLog;
std::vector<int> gStrayCalls; // scene calls outside a logged frame
bool gPassThrough = true;     // hand each call on to the real scene

void Observe(int row)
{
    (gLog.empty() ? gStrayCalls : gLog.back().calls).push_back(row);
}

// A counter in 2^-32 s steps, so every clock reading the tests choose is exact.
class BinaryClock : public ShowClock
{
  public:
    int64_t Frequency() override { return int64_t(1) << 32; }
    int64_t Counter() override { return m_Now; }
    void Set(double seconds) { m_Now = std::llround(std::ldexp(seconds, 32)); }
    int64_t m_Now = 0;
};

} // namespace

// Each scene entry point, wrapped at link time (timeline_test.cmake).
#define OBSERVED_SCENE(row, fn, sym)                                                                         \
    void Real##fn() asm("__real_" sym);                                                                      \
    void Wrap##fn() asm("__wrap_" sym);                                                                      \
    void Wrap##fn()                                                                                          \
    {                                                                                                        \
        Observe(row);                                                                                        \
        if (gPassThrough)                                                                                    \
            Real##fn();                                                                                      \
    }
OBSERVED_SCENE(0, SceneBackdrop, "_Z13SceneBackdropv")
OBSERVED_SCENE(1, SceneCircles, "_Z12SceneCirclesv")
OBSERVED_SCENE(2, SceneLogos, "_Z10SceneLogosv")
OBSERVED_SCENE(3, SceneRisingText, "_Z15SceneRisingTextv")
OBSERVED_SCENE(4, SceneCredits, "_Z12SceneCreditsv")
OBSERVED_SCENE(5, SceneCornerCircles, "_Z18SceneCornerCirclesv")
OBSERVED_SCENE(6, SceneModel, "_Z10SceneModelv")
OBSERVED_SCENE(7, SceneSphere, "_Z11SceneSpherev")
OBSERVED_SCENE(8, SceneKnot, "_Z9SceneKnotv")
OBSERVED_SCENE(9, SceneLandscape, "_Z14SceneLandscapev")
OBSERVED_SCENE(10, SceneStrobe, "_Z11SceneStrobev")
OBSERVED_SCENE(11, SceneRing, "_Z9SceneRingv")
OBSERVED_SCENE(12, SceneMetaballs, "_Z14SceneMetaballsv")
#undef OBSERVED_SCENE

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

// Every window as the show's table gives it, to the bit of its single-precision value (scenes
// read their own window for fades); what the timeline does with them is checked further down.
TEST(Timeline, WindowTable)
{
    const SceneWindow windows[ROWS] = {
        WINDOW_BACKDROP,      WINDOW_CIRCLES, WINDOW_LOGOS,     WINDOW_RISINGTEXT, WINDOW_CREDITS,
        WINDOW_CORNERCIRCLES, WINDOW_MODEL,   WINDOW_SPHERE,    WINDOW_KNOT,       WINDOW_LANDSCAPE,
        WINDOW_STROBE,        WINDOW_RING,    WINDOW_METABALLS,
    };
    for (int i = 0; i < ROWS; ++i) {
        EXPECT_EQ(windows[i].lo, TABLE[i].lo) << TABLE[i].name;
        EXPECT_EQ(windows[i].hi, TABLE[i].hi) << TABLE[i].name;
    }
    EXPECT_EQ(SHOW_END, 118.0f);
}

// Drives RenderFrame directly with chosen elapsed values and watches what reaches the frame.
class TimelineGL : public GLTest
{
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

// Runs the real loop on a virtual clock with the scenes observed but not drawn. The clock reads
// load after the first frame and step more after each further one, so frame n (from 2 on)
// sees t = (n - 2) * step. Stops after stopAfter frames (0: when the show ends).
class TimelineCalls : public ::testing::Test
{
  protected:
    static BinaryClock clock;
    static double load, step;
    static size_t stopAfter;

    static void Frame()
    {
        gLog.emplace_back();
        RenderFrame();
        FrameLog &f = gLog.back();
        f.showTime = gShowTime;
        f.frameTime = gFrameTime;
        f.width = gScreenWidth;
        f.height = gScreenHeight;
        const size_t n = gLog.size();
        clock.Set(load + static_cast<double>(n - 1) * step);
        if (n == stopAfter || n > 20000) // a show that never ends stops here and fails
            gShowDone = 1;
    }

    void RunShow(double loadSeconds, double stepSeconds, size_t frames)
    {
        load = loadSeconds;
        step = stepSeconds;
        stopAfter = frames;
        gLog.clear();
        gStrayCalls.clear();
        gShowStart = 0.0f;
        clock.Set(0.0);
        gApp.SetClock(&clock);
        gApp.Init(nullptr, WndProc);
        gApp.SetUp(800, 600, 32, -32768);
        gApp.m_Elapsed = 0.0f;
        gApp.m_FrameDelta = 0.0f;
        gApp.Run(Frame);
    }

    void SetUp() override { gPassThrough = false; }
    void TearDown() override
    {
        gPassThrough = true;
        gApp.SetClock(nullptr);
        gShowStart = 0.0f;
        gShowDone = 0;
        EXPECT_TRUE(gStrayCalls.empty());
    }
};
BinaryClock TimelineCalls::clock;
double TimelineCalls::load = 0.0;
double TimelineCalls::step = 0.0;
size_t TimelineCalls::stopAfter = 0;

// The whole show at 128 frames per second: every frame calls exactly the scenes whose windows
// hold its time, in table order, so overlaps (the backdrop under rows 2 to 10, logos with rising
// text, rising text with credits) come in the table's order and a frame on a bound runs neither
// neighbour. The first frame past 118 s is the last one.
TEST_F(TimelineCalls, WholeShowCallsTheTableOnTheVirtualClock)
{
    const double STEP = 1.0 / 128;
    RunShow(0.25, STEP, 0);
    const size_t lastFrame = 2 + 118 * 128 + 1;
    ASSERT_EQ(gLog.size(), lastFrame) << "the show must end on the first frame past 118 s";
    EXPECT_EQ(gShowDone, 1);

    int mismatches = 0;
    for (size_t i = 0; i < gLog.size() && mismatches < 8; ++i) {
        const FrameLog &f = gLog[i];
        const float t = i < 2 ? 0.0f : static_cast<float>((i - 1) * STEP);
        const float frameTime = i == 0 ? 0.0f : i == 1 ? 0.25f : static_cast<float>(STEP);
        const std::vector<int> want = Predicted(t);
        if (f.calls != want || f.showTime != t || f.frameTime != frameTime || f.width != 800 ||
            f.height != 600) {
            ++mismatches;
            ADD_FAILURE() << "frame " << i + 1 << " t=" << f.showTime << " (want " << t << ")"
                          << " frame time " << f.frameTime << " (want " << frameTime << ")"
                          << " size " << f.width << "x" << f.height << ": called " << Names(f.calls)
                          << ", want " << Names(want);
        }
    }

    // Each window's first and last frame: the grid times just inside its bounds.
    for (int row = 0; row < ROWS; ++row) {
        float first = -1, last = -1;
        for (const FrameLog &f : gLog)
            for (int c : f.calls)
                if (c == row) {
                    if (first < 0)
                        first = f.showTime;
                    last = f.showTime;
                }
        const float lo = TABLE[row].lo, hi = TABLE[row].hi;
        const float wantFirst = static_cast<float>((std::floor(lo * 128.0) + 1) / 128);
        const float wantLast = static_cast<float>((std::ceil(hi * 128.0) - 1) / 128);
        EXPECT_EQ(first, wantFirst) << TABLE[row].name;
        EXPECT_EQ(last, wantLast) << TABLE[row].name;
    }
}

// Rows 2 to 9 at their bounds to the last bit: a frame whose time is a bound runs neither that
// scene nor (at a shared bound) its neighbour; one float step inside runs it, one step outside
// does not. The bounds are single precision, so 39.7 s means 39.70000076 s.
TEST_F(TimelineCalls, BoundsOfRowsTwoToNineToTheLastBit)
{
    for (int row = 1; row <= 8; ++row) {
        for (const float bound : {TABLE[row].lo, TABLE[row].hi}) {
            const float inward = bound == TABLE[row].lo ? INFINITY : -INFINITY;
            const float outward = -inward;
            struct Probe {
                float t;
                bool runs;
            } probes[] = {{std::nextafter(bound, outward), false},
                          {bound, false},
                          {std::nextafter(bound, inward), true}};
            for (const Probe &p : probes) {
                // Loading time one float step, so the show time subtracts exactly to p.t.
                RunShow(std::nextafter(p.t, INFINITY) - p.t, p.t, 3);
                ASSERT_EQ(gLog.size(), 3u);
                EXPECT_TRUE(gLog[0].calls.empty() && gLog[1].calls.empty()) << "t = 0 runs nothing";
                const FrameLog &f = gLog[2];
                ASSERT_EQ(f.showTime, p.t);
                bool ran = false;
                for (int c : f.calls)
                    ran = ran || c == row;
                EXPECT_EQ(ran, p.runs) << TABLE[row].name << " at t=" << std::hexfloat << p.t;
                EXPECT_EQ(f.calls, Predicted(p.t)) << "at t=" << std::hexfloat << p.t << ": called "
                                                   << Names(f.calls) << ", want " << Names(Predicted(p.t));
            }
        }
    }
}
