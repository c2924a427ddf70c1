/*
 * Encodes rendered frames on a thread of their own while the caller goes on rendering. A fixed set
 * of pixel buffers goes round: TakeBuffer hands one out, Push queues it filled, and Encode scales
 * it down, gives picture and matching music to the sink and puts the buffer back. m_Mutex guards
 * the queues and flags, and m_Changed wakes whichever side is waiting. Start comes first and
 * returns once the sink is open or has failed; Close ends the thread and says whether all went
 * well.
 */
#include "pipeline.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

constexpr int QUEUE_FRAMES = 6;                   // frames read back but not yet encoded
const char *const ENCODER_THREAD = "kal-encoder"; // x264's workers inherit this name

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
        // The thread name in parentheses may itself hold spaces or parentheses, so fields are
        // counted from the last ')'.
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

} // namespace

// Samples that belong before a frame, rounded up. Taking differences of these totals keeps sound
// and picture from drifting: at 24 fps a frame lasts 1837.5 samples, the totals are 0, 1838, 3675,
// and the frames get 1838 and 1837 in turn.
int64_t SampleBefore(int64_t frame, int fps)
{
    return (frame * CAPTURE_SAMPLE_RATE + fps - 1) / fps;
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// These buffers bound the memory: a 1440x1080 picture at scale 2 needs 2880 * 2160 * 4 = 24883200
// bytes in each of the six.
Pipeline::Pipeline(const CaptureSettings &settings, int64_t firstFrame, std::unique_ptr<FrameSink> sink)
    : m_Settings(settings), m_First(firstFrame), m_Sink(std::move(sink))
{
    const PictureLayout &l = settings.layout;
    for (int i = 0; i < QUEUE_FRAMES; ++i)
        m_Free.emplace_back(static_cast<size_t>(l.RenderWidth()) * l.RenderHeight() * READ_BYTES_PER_PIXEL);
}

// A std::thread still joinable at destruction ends the program, so an unclosed pipeline is closed
// here without finishing the output.
Pipeline::~Pipeline()
{
    if (m_Thread.joinable()) {
        std::string ignored;
        Close(false, &ignored);
    }
}

bool Pipeline::Start(const std::string &path, const std::string &name, std::string *error)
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

// Encode reads the bytes without the lock when it takes its first job, so they have to be set
// before the first Push.
void Pipeline::SetModule(std::vector<char> bytes)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Module = std::move(bytes);
}

// Waits while all buffers are in use, which holds a fast renderer to the encoder's pace. An empty
// vector means the pipeline has failed.
std::vector<unsigned char> Pipeline::TakeBuffer()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return !m_Free.empty() || m_Failed; });
    if (m_Failed)
        return {};
    std::vector<unsigned char> b = std::move(m_Free.back());
    m_Free.pop_back();
    return b;
}

void Pipeline::Push(Job job)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Jobs.push_back(std::move(job));
    m_Changed.notify_all();
}

bool Pipeline::Failed()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Failed;
}

// Jobs already queued are still taken and encoded, even with keep false; keep only decides whether
// the sink is finished. After the join the encoder thread is gone, so m_Failed is read without the
// lock.
bool Pipeline::Close(bool keep, std::string *error)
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

// Keeps the first error, since Encode reports again for each frame it takes after a failure.
void Pipeline::Fail(const std::string &error)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Failed)
        m_Error = error;
    m_Failed = true;
    m_Changed.notify_all();
}

// Renders exactly `count` samples of the music; silence once the song has ended.
void Pipeline::Music(int64_t count, std::vector<float> *pcm)
{
    pcm->assign(static_cast<size_t>(count) * 2, 0.0f);
    int64_t done = 0;
    while (done < count) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 16));
        const size_t got = openmpt_module_read_interleaved_float_stereo(m_Player, CAPTURE_SAMPLE_RATE, want,
                                                                        pcm->data() + done * 2);
        if (got == 0)
            break;
        done += static_cast<int64_t>(got);
    }
}

bool Pipeline::StartMusic(std::string *error)
{
    m_Player = openmpt_module_create_from_memory2(m_Module.data(), m_Module.size(), openmpt_log_func_silent,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!m_Player) {
        *error = "the show's music cannot be read";
        return false;
    }
    // Played once: a video that outlasts the song ends in silence, not with its start again.
    openmpt_module_set_repeat_count(m_Player, 0);
    // The music starts with the show; skip to the first captured frame, sample-exactly.
    std::vector<float> skip;
    // Frame 600 at 60 fps means 441000 samples to skip, rendered and dropped in two pieces of
    // 262144 and 178856.
    for (int64_t left = SampleBefore(m_First, m_Settings.fps); left > 0;) {
        const int64_t n = std::min<int64_t>(left, 1 << 18);
        Music(n, &skip);
        left -= n;
    }
    return true;
}

void Pipeline::Encode(const std::string &path, const std::string &name)
{
    pthread_setname_np(pthread_self(), ENCODER_THREAD);
    std::string error;
    if (!m_Sink->Open(path, name, m_Settings, &error)) {
        Fail(error);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Opened = true;
        m_Changed.notify_all();
    }
    std::vector<float> pcm;
    std::vector<uint8_t> picture;
    double downscale = 0.0;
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
        // Started with the first job, not with the thread, so SetModule may still come after
        // Start.
        if (ok && !m_Player)
            ok = StartMusic(&error);
        if (ok) {
            const double started = ThreadCpuSeconds();
            Downscale(m_Settings.layout, job.pixels.data(), &picture);
            downscale += ThreadCpuSeconds() - started;
            ok = m_Sink->WriteVideo(picture.data(), &error);
        }
        if (ok) {
            // Music continues where the last call stopped, so jobs have to arrive in frame order
            // without gaps.
            const int64_t n =
                SampleBefore(job.frame + 1, m_Settings.fps) - SampleBefore(job.frame, m_Settings.fps);
            Music(n, &pcm);
            ok = m_Sink->WriteAudio(pcm.data(), static_cast<int>(n), &error);
        }
        if (ok)
            ++m_Written;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Free.push_back(std::move(job.pixels));
            m_Changed.notify_all();
        }
        if (!ok)
            Fail(error); // and keep taking frames so the renderer is never left waiting
    }
    if (ok && keep) {
        if (!m_Sink->Finish(&error))
            Fail(error);
        // Measured before the sink goes, while x264's workers still exist.
        m_ConversionCpu = downscale + m_Sink->ConversionSeconds();
        // The thread's own time includes scaling and colour conversion, which are reported apart:
        // 12 s in all with 2 s of conversion leaves 10 s.
        m_EncoderCpu = ThreadsCpuSeconds(ENCODER_THREAD) - m_ConversionCpu;
        m_ProcessCpu = ProcessCpuSeconds();
    }
    m_Sink.reset();
    if (m_Player)
        openmpt_module_destroy(m_Player);
    m_Player = nullptr;
}
