// Cost of the animated model: building the ogre (mesh, 198 posed frames, painted skin), encoding
// it, loading it back, regenerating its light normals, and drawing one blended frame through
// each of the four drawing paths in an offscreen 800 x 600 context (glFinish included).
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "creature/creature.h"
#include "tmd2.h"

namespace
{

// The ogre written once per run to a temporary file, removed again at exit.
struct TempModel {
    std::string path = "/tmp/md2_bench_" + std::to_string(getpid()) + ".md2";
    TempModel()
    {
        if (!WriteMd2(path, BuildOgre().model))
            std::abort();
    }
    ~TempModel() { std::remove(path.c_str()); }
};

const std::string &OgreFile()
{
    static const TempModel model;
    return model.path;
}

bool EnsureContext()
{
    static bool ready = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_Window *w = SDL_CreateWindow("md2", 0, 0, 800, 600, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        return w && SDL_GL_CreateContext(w) != nullptr;
    }();
    return ready;
}

void BM_OgreBuild(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildOgre());
}
BENCHMARK(BM_OgreBuild)->Unit(benchmark::kMillisecond);

void BM_Md2Encode(benchmark::State &state)
{
    const OgreAssets ogre = BuildOgre();
    std::string error;
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeMd2(ogre.model, &error));
}
BENCHMARK(BM_Md2Encode)->Unit(benchmark::kMillisecond);

void BM_Md2Load(benchmark::State &state)
{
    TMd2 md2;
    for (auto _ : state) {
        IMd2Mesh *m = md2.Load(OgreFile().c_str());
        benchmark::DoNotOptimize(m);
        md2.Free(m);
    }
}
BENCHMARK(BM_Md2Load)->Unit(benchmark::kMillisecond);

void BM_Md2LightNormals(benchmark::State &state)
{
    TMd2 md2;
    IMd2Mesh *m = md2.Load(OgreFile().c_str());
    for (auto _ : state)
        md2.GenerateLightNormals(m);
    md2.Free(m);
}
BENCHMARK(BM_Md2LightNormals)->Unit(benchmark::kMillisecond);

// Argument: bit 0 command lists, bit 1 interpolation.
void BM_Md2Render(benchmark::State &state)
{
    if (!EnsureContext()) {
        state.SkipWithError("no offscreen GL context");
        return;
    }
    TMd2 md2;
    IMd2Mesh *m = md2.Load(OgreFile().c_str());
    md2.SetStyle(state.range(0) & 1, state.range(0) & 2);
    glViewport(0, 0, 800, 600);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 800.0 / 600.0, 0.1, 200.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, -5, -70);
    glEnable(GL_DEPTH_TEST);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        md2.Render(m, 137, 138, 0.4f);
        glFinish();
    }
    glDisable(GL_DEPTH_TEST);
    md2.SetStyle(true, true);
    md2.Free(m);
}
BENCHMARK(BM_Md2Render)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace
