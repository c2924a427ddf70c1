// Terrain frame cost along the show's flight path: Reset + Tessellate (the CPU side of level of
// detail) and Render (immediate-mode submission into an offscreen Mesa context), at the default
// node target. The height map is build/show/Height1024.raw when the data set has been generated,
// otherwise a diamond-square fractal made here.
//
//   build/bench/terrain_bench [--benchmark_filter=...]
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "tlandscape.h"

namespace
{

const float FLIGHT_START = 61.0f;
const float FLIGHT_END = 82.4f;
const float FRAME_TIME = 1.0f / 60.0f;

struct FlightFrame {
    float x, y, z, yaw;
    float threshold; // split threshold this frame starts with, after the feedback of the ones before
};

struct Scene {
    bool ready = false;
    bool fromShow = false;
    std::vector<unsigned char> heights; // row 0 onward, guard row and corner byte included
    std::vector<FlightFrame> path;
    double meanNodes = 0.0;
};

// Reads the pool cursor: nodes used by the current frame.
class BenchLandscape : public TLandscape
{
  public:
    static int Used() { return GetNextTriNode(); }
};

BenchLandscape gLandscape;

std::string ShowHeightFile()
{
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "";
    exe[n] = '\0';
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/')); // build/bench
    dir = dir.substr(0, dir.rfind('/')); // build
    return dir + "/show/Height1024.raw";
}

bool LoadShowHeights(std::vector<unsigned char> &heights)
{
    FILE *f = std::fopen(ShowHeightFile().c_str(), "rb");
    if (!f)
        return false;
    size_t got = std::fread(heights.data(), 1, MAP_SIDE * MAP_SIDE, f);
    std::fclose(f);
    return got == static_cast<size_t>(MAP_SIDE) * MAP_SIDE;
}

// Diamond-square on a wrapping 1024 grid.
void MakeFractal(std::vector<unsigned char> &heights)
{
    const int n = MAP_SIDE;
    std::vector<float> h(static_cast<size_t>(n) * n, 0.0f);
    unsigned state = 12345u;
    auto noise = [&]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    };
    auto at = [&](int x, int y) -> float & {
        return h[static_cast<size_t>(y & (n - 1)) * n + (x & (n - 1))];
    };
    float amplitude = 200.0f;
    for (int step = n; step > 1; step /= 2, amplitude *= 0.55f) {
        int half = step / 2;
        for (int y = 0; y < n; y += step)
            for (int x = 0; x < n; x += step)
                at(x + half, y + half) =
                    (at(x, y) + at(x + step, y) + at(x, y + step) + at(x + step, y + step)) / 4 +
                    noise() * amplitude;
        for (int y = 0; y < n; y += half)
            for (int x = (y / half % 2 == 0) ? half : 0; x < n; x += step)
                at(x, y) = (at(x - half, y) + at(x + half, y) + at(x, y - half) + at(x, y + half)) / 4 +
                           noise() * amplitude;
    }
    float lo = h[0], hi = h[0];
    for (float v : h)
        lo = std::fmin(lo, v), hi = std::fmax(hi, v);
    for (size_t i = 0; i < h.size(); ++i)
        heights[i] = static_cast<unsigned char>((h[i] - lo) / (hi - lo) * 255.0f);
}

bool MakeContext()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window *window = SDL_CreateWindow("bench", 0, 0, 800, 600, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window)
        return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return false;
    SDL_GL_MakeCurrent(window, context);

    // The terrain's draw state: depth, back faces culled, a detail texture from texture-coordinate
    // generation, modulated by the vertex colours.
    glViewport(0, 0, 800, 600);
    glEnable(GL_DEPTH_TEST);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    std::vector<unsigned char> texels(256 * 256 * 3);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<unsigned char>(160 + (i * 2654435761u >> 27));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, 256, 256, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    const GLfloat planeS[] = {1.0f / 128.0f, 0.0f, 0.0f, 0.0f};
    const GLfloat planeT[] = {0.0f, 0.0f, 1.0f / 128.0f, 0.0f};
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, planeS);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, planeT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    return true;
}

void Place(const FlightFrame &f)
{
    gLodViewPoint[0] = f.x;
    gLodViewPoint[1] = f.y;
    gLodViewPoint[2] = f.z;
    gCullYaw = -f.yaw;
    gSplitThreshold = f.threshold;
}

void DrawFrame(const FlightFrame &f)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.5, 0.1, 800.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-f.yaw, 0.0f, 1.0f, 0.0f);
    glTranslatef(-f.x, -f.y, -f.z);
    gLandscape.Render();
}

Scene &GetScene()
{
    static Scene scene;
    if (scene.ready)
        return scene;
    scene.heights.assign(MAP_GUARDED_SIZE, 0);
    scene.fromShow = LoadShowHeights(scene.heights);
    if (!scene.fromShow)
        MakeFractal(scene.heights);
    std::copy(scene.heights.begin(), scene.heights.begin() + MAP_SIDE,
              scene.heights.begin() + MAP_SIDE * MAP_SIDE);
    scene.heights[MAP_SIDE * (MAP_SIDE + 1)] = scene.heights[0];
    for (int i = 0; i < MAP_SIDE * MAP_SIDE; ++i) {
        gColorMapR[i] = static_cast<unsigned char>(60 + scene.heights[i] / 2);
        gColorMapG[i] = static_cast<unsigned char>(90 + scene.heights[i] / 3);
        gColorMapB[i] = static_cast<unsigned char>(40 + scene.heights[i] / 4);
    }
    gLandscape.Init(scene.heights.data());
    if (!MakeContext())
        return scene;

    // Fly the show's camera path once with the threshold feedback running, as the show does;
    // selection mode skips the rasterization, which the feedback does not depend on.
    static GLuint hits[64];
    glSelectBuffer(64, hits);
    glRenderMode(GL_SELECT);
    gSplitThreshold = 50.0f;
    double nodes = 0.0;
    for (float t = FLIGHT_START; t < FLIGHT_END; t += FRAME_TIME) {
        FlightFrame f;
        f.x = 350.0f * std::sin(0.2f * t) + 450.0f;
        f.z = 350.0f * std::cos(0.35f * t) + 540.0f;
        f.y = 0.5f * scene.heights[static_cast<int>(f.z) * MAP_SIDE + static_cast<int>(f.x)] + 3.0f;
        f.yaw = 80.0f * t;
        f.threshold = gSplitThreshold;
        scene.path.push_back(f);
        Place(f);
        gLandscape.Reset();
        gLandscape.Tessellate();
        DrawFrame(f);
    }
    glRenderMode(GL_RENDER);
    // Nodes per frame once the threshold has settled (the first second is the approach).
    size_t settled = 60;
    for (size_t i = settled; i < scene.path.size(); ++i) {
        Place(scene.path[i]);
        gLandscape.Reset();
        gLandscape.Tessellate();
        nodes += BenchLandscape::Used();
    }
    scene.meanNodes = nodes / static_cast<double>(scene.path.size() - settled);
    scene.ready = true;
    return scene;
}

void Report(benchmark::State &state, const Scene &scene, double nodes, long frames)
{
    state.counters["nodes/frame"] = frames ? nodes / static_cast<double>(frames) : 0.0;
    state.counters["settled nodes/frame"] = scene.meanNodes;
    state.counters["target"] = gDesiredTris;
    state.SetLabel(scene.fromShow ? "show height map" : "generated fractal");
}

} // namespace

// One frame's level-of-detail work: rewind the pool, visibility, variance-driven and forced splits.
static void BM_ResetTessellate(benchmark::State &state)
{
    Scene &scene = GetScene();
    if (!scene.ready) {
        state.SkipWithError("no offscreen GL context");
        return;
    }
    size_t frame = 0;
    double nodes = 0.0;
    long frames = 0;
    for (auto _ : state) {
        Place(scene.path[frame]);
        gLandscape.Reset();
        gLandscape.Tessellate();
        nodes += BenchLandscape::Used();
        ++frames;
        frame = (frame + 1) % scene.path.size();
    }
    Report(state, scene, nodes, frames);
}
BENCHMARK(BM_ResetTessellate)->Unit(benchmark::kMillisecond);

// Submitting one tessellated frame (coloured vertices in immediate mode); the GPU-side work of the
// software rasterizer is finished outside the timed region.
static void BM_Render(benchmark::State &state)
{
    Scene &scene = GetScene();
    if (!scene.ready) {
        state.SkipWithError("no offscreen GL context");
        return;
    }
    size_t frame = 0;
    double nodes = 0.0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const FlightFrame &f = scene.path[frame];
        Place(f);
        gLandscape.Reset();
        gLandscape.Tessellate();
        nodes += BenchLandscape::Used();
        state.ResumeTiming();
        DrawFrame(f);
        state.PauseTiming();
        glFinish();
        ++frames;
        frame = (frame + 1) % scene.path.size();
        state.ResumeTiming();
    }
    Report(state, scene, nodes, frames);
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

// The whole frame as the show runs it, rasterization included.
static void BM_WholeFrame(benchmark::State &state)
{
    Scene &scene = GetScene();
    if (!scene.ready) {
        state.SkipWithError("no offscreen GL context");
        return;
    }
    size_t frame = 0;
    double nodes = 0.0;
    long frames = 0;
    for (auto _ : state) {
        const FlightFrame &f = scene.path[frame];
        Place(f);
        gLandscape.Reset();
        gLandscape.Tessellate();
        nodes += BenchLandscape::Used();
        DrawFrame(f);
        glFinish();
        ++frames;
        frame = (frame + 1) % scene.path.size();
    }
    Report(state, scene, nodes, frames);
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond);
