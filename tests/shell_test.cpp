#include <GL/gl.h>
#include <SDL.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "demo.h"

namespace {

int gFrames = 0;
VirtualClock gClock;
void (*gOnFrame)(int) = nullptr;

void CountingFrame()
{
    ++gFrames;
    if (gOnFrame)
        gOnFrame(gFrames);
    gClock.SetSeconds(gFrames * 0.5);
}

class Shell : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gApp.SetClock(&gClock);
        gApp.Init(nullptr, WndProc);
        gApp.SetUp(800, 600, 32, -32768);
        gApp.Create();
    }
    static void TearDownTestSuite() { gApp.Shutdown(); }
    void SetUp() override
    {
        gFrames = 0;
        gOnFrame = nullptr;
        gShowDone = 0;
        AppMessage m;
        while (gApp.PeekMessage(&m)) {
        }
    }
};

} // namespace

TEST(ShellWndProc, MessageTable)
{
    struct Case {
        unsigned message;
        uintptr_t wParam;
        bool postsQuit;
    };
    const Case cases[] = {
        {WM_KEYDOWN, VK_ESCAPE, true}, {WM_KEYDOWN, 'A', false}, {WM_KEYDOWN, ' ', false},
        {WM_CLOSE, 0, true},           {WM_CREATE, 0, false},    {WM_DESTROY, 0, false},
        {0x0200 /* mouse move */, 0, false},
    };
    for (const Case &c : cases) {
        AppMessage m;
        while (gApp.PeekMessage(&m)) {
        }
        EXPECT_EQ(WndProc(nullptr, c.message, c.wParam, 0), 0) << c.message;
        const bool quit = gApp.PeekMessage(&m) && m.message == WM_QUIT;
        EXPECT_EQ(quit, c.postsQuit) << std::hex << c.message << " " << c.wParam;
    }
}

TEST_F(Shell, WindowedBuildNeverChangesTheModeAndSizesFromArguments)
{
    EXPECT_EQ(gApp.m_FullScreen, 0);
    EXPECT_EQ(gApp.m_Width, 800);
    EXPECT_EQ(gApp.m_Height, 600);
    EXPECT_EQ(gApp.m_ModeChanges, 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(gApp.m_Window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_TRUE(SDL_GetWindowFlags(gApp.m_Window) & SDL_WINDOW_BORDERLESS);
}

TEST_F(Shell, DesktopSizeTakesWidthAndHeightFromTheDesktop)
{
    GLApplication probe;
    probe.SetClock(&gClock);
    probe.Init(nullptr, WndProc);
    probe.SetUp(32768, 123, 32768, 5);
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    EXPECT_EQ(probe.m_Width, desktop.w);
    EXPECT_EQ(probe.m_Height, desktop.h); // the height argument is ignored
    EXPECT_EQ(probe.m_Bits, probe.m_SavedMode.bits);
    EXPECT_EQ(probe.m_FullScreen, 1); // anything but -32768 means full screen
}

TEST_F(Shell, FirstFrameSeesZeroSecondSeesLoadingTime)
{
    static float seen[3];
    gOnFrame = [](int n) {
        seen[n - 1] = gApp.m_Elapsed;
        if (n == 3)
            gShowDone = 1;
    };
    gApp.m_Elapsed = 0.0f;
    gApp.m_FrameDelta = 0.0f;
    gClock.SetSeconds(0.0);
    gApp.SetUp(800, 600, 32, -32768); // restarts the clock at 0
    gClock.SetSeconds(0.0);
    gApp.Run(CountingFrame);
    EXPECT_EQ(gFrames, 3);
    EXPECT_EQ(seen[0], 0.0f);
    EXPECT_EQ(seen[1], 0.5f);
    EXPECT_EQ(seen[2], 1.0f);
    // The pass that set the flag still read the clock.
    EXPECT_EQ(gApp.m_Elapsed, 1.5f);
    EXPECT_EQ(gApp.m_FrameDelta, 0.5f);
}

TEST_F(Shell, EscapeAndCloseEndTheLoopWithoutAnotherFrame)
{
    for (unsigned message : {static_cast<unsigned>(WM_KEYDOWN), static_cast<unsigned>(WM_CLOSE)}) {
        static unsigned pending;
        pending = message;
        gFrames = 0;
        gShowDone = 0;
        gOnFrame = [](int n) {
            if (n == 2)
                gApp.PostMessage(pending, pending == WM_KEYDOWN ? static_cast<uintptr_t>(VK_ESCAPE) : 0u);
        };
        gApp.Run(CountingFrame);
        EXPECT_EQ(gFrames, 2) << message;
        EXPECT_EQ(gShowDone, 1);
    }
}

TEST_F(Shell, OtherKeysDoNothing)
{
    gOnFrame = [](int n) {
        if (n == 1)
            gApp.PostMessage(WM_KEYDOWN, 'Q');
        if (n == 4)
            gShowDone = 1;
    };
    gApp.Run(CountingFrame);
    EXPECT_EQ(gFrames, 4);
}

namespace {

// Resident set of this process in kilobytes, from /proc.
long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = -1;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> kb;
            break;
        }
        status.ignore(1 << 16, '\n');
    }
    return kb;
}

// A frame of full-window blended, textured quads, about what a scene of the show draws.
void HeavyFrame()
{
    static GLuint texture = 0;
    if (!texture) {
        std::vector<unsigned char> pixels(256 * 256 * 4, 200);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    for (int i = 0; i < 40; ++i) {
        const float s = 0.01f * i;
        glBegin(GL_QUADS);
        glTexCoord2f(s, 0), glVertex2f(-1, -1);
        glTexCoord2f(s + 1, 0), glVertex2f(1, -1);
        glTexCoord2f(s + 1, 1), glVertex2f(1, 1);
        glTexCoord2f(s, 1), glVertex2f(-1, 1);
        glEnd();
    }
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    CountingFrame();
}

} // namespace

// Under the offscreen driver a swap presents nothing; frames must still be drawn as they are
// made rather than queued, or memory grows with every frame and the show falls behind.
TEST_F(Shell, OffscreenFramesAreDrawnNotQueued)
{
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
    static long warm = 0;
    gOnFrame = [](int n) {
        if (n == 20)
            warm = ResidentKb();
        if (n == 100)
            gShowDone = 1;
    };
    gApp.Run(HeavyFrame);
    const long after = ResidentKb();
    ASSERT_EQ(gFrames, 100);
    ASSERT_GT(warm, 0);
    EXPECT_LT(after - warm, 6 * 1024) << "resident set grew from " << warm << " kB to " << after << " kB";
}

TEST(ShellShutdown, RestoresTheModeInTheWindowedBuildToo)
{
    VirtualClock clock;
    GLApplication app;
    app.SetClock(&clock);
    app.Init(nullptr, WndProc);
    app.SetUp(320, 200, 32, -32768);
    app.Create();
    app.Shutdown();
    EXPECT_EQ(app.m_ModeChanges, 0);
    EXPECT_EQ(app.m_ModeRestores, 1);
    EXPECT_EQ(app.m_Window, nullptr);
}
