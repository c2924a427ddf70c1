// Writing and extracting a RAR 2.x archive of a 3 MB colour map (smooth gradients with noise, as
// the terrain's) and of 3 MB of random bytes: the data-set builder's and the demo's start-up cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "rar/rar.h"
#include "rarextract.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Goes to both the writer and the extractor, which have to agree on it.
const char *PASSWORD = "bench";

// Interleaved 1024 x 1024 map, three bytes a pixel: byte 3075 is pixel 1025, so x = 1, y = 1,
// channel 0. The i % 3 term shifts the phase of each channel.
Bytes ColourMap()
{
    Bytes b(1024 * 1024 * 3);
    uint32_t seed = 1;
    for (size_t i = 0; i < b.size(); i++) {
        // Unsigned wrap-around is intended; the fixed seed gives the same data every run. The top
        // byte is used because the low bits of such a generator repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        size_t x = (i / 3) % 1024, y = i / 3 / 1024;
        b[i] = uint8_t(90 + 60 * std::sin(x * 0.011 + i % 3) + 40 * std::cos(y * 0.017) + (seed >> 24) % 9);
    }
    return b;
}

Bytes Random()
{
    Bytes b(3 * 1024 * 1024);
    uint32_t seed = 2;
    for (uint8_t &x : b) {
        seed = seed * 1664525u + 1013904223u;
        x = uint8_t(seed >> 24);
    }
    return b;
}

// The process id keeps concurrent runs from overwriting each other's archive.
std::string TempArchive()
{
    return "/tmp/rar_bench_" + std::to_string(long(getpid())) + ".rar";
}

void Write(benchmark::State &state, const Bytes &data)
{
    std::string path = TempArchive();
    std::string error;
    for (auto _ : state)
        if (!WriteRarArchive(path, {{"colormap1024.raw", data}}, PASSWORD, &error))
            state.SkipWithError(error.c_str());
    // Counts uncompressed bytes, so 10 iterations give 31457280 whatever the archive's size.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    std::remove(path.c_str());
}

void Extract(benchmark::State &state, const Bytes &data)
{
    std::string path = TempArchive();
    std::string error;
    // Written once, before the timed loop, so only extraction is measured.
    if (!WriteRarArchive(path, {{"colormap1024.raw", data}}, PASSWORD, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        void *buffer = nullptr;
        unsigned long size = 0;
        if (!RarExtract(&buffer, &size, "colormap1024.raw", path.c_str(), PASSWORD))
            state.SkipWithError(RarLastError());
        // The caller owns the extracted buffer; without this each iteration would leak about 3 MB.
        std::free(buffer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    std::remove(path.c_str());
}

void BM_WriteColourMap(benchmark::State &state)
{
    Write(state, ColourMap());
}
void BM_WriteRandom(benchmark::State &state)
{
    Write(state, Random());
}
void BM_ExtractColourMap(benchmark::State &state)
{
    Extract(state, ColourMap());
}
void BM_ExtractRandom(benchmark::State &state)
{
    Extract(state, Random());
}

} // namespace

BENCHMARK(BM_WriteColourMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRandom)->Unit(benchmark::kMillisecond);
// Extract writes its own archive, so this also works when the write benchmarks are filtered out.
BENCHMARK(BM_ExtractColourMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractRandom)->Unit(benchmark::kMillisecond);
