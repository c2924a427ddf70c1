// GLApplication: the demo's window, display mode, GL context, clock and message loop, on SDL2.
//
// The shell keeps the shape of a Win32 application: SDL events are turned into the few
// messages WndProc knows (key down with a key code, close, quit) and go through one queue, so
// a quit posted by WndProc is taken by the next poll and the loop leaves without another
// frame. Usage:
//
//   gApp.Init(nullptr, WndProc);
//   gApp.SetUp(800, 600, 32, -32768);   // 32768 = from the desktop; -32768 = windowed
//   gApp.Create();                       // window + context, or a clear error and exit
//   gApp.Run(RenderFrame);
//   gApp.Shutdown();
//
// The clock is behind ShowClock so tests and the capture tool can run on virtual time.
#pragma once

#include <cstdint>
#include <deque>

#include "settings.h"
#include "ttimer.h"

struct SDL_Window;
typedef void *SDL_GLContext;

// The message values the window procedure knows (their Win32 numbers).
enum : unsigned {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_KEYDOWN = 0x0100,
    WM_NULL = 0x0000,
};
enum : unsigned { VK_ESCAPE = 0x1B };

// Display-mode change results, as the full-screen build tests them.
enum : long {
    DISP_CHANGE_SUCCESSFUL = 0,
    DISP_CHANGE_RESTART = 1,
    DISP_CHANGE_FAILED = -1,
    DISP_CHANGE_BADMODE = -2,
};

struct AppMessage {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
};

typedef long (*AppWndProc)(void *window, unsigned message, uintptr_t wParam, intptr_t lParam);

// Source of the performance counter: the engine's counter interface, so the show clock and the
// engine's timers can run on the same (real or virtual) time.
using ShowClock = TTimerCounter;

class VirtualClock : public ShowClock
{
  public:
    int64_t Frequency() override { return 1000000000LL; }
    int64_t Counter() override { return m_Now; }
    void SetSeconds(double s) { m_Now = static_cast<int64_t>(s * 1e9 + 0.5); }
    int64_t m_Now = 0;
};

ShowClock *RealClock();

struct DisplayMode {
    int width = 0, height = 0, bits = 0;
};

class GLApplication
{
  public:
    void Init(void *instance, AppWndProc proc);
    void SetUp(int width, int height, int bits, int fullScreen);
    void Create();
    void Run(void (*frame)());
    void Shutdown();

    // Test and apply a display mode; returns a DISP_CHANGE_* result.
    long ChangeDisplaySettings(const DisplayMode *mode, bool testOnly);

    // Post a message to the loop's queue (PostQuitMessage posts WM_QUIT).
    void PostMessage(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // One poll: takes a queued message, or translates one SDL event. False when none waits.
    bool PeekMessage(AppMessage *msg);

    void SetClock(ShowClock *clock) { m_Clock = clock; }
    // Multisampling asked of Create: a sample count (0 = none), or MULTISAMPLING_AUTO for 4
    // samples on a hardware renderer and none on a software one, where it costs too much.
    // Where the driver refuses the samples, the window opens without them.
    void SetMultisampling(int samples) { m_Multisampling = samples; }

    // Fields, in the order of the Windows original where they have a counterpart.
    SDL_Window *m_Window = nullptr;
    SDL_GLContext m_Context = nullptr;
    AppMessage m_Msg = {};
    int m_Width = 0, m_Height = 0, m_Bits = 0;
    int m_FullScreen = 0;
    DisplayMode m_SavedMode;
    AppWndProc m_WndProc = nullptr;
    void *m_Instance = nullptr;
    char m_Title[200] = {};
    int64_t m_Frequency = 0, m_StartCount = 0, m_NowCount = 0;
    float m_Elapsed = 0.0f;
    float m_FrameDelta = 0.0f;

    // Counters the tests read: how many display-mode changes were applied, restores made.
    int m_ModeChanges = 0;
    int m_ModeRestores = 0;
    // Samples per pixel of the window's colour buffer, as the context reports them (0 = none).
    int m_Samples = 0;

  private:
    bool OpenWindow(int samples);

    ShowClock *m_Clock = nullptr;
    int m_Multisampling = 0;
    std::deque<AppMessage> m_Queue;
    bool m_VideoUp = false;
    bool m_FinishFrames = false; // finish each frame before the swap (offscreen driver only)
};

extern GLApplication gApp;
extern int gShowDone;

long WndProc(void *window, unsigned message, uintptr_t wParam, intptr_t lParam);
void PostQuitMessage(int code);
long DefWindowProc(void *window, unsigned message, uintptr_t wParam, intptr_t lParam);

// Whether SDL can open a display at all (false when no X, Wayland or offscreen driver works).
bool DisplayAvailable();
