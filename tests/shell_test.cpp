#include <GL/gl.h>
#include <SDL.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "demo.h"
#include "settings.h"
#include "testsupport.h"

namespace {

int gFrames = 0;
VirtualClock gClock;
void (*gOnFrame)(int) = nullptr;

// Every message the loop dispatches, as the window procedure received it, and the frame
// it arrived after; then the demo's own procedure handles it.
struct Dispatched {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
    int afterFrame;
};
std::vector<Dispatched> gDispatched;

long RecordingWndProc(void *window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    gDispatched.push_back(Dispatched{message, wParam, lParam, gFrames});
    return WndProc(window, message, wParam, lParam);
}

void CountingFrame()
{
    ++gFrames;
    if (gOnFrame)
        gOnFrame(gFrames);
    if (gFrames >= 10000) // a loop that would never end fails its test instead of hanging
        gShowDone = 1;
    gClock.SetSeconds(gFrames * 0.5);
}

class Shell : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gApp.SetClock(&gClock);
        gApp.Init(nullptr, RecordingWndProc);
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
        gDispatched.clear();
    }
};

// Real SDL events as the window system would deliver them.
void PushKey(Uint32 type, SDL_Keycode sym, SDL_Scancode scancode)
{
    SDL_Event e = {};
    e.type = type;
    e.key.type = type;
    e.key.windowID = SDL_GetWindowID(gApp.m_Window);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void PushWindowEvent(Uint8 event, int data1 = 0, int data2 = 0)
{
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(gApp.m_Window);
    e.window.event = event;
    e.window.data1 = data1;
    e.window.data2 = data2;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void PushQuit()
{
    SDL_Event e = {};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// One run of the loop from a clean state: `push` queues events after frame 2, and the show ends
// by itself after frame 5 unless an event ended it first.
void RunWithEventsAfterFrame2(void (*push)())
{
    static void (*pending)();
    pending = push;
    gFrames = 0;
    gShowDone = 0;
    gDispatched.clear();
    gOnFrame = [](int n) {
        if (n == 2)
            pending();
        if (n == 5)
            gShowDone = 1;
    };
    gApp.Run(CountingFrame);
}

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

// Key presses pushed as SDL events reach the window procedure as key-down messages with the key
// code (letters as capitals, digits and space as themselves, Escape as 0x1B). Only Escape ends
// the loop, and then at once: the quit it posts is taken by the next poll, before any frame.
TEST_F(Shell, KeyDownEventsReachTheProcedureWithTheirKeyCode)
{
    struct Case {
        const char *name;
        SDL_Keycode sym;
        SDL_Scancode scancode;
        uintptr_t wParam; // 0: any code but Escape's
        bool ends;
    };
    static const Case cases[] = {
        {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0x1B, true},
        {"a", SDLK_a, SDL_SCANCODE_A, 0x41, false},
        {"q", SDLK_q, SDL_SCANCODE_Q, 0x51, false},
        {"z", SDLK_z, SDL_SCANCODE_Z, 0x5A, false},
        {"7", SDLK_7, SDL_SCANCODE_7, 0x37, false},
        {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, 0x20, false},
        {"Return", SDLK_RETURN, SDL_SCANCODE_RETURN, 0x0D, false},
        {"F1", SDLK_F1, SDL_SCANCODE_F1, 0, false},
        {"left arrow", SDLK_LEFT, SDL_SCANCODE_LEFT, 0, false},
        {"left shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0, false},
    };
    for (const Case &c : cases) {
        static const Case *current;
        current = &c;
        RunWithEventsAfterFrame2([] { PushKey(SDL_KEYDOWN, current->sym, current->scancode); });
        ASSERT_EQ(gDispatched.size(), 1u) << c.name;
        const Dispatched &d = gDispatched[0];
        EXPECT_EQ(d.message, static_cast<unsigned>(WM_KEYDOWN)) << c.name;
        if (c.wParam)
            EXPECT_EQ(d.wParam, c.wParam) << c.name;
        else
            EXPECT_NE(d.wParam, static_cast<uintptr_t>(VK_ESCAPE)) << c.name;
        EXPECT_EQ(d.afterFrame, 2) << c.name;
        EXPECT_EQ(gFrames, c.ends ? 2 : 5) << c.name;
        EXPECT_EQ(gShowDone, 1) << c.name;
    }
}

// Closing the window and a quit request both end the show without another frame; a closed
// window arrives as the close message. Releasing keys, focus changes, size changes, mouse
// movement and clicks are no key-down or close message and end nothing.
TEST_F(Shell, WindowEventsEndTheLoopOnlyOnCloseOrQuit)
{
    struct Case {
        const char *name;
        void (*push)();
        bool ends;
    };
    static const Case cases[] = {
        {"window closed", [] { PushWindowEvent(SDL_WINDOWEVENT_CLOSE); }, true},
        {"quit request", [] { PushQuit(); }, true},
        {"Escape released", [] { PushKey(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }, false},
        {"focus lost", [] { PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST); }, false},
        {"focus gained", [] { PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); }, false},
        {"hidden and shown",
         [] {
             PushWindowEvent(SDL_WINDOWEVENT_HIDDEN);
             PushWindowEvent(SDL_WINDOWEVENT_SHOWN);
         },
         false},
        {"resized",
         [] {
             PushWindowEvent(SDL_WINDOWEVENT_RESIZED, 640, 480);
             PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480);
         },
         false},
        {"mouse moved and clicked",
         [] {
             SDL_Event e = {};
             e.type = SDL_MOUSEMOTION;
             e.motion.windowID = SDL_GetWindowID(gApp.m_Window);
             e.motion.x = 10;
             e.motion.y = 20;
             SDL_PushEvent(&e);
             e = {};
             e.type = SDL_MOUSEBUTTONDOWN;
             e.button.windowID = SDL_GetWindowID(gApp.m_Window);
             e.button.button = SDL_BUTTON_LEFT;
             e.button.state = SDL_PRESSED;
             SDL_PushEvent(&e);
         },
         false},
    };
    for (const Case &c : cases) {
        RunWithEventsAfterFrame2(c.push);
        EXPECT_EQ(gFrames, c.ends ? 2 : 5) << c.name;
        EXPECT_EQ(gShowDone, 1) << c.name;
        int closes = 0, keyDowns = 0;
        for (const Dispatched &d : gDispatched) {
            closes += d.message == WM_CLOSE;
            keyDowns += d.message == WM_KEYDOWN;
        }
        EXPECT_EQ(keyDowns, 0) << c.name;
        if (std::string(c.name) == "window closed") {
            ASSERT_EQ(gDispatched.size(), 1u);
            EXPECT_EQ(gDispatched[0].message, static_cast<unsigned>(WM_CLOSE));
            EXPECT_EQ(gDispatched[0].wParam, 0u);
            EXPECT_EQ(gDispatched[0].lParam, 0);
            EXPECT_EQ(gDispatched[0].afterFrame, 2);
        } else if (!c.ends) {
            EXPECT_EQ(closes, 0) << c.name;
        }
    }
}

// Events queued together are dispatched one per pass, in order, with no frame between them;
// the show ends at the Escape among them, and what follows it is never dispatched.
TEST_F(Shell, QueuedEventsAreDispatchedInOrderUntilEscape)
{
    gOnFrame = [](int n) {
        if (n == 3) {
            PushKey(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B);
            PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
            PushKey(SDL_KEYUP, SDLK_b, SDL_SCANCODE_B);
            PushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            PushKey(SDL_KEYDOWN, SDLK_c, SDL_SCANCODE_C);
        }
        if (n == 10)
            gShowDone = 1;
    };
    gApp.Run(CountingFrame);
    EXPECT_EQ(gFrames, 3);
    std::vector<uintptr_t> keys;
    for (const Dispatched &d : gDispatched) {
        EXPECT_EQ(d.afterFrame, 3);
        if (d.message == WM_KEYDOWN)
            keys.push_back(d.wParam);
    }
    EXPECT_EQ(keys, (std::vector<uintptr_t>{0x42, 0x1B}));
    AppMessage rest;
    ASSERT_TRUE(gApp.PeekMessage(&rest)) << "the key after Escape stays queued";
    EXPECT_EQ(rest.message, static_cast<unsigned>(WM_KEYDOWN));
    EXPECT_EQ(rest.wParam, 0x43u);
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

// The multisampling setting: a sample count, on or off for any renderer, auto by default;
// anything else is named with the file.
TEST(ShellMultisampling, SettingValues)
{
    ScratchDir dir("multisampling");
    const std::string ini = dir.file("kaleidra.ini");
    const struct {
        const char *line; // nullptr: no such line
        bool ok;
        int samples;
    } cases[] = {
        {nullptr, true, MULTISAMPLING_AUTO}, {"auto", true, MULTISAMPLING_AUTO}, {"on", true, 4}, {"off", true, 0},
        {"0", true, 0},   {"1", true, 0},    {"8", true, 8},  {"16", true, 16},  {"17", false, 0},
        {"4x", false, 0}, {"", false, 0},    {"-4", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(none)");
        std::string text = "archive_password = x\n";
        if (c.line)
            text += std::string("multisampling = ") + c.line + "\n";
        ASSERT_TRUE(WriteBytes(ini, std::vector<unsigned char>(text.begin(), text.end())));
        int samples = -2;
        std::string error;
        EXPECT_EQ(ReadMultisampling(ini, &samples, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(samples, c.samples);
        } else {
            EXPECT_NE(error.find(ini), std::string::npos) << error;
            EXPECT_NE(error.find("multisampling"), std::string::npos) << error;
        }
    }
}

// A count is honoured on any renderer; auto gives a software renderer (llvmpipe here) none,
// where it would cost too much, and a hardware one four.
TEST(ShellMultisampling, WindowGetsTheSamplesAsked)
{
    for (int asked : {0, 4, MULTISAMPLING_AUTO}) {
        SCOPED_TRACE(asked);
        VirtualClock clock;
        GLApplication app;
        app.SetClock(&clock);
        app.Init(nullptr, WndProc);
        app.SetUp(320, 200, 32, -32768);
        app.SetMultisampling(asked);
        app.Create();
        const std::string renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
        const bool software = renderer.find("llvmpipe") != std::string::npos ||
                              renderer.find("softpipe") != std::string::npos;
        GLint samples = -1;
        glGetIntegerv(GL_SAMPLES, &samples);
        EXPECT_EQ(samples, asked == MULTISAMPLING_AUTO ? (software ? 0 : 4) : asked) << renderer;
        EXPECT_EQ(app.m_Samples, samples);
        app.Shutdown();
    }
}
