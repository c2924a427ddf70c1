// Frame cost of the show. Three measurements:
//  - SphereDeform: CPU time of the sphere's per-frame work (noise deformation, normals and
//    texture coordinates) on the show's mesh, or on a sphere of the same size when the data
//    set is missing;
//  - SceneFrame/<scene>: one frame of the sphere, knot, strobe or ring scene at 800 x 600 in an
//    offscreen context with stand-in textures (no data set needed), finished with glFinish;
//    counters give the CPU time per frame of our code and of the GL stack from the profile;
//  - ShowFrames: the whole show rendered offscreen at 800 x 600 on the virtual clock, one run.
//    Prints the start-up time and, per scene, the frame count, the rate of its first frame, the
//    minimum and median frame rate, and each frame's CPU time split between our code (the demo,
//    the engine and the maths it calls), the GL stack (Mesa with its worker threads and JIT
//    code, GLU) and the C library.
//
// Run from anywhere: the data set is taken from $KALEIDRA_SHOW_DIR or <build>/show.
// $KALEIDRA_BENCH_FPS sets the virtual frame rate of the show run (default 30);
// KALEIDRA_BENCH_WARMUP=0 runs it without the scenes' warm-up at start-up, for comparison.
#include <GL/gl.h>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <map>
#include <string>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

#include <GL/glu.h>

#include "demo.h"
#include "glowclip.h"
#include "scene_knot.h"
#include "scene_ring.h"
#include "scene_sphere.h"
#include "scene_strobe.h"
#include "showrunner/showrunner.h"
#include "startup.h"

namespace
{

constexpr int PROFILE_MICROSECONDS = 1000;
constexpr size_t MAX_SAMPLES = 1 << 21;

struct Sample {
    uintptr_t pc;
    float showTime;
    int weight; // timer periods this sample stands for (CPU timers fire at most once a tick)
};

Sample gSamples[MAX_SAMPLES];
std::atomic<size_t> gSampleCount{0};

struct SceneLabel {
    SceneWindow window;
    const char *name;
};

// Later rows win where windows overlap, as they draw over earlier ones.
const SceneLabel LABELS[] = {
    {WINDOW_BACKDROP, "backdrop"},   {WINDOW_CIRCLES, "circles"},
    {WINDOW_LOGOS, "logos"},         {WINDOW_RISINGTEXT, "rising text"},
    {WINDOW_CREDITS, "credits"},     {WINDOW_CORNERCIRCLES, "corner circles"},
    {WINDOW_MODEL, "model"},         {WINDOW_SPHERE, "sphere"},
    {WINDOW_KNOT, "knot"},           {WINDOW_LANDSCAPE, "landscape"},
    {WINDOW_STROBE, "strobe"},       {WINDOW_RING, "ring"},
    {WINDOW_METABALLS, "metaballs"},
};

const char *SceneOf(float t)
{
    const char *name = "none";
    for (const SceneLabel &l : LABELS)
        if (l.window.lo < t && t < l.window.hi)
            name = l.name;
    return name;
}

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double ProcessSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

std::string ExecutableDir()
{
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.rfind('/'));
}

std::string ShowDir()
{
    const char *env = std::getenv("KALEIDRA_SHOW_DIR");
    return env && *env ? env : ExecutableDir() + "/../show";
}

// A latitude-longitude sphere in the mesh text format, as large as the show's.
std::string SphereText(int segments, int bands)
{
    std::string out =
        "sphere " + std::to_string((bands + 1) * segments) + " " + std::to_string(bands * segments) + "\n";
    for (int r = 0; r <= bands; ++r)
        for (int s = 0; s < segments; ++s) {
            const double lat = M_PI * r / bands - M_PI / 2, lon = 2 * M_PI * s / segments;
            out += std::to_string(std::cos(lat) * std::cos(lon)) + " " + std::to_string(std::sin(lat)) + " " +
                   std::to_string(std::cos(lat) * std::sin(lon)) + "\n";
        }
    for (int r = 0; r < bands; ++r)
        for (int s = 0; s < segments; ++s) {
            const int a = r * segments + s, b = r * segments + (s + 1) % segments;
            out += "0 4 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(b + segments) +
                   " " + std::to_string(a + segments) + "\n";
        }
    return out;
}

bool LoadBenchMesh(ISphereMesh *mesh, std::string *source)
{
    std::string error;
    const std::string shown = ShowDir() + "/sphere.paq";
    if (ReadTextMesh(shown.c_str(), mesh, &error)) {
        *source = shown;
    } else {
        const std::string path = "/tmp/kaleidra-bench-sphere-" + std::to_string(getpid()) + ".txt";
        FILE *f = std::fopen(path.c_str(), "w");
        if (!f)
            return false;
        const std::string text = SphereText(64, 82);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        const bool ok = ReadTextMesh(path.c_str(), mesh, &error);
        std::remove(path.c_str());
        if (!ok)
            return false;
        *source = "a generated sphere (no data set)";
    }
    NormaliseMesh(mesh, 1.0f);
    DemoSeed(1);
    BuildNoise(mesh);
    return true;
}

void OnProfileTick(int, siginfo_t *info, void *context)
{
    const size_t i = gSampleCount.fetch_add(1, std::memory_order_relaxed);
    if (i >= MAX_SAMPLES)
        return;
    const ucontext_t *uc = static_cast<const ucontext_t *>(context);
    gSamples[i].pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    gSamples[i].showTime = gShowTime;
    gSamples[i].weight = 1 + info->si_overrun;
}

timer_t gTimer;
bool gTimerOn = false;
std::vector<clockid_t> gWorkerClocks;

// The kernel's scheduler clock of one thread of this process.
clockid_t ThreadClock(pid_t tid)
{
    return static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
}

// Samples the main thread, where our code and the GL front end run, on its own CPU clock. The
// driver's worker threads (llvmpipe's rasterisers) block every signal, so they are not sampled:
// their CPU time is read from their clocks instead and counts as GL time.
void StartProfile()
{
    struct sigaction sa = {};
    sa.sa_sigaction = OnProfileTick;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPROF, &sa, nullptr);
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    sigevent ev = {};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = SIGPROF;
    ev._sigev_un._tid = self;
    if (timer_create(ThreadClock(self), &ev, &gTimer) == 0) {
        const itimerspec every = {{0, PROFILE_MICROSECONDS * 1000L}, {0, PROFILE_MICROSECONDS * 1000L}};
        timer_settime(gTimer, 0, &every, nullptr);
        gTimerOn = true;
    }
    gWorkerClocks.clear();
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (dirent *e = readdir(tasks)) {
            const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
            if (tid > 0 && tid != self)
                gWorkerClocks.push_back(ThreadClock(tid));
        }
        closedir(tasks);
    }
}

// CPU seconds used so far by the other threads (those still alive).
double WorkerSeconds()
{
    double sum = 0.0;
    for (clockid_t c : gWorkerClocks) {
        timespec ts;
        if (clock_gettime(c, &ts) == 0)
            sum += ts.tv_sec + ts.tv_nsec * 1e-9;
    }
    return sum;
}

void StopProfile()
{
    if (gTimerOn)
        timer_delete(gTimer);
    gTimerOn = false;
    signal(SIGPROF, SIG_IGN);
}

enum ECodeOwner { E_OURS, E_GL, E_LIBC, E_OWNERS };

// Our code is this program (demo and tool kit linked in), the engine and packer libraries and
// the maths library they call; the GL stack is everything GL, GLU, Mesa and code without a
// library (llvmpipe's compiled shaders); the C library is counted apart.
ECodeOwner OwnerOf(uintptr_t pc)
{
    static void *programBase = nullptr;
    Dl_info info;
    if (!programBase && dladdr(reinterpret_cast<void *>(&SceneSphere), &info))
        programBase = info.dli_fbase;
    if (!dladdr(reinterpret_cast<void *>(pc), &info) || !info.dli_fname)
        return E_GL;
    const std::string file = info.dli_fname;
    if (info.dli_fbase == programBase || file.find("libqor") != std::string::npos ||
        file.find("libm.so") != std::string::npos)
        return E_OURS;
    if (file.find("libc.so") != std::string::npos)
        return E_LIBC;
    return E_GL;
}

// Scene state back to what a fresh program has, so the show run after the scene frames is
// the show as it plays.
void ResetSceneState()
{
    gKnotState = IKnotState{};
    gStrobeState = IStrobeState{0.0f, 0.0f, 40.0, 0.0f, 0.0f, 0, 0};
    gStrobeSprites.Clear();
    gRingState = IRingState{0.0f, 0, 0.0f};
    gShowStart = 0.0f;
    gShowDone = 0;
    DemoSeed(1);
}

// The glow is the show's sprite in size (128 texels, so the knot minifies it as the show does)
// and in profile (its blue channel), so the part left black is as large as in the show.
GLuint StandInTexture(int kind)
{
    const int n = kind == 0 ? 128 : 64;
    const float half = n / 2.0f;
    std::vector<unsigned char> px(static_cast<size_t>(n) * n * 4, 255);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = (x + 0.5f - half) / half, dy = (y + 0.5f - half) / half;
            const float d = std::sqrt(dx * dx + dy * dy);
            unsigned char *p = &px[(y * n + x) * 4];
            // 0: the show's glow (a bright core in a halo, black towards the edges); 1: a stone
            // checker; 2: a soft cloud.
            const float r2 = d * d, window = std::max(0.0f, 1.0f - r2) * std::max(0.0f, 1.0f - r2);
            const float glow = window * (0.48f * std::exp(-r2 / 0.0121f) + 0.17f * std::exp(-r2 / 0.09f));
            const int g = kind == 0   ? static_cast<int>(255 * glow + 0.5f)
                          : kind == 1 ? (((x / 16) + (y / 16)) & 1 ? 110 : 150)
                                      : static_cast<int>(60 + 40 * std::sin(x * 0.3) * std::cos(y * 0.2));
            p[0] = p[1] = p[2] = static_cast<unsigned char>(g);
        }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, n, n, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return name;
}

// An offscreen 800 x 600 context through the demo's own shell, with stand-in data for the
// four scenes measured here.
bool gSceneContext = false;

bool EnsureSceneContext()
{
    static VirtualClock clock;
    bool &ready = gSceneContext;
    if (ready)
        return true;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    gApp.SetClock(&clock);
    gApp.Init(nullptr, WndProc);
    gApp.SetUp(800, 600, 32, -32768);
    gApp.Create();
    gScreenWidth = 800;
    gScreenHeight = 600;
    std::string source;
    if (!LoadBenchMesh(&gSphereMesh, &source))
        return false;
    KnotSetUp();
    gStrobeQuadric = gluNewQuadric();
    gluQuadricNormals(gStrobeQuadric, GLU_SMOOTH);
    gluQuadricTexture(gStrobeQuadric, GL_TRUE);
    const GLuint glow = StandInTexture(0), stone = StandInTexture(1), cloud = StandInTexture(2);
    gTextures[TEX_KNOT] = glow;
    gTextures[TEX_METABALL_DISTORT] = cloud;
    gStoneTextures.stone = stone;
    for (long &c : gStoneTextures.cloudGrey)
        c = cloud;
    ready = true;
    return true;
}

void ShutSceneContext()
{
    if (gSceneContext)
        gApp.Shutdown();
    gSceneContext = false;
}

struct SceneStats {
    std::vector<double> frameSeconds;
    long samples[E_OWNERS] = {0, 0, 0};
    double workerSeconds = 0.0;
};

} // namespace

static void SphereDeform(benchmark::State &state)
{
    ISphereMesh mesh;
    std::string source;
    if (!LoadBenchMesh(&mesh, &source)) {
        state.SkipWithError("no mesh");
        return;
    }
    float b = 0.0f;
    for (auto _ : state) {
        DeformMesh(&mesh, b, 0.5f);
        ComputeTexCoords(&mesh);
        benchmark::DoNotOptimize(mesh.texCoords.data());
        b += 2.0f / 60.0f;
    }
    state.counters["vertices"] = mesh.vertexCount;
    state.counters["triangles"] = mesh.triangleCount;
    state.SetLabel(source);
}
BENCHMARK(SphereDeform)->Unit(benchmark::kMicrosecond);

// One frame of one scene; the show time walks through the scene's window at 60 frames per second.
static void SceneFrame(benchmark::State &state, void (*scene)(), SceneWindow window, bool clipGlow = true)
{
    gGlowClipping = clipGlow;
    if (!EnsureSceneContext()) {
        state.SkipWithError("no GL context or mesh");
        return;
    }
    float t = window.lo + 0.5f;
    gSampleCount = 0;
    StartProfile();
    const double cpu0 = ProcessSeconds(), workers0 = WorkerSeconds();
    for (auto _ : state) {
        gShowTime = t;
        gFrameTime = 1.0f / 60;
        scene();
        glFinish();
        t += 1.0f / 60;
        if (t > window.hi - 0.1f)
            t = window.lo + 0.5f;
    }
    const double cpu = ProcessSeconds() - cpu0, workers = WorkerSeconds() - workers0;
    StopProfile();
    long owners[E_OWNERS] = {0, 0, 0};
    const size_t samples = std::min(gSampleCount.load(), MAX_SAMPLES);
    for (size_t i = 0; i < samples; ++i)
        owners[OwnerOf(gSamples[i].pc)] += gSamples[i].weight;
    const double perSample = PROFILE_MICROSECONDS / 1000.0 / state.iterations();
    state.counters["ours_ms"] = owners[E_OURS] * perSample;
    state.counters["gl_ms"] = owners[E_GL] * perSample + workers * 1000.0 / state.iterations();
    state.counters["libc_ms"] = owners[E_LIBC] * perSample;
    state.counters["process_cpu_ms"] = cpu * 1000.0 / state.iterations();
    gGlowClipping = true;
}
BENCHMARK_CAPTURE(SceneFrame, sphere, SceneSphere, WINDOW_SPHERE)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(SceneFrame, knot, SceneKnot, WINDOW_KNOT)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(SceneFrame, strobe, SceneStrobe, WINDOW_STROBE)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(SceneFrame, ring, SceneRing, WINDOW_RING)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// The ring with every sprite drawn whole, to compare with the scissored one above.
BENCHMARK_CAPTURE(SceneFrame, ring_whole, SceneRing, WINDOW_RING, false)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

static void ShowFrames(benchmark::State &state)
{
    const char *fpsEnv = std::getenv("KALEIDRA_BENCH_FPS");
    const int fps = fpsEnv && std::atoi(fpsEnv) > 0 ? std::atoi(fpsEnv) : 30;
    const std::string dir = ShowDir();
    const bool haveData = access((dir + "/sphere.paq").c_str(), R_OK) == 0;
    if (!haveData || chdir(dir.c_str()) != 0) {
        state.SkipWithError(("no data set in " + dir).c_str());
        for (auto _ : state) {
        }
        return;
    }

    std::map<std::string, SceneStats> scenes;
    struct Frame {
        float showTime;
        double seconds, workerSeconds;
    };
    std::vector<Frame> frames;
    const char *warmEnv = std::getenv("KALEIDRA_BENCH_WARMUP");
    gWarmUpScenes = !(warmEnv && std::strcmp(warmEnv, "0") == 0);
    double startUp = 0.0;
    for (auto _ : state) {
        double last = 0.0, lastWorkers = 0.0;
        ShowRunOptions options;
        options.fps = fps;
        options.endTime = SHOW_END + 0.5f;
        bool profiling = false;
        options.hook = [&](float t) {
            if (!profiling) { // the driver's threads exist once the context does
                startUp = Now() - startUp;
                StartProfile();
                profiling = true;
            }
            glFinish(); // the frame's rasterisation belongs to the frame
            const double now = Now(), workers = WorkerSeconds();
            if (last > 0.0)
                frames.push_back({t, now - last, workers - lastWorkers});
            last = now;
            lastWorkers = workers;
        };
        ShutSceneContext();
        ResetSceneState();
        gSampleCount = 0;
        startUp = Now();
        RunShowVirtual({}, options, nullptr);
        StopProfile();
    }
    for (const Frame &f : frames) {
        SceneStats &stats = scenes[SceneOf(f.showTime)];
        stats.frameSeconds.push_back(f.seconds);
        stats.workerSeconds += f.workerSeconds;
    }
    const size_t n = std::min(gSampleCount.load(), MAX_SAMPLES);
    for (size_t i = 0; i < n; ++i)
        scenes[SceneOf(gSamples[i].showTime)].samples[OwnerOf(gSamples[i].pc)] += gSamples[i].weight;

    std::printf("\nstart-up %.2f s (data copy, start-up steps%s, first frame)\n", startUp,
                gWarmUpScenes ? ", warm-up" : "");
    state.counters["startup_s"] = startUp;
    std::printf("%-15s %6s %8s %8s %8s %10s %10s %10s %7s\n", "scene", "frames", "1st fps", "min fps",
                "med fps", "ours ms/f", "GL ms/f", "libc ms/f", "ours %");
    for (const SceneLabel &l : LABELS) {
        auto it = scenes.find(l.name);
        if (it == scenes.end() || it->second.frameSeconds.empty())
            continue;
        SceneStats &s = it->second;
        std::vector<double> v = s.frameSeconds;
        const double first = v.front(); // the frame right after the cut
        std::sort(v.begin(), v.end());
        const double slowest = v.back(), median = v[v.size() / 2];
        const double ms = PROFILE_MICROSECONDS / 1000.0 / v.size();
        const double oursMs = s.samples[E_OURS] * ms, libcMs = s.samples[E_LIBC] * ms;
        const double glMs = s.samples[E_GL] * ms + s.workerSeconds * 1000.0 / v.size();
        const double all = oursMs + glMs + libcMs;
        std::printf("%-15s %6zu %8.1f %8.1f %8.1f %10.3f %10.3f %10.3f %6.1f%%\n", l.name, v.size(),
                    1.0 / first, 1.0 / slowest, 1.0 / median, oursMs, glMs, libcMs,
                    all > 0 ? 100.0 * oursMs / all : 0.0);
        std::string key = l.name;
        std::replace(key.begin(), key.end(), ' ', '_');
        state.counters[key + "_fps_first"] = 1.0 / first;
        state.counters[key + "_fps_min"] = 1.0 / slowest;
        state.counters[key + "_fps_med"] = 1.0 / median;
        state.counters[key + "_ours_ms"] = oursMs;
    }
    std::printf(
        "(CPU time per frame: main thread sampled every %d us (%zu samples), driver worker threads\n"
        " counted as GL; frame rates are wall-clock and suffer from other load; virtual clock at %d fps)\n\n",
        PROFILE_MICROSECONDS, n, fps);
}
BENCHMARK(ShowFrames)->Iterations(1)->Unit(benchmark::kSecond);
