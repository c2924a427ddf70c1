// The page's shell: GLApplication on Emscripten's HTML5 and WebGL 1 interfaces, and the
// program's entry. The canvas (#canvas) is the window; the browser's animation frames drive
// the loop; Escape ends the show. The page calls kaleidra_web_start() after the click that
// lets it play sound (and after the music is decoded), and again to play the show once more
// from its start. The show clock is the music as heard while it plays, else the wall clock.
// The page reads its query and hands over checked values: where to start, whether to hold the
// clock there, and when to report both clocks to the page's server (for tests).
#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <vector>

#include "demo.h"
#include "fsound_web.h"
#include "glapplication.h"
#include "qorassert.h"
#include "startup.h"

GLApplication gApp;
int gShowDone = 0;

namespace
{

// The clock reads seconds of show time plus LEAD, so that the show's start (LEAD) is never the
// zero that means "not started yet".
constexpr double LEAD = 1.0;

// The show clock: the song's position as heard while the music plays, else the wall clock from
// the seek on (held for a still frame). It never runs backwards, and when the music's clock
// goes away mid-show the wall clock carries on from where it was.
class PageClock : public ShowClock
{
  public:
    int64_t Frequency() override { return 1000000000LL; }
    int64_t Counter() override { return std::llround((LEAD + Position()) * 1e9); }
    void Start(double seek, bool still, bool onMusic)
    {
        m_Started = true;
        m_Still = still;
        m_OnMusic = onMusic;
        m_WallPosition = m_Last = seek;
        m_WallAt = emscripten_get_now() / 1000.0;
    }
    double Position()
    {
        if (!m_Started || m_Still)
            return m_WallPosition;
        const double now = emscripten_get_now() / 1000.0;
        double p = m_WallPosition + (now - m_WallAt);
        if (m_OnMusic) {
            const double music = WebMusicPosition();
            if (std::isnan(music)) {
                m_OnMusic = false;
                std::printf(
                    "kaleidra: the music's clock stopped at %.3f s; the show goes on on the wall clock\n",
                    m_Last);
            } else {
                p = music;
            }
        }
        p = std::max(p, m_Last);
        m_Last = m_WallPosition = p;
        m_WallAt = now;
        return p;
    }
    bool OnMusic() const { return m_OnMusic; }

  private:
    bool m_Started = false, m_Still = false, m_OnMusic = false;
    double m_WallPosition = 0.0, m_WallAt = 0.0, m_Last = 0.0;
};

PageClock gClock;
void (*gFrame)() = nullptr;
bool gRunning = false;
double gStartedAt = 0.0;         // wall clock when the show clock started, ms
double gReportAt = 0.0;          // show time of the clock report, 0 for none
unsigned int gRandomAtStart = 0; // the random generator as the start-up left it, for playing again

EM_BOOL OnKey(int, const EmscriptenKeyboardEvent *e, void *)
{
    // Only a running show takes Escape: pressed on the start screen it would end the next run.
    if (gRunning && std::strcmp(e->key, "Escape") == 0) {
        gApp.PostMessage(WM_KEYDOWN, VK_ESCAPE);
        return EM_TRUE;
    }
    return EM_FALSE;
}

// The show stops; the context stays for playing again.
void Finish()
{
    emscripten_cancel_main_loop();
    gRunning = false;
    StopMusic();
    EM_ASM({
        if (Module.onShowEnd)
            Module.onShowEnd();
    });
}

// The frame's time is read right before it is drawn, so the picture shows the music's moment.
void ReadClock()
{
    const int64_t now = gClock.Counter();
    const float e = static_cast<float>(static_cast<double>(now - gApp.m_StartCount) / 1e9);
    gApp.m_FrameDelta = e - gApp.m_Elapsed;
    gApp.m_Elapsed = e;
    gApp.m_NowCount = now;
}

// For tests: the show clock of this frame and the music's clock read at the same moment, with
// the wall time since the start, sent once to the page's server as a GET it logs.
void ReportClocks()
{
    const double show = static_cast<double>(gApp.m_Elapsed) - LEAD;
    if (gReportAt <= 0.0 || show < gReportAt)
        return;
    gReportAt = 0.0;
    const double music = WebMusicPosition();
    const double wall = (emscripten_get_now() - gStartedAt) / 1000.0;
    EM_ASM({ ShowMusic.report($0, $1, $2, $3); }, show, music, wall, gClock.OnMusic() ? 1 : 0);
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
        ReadClock();
        ReportClocks();
        gFrame();
    }
    if (gShowDone)
        Finish();
}

// A show time from the page: finite and inside the show, else the start.
double ShowTimeOrStart(double t)
{
    return std::isfinite(t) && t >= 0.0 && t < SHOW_END ? t : 0.0;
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
        EM_ASM({
            if (Module.onShowFailed)
                Module.onShowFailed('webgl');
        });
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

// Starts the show `seek` seconds in (held there when `still`), or plays it again; reportAt > 0
// asks for the clock report once the show passes that time.
extern "C" EMSCRIPTEN_KEEPALIVE void kaleidra_web_start(double seek, int still, double reportAt)
{
    if (gRunning)
        return;
    gRunning = true;
    gShowDone = 0;
    AppMessage stale;
    while (gApp.PeekMessage(&stale)) {
    }
    DemoSeed(gRandomAtStart);
    seek = ShowTimeOrStart(seek);
    gReportAt = std::isfinite(reportAt) && reportAt > 0.0 ? reportAt : 0.0;
    bool onMusic = false;
    if (!still) {
        WebMusicSeek(seek);
        WebMusicKeepTap(gReportAt > 0.0);
        StartMusic(); // the music starts with the first frame: the clock counts from it
        onMusic = !std::isnan(WebMusicPosition());
        if (!onMusic)
            std::printf("kaleidra: the music did not start; the show plays on the wall clock\n");
    }
    // The wall time of the report counts from here, with the clock: starting the music may take
    // a while on a busy machine, which is no part of the show's time.
    gStartedAt = emscripten_get_now();
    gClock.Start(seek, still, onMusic);
    // Show time is the clock less LEAD from here on; the first frame reads the clock itself.
    gShowStart = static_cast<float>(LEAD);
    gApp.m_StartCount = 0;
    gApp.m_Elapsed = static_cast<float>(LEAD + seek);
    gShowTime = static_cast<float>(seek);
    gApp.Run(RenderFrame);
}

// Stops a running show without playing again (the page lost its drawing context).
extern "C" EMSCRIPTEN_KEEPALIVE void kaleidra_web_stop()
{
    if (gRunning)
        Finish();
}

// For tests: the show time of the last frame drawn, and whether the music keeps the clock.
extern "C" EMSCRIPTEN_KEEPALIVE double kaleidra_web_show_time()
{
    return gShowTime;
}

extern "C" EMSCRIPTEN_KEEPALIVE int kaleidra_web_on_music()
{
    return gClock.OnMusic() ? 1 : 0;
}

// For tests: draws the show at the given show times (comma-separated; the page checks them) in
// one go, one frame every second between them as the native shot tool does at 1 fps, so scenes
// that carry state see the same history; each wanted frame goes to the page as a PNG
// (Module.onFrame). Times outside the show are left out, as is all past the first that is not a
// number.
extern "C" EMSCRIPTEN_KEEPALIVE void kaleidra_web_frames(const char *list)
{
    std::vector<float> wanted;
    for (const char *p = list; *p;) {
        char *end = nullptr;
        const float t = std::strtof(p, &end);
        if (end == p)
            break;
        if (std::isfinite(t) && t >= 0.0f && t <= SHOW_END)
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
    gRandomAtStart = DemoRandState();
    EM_ASM({
        if (Module.onShowReady)
            Module.onShowReady();
    });
    return 0;
}
