// fuzz-sources: engine/src/textures/ttexture.cpp engine/src/textures/timage.cpp
// Hands arbitrary bytes to the texture loader as an image file (TGA, PCX and the kinds stb_image
// reads, told apart by their first bytes): it must refuse them with a line or upload an image
// whose every pixel byte was written (the upload stub reads them all).
// Byte 0 picks the filter (0..3, 3 being out of range) and whether mip-maps are built.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "glstubs.h"
#include "pngload.h"
#include "qorassert.h"
#include "ttexture.h"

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
    if (size < 1)
        return 0;
    // The loader caches by name, so every input gets a name of its own.
    static unsigned long count = 0;
    const std::string path =
        "/tmp/tga_fuzz_" + std::to_string(getpid()) + "_" + std::to_string(count++) + ".tga";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    TTexture loader;
    const long name = loader.Load(&std::string(path)[0], 2, data[0] & 3, (data[0] >> 2) & 1);
    std::remove(path.c_str());
    if (name <= 0)
        std::abort(); // TGA loads always hand out a fresh name, even for a refused file
    return 0;
}
