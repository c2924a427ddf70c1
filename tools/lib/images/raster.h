// Float raster images and the drawing, noise and filter helpers the data-set generators share.
// Images are top row first, channels interleaved, values nominally 0..1 (clamped when stored).
// Everything here is deterministic: noise and random numbers come from explicit seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Raster {
    int width = 0, height = 0, channels = 0;
    std::vector<float> px;

    Raster() = default;
    Raster(int w, int h, int c) : width(w), height(h), channels(c), px(size_t(w) * h * c, 0.0f) {}
    float *at(int x, int y) { return &px[(size_t(y) * width + x) * channels]; }
    const float *at(int x, int y) const { return &px[(size_t(y) * width + x) * channels]; }
};

// Small fast generator with a fixed sequence for a given seed (splitmix64).
class GenRandom {
public:
    explicit GenRandom(uint64_t seed) : m_State(seed) {}
    uint64_t Next();
    float Uniform() { return float(Next() >> 40) * (1.0f / 16777216.0f); }
    float Range(float lo, float hi) { return lo + (hi - lo) * Uniform(); }
    int Below(int n) { return int(Next() % uint64_t(n)); }

private:
    uint64_t m_State;
};

// Gradient noise, periodic with the given integer period in x and y (period <= 0: no wrap).
float Noise2(float x, float y, int period, uint32_t seed);
// Fractal sum of Noise2 over octaves, lattice frequency doubling per octave; tiles over the unit
// square when u, v run over [0, 1) and baseFreq is an integer. Result roughly in -1..1.
float TileFbm(float u, float v, int baseFreq, int octaves, float gain, uint32_t seed);
// Same but not periodic, for coordinates in lattice units.
float Fbm(float x, float y, int octaves, float gain, uint32_t seed);
// Tileable cellular distance (first and second nearest feature point) over the unit square.
void TileCells(float u, float v, int cells, uint32_t seed, float *f1, float *f2, int *cellId);

float Clamp01(float v);
float SmoothStep(float a, float b, float x);
float Mix(float a, float b, float t);

// Separable blur approximating a Gaussian of the given radius (three box passes).
void Blur(Raster &img, float radius, bool wrap);
// Bilinear resample of img to a new size.
Raster Resample(const Raster &img, int width, int height);
// Antialiased coverage of a signed distance (negative inside) given in pixels.
inline float Coverage(float signedDistancePx) { return Clamp01(0.5f - signedDistancePx); }

// Adds colour * weight to a pixel (all channels up to 3; alpha untouched).
void AddColour(Raster &img, int x, int y, const float rgb[3], float weight);

// Converts to 8-bit channels (clamped, rounded), top row first, as the TGA and PNG writers take.
std::vector<uint8_t> ToBytes(const Raster &img);
// Single-channel mask to RGB with a colour.
Raster Tint(const Raster &mask, float r, float g, float b);
