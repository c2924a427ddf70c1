// capture: runs the show offscreen on a virtual clock at a fixed frame rate and writes it, with
// its music, as an MP4 file (H.264 + AAC). Needs no display and no audio device.
//
//   capture [--out FILE.mp4] [--fps N] [--size WxH] [--from S] [--to S] [--dir SHOWDIR]
//
// The scenes keep state from frame to frame, so a capture that starts late still runs the show
// from its start; frames before --from are drawn but not kept. The file appears under its name
// only when complete; Ctrl-C or SIGTERM keeps what was rendered as a playable file, a second one
// stops at once and leaves nothing.
#include <GL/gl.h>
#include <libopenmpt/libopenmpt.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "demo.h"
#include "mp4writer.h"
#include "showrunner/showrunner.h"

namespace fs = std::filesystem;

namespace {

const char *const MODULE_FILE = "xRamble 08.xm"; // where the start-up puts the show's music
constexpr int QUEUE_FRAMES = 6;                  // frames read back but not yet encoded
constexpr size_t CONVERSION_PADDING = 64;
const char *const ENCODER_THREAD = "kal-encoder";  // x264's workers inherit this name

struct Options {
    std::string out = "build/kaleidra.mp4";
    std::string dir;
    int fps = 60;
    int width = 800, height = 600;
    double from = 0.0, to = SHOW_END;
};

int Usage()
{
    std::fprintf(stderr,
                 "usage: capture [--out FILE.mp4] [--fps N] [--size WxH] [--from S] [--to S] [--dir SHOWDIR]\n");
    return 2;
}

bool ParseSeconds(const char *text, double *value)
{
    char *end = nullptr;
    errno = 0;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(*value);
}

// Samples that belong to the show before frame k: sample j plays at show time j / 44100.
int64_t SampleBefore(int64_t frame, int fps)
{
    return (frame * CAPTURE_SAMPLE_RATE + fps - 1) / fps;
}

std::string Clock(double seconds)
{
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// CPU seconds of every thread of this process whose name is `name` (x264's workers take the
// name of the thread that opened the encoder).
double ThreadsCpuSeconds(const char *name)
{
    double total = 0.0;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto &task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name)
            continue;
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        // Fields after the name: state is field 3, utime and stime are fields 14 and 15.
        const char *p = text.c_str() + close + 2;
        unsigned long long utime = 0, stime = 0;
        if (std::sscanf(p, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) == 2)
            total += static_cast<double>(utime + stime) / tick;
    }
    return total;
}

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---------------------------------------------------------------------------------------------
// Stop requests. SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken by one thread
// with sigwait, so the renderer is never interrupted halfway: the first request ends the capture
// after the current frame, the second ends the process at once, leaving nothing behind.

std::atomic<int> gStopSignal{0};
std::string gTemporaryOut;  // the unfinished output file
std::string gWorkDir;       // private temporary directory of this run
std::mutex gExitMutex;      // held while the finished file is renamed into place

void RemoveLeftovers()
{
    std::error_code ec;
    if (!gTemporaryOut.empty())
        unlink(gTemporaryOut.c_str());
    // The renderer may be removing its own copy at the same moment: go on until nothing is left.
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

// ---------------------------------------------------------------------------------------------
// Frames travel from the renderer to the encoder thread through a small pool of buffers.

struct Job {
    int64_t frame = 0;              // index on the show's frame grid
    std::vector<unsigned char> rgb; // bottom row first, as GL reads it
};

class Pipeline {
public:
    Pipeline(const Mp4Settings &settings, int64_t firstFrame) : m_Settings(settings), m_First(firstFrame)
    {
        // The colour conversion reads a little past the last row it is given (SIMD): zeros there
        // keep the result the same from run to run.
        for (int i = 0; i < QUEUE_FRAMES; ++i)
            m_Free.emplace_back(static_cast<size_t>(settings.width) * settings.height * 3 + CONVERSION_PADDING);
    }

    // Starts the encoder thread and waits until it has opened the file.
    bool Start(const std::string &path, const std::string &name, std::string *error)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Thread = std::thread([this, path, name] { Encode(path, name); });
        m_Changed.wait(lock, [this] { return m_Opened || m_Failed; });
        if (m_Failed) {
            *error = m_Error;
            lock.unlock();
            m_Thread.join();
            return false;
        }
        return true;
    }

    void SetModule(std::vector<char> bytes)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Module = std::move(bytes);
    }

    // A free buffer to read a frame into; empty when the encoder has failed.
    std::vector<unsigned char> TakeBuffer()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this] { return !m_Free.empty() || m_Failed; });
        if (m_Failed)
            return {};
        std::vector<unsigned char> b = std::move(m_Free.back());
        m_Free.pop_back();
        return b;
    }

    void Push(Job job)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Jobs.push_back(std::move(job));
        m_Changed.notify_all();
    }

    bool Failed()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Failed;
    }

    // Ends the stream: finish the file (keep) or drop it. False with the error when it failed.
    bool Close(bool keep, std::string *error)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Closing = true;
            m_Keep = keep;
            m_Changed.notify_all();
        }
        m_Thread.join();
        if (m_Failed)
            *error = m_Error;
        return !m_Failed;
    }

    int64_t FramesWritten() const { return m_Written; }
    double EncoderCpuSeconds() const { return m_EncoderCpu; }
    double ProcessCpu() const { return m_ProcessCpu; }

private:
    void Fail(const std::string &error)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Failed)
            m_Error = error;
        m_Failed = true;
        m_Changed.notify_all();
    }

    // Renders exactly `count` samples of the music.
    void Music(int64_t count, std::vector<float> *pcm)
    {
        pcm->assign(static_cast<size_t>(count) * 2, 0.0f);
        int64_t done = 0;
        while (done < count) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 16));
            const size_t got = openmpt_module_read_interleaved_float_stereo(m_Player, CAPTURE_SAMPLE_RATE, want,
                                                                            pcm->data() + done * 2);
            if (got == 0)
                break; // the module cannot end (it loops), so this is not expected; keep silence
            done += static_cast<int64_t>(got);
        }
    }

    bool StartMusic(std::string *error)
    {
        m_Player = openmpt_module_create_from_memory2(m_Module.data(), m_Module.size(), openmpt_log_func_silent,
                                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!m_Player) {
            *error = std::string("the show's music '") + MODULE_FILE + "' cannot be read";
            return false;
        }
        openmpt_module_set_repeat_count(m_Player, -1); // as the show's player: the song loops
        // The music starts with the show; skip to the first captured frame, sample-exactly.
        std::vector<float> skip;
        for (int64_t left = SampleBefore(m_First, m_Settings.fps); left > 0;) {
            const int64_t n = std::min<int64_t>(left, 1 << 18);
            Music(n, &skip);
            left -= n;
        }
        return true;
    }

    void Encode(const std::string &path, const std::string &name)
    {
        pthread_setname_np(pthread_self(), ENCODER_THREAD);
        Mp4Writer writer;
        std::string error;
        if (!writer.Open(path, name, m_Settings, &error)) {
            Fail(error);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Opened = true;
            m_Changed.notify_all();
        }
        std::vector<float> pcm;
        bool ok = true, keep = false;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Changed.wait(lock, [this] { return !m_Jobs.empty() || m_Closing; });
                if (m_Jobs.empty()) {
                    keep = m_Keep;
                    break;
                }
                job = std::move(m_Jobs.front());
                m_Jobs.pop_front();
            }
            if (ok && !m_Player)
                ok = StartMusic(&error);
            if (ok)
                ok = writer.WriteVideo(job.rgb.data(), &error);
            if (ok) {
                const int64_t n = SampleBefore(job.frame + 1, m_Settings.fps) - SampleBefore(job.frame, m_Settings.fps);
                Music(n, &pcm);
                ok = writer.WriteAudio(pcm.data(), static_cast<int>(n), &error);
            }
            if (ok)
                m_Written = writer.VideoFrames();
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Free.push_back(std::move(job.rgb));
                m_Changed.notify_all();
            }
            if (!ok) {
                Fail(error);
                // Keep taking frames so the renderer is never left waiting.
            }
        }
        if (ok && keep) {
            if (!writer.Finish(&error))
                Fail(error);
            // Measured before the writer goes, while x264's workers still exist.
            m_EncoderCpu = ThreadsCpuSeconds(ENCODER_THREAD);
            m_ProcessCpu = ProcessCpuSeconds();
        }
        if (m_Player)
            openmpt_module_destroy(m_Player);
    }

    const Mp4Settings m_Settings;
    const int64_t m_First;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Job> m_Jobs;
    std::vector<std::vector<unsigned char>> m_Free;
    std::vector<char> m_Module;
    openmpt_module *m_Player = nullptr;
    bool m_Opened = false, m_Failed = false, m_Closing = false, m_Keep = false;
    std::string m_Error;
    std::atomic<int64_t> m_Written{0};
    double m_EncoderCpu = 0.0, m_ProcessCpu = 0.0;
};

// ---------------------------------------------------------------------------------------------
// Progress: one line rewritten in place on a terminal, a line every 10 % otherwise.

class Progress {
public:
    Progress(int64_t first, int64_t end, int fps)
        : m_First(first), m_End(end), m_Fps(fps), m_Tty(isatty(STDERR_FILENO) != 0)
    {
    }

    void Frame(int64_t index)
    {
        const auto now = std::chrono::steady_clock::now();
        if (index == 0)
            m_Start = now;
        const int64_t done = index + 1;
        const int percent = static_cast<int>(100 * done / m_End);
        const bool last = done == m_End;
        if (m_Tty) {
            if (!last && now - m_Shown < std::chrono::milliseconds(250))
                return;
        } else if (percent / 10 == m_LastTenth && !last) {
            return;
        }
        m_Shown = now;
        m_LastTenth = percent / 10;
        const double wall = std::chrono::duration<double>(now - m_Start).count();
        const double rate = wall > 0.0 ? done / wall : 0.0;
        const double left = rate > 0.0 ? (m_End - done) / rate : -1.0;
        const int64_t kept = std::max<int64_t>(0, done - m_First);
        char line[160];
        std::snprintf(line, sizeof line, "capture: %3d%%  frame %lld/%lld  show %6.2f s  %5.1f fps  %s left", percent,
                      static_cast<long long>(kept), static_cast<long long>(m_End - m_First),
                      static_cast<double>(index) / m_Fps, rate, left < 0.0 ? "--:--" : Clock(left).c_str());
        std::fprintf(stderr, m_Tty ? "\r%s\033[K" : "%s\n", line);
        if (m_Tty && last)
            std::fputc('\n', stderr);
    }

    void Interrupted()
    {
        if (m_Tty)
            std::fputc('\n', stderr);
    }

private:
    int64_t m_First, m_End;
    int m_Fps;
    bool m_Tty;
    int m_LastTenth = -1;
    std::chrono::steady_clock::time_point m_Start, m_Shown;
};

bool ParseOptions(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--out" && hasValue)
            o->out = argv[++i];
        else if (a == "--dir" && hasValue)
            o->dir = argv[++i];
        else if (a == "--fps" && hasValue) {
            char *end = nullptr;
            const long fps = std::strtol(argv[++i], &end, 10);
            if (*end || fps < 1 || fps > 240) {
                std::fprintf(stderr, "capture: --fps '%s' is not a frame rate from 1 to 240\n", argv[i]);
                return false;
            }
            o->fps = static_cast<int>(fps);
        } else if (a == "--size" && hasValue) {
            char tail = 0;
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d%c", &w, &h, &tail) != 2 || w < 64 || w > 7680 || w % 8 != 0 ||
                h * 4 != w * 3) {
                std::fprintf(stderr,
                             "capture: --size '%s' is not a 4:3 size with a width from 64 to 7680 in steps of 8 "
                             "(800x600, 640x480, 1024x768, ...)\n",
                             argv[i]);
                return false;
            }
            o->width = w;
            o->height = h;
        } else if ((a == "--from" || a == "--to") && hasValue) {
            double s = 0.0;
            if (!ParseSeconds(argv[++i], &s) || s < 0.0 || s > SHOW_END) {
                std::fprintf(stderr, "capture: %s '%s' is not a show time from 0 to %g seconds\n", a.c_str(), argv[i],
                             static_cast<double>(SHOW_END));
                return false;
            }
            (a == "--from" ? o->from : o->to) = s;
        } else {
            std::fprintf(stderr, "capture: unknown option '%s'\n", a.c_str());
            return false;
        }
    }
    if (o->from >= o->to) {
        std::fprintf(stderr, "capture: --from %g is not before --to %g\n", o->from, o->to);
        return false;
    }
    return true;
}

// A name beside the output for the unfinished file, created now so an unwritable place is
// refused before anything renders.
bool MakeTemporaryOut(const fs::path &out, std::string *temporary)
{
    std::error_code ec;
    if (fs::is_directory(out, ec)) {
        std::fprintf(stderr, "capture: cannot write '%s': it is a directory\n", out.c_str());
        return false;
    }
    std::string templ = (out.parent_path() / ("." + out.filename().string() + ".XXXXXX.part")).string();
    const int fd = mkstemps(&templ[0], 5);
    if (fd < 0) {
        std::fprintf(stderr, "capture: cannot write '%s': %s\n", out.c_str(), std::strerror(errno));
        return false;
    }
    // mkstemps makes it private; the finished file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    *temporary = templ;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Something in the encoding libraries reads memory it never wrote, so the bytes of a file
    // depended on what the heap held before. A fixed fill makes the same command give the same file.
    mallopt(M_PERTURB, 0x5a);
    // Blocked before any thread exists, so every thread (GL, encoder) inherits the mask.
    const sigset_t stopSignals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Options o;
    if (!ParseOptions(argc, argv, &o))
        return Usage();
    const int64_t first = static_cast<int64_t>(std::ceil(o.from * o.fps - 1e-6));
    const int64_t end = static_cast<int64_t>(std::ceil(o.to * o.fps - 1e-6)); // frames [first, end)
    if (end <= first) {
        std::fprintf(stderr, "capture: no frame at %d fps lies between %g and %g seconds\n", o.fps, o.from, o.to);
        return 2;
    }

    std::error_code ec;
    const fs::path out = fs::absolute(o.out, ec);
    {
        std::lock_guard<std::mutex> lock(gExitMutex);
        if (!MakeTemporaryOut(out, &gTemporaryOut))
            return 1;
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

    // Everything the show's start-up writes goes below one private directory, removed at the end.
    {
        std::string templ = (fs::temp_directory_path(ec) / "kaleidra-capture-XXXXXX").string();
        if (ec || !mkdtemp(&templ[0]))
            return fail("cannot make a temporary directory: " + std::string(std::strerror(errno)));
        std::lock_guard<std::mutex> lock(gExitMutex);
        gWorkDir = templ;
    }
    setenv("TMPDIR", gWorkDir.c_str(), 1);

    Mp4Settings settings;
    settings.width = o.width;
    settings.height = o.height;
    settings.fps = o.fps;
    Pipeline pipeline(settings, first);
    std::string error;
    if (!pipeline.Start(gTemporaryOut, out.string(), &error))
        return fail(error);

    Progress progress(first, end, o.fps);
    int64_t index = 0, pushed = 0;
    bool stopped = false, moduleMissing = false;
    const auto started = std::chrono::steady_clock::now();
    auto showStarted = started; // the first frame, once the start-up is done
    double startUpCpu = 0.0;
    ShowRunOptions run;
    run.fps = o.fps;
    run.width = o.width;
    run.height = o.height;
    // Half a frame past the last one, so float rounding cannot drop it.
    run.endTime = static_cast<float>((static_cast<double>(end) - 0.5) / o.fps);
    run.hook = [&](float) {
        const int64_t frame = index++;
        if (frame == 0) {
            showStarted = std::chrono::steady_clock::now();
            startUpCpu = ProcessCpuSeconds();
            std::ifstream in(MODULE_FILE, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            moduleMissing = bytes.empty();
            pipeline.SetModule(std::move(bytes));
        }
        if (moduleMissing || gStopSignal.load() || pipeline.Failed()) {
            stopped = true;
            PostQuitMessage(0); // the show's own way out: no frame after this one
            return;
        }
        if (frame >= first) {
            Job job;
            job.frame = frame;
            job.rgb = pipeline.TakeBuffer();
            if (job.rgb.empty()) {
                PostQuitMessage(0);
                return;
            }
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, o.width, o.height, GL_RGB, GL_UNSIGNED_BYTE, job.rgb.data());
            pipeline.Push(std::move(job));
            ++pushed;
        }
        progress.Frame(frame);
    };
    const bool ran = RunShowVirtual({}, run, nullptr);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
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
        if (rename(gTemporaryOut.c_str(), out.c_str()) != 0) {
            std::fprintf(stderr, "capture: cannot write '%s': %s\n", out.c_str(), std::strerror(errno));
            RemoveLeftovers();
            return 1;
        }
        gTemporaryOut.clear();
        fs::remove_all(gWorkDir, ec);
        gWorkDir.clear();
    }
    const double seconds = static_cast<double>(frames) / o.fps;
    const double megabytes = static_cast<double>(fs::file_size(out, ec)) / 1e6;
    // Speed and shares from the first frame on: the start-up is the same for every capture.
    const double startUp = std::chrono::duration<double>(showStarted - started).count();
    const double rendering = wall - startUp;
    const double cpu = pipeline.ProcessCpu() - startUpCpu;
    const double share = cpu > 0.0 ? std::min(1.0, pipeline.EncoderCpuSeconds() / cpu) : 0.0;
    if (sig)
        std::printf("capture: stopped at show time %.2f s; kept what was rendered\n",
                    static_cast<double>(first + frames) / o.fps);
    std::printf("capture: wrote %s (%.1f MB, %s, %lld frames at %d fps, %dx%d)\n", out.c_str(), megabytes,
                Clock(seconds).c_str(), static_cast<long long>(frames), o.fps, o.width, o.height);
    std::printf("capture: took %s (start-up %s), %.2fx real time, encoding %.0f%% of the CPU time\n",
                Clock(wall).c_str(), Clock(startUp).c_str(), rendering > 0.0 ? seconds / rendering : 0.0,
                100.0 * share);
    std::printf("capture: play it with any video player, for example: ffplay '%s'\n", out.c_str());
    return sig ? 128 + sig : 0;
}
