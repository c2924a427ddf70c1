// Pack and unpack throughput of qor3DPacker on a few MB of mixed data (text, image-like pixels,
// structured records and random bytes). `packer_bench --write-input FILE` writes that data
// for bench/compare-compress; PACKER_BENCH_INPUT=FILE measures a given file instead.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qor3dpacker.h"

namespace
{

using Bytes = std::vector<uint8_t>;

Bytes MixedData()
{
    std::mt19937 rng(20261215);
    Bytes out;
    // Text: sentences drawn from a small vocabulary.
    const char *words[] = {"the",  "terrain", "sky",   "layer", "cloud",  "texture", "camera", "of",
                           "and",  "render",  "frame", "light", "metal",  "sphere",  "noise",  "a",
                           "with", "under",   "over",  "ring",  "tunnel", "stone",   "music",  "in"};
    while (out.size() < (2u << 20)) {
        const int n = 4 + rng() % 12;
        for (int i = 0; i < n; ++i) {
            const char *w = words[rng() % (sizeof words / sizeof *words)];
            out.insert(out.end(), w, w + std::strlen(w));
            out.push_back(i + 1 < n ? ' ' : '.');
        }
        out.push_back('\n');
    }
    // Image: a smooth 24-bit picture with a little noise, as the packed textures are.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const double v = 0.5 + 0.25 * std::sin(x * 0.03) + 0.25 * std::cos(y * 0.02 + x * 0.01);
            out.push_back(static_cast<uint8_t>(v * 200 + rng() % 4));
            out.push_back(static_cast<uint8_t>(v * 120 + 40));
            out.push_back(static_cast<uint8_t>(255 - v * 180));
        }
    // Records: little-endian fields with slowly changing values.
    for (uint32_t i = 0; i < (1u << 20) / 16; ++i) {
        const uint32_t fields[4] = {i, i * 3 / 7, static_cast<uint32_t>(1000 + rng() % 16), 0x3F800000u};
        const uint8_t *b = reinterpret_cast<const uint8_t *>(fields);
        out.insert(out.end(), b, b + sizeof fields);
    }
    // Random bytes, which no LZW coder can shrink.
    for (int i = 0; i < (1 << 20); ++i)
        out.push_back(static_cast<uint8_t>(rng()));
    return out;
}

const Bytes &Input()
{
    static const Bytes input = [] {
        const char *name = std::getenv("PACKER_BENCH_INPUT");
        if (!name)
            return MixedData();
        Bytes data;
        if (FILE *f = std::fopen(name, "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF)
                data.push_back(static_cast<uint8_t>(c));
            std::fclose(f);
        } else {
            std::fprintf(stderr, "packer_bench: cannot open %s\n", name);
            std::exit(1);
        }
        return data;
    }();
    return input;
}

void BM_Pack(benchmark::State &state)
{
    const Bytes &input = Input();
    Bytes packed;
    for (auto _ : state) {
        qor3DPacker::PackBuffer(input, packed);
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(input.size());
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Unpack(benchmark::State &state)
{
    const Bytes &input = Input();
    Bytes packed, unpacked;
    qor3DPacker::PackBuffer(input, packed);
    for (auto _ : state) {
        if (qor3DPacker::UnpackBuffer(packed, unpacked) != E_PACK_DONE)
            state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(unpacked.data());
    }
    // Throughput on the unpacked size, as for the packer, so the two compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-input") == 0) {
        const Bytes data = MixedData();
        FILE *f = std::fopen(argv[2], "wb");
        if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "packer_bench: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
