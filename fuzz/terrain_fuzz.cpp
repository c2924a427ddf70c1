// fuzz-sources: engine/src/terrain/tlandscapeutil.cpp engine/src/terrain/tlandscape.cpp engine/src/textures/ttexture.cpp engine/src/textures/timage.cpp
// Hands arbitrary height and colour map files to the landscape manager and flies one frame over
// them: short, long or odd files must load (the rest flat and white) and no height, variance or
// camera position may lead a read outside the guarded maps or the node pool. Every input builds the
// whole 1024 x 1024 terrain, so this one is slow; rawmap_fuzz covers the reader quickly. Input:
// byte 0 bit 0 picks "Map.ved" (40-byte header) over "Height1024.raw", bits 1-2 where the camera
// stands; bytes 1-2 say how many of the following bytes form the height file, the rest is the
// colour map. Small inputs cover the map's first rows; both files are tiled to full size when byte
// 0 bit 3 is set, so the whole terrain takes the fuzzed shape.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fuzzscratch.h"
#include "glstubs.h"
#include "pngload.h"
#include "qorassert.h"
#include "tlandscape.h"
#include "tlandscapeutil.h"

void qorAssertFailed(const char *, const char *, int)
{
    std::abort();
}
int pngLoad(const char *, int, int, pngInfo *)
{
    return 0;
}

namespace
{

void Write(const char *name, const uint8_t *data, size_t size, size_t tileTo)
{
    FILE *f = std::fopen(name, "wb");
    if (!f)
        std::abort();
    if (tileTo && size) {
        for (size_t done = 0; done < tileTo; done += size)
            std::fwrite(data, 1, std::min(size, tileTo - done), f);
    } else {
        std::fwrite(data, 1, size, f);
    }
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool inScratch = chdir(FuzzScratch("terrain").c_str()) == 0;
    if (!inScratch)
        std::abort();
    if (size < 3)
        return 0;
    const uint8_t flags = data[0];
    size_t heightBytes = static_cast<size_t>(data[1] | data[2] << 8);
    data += 3;
    size -= 3;
    if (heightBytes > size)
        heightBytes = size;
    const bool tile = flags & 8;
    const size_t area = static_cast<size_t>(MAP_SIDE) * MAP_SIDE;
    std::remove("Height1024.raw");
    std::remove("Map.ved");
    if (flags & 1) {
        std::vector<uint8_t> ved(40, 0);
        ved.insert(ved.end(), data, data + heightBytes);
        Write("Map.ved", ved.data(), ved.size(), 0);
    } else {
        Write("Height1024.raw", data, heightBytes, tile ? area : 0);
    }
    Write("colormap1024.raw", data + heightBytes, size - heightBytes, tile ? area * 3 : 0);

    static TLandscape land;
    TLandscapeMgr mgr;
    mgr.Init(&land, const_cast<char *>("height1024.raw"));
    const unsigned char *map = mgr.GetHeightmap();
    if (!map)
        std::abort();
    // Camera over a corner, the middle, the far edge or outside the map, looking four ways.
    static const float kPlaces[4][2] = {{0, 0}, {512, 512}, {1023, 1023}, {-300, 1500}};
    const int at = (flags >> 1) & 3;
    m_ViewPosition = {kPlaces[at][0], map[MAP_SIDE + 512 * MAP_SIDE + 512] + 20.0f, kPlaces[at][1]};
    m_ViewRotation = {0.0f, 90.0f * ((flags >> 4) & 3), 0.0f};
    mgr.SetUp();
    mgr.SetDrawModeContext();
    mgr.Render();
    mgr.Release();
    return 0;
}
