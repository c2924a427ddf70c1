#include "showrunner.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

#include "assets.h"
#include "demo.h"
#include "leftovers/leftovers.h"
#include "startup.h"
#include "ttimer.h"

namespace
{

// Loading time the virtual clock reports for the first frame; a power of two keeps sums exact.
constexpr double LOAD_SECONDS = 0.25;

// The show drawn into a multisampled framebuffer: llvmpipe offers multisampled window configs but
// rasterises them with one sample, so the samples live in renderbuffers of our own. Each frame is
// resolved into the window's back buffer, where the hook and the read-back find it as without
// samples; the next frame draws into the samples again.
class MultisampleTarget
{
  public:
    bool Create(int width, int height, int samples)
    {
#ifdef KALEIDRA_GLES2
        (void)width;
        (void)height;
        std::fprintf(stderr, "show runner: %d samples per pixel need desktop OpenGL\n", samples);
        return false;
#else
        if (!Load()) {
            std::fprintf(stderr, "show runner: the GL has no framebuffer objects for multisampling\n");
            return false;
        }
        GLint most = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &most);
        if (samples > most) {
            std::fprintf(stderr, "show runner: the renderer gives at most %d samples per pixel, not %d\n",
                         most, samples);
            return false;
        }
        // Depth as precise as the window's, so surfaces meet as they do without samples.
        GLint depthBits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depthBits);
        m_Width = width;
        m_Height = height;
        m_GenFramebuffers(1, &m_Framebuffer);
        m_GenRenderbuffers(2, m_Renderbuffers);
        m_BindRenderbuffer(GL_RENDERBUFFER, m_Renderbuffers[0]);
        m_RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
        m_BindRenderbuffer(GL_RENDERBUFFER, m_Renderbuffers[1]);
        m_RenderbufferStorageMultisample(GL_RENDERBUFFER, samples,
                                         depthBits > 24 ? GL_DEPTH32F_STENCIL8 : GL_DEPTH24_STENCIL8, width,
                                         height);
        m_BindRenderbuffer(GL_RENDERBUFFER, 0);
        m_BindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
        m_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_Renderbuffers[0]);
        m_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  m_Renderbuffers[1]);
        GLint got = 0;
        glGetIntegerv(GL_SAMPLES, &got);
        if (m_CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || got < samples) {
            std::fprintf(stderr,
                         "show runner: the renderer refuses a %dx%d framebuffer with %d samples per pixel\n",
                         width, height, samples);
            Destroy();
            return false;
        }
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT); // black, as the window's
        return true;
#endif
    }

    // The samples averaged into the back buffer, which stays bound until Bind.
    void Resolve()
    {
#ifndef KALEIDRA_GLES2
        if (!m_Framebuffer)
            return;
        // A blit obeys the scissor test; the show's own setting comes back with Bind.
        m_Scissor = glIsEnabled(GL_SCISSOR_TEST);
        glDisable(GL_SCISSOR_TEST);
        m_BindFramebuffer(GL_READ_FRAMEBUFFER, m_Framebuffer);
        m_BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        m_BlitFramebuffer(0, 0, m_Width, m_Height, 0, 0, m_Width, m_Height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        m_BindFramebuffer(GL_FRAMEBUFFER, 0);
        m_Resolved = true;
#endif
    }

    // Drawing goes to the samples again.
    void Bind()
    {
#ifndef KALEIDRA_GLES2
        if (!m_Resolved)
            return;
        m_BindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
        if (m_Scissor)
            glEnable(GL_SCISSOR_TEST);
        m_Resolved = false;
#endif
    }

    void Destroy()
    {
#ifndef KALEIDRA_GLES2
        if (!m_Framebuffer)
            return;
        m_BindFramebuffer(GL_FRAMEBUFFER, 0);
        m_DeleteRenderbuffers(2, m_Renderbuffers);
        m_DeleteFramebuffers(1, &m_Framebuffer);
        m_Framebuffer = 0;
        m_Resolved = false;
#endif
    }

  private:
#ifndef KALEIDRA_GLES2
    template <typename F> bool Get(F *f, const char *name)
    {
        *f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
        return *f != nullptr;
    }
    bool Load()
    {
        return Get(&m_GenFramebuffers, "glGenFramebuffers") &&
               Get(&m_DeleteFramebuffers, "glDeleteFramebuffers") &&
               Get(&m_BindFramebuffer, "glBindFramebuffer") &&
               Get(&m_GenRenderbuffers, "glGenRenderbuffers") &&
               Get(&m_DeleteRenderbuffers, "glDeleteRenderbuffers") &&
               Get(&m_BindRenderbuffer, "glBindRenderbuffer") &&
               Get(&m_RenderbufferStorageMultisample, "glRenderbufferStorageMultisample") &&
               Get(&m_FramebufferRenderbuffer, "glFramebufferRenderbuffer") &&
               Get(&m_CheckFramebufferStatus, "glCheckFramebufferStatus") &&
               Get(&m_BlitFramebuffer, "glBlitFramebuffer");
    }

    PFNGLGENFRAMEBUFFERSPROC m_GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC m_DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC m_BindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC m_GenRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC m_DeleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC m_BindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC m_RenderbufferStorageMultisample = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC m_FramebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC m_CheckFramebufferStatus = nullptr;
    PFNGLBLITFRAMEBUFFERPROC m_BlitFramebuffer = nullptr;
#endif
    GLuint m_Framebuffer = 0;
    GLuint m_Renderbuffers[2] = {0, 0};
    int m_Width = 0, m_Height = 0;
    bool m_Scissor = false, m_Resolved = false;
};

struct Run {
    VirtualClock clock;
    std::vector<float> schedule; // show time of each frame from the second on
    size_t next = 0;             // index into schedule of the frame being drawn
    std::vector<float> wanted;
    size_t wantedNext = 0;
    std::vector<ShowCapture> *out = nullptr;
    FrameHook hook;
    int frameNumber = 0;
    long skipFrames = 0;
    bool drawWantedOnly = false;
    bool nextWanted = false; // the frame about to be drawn is one of the wanted
    bool discarding = false;
    MultisampleTarget multisample;
};

Run *gRun = nullptr;

// For tests that must act at a known point of a run (a stop signal while copying, during the
// start-up, while drawing): $KALEIDRA_PHASE_LOG names a file that gets one line per phase.
void ReportPhase(const char *phase)
{
    const char *log = std::getenv("KALEIDRA_PHASE_LOG");
    if (!log || !*log)
        return;
    if (FILE *f = std::fopen(log, "a")) {
        std::fprintf(f, "%s\n", phase);
        std::fclose(f);
    }
}

void VirtualFrame()
{
    Run &r = *gRun;
    // Frames before the first wanted one run every scene (their state, the GL state they leave)
    // but rasterise nothing, so a late start costs little and draws the same frames.
    const bool discard =
        r.frameNumber >= 1 && (r.frameNumber - 1 < r.skipFrames || (r.drawWantedOnly && !r.nextWanted));
    if (discard != r.discarding) {
        r.discarding = discard;
        if (discard)
            glEnable(GL_RASTERIZER_DISCARD);
        else
            glDisable(GL_RASTERIZER_DISCARD);
    }
    RenderFrame();
    ++r.frameNumber;
    if (r.frameNumber == 2)
        ReportPhase("frames");
    if (r.frameNumber >= 2) {
        const float t = gShowTime;
        if (!r.discarding)
            r.multisample.Resolve();
        if (r.hook)
            r.hook(t);
        // Float rounding of the clock may land a hair beside the requested time.
        bool captured = false;
        while (r.wantedNext < r.wanted.size() && r.wanted[r.wantedNext] <= t + 1e-4f) {
            if (r.out && !captured)
                r.out->push_back(ReadFrame(t, gApp.m_Width, gApp.m_Height));
            captured = true;
            ++r.wantedNext;
        }
    }
    // The clock read after this frame decides the next frame's show time.
    r.multisample.Bind();
    const size_t i = r.frameNumber == 1 ? 0 : r.next + 1;
    if (r.frameNumber >= 2)
        r.next = i;
    if (i >= r.schedule.size()) {
        gShowDone = 1;
        return;
    }
    r.nextWanted = r.wantedNext < r.wanted.size() && r.wanted[r.wantedNext] <= r.schedule[i] + 1e-4f;
    r.clock.SetSeconds(LOAD_SECONDS + r.schedule[i]);
}

// Every name of the private copy, children before their folders, so that it can be removed from
// a signal handler (unlink and rmdir only). The start-up ends the process itself on a signal
// (its handler calls RemoveCopyNow last) and on damaged data (exit, which runs no destructor).
std::vector<std::string> gCopyNames;
std::vector<const char *> gCopyNamesC;
volatile sig_atomic_t gCopyArmed = 0;

void RemoveCopyNow()
{
    if (!gCopyArmed)
        return;
    gCopyArmed = 0;
    for (const char *name : gCopyNamesC)
        if (unlink(name) != 0)
            rmdir(name);
}

void OnSignalBeforeStartUp(int sig)
{
    RemoveCopyNow();
    _exit(128 + sig);
}

void RemoveCopyAtExit()
{
    if (!gCopyArmed || gCopyNames.empty())
        return;
    gCopyArmed = 0;
    std::error_code ec;
    std::filesystem::remove_all(gCopyNames.back(), ec); // also what the start-up left in it
}

// The start-up writes temporary files next to the data; a private copy keeps parallel runs
// (tests, captures) from removing each other's files.
class PrivateShowDir
{
  public:
    bool Enter()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        m_Home = fs::current_path(ec);
        const fs::path temp = fs::temp_directory_path(ec);
        // Copies whose run was killed (no handler runs then) go now.
        if (!ec)
            RemoveOrphans(temp.string(), "kaleidra-show-", "");
        std::string templ = (temp / "kaleidra-show-XXXXXX").string();
        // A stop signal between making the folder and arming its removal waits until it is armed.
        sigset_t stops, old;
        sigemptyset(&stops);
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stops, sig);
        pthread_sigmask(SIG_BLOCK, &stops, &old);
        if (ec || !m_Owner.Create(&templ, 0, true)) {
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            return false;
        }
        m_Copy = templ;
        Track();
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        ReportPhase("copy");
        fs::copy(m_Home, m_Copy, fs::copy_options::recursive, ec);
        if (ec) {
            std::fprintf(stderr, "show runner: cannot copy the data set: %s\n", ec.message().c_str());
            return false;
        }
        fs::current_path(m_Copy, ec);
        return !ec;
    }
    ~PrivateShowDir()
    {
        std::error_code ec;
        if (!m_Home.empty())
            std::filesystem::current_path(m_Home, ec);
        if (!m_Copy.empty()) {
            gCopyArmed = 0;
            std::filesystem::remove_all(m_Copy, ec);
        }
    }

  private:
    // Names the copy will hold, taken from the original before copying, so that a signal while
    // copying still finds them; then the handlers that remove them.
    void Track()
    {
        namespace fs = std::filesystem;
        gCopyArmed = 0;
        gCopyNames.clear();
        std::error_code ec;
        for (fs::recursive_directory_iterator it(m_Home, ec), end; !ec && it != end; it.increment(ec))
            gCopyNames.push_back((m_Copy / fs::relative(it->path(), m_Home, ec)).string());
        std::reverse(gCopyNames.begin(), gCopyNames.end());
        gCopyNames.push_back(m_Copy.string());
        gCopyNamesC.clear();
        for (const std::string &name : gCopyNames)
            gCopyNamesC.push_back(name.c_str());
        gCopyArmed = 1;
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit(RemoveCopyAtExit); // before the start-up's own, so it runs after it
            SetSignalCleanUp(RemoveCopyNow);
        }
        // Until the start-up puts its own handler in place, which then calls RemoveCopyNow; one
        // already there (an earlier run in this process) stays.
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction now {
            };
            if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
                std::signal(sig, OnSignalBeforeStartUp);
        }
    }

    std::filesystem::path m_Home, m_Copy;
    OwnedPath m_Owner; // held while the copy exists
};

} // namespace

ShowCapture ReadFrame(float time, int width, int height)
{
    ShowCapture c;
    c.time = time;
    c.width = width;
    c.height = height;
    c.rgb.resize(static_cast<size_t>(width) * height * 3);
    std::vector<unsigned char> raw(c.rgb.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    const size_t row = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        std::copy(raw.begin() + (height - 1 - y) * row, raw.begin() + (height - y) * row,
                  c.rgb.begin() + y * row);
    return c;
}

bool RunShowVirtual(const std::vector<float> &times, const ShowRunOptions &options,
                    std::vector<ShowCapture> *out)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Run run;
    run.out = out;
    run.hook = options.hook;
    run.skipFrames = options.skipFrames;
    run.drawWantedOnly = options.drawWantedOnly;
    run.wanted = times;
    std::sort(run.wanted.begin(), run.wanted.end());
    float end = options.endTime >= 0.0f ? options.endTime : (run.wanted.empty() ? 0.0f : run.wanted.back());
    const int fps = options.fps > 0 ? options.fps : 60;

    // Show times of frames 2, 3, ...: every 1/fps, with each requested time visited exactly.
    size_t w = 0;
    for (long k = 0;; ++k) {
        const double t = static_cast<double>(k) / fps;
        while (w < run.wanted.size() && run.wanted[w] < t) {
            if (run.schedule.empty() || run.schedule.back() < run.wanted[w])
                run.schedule.push_back(run.wanted[w]);
            ++w;
        }
        if (t > end)
            break;
        if (run.schedule.empty() || run.schedule.back() < static_cast<float>(t))
            run.schedule.push_back(static_cast<float>(t));
    }
    while (w < run.wanted.size())
        run.schedule.push_back(run.wanted[w++]);

    PrivateShowDir privateDir;
    if (options.prepare && !privateDir.Enter())
        return false;
    ReportPhase("start-up");
    if (options.prepare && !PrepareBeforeWindow())
        return false;
    gRun = &run;
    gApp.SetClock(&run.clock);
    TTimer::SetCounter(&run.clock); // the engine's timers follow the same virtual time
    gApp.Init(nullptr, WndProc);
    gApp.SetUp(options.width > 0 ? options.width : 800, options.height > 0 ? options.height : 600, 32,
               -32768);
    gApp.Create();
    // A fresh offscreen buffer holds whatever memory it got; a captured frame in which the show
    // draws nothing (the first ones) must read black, as a cleared screen does.
    for (int i = 0; i < 2; ++i) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(SDL_GL_GetCurrentWindow());
    }
    if (options.samples > 0 && !run.multisample.Create(gApp.m_Width, gApp.m_Height, options.samples)) {
        gApp.Shutdown();
        RemoveTemporaryFiles();
        TTimer::SetCounter(nullptr);
        gRun = nullptr;
        return false;
    }
    if (options.prepare)
        PrepareWithContext();
    gApp.Run(VirtualFrame);
    run.multisample.Destroy();
    gApp.Shutdown();
    RemoveTemporaryFiles();
    TTimer::SetCounter(nullptr);
    gRun = nullptr;
    return true;
}
