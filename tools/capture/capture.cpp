// capture: runs the show offscreen on a virtual clock at a fixed frame rate and writes it, with
// its music, as a video file (H.264 + AAC in MP4, M4V, QuickTime or Matroska, as the name's ending
// asks) or as a PNG sequence with a WAV file. Needs no display and no audio device.
//
//   capture [--out FILE.mp4|.m4v|.mov|.mkv | --frames DIR] [--fps N] [--size WxH] [--msaa N]
//           [--supersample N] [--from S] [--to S] [--dir SHOWDIR]
//
// --msaa N draws with N samples per pixel: the outlines of solid shapes as smooth as --supersample 2
// makes them, for about two thirds of its cost at 1920x1080; textures are not smoothed by it.
//
// The scenes keep state from frame to frame, so the frames before --from are still run, but
// without rasterising anything: a late start costs little and gives the frames a full run gives.
// The result appears under its name only when complete; Ctrl-C or SIGTERM keeps what was
// rendered as a playable result, a second one stops at once and leaves nothing.
#include <GL/gl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "captureoutput.h"
#include "demo.h"
#include "framesequence.h"
#include "leftovers/leftovers.h"
#include "mp4writer.h"
#include "pipeline.h"
#include "progress.h"
#include "showrunner/showrunner.h"

namespace fs = std::filesystem;

namespace
{

const char *const MODULE_FILE = "xRamble 08.xm"; // where the start-up puts the show's music
const char *const WORK_PREFIX = "kaleidra-capture-";
constexpr int MAX_RENDER_SIZE = 8192; // the offscreen buffer's side

struct Options {
    std::string out = "build/kaleidra.mp4";
    std::string frames; // a folder for a PNG sequence instead of an MP4 file
    std::string dir;
    int fps = 60;
    int width = 800, height = 600;
    int supersample = 1;
    int msaa = 0; // samples per pixel, 0 = none
    double from = 0.0, to = SHOW_END;
};

const char *const USAGE =
    "usage: capture [--out FILE.mp4|.m4v|.mov|.mkv | --frames DIR] [--fps N] [--size WxH] [--msaa N]\n"
    "               [--supersample N] [--from S] [--to S] [--dir SHOWDIR]\n"
    "Renders the show offscreen on a virtual clock, with its music, without a display or sound device.\n"
    "  --out FILE         the video, H.264 + AAC; the ending picks the container (default "
    "build/kaleidra.mp4)\n"
    "  --frames DIR       PNG frames and a WAV file in DIR instead of a video\n"
    "  --fps N            frames a second, 1 to 240 (default 60)\n"
    "  --size WxH         4:3 (800x600, 1024x768, ...) or 16:9 with bars (1280x720, 1920x1080, ...)\n"
    "  --msaa N           N samples per pixel, 0, 2, 4, 8 or 16 (default 0): smooth outlines\n"
    "  --supersample N    draw N times the size and average N x N blocks, 1 to 4 (default 1)\n"
    "  --from S, --to S   show times in seconds (default the whole show)\n"
    "  --dir SHOWDIR      the show's data directory (default the current directory)\n"
    "Ctrl-C keeps what was rendered as a playable result; a second one stops at once.\n";

int Usage()
{
    std::fputs(USAGE, stderr);
    return 2;
}

bool ParseSeconds(const char *text, double *value)
{
    char *end = nullptr;
    errno = 0;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(*value);
}

bool ParseInt(const char *text, long lo, long hi, int *value)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end || errno || v < lo || v > hi)
        return false;
    *value = static_cast<int>(v);
    return true;
}

// 4:3 sizes with a width in steps of 8; 16:9 sizes with a width in steps of 32, so that the
// picture and its bars keep even widths for 4:2:0.
bool ParseSize(const char *text, int *width, int *height)
{
    char tail = 0;
    int w = 0, h = 0;
    if (std::sscanf(text, "%dx%d%c", &w, &h, &tail) != 2 || w < 64 || w > 7680)
        return false;
    const bool standard = h * 4 == w * 3 && w % 8 == 0;
    const bool wide = h * 16 == w * 9 && w % 32 == 0;
    *width = w;
    *height = h;
    return standard || wide;
}

bool ParseOptions(int argc, char **argv, Options *o)
{
    bool out = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool known = a == "--out" || a == "--frames" || a == "--dir" || a == "--fps" || a == "--size" ||
                           a == "--supersample" || a == "--msaa" || a == "--from" || a == "--to";
        if (!known) {
            std::fprintf(stderr, "capture: unknown option '%s'\n", a.c_str());
            return false;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "capture: %s needs a value\n", a.c_str());
            return false;
        }
        const char *v = argv[++i];
        if (a == "--out" || a == "--frames" || a == "--dir") {
            if (!*v) {
                std::fprintf(stderr, "capture: %s needs a name, not an empty one\n", a.c_str());
                return false;
            }
            (a == "--out" ? o->out : a == "--frames" ? o->frames : o->dir) = v;
            out = out || a == "--out";
        } else if (a == "--fps") {
            if (!ParseInt(v, 1, 240, &o->fps)) {
                std::fprintf(stderr, "capture: --fps '%s' is not a frame rate from 1 to 240\n", v);
                return false;
            }
        } else if (a == "--supersample") {
            if (!ParseInt(v, 1, 4, &o->supersample)) {
                std::fprintf(stderr, "capture: --supersample '%s' is not a factor from 1 to 4\n", v);
                return false;
            }
        } else if (a == "--msaa") {
            if (!ParseInt(v, 0, 16, &o->msaa) || (o->msaa & (o->msaa - 1)) || o->msaa == 1) {
                std::fprintf(stderr,
                             "capture: --msaa '%s' is not a sample count of 0 (none), 2, 4, 8 or 16\n", v);
                return false;
            }
        } else if (a == "--size") {
            if (!ParseSize(v, &o->width, &o->height)) {
                std::fprintf(
                    stderr,
                    "capture: --size '%s' is neither a 4:3 size with a width from 64 to 7680 in steps of 8 "
                    "(800x600, 1024x768, ...) nor a 16:9 one in steps of 32 (1280x720, 1920x1080, ...)\n",
                    v);
                return false;
            }
        } else {
            double s = 0.0;
            if (!ParseSeconds(v, &s) || s < 0.0 || s > SHOW_END) {
                std::fprintf(stderr, "capture: %s '%s' is not a show time from 0 to %g seconds\n", a.c_str(),
                             v, static_cast<double>(SHOW_END));
                return false;
            }
            (a == "--from" ? o->from : o->to) = s;
        }
    }
    if (out && !o->frames.empty()) {
        std::fprintf(stderr, "capture: --out and --frames exclude each other: one result per run\n");
        return false;
    }
    if (o->frames.empty() && !ContainerFor(o->out)) {
        std::fprintf(stderr, "capture: --out '%s' names no video file capture writes: end it in %s\n",
                     o->out.c_str(), CONTAINER_ENDINGS);
        return false;
    }
    if (o->from >= o->to) {
        std::fprintf(stderr, "capture: --from %g is not before --to %g\n", o->from, o->to);
        return false;
    }
    const PictureLayout l = PictureLayout::For(o->width, o->height, o->supersample);
    if (l.RenderWidth() > MAX_RENDER_SIZE) {
        std::fprintf(stderr, "capture: --supersample %d at %dx%d would draw %dx%d, wider than %d pixels\n",
                     o->supersample, o->width, o->height, l.RenderWidth(), l.RenderHeight(), MAX_RENDER_SIZE);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Stop requests. SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken by one thread
// with sigwait, so the renderer is never interrupted halfway: the first request ends the capture
// after the current frame, the second ends the process at once, leaving nothing behind.

std::atomic<int> gStopSignal{0};
CaptureOutput gOutput;
std::string gWorkDir;  // private temporary directory of this run
std::mutex gExitMutex; // held while the finished result is renamed into place

void RemoveLeftovers()
{
    gOutput.Discard();
    // The renderer may be removing its own copy at the same moment: go on until nothing is left.
    std::error_code ec;
    for (int i = 0; i < 10 && !gWorkDir.empty() && fs::exists(gWorkDir, ec); ++i)
        fs::remove_all(gWorkDir, ec);
}

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void WatchSignals()
{
    const sigset_t set = StopSignals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        int expected = 0;
        if (gStopSignal.compare_exchange_strong(expected, sig)) {
            std::fprintf(stderr, "\ncapture: stopping after this frame (again to stop at once)\n");
            continue;
        }
        std::lock_guard<std::mutex> lock(gExitMutex);
        std::fprintf(stderr, "\ncapture: stopped; nothing written\n");
        RemoveLeftovers();
        _exit(128 + sig);
    }
}

// How the edges are smoothed, for the messages: "" when they are not.
std::string Smoothing(const Options &o)
{
    std::string text;
    if (o.msaa > 0)
        text += ", " + std::to_string(o.msaa) + " samples per pixel";
    if (o.supersample > 1)
        text += ", supersampled " + std::to_string(o.supersample) + "x";
    return text;
}

// Where the wall time of the frames went, measured on the rendering thread.
struct Split {
    double advancing = 0.0; // frames before --from
    double rendering = 0.0; // the show's drawing, finished
    double readBack = 0.0;
};

double Since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

int main(int argc, char **argv)
{
    // Blocked before any thread exists, so every thread (GL, encoder) inherits the mask.
    const sigset_t stopSignals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(USAGE, stdout);
            return 0;
        }
    }
    Options o;
    if (!ParseOptions(argc, argv, &o))
        return Usage();
    const int64_t first = static_cast<int64_t>(std::ceil(o.from * o.fps - 1e-6));
    const int64_t end = static_cast<int64_t>(std::ceil(o.to * o.fps - 1e-6)); // frames [first, end)
    if (end <= first) {
        std::fprintf(stderr, "capture: no frame at %d fps lies between %g and %g seconds\n", o.fps, o.from,
                     o.to);
        return 2;
    }
    const bool sequence = !o.frames.empty();
    CaptureSettings settings;
    settings.layout = PictureLayout::For(o.width, o.height, o.supersample);
    settings.fps = o.fps;
    settings.container = sequence ? nullptr : ContainerFor(o.out);

    {
        std::lock_guard<std::mutex> lock(gExitMutex);
        std::string error;
        if (!gOutput.Prepare(sequence ? o.frames : o.out, sequence, &error)) {
            std::fprintf(stderr, "capture: %s\n", error.c_str());
            return 1;
        }
    }
    std::thread(WatchSignals).detach();
    // The show's start-up ends the process itself on damaged data: nothing of ours may stay then.
    std::atexit(RemoveLeftovers);

    const auto fail = [](const std::string &text) {
        std::lock_guard<std::mutex> lock(gExitMutex);
        std::fprintf(stderr, "capture: %s\n", text.c_str());
        RemoveLeftovers();
        return 1;
    };

    if (!o.dir.empty() && chdir(o.dir.c_str()) != 0)
        return fail("cannot enter the show directory '" + o.dir + "': " + std::strerror(errno));

    // Everything the show's start-up writes goes below one private directory, removed at the end;
    // those of runs that were killed outright go now.
    OwnedPath workOwner;
    {
        std::error_code ec;
        const std::string temp = fs::temp_directory_path(ec).string();
        if (!ec)
            RemoveOrphans(temp, WORK_PREFIX, "");
        std::string templ = temp + "/" + WORK_PREFIX + "XXXXXX";
        if (ec || !workOwner.Create(&templ, 0, true))
            return fail("cannot make a temporary directory: " + std::string(std::strerror(errno)));
        std::lock_guard<std::mutex> lock(gExitMutex);
        gWorkDir = templ;
    }
    setenv("TMPDIR", gWorkDir.c_str(), 1);

    std::unique_ptr<FrameSink> sink;
    if (sequence)
        sink = std::make_unique<FrameSequenceWriter>();
    else
        sink = std::make_unique<Mp4Writer>();
    Pipeline pipeline(settings, first, std::move(sink));
    std::string error;
    if (!pipeline.Start(gOutput.Partial(), gOutput.Target(), &error))
        return fail(error);

    Progress progress(first, end, o.fps, settings.layout);
    std::printf(
        "capture: writing %s (show %g to %g s at %d fps, %dx%d%s); roughly %s on a quiet 2-core machine\n",
        gOutput.Target().c_str(), o.from, o.to, o.fps, o.width, o.height, Smoothing(o).c_str(),
        Clock(progress.RoughSeconds()).c_str());
    std::fflush(stdout);

    int64_t index = 0, pushed = 0;
    bool stopped = false, moduleMissing = false;
    const auto started = std::chrono::steady_clock::now();
    auto showStarted = started, frameDone = started;
    double startUpCpu = 0.0, spanStartCpu = 0.0;
    Split split;
    const PictureLayout &layout = settings.layout;
    ShowRunOptions run;
    run.fps = o.fps;
    run.width = layout.RenderWidth();
    run.height = layout.RenderHeight();
    run.skipFrames = first;
    run.samples = o.msaa;
    // Half a frame past the last one, so float rounding cannot drop it.
    run.endTime = static_cast<float>((static_cast<double>(end) - 0.5) / o.fps);
    run.hook = [&](float) {
        const int64_t frame = index++;
        if (frame == 0) {
            showStarted = frameDone = std::chrono::steady_clock::now();
            startUpCpu = ProcessCpuSeconds();
            std::ifstream in(MODULE_FILE, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            moduleMissing = bytes.empty();
            pipeline.SetModule(std::move(bytes));
        }
        if (frame + 1 == first || (frame == 0 && first == 0))
            spanStartCpu = ProcessCpuSeconds(); // what follows is the span's own
        if (moduleMissing || gStopSignal.load() || pipeline.Failed()) {
            stopped = true;
            PostQuitMessage(0); // the show's own way out: no frame after this one
            return;
        }
        if (frame >= first) {
            glFinish(); // the drawing counts as rendering, not as read-back
            split.rendering += Since(frameDone);
            const auto readStart = std::chrono::steady_clock::now();
            Job job;
            job.frame = frame;
            job.pixels = pipeline.TakeBuffer();
            if (job.pixels.empty()) {
                PostQuitMessage(0);
                return;
            }
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, layout.RenderWidth(), layout.RenderHeight(), GL_BGRA, GL_UNSIGNED_BYTE,
                         job.pixels.data());
            split.readBack += Since(readStart);
            pipeline.Push(std::move(job));
            ++pushed;
        } else if (frame > 0) {
            split.advancing += Since(frameDone);
        }
        progress.Frame(frame);
        frameDone = std::chrono::steady_clock::now();
    };
    const bool ran = RunShowVirtual({}, run, nullptr);
    const double wall = Since(started);
    if (stopped)
        progress.Interrupted();

    const int sig = gStopSignal.load();
    const bool keep = ran && !moduleMissing && !pipeline.Failed() && pushed > 0;
    if (!pipeline.Close(keep, &error))
        return fail(error);
    if (!ran)
        return fail("the show could not be run offscreen");
    if (moduleMissing)
        return fail(std::string("the show's music '") + MODULE_FILE + "' could not be read");
    if (!keep) {
        std::lock_guard<std::mutex> lock(gExitMutex);
        std::fprintf(stderr, "capture: stopped before the first frame; nothing written\n");
        RemoveLeftovers();
        return sig ? 128 + sig : 1;
    }

    const int64_t frames = pipeline.FramesWritten();
    {
        std::lock_guard<std::mutex> lock(gExitMutex);
        if (!gOutput.Commit(&error)) {
            std::fprintf(stderr, "capture: %s\n", error.c_str());
            RemoveLeftovers();
            return 1;
        }
        std::error_code ec;
        fs::remove_all(gWorkDir, ec);
        gWorkDir.clear();
    }
    const std::string &target = gOutput.Target();
    const double seconds = static_cast<double>(frames) / o.fps;
    std::error_code ec;
    double bytes = 0.0;
    if (sequence)
        for (const auto &e : fs::directory_iterator(target, ec))
            bytes += static_cast<double>(e.file_size(ec));
    else
        bytes = static_cast<double>(fs::file_size(target, ec));
    // Speed from the first frame on: the start-up is the same for every capture.
    const double startUp = std::chrono::duration<double>(showStarted - started).count();
    const double running = wall - startUp;
    const double cpu = pipeline.ProcessCpu() - startUpCpu;
    const double share = cpu > 0.0 ? std::min(1.0, pipeline.EncoderCpuSeconds() / cpu) : 0.0;
    const double spanCpu = pipeline.ProcessCpu() - spanStartCpu;
    if (sig)
        std::printf("capture: stopped at show time %.2f s; kept what was rendered\n",
                    static_cast<double>(first + frames) / o.fps);
    std::printf("capture: wrote %s (%.1f MB, %s, %lld frames at %d fps, %dx%d%s)\n", target.c_str(),
                bytes / 1e6, Clock(seconds).c_str(), static_cast<long long>(frames), o.fps, o.width, o.height,
                Smoothing(o).c_str());
    std::printf("capture: took %s (start-up %s), %.2fx real time, encoding %.0f%% of the CPU time, "
                "%.2f CPU seconds per second of show\n",
                Clock(wall).c_str(), Clock(startUp).c_str(), running > 0.0 ? seconds / running : 0.0,
                100.0 * share, seconds > 0.0 ? spanCpu / seconds : 0.0);
    std::printf(
        "capture: split: rendering %.1f s (%.2fx real time alone), read-back %.1f s, conversion %.1f s CPU, "
        "encoding %.1f s CPU, advancing to --from %.1f s\n",
        split.rendering, split.rendering > 0.0 ? seconds / split.rendering : 0.0, split.readBack,
        pipeline.ConversionCpuSeconds(), pipeline.EncoderCpuSeconds(), split.advancing);
    if (sequence)
        std::printf("capture: frames are frame-NNNNNN.png, the sound audio.wav, at %d fps\n", o.fps);
    else
        std::printf("capture: play it with any video player, for example: ffplay '%s'\n", target.c_str());
    return sig ? 128 + sig : 0;
}
