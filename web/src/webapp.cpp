// The page's shell: GLApplication on Emscripten's HTML5 and WebGL 1 interfaces, and the
// program's entry. The canvas (#canvas) is the window; the browser's animation frames drive
// the loop; Escape ends the show. The page calls kaleidra_web_start() after the click that
// lets it play sound. ?t=SECONDS starts the show clock there, ?still=1 stops it there.
#include <GL/gl.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <vector>

#include "demo.h"
#include "glapplication.h"
#include "qorassert.h"
#include "startup.h"

GLApplication gApp;
int gShowDone = 0;

namespace
{

// The real clock, moved by the seek and stopped for a still frame.
class PageClock : public ShowClock
{
  public:
    int64_t Frequency() override { return 1000000000LL; }
    int64_t Counter() override
    {
        const double ms = m_Still ? m_StillAt : emscripten_get_now();
        return static_cast<int64_t>(ms * 1e6);
    }
    bool m_Still = false;
    double m_StillAt = 0.0;
};

PageClock gClock;
void (*gFrame)() = nullptr;
bool gStarted = false;

EM_BOOL OnKey(int, const EmscriptenKeyboardEvent *e, void *)
{
    if (std::strcmp(e->key, "Escape") == 0) {
        gApp.PostMessage(WM_KEYDOWN, VK_ESCAPE);
        return EM_TRUE;
    }
    return EM_FALSE;
}

void Finish()
{
    emscripten_cancel_main_loop();
    gApp.Shutdown();
    StopMusic();
    EM_ASM({
        if (Module.onShowEnd)
            Module.onShowEnd();
    });
}

void LoopOnce()
{
    AppMessage msg;
    while (gApp.PeekMessage(&msg)) {
        if (msg.message == WM_QUIT) {
            gShowDone = 1;
            break;
        }
        if (gApp.m_WndProc)
            gApp.m_WndProc(nullptr, msg.message, msg.wParam, msg.lParam);
    }
    if (!gShowDone) {
        gFrame();
        const int64_t now = gClock.Counter();
        const float e = static_cast<float>(static_cast<double>(now - gApp.m_StartCount) / 1e9);
        gApp.m_FrameDelta = e - gApp.m_Elapsed;
        gApp.m_Elapsed = e;
        gApp.m_NowCount = now;
    }
    if (gShowDone)
        Finish();
}

double QueryNumber(const char *name, double fallback)
{
    return EM_ASM_DOUBLE(
        {
            const v = new URLSearchParams(location.search).get(UTF8ToString($0));
            return v == null || isNaN(parseFloat(v)) ? $1 : parseFloat(v);
        },
        name, fallback);
}

} // namespace

ShowClock *RealClock()
{
    return &gClock;
}

bool DisplayAvailable()
{
    return true;
}

void PostQuitMessage(int code)
{
    gApp.PostMessage(WM_QUIT, static_cast<uintptr_t>(code));
}

long DefWindowProc(void *, unsigned, uintptr_t, intptr_t)
{
    return 0;
}

long WndProc(void *window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if ((message == WM_KEYDOWN && wParam == VK_ESCAPE) || message == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

void GLApplication::Init(void *instance, AppWndProc proc)
{
    gShowDone = 0;
    std::snprintf(m_Title, sizeof m_Title, "%s", "kaleidra");
    m_Instance = instance;
    m_WndProc = proc;
}

void GLApplication::SetUp(int width, int height, int bits, int)
{
    m_Width = width;
    m_Height = height;
    m_Bits = bits;
    m_FullScreen = 0; // the page scales the canvas; the browser owns full screen
    if (!m_Clock)
        m_Clock = RealClock();
    m_Frequency = m_Clock->Frequency();
    m_StartCount = m_Clock->Counter();
}

long GLApplication::ChangeDisplaySettings(const DisplayMode *mode, bool)
{
    if (!mode)
        ++m_ModeRestores;
    return mode ? DISP_CHANGE_FAILED : DISP_CHANGE_SUCCESSFUL;
}

void GLApplication::Create()
{
    emscripten_set_canvas_element_size("#canvas", m_Width, m_Height);
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 1;
    attrs.minorVersion = 0;
    attrs.alpha = EM_FALSE;
    attrs.depth = EM_TRUE;
    attrs.stencil = EM_TRUE;
    attrs.antialias = EM_FALSE;
    attrs.preserveDrawingBuffer = EM_TRUE; // screenshots see the last frame
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context("#canvas", &attrs);
    if (context <= 0) {
        std::fprintf(stderr, "kaleidra: this browser cannot create a WebGL 1 context (error %d)\n",
                     static_cast<int>(context));
        std::exit(2);
    }
    emscripten_webgl_make_context_current(context);
    m_Context = reinterpret_cast<SDL_GLContext>(static_cast<intptr_t>(context));
    m_VideoUp = true;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
}

void GLApplication::PostMessage(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    m_Queue.push_back(AppMessage{message, wParam, lParam});
}

bool GLApplication::PeekMessage(AppMessage *msg)
{
    if (m_Queue.empty())
        return false;
    *msg = m_Queue.front();
    m_Queue.pop_front();
    return true;
}

void GLApplication::Run(void (*frame)())
{
    gFrame = frame;
    emscripten_set_main_loop(LoopOnce, 0, 0);
}

void GLApplication::Shutdown()
{
    if (m_Context) {
        emscripten_webgl_destroy_context(
            static_cast<EMSCRIPTEN_WEBGL_CONTEXT_HANDLE>(reinterpret_cast<intptr_t>(m_Context)));
        m_Context = nullptr;
    }
}

extern "C" EMSCRIPTEN_KEEPALIVE void kaleidra_web_start()
{
    if (gStarted)
        return;
    gStarted = true;
    // The seek: the first frame's show time is t (the show counts from its first frame); a
    // still frame keeps the clock where it started.
    const double seek = QueryNumber("t", 0.0);
    if (seek > 0.0)
        gShowStart = -static_cast<float>(seek);
    if (QueryNumber("still", 0.0) != 0.0) {
        gClock.m_Still = true;
        gClock.m_StillAt = static_cast<double>(gApp.m_StartCount) / 1e6;
    }
    StartMusic();
    gApp.Run(RenderFrame);
}

// For tests: draws the show at the given show times (ascending, comma-separated) in one go, one
// frame every second between them as the native shot tool does at 1 fps, so scenes that carry
// state see the same history; each wanted frame goes to the page as a PNG (Module.onFrame).
extern "C" EMSCRIPTEN_KEEPALIVE void kaleidra_web_frames(const char *list)
{
    std::vector<float> wanted;
    for (const char *p = list; *p;) {
        char *end = nullptr;
        const float t = std::strtof(p, &end);
        if (end == p)
            break;
        wanted.push_back(t);
        p = *end == ',' ? end + 1 : end;
    }
    std::sort(wanted.begin(), wanted.end());
    std::vector<float> schedule(wanted);
    for (int k = 0; !wanted.empty() && k < wanted.back(); ++k)
        schedule.push_back(static_cast<float>(k));
    std::sort(schedule.begin(), schedule.end());
    schedule.erase(std::unique(schedule.begin(), schedule.end()), schedule.end());
    // The show counts from the first frame; its start is put where the first frame is.
    constexpr float START = 0.25f;
    gShowStart = START;
    float previous = 0.0f;
    size_t next = 0;
    for (float t : schedule) {
        gApp.m_Elapsed = START + t;
        gApp.m_FrameDelta = t - previous;
        previous = t;
        RenderFrame();
        if (next < wanted.size() && wanted[next] <= t) {
            EM_ASM({ Module.onFrame($0, Module.canvas.toDataURL()); }, gShowTime);
            ++next;
        }
    }
}

int main()
{
    if (!PrepareBeforeWindow())
        return 1;
    gApp.SetClock(RealClock());
    gApp.Init(nullptr, WndProc);
    gApp.SetUp(800, 600, 32, -32768);
    gApp.Create();
    PrepareWithContext();
    EM_ASM({
        if (Module.onShowReady)
            Module.onShowReady();
    });
    return 0;
}
