// fuzz-sources: engine/src/sky/tskysystem.cpp engine/src/textures/ttexture.cpp engine/src/textures/timage.cpp engine/src/textures/ttimer.cpp
// Hands arbitrary text to the sky as its configuration file and draws one frame of it: Init must
// keep its layer count within the arrays it allocates, and Render must stay inside them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzzscratch.h"
#include "glstubs.h"
#include "pngload.h"
#include "qorassert.h"
#include "tskysystem.h"
#include "ttimer.h"

void qorAssertFailed(const char *, const char *, int)
{
    std::abort();
}
int pngLoad(const char *, int, int, pngInfo *)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The sky reads "data//config//sky//<name>" below the current directory.
    static const bool inScratch = [] {
        if (chdir(FuzzScratch("sky").c_str()) != 0)
            return false;
        mkdir("data", 0700);
        mkdir("data/config", 0700);
        mkdir("data/config/sky", 0700);
        return true;
    }();
    if (!inScratch)
        std::abort();
    FILE *f = std::fopen("data/config/sky/fuzz.cfg", "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    TSkySystem sky;
    sky.Init(const_cast<char *>("fuzz.cfg"));
    if (sky.m_LayerCount < 0 || sky.m_LayerCount > 64 || (sky.m_SkyType != 1 && sky.m_SkyType != 2))
        std::abort();
    TTimer timer;
    sky.Render(&timer);
    return 0; // the sky frees its own layers
}
