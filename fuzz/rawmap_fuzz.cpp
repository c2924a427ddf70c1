// fuzz-sources: engine/src/terrain/tlandscapeutil.cpp engine/src/terrain/tlandscape.cpp engine/src/textures/ttexture.cpp engine/src/textures/timage.cpp
// Hands arbitrary height files to the landscape manager's height reader on small maps (1 to 64
// samples a side, the same reader the 1024 map goes through), so thousands of inputs a second reach
// it. Whatever the file, the buffer must hold the file's samples and zeros after a short one, with
// the guard row before (the last row), the copy of row 0 after and the corner byte. Input: byte 0
// bits 0-5 are the side - 1; bit 6 writes "Map.ved" (40-byte header, then the samples) instead of
// "Height<side>.raw"; bit 7 writes neither (a flat map). The rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fuzzscratch.h"
#include "glstubs.h"
#include "pngload.h"
#include "qorassert.h"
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

const size_t VED_HEADER = 40;

// The reader is protected: a manager of our own opens it.
struct Reader : TLandscapeMgr {
    unsigned char *Load(int side)
    {
        unsigned char *rows = nullptr;
        LoadTerrain(side, &rows);
        return rows;
    }
    const unsigned char *Buffer() const { return m_pHeightBuffer; }
};

void Write(const std::string &name, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(name.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool inScratch = chdir(FuzzScratch("rawmap").c_str()) == 0;
    if (!inScratch)
        std::abort();
    if (size < 1)
        return 0;
    const int side = (data[0] & 63) + 1;
    const bool ved = data[0] & 64, none = data[0] & 128;
    ++data;
    --size;
    const std::string raw = "Height" + std::to_string(side) + ".raw";
    std::remove(raw.c_str());
    std::remove("Map.ved");
    if (!none)
        Write(ved ? "Map.ved" : raw, data, size);

    // What the rows must hold: the file's samples, then zeros.
    const size_t area = static_cast<size_t>(side) * side;
    const uint8_t *samples = ved ? (size > VED_HEADER ? data + VED_HEADER : nullptr) : data;
    const size_t count = none || !samples ? 0 : (ved ? size - VED_HEADER : size);

    Reader reader;
    unsigned char *rows = reader.Load(side);
    const unsigned char *buffer = reader.Buffer();
    Check(buffer && rows == buffer + side);
    for (size_t i = 0; i < area; ++i)
        Check(rows[i] == (i < count ? samples[i] : 0));
    Check(std::memcmp(buffer, rows + area - side, static_cast<size_t>(side)) == 0);
    Check(std::memcmp(rows + area, rows, static_cast<size_t>(side)) == 0);
    Check(rows[area + side] == rows[0]);
    reader.Release();
    return 0;
}
