/*
 * Makes and processes float images: seeded noise and cell patterns, blurring, resizing and
 * conversion to bytes. Noise and cells draw on one lattice hash, so equal coordinates and seed
 * give equal results, and wrapping the lattice indices to a period before hashing makes the
 * patterns tile. TileFbm and Fbm both sum octaves of Noise2, but only the first passes it a
 * period. Values may leave 0..1 along the way, because clamping waits until ToBytes.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t Hash(int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Slope and curvature are zero at 0 and 1, so neighbouring noise cells join without visible
// creases.
float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

float Grad(int32_t ix, int32_t iy, uint32_t seed, float dx, float dy)
{
    // 16 evenly spread unit gradients keep the noise free of axis-aligned streaks.
    static const float table[16][2] = {
        {1.0f, 0.0f},       {0.9239f, 0.3827f},  {0.7071f, 0.7071f},  {0.3827f, 0.9239f},
        {0.0f, 1.0f},       {-0.3827f, 0.9239f}, {-0.7071f, 0.7071f}, {-0.9239f, 0.3827f},
        {-1.0f, 0.0f},      {-0.9239f, -0.3827f}, {-0.7071f, -0.7071f}, {-0.3827f, -0.9239f},
        {0.0f, -1.0f},      {0.3827f, -0.9239f}, {0.7071f, -0.7071f}, {0.9239f, -0.3827f}};
    // The top four bits of the hash give an index from 0 to 15.
    const float *g = table[Hash(ix, iy, seed) >> 28];
    return g[0] * dx + g[1] * dy;
}

// The second modulo handles negative values: with period 4, -1 gives 3. A period of zero or less
// leaves v unwrapped.
int Wrap(int v, int period) { return period > 0 ? ((v % period) + period) % period : v; }

void BoxPass(std::vector<float> &line, std::vector<float> &tmp, int n, int stride, int channels, int r,
             bool wrap)
{
    // line holds n pixels with the given channel count at the given stride (in pixels).
    const float inv = 1.0f / float(2 * r + 1);
    for (int c = 0; c < channels; ++c) {
        auto get = [&](int i) {
            if (wrap)
                i = ((i % n) + n) % n;
            else
                i = std::clamp(i, 0, n - 1);
            return line[size_t(i) * stride * channels + c];
        };
        // Sum the window once, then slide it, adding the texel that enters and dropping the one
        // that leaves, so the cost per texel does not grow with r.
        float sum = 0.0f;
        for (int i = -r; i <= r; ++i)
            sum += get(i);
        for (int i = 0; i < n; ++i) {
            // Results wait in tmp because the sliding sum still reads the original values from
            // line.
            tmp[i] = sum * inv;
            sum += get(i + r + 1) - get(i - r);
        }
        for (int i = 0; i < n; ++i)
            line[size_t(i) * stride * channels + c] = tmp[i];
    }
}

} // namespace

// The state only steps by a constant; the scrambling works on a copy, so a given starting state
// repeats its sequence.
uint64_t GenRandom::Next()
{
    uint64_t z = (m_State += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// At a cell centre each corner's product reaches at most about 0.707, so the factor 1.41 stretches
// the result to roughly -1..1.
float Noise2(float x, float y, int period, uint32_t seed)
{
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const float dx = x - fx, dy = y - fy;
    const int x0 = Wrap(ix, period), x1 = Wrap(ix + 1, period);
    const int y0 = Wrap(iy, period), y1 = Wrap(iy + 1, period);
    const float n00 = Grad(x0, y0, seed, dx, dy);
    const float n10 = Grad(x1, y0, seed, dx - 1.0f, dy);
    const float n01 = Grad(x0, y1, seed, dx, dy - 1.0f);
    const float n11 = Grad(x1, y1, seed, dx - 1.0f, dy - 1.0f);
    const float u = Fade(dx), v = Fade(dy);
    return 1.41f * Mix(Mix(n00, n10, u), Mix(n01, n11, u), v);
}

// Each octave's period equals its frequency, so u = 1 lands on the same lattice point as u = 0.
// Dividing by norm, 1.75 for three octaves at gain 0.5, keeps the range independent of the octave
// count, which must be at least 1.
float TileFbm(float u, float v, int baseFreq, int octaves, float gain, uint32_t seed)
{
    float sum = 0.0f, amp = 1.0f, norm = 0.0f;
    int freq = baseFreq;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * Noise2(u * freq, v * freq, freq, seed + 1013u * o);
        norm += amp;
        amp *= gain;
        freq *= 2;
    }
    return sum / norm;
}

float Fbm(float x, float y, int octaves, float gain, uint32_t seed)
{
    float sum = 0.0f, amp = 1.0f, norm = 0.0f, f = 1.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * Noise2(x * f, y * f, 0, seed + 1013u * o);
        norm += amp;
        amp *= gain;
        f *= 2.0f;
    }
    return sum / norm;
}

void TileCells(float u, float v, int cells, uint32_t seed, float *f1, float *f2, int *cellId)
{
    const float x = u * cells, y = v * cells;
    const int cx = int(std::floor(x)), cy = int(std::floor(y));
    float d1 = 1e9f, d2 = 1e9f;
    int id = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            const int gx = cx + i, gy = cy + j;
            // The hash takes the wrapped cell while the point keeps the unwrapped one, so
            // distances stay continuous across the tile seam.
            const uint32_t h = Hash(Wrap(gx, cells), Wrap(gy, cells), seed);
            const float px = gx + 0.15f + 0.7f * float(h & 0xFFFF) / 65535.0f;
            const float py = gy + 0.15f + 0.7f * float(h >> 16) / 65535.0f;
            const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d < d1) {
                // The former nearest point becomes the second nearest; f2 - f1 falls to zero on
                // the border between two cells.
                d2 = d1;
                d1 = d;
                // Dropping the top bit keeps the id non-negative, so a modulo of it is too.
                id = int(h & 0x7FFFFFFF);
            } else if (d < d2) {
                d2 = d;
            }
        }
    *f1 = d1;
    *f2 = d2;
    if (cellId)
        *cellId = id;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// a may exceed b for a falling edge: SmoothStep(0.36, 0.22, r) is 1 at r = 0.22 and 0 at r = 0.36.
// The two must differ, since their difference is the divisor.
float SmoothStep(float a, float b, float x)
{
    const float t = Clamp01((x - a) / (b - a));
    return t * t * (3.0f - 2.0f * t);
}

float Mix(float a, float b, float t) { return a + (b - a) * t; }

// The box radius is at least 1: a radius of 0.6 gives 0.48, which rounds to 0 and is raised to 1.
// With wrap, opposite edges blur into each other so a tile stays seamless; otherwise the edge
// texels repeat.
void Blur(Raster &img, float radius, bool wrap)
{
    if (radius <= 0.0f || img.px.empty())
        return;
    // Three box passes of this width have about the variance of a Gaussian of the radius.
    const int r = std::max(1, int(std::lround(radius * 0.8f)));
    const int w = img.width, h = img.height, c = img.channels;
    std::vector<float> line, tmp(std::max(w, h));
    line.resize(size_t(std::max(w, h)) * c);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            std::copy(img.at(0, y), img.at(0, y) + size_t(w) * c, line.begin());
            BoxPass(line, tmp, w, 1, c, r, wrap);
            std::copy(line.begin(), line.begin() + size_t(w) * c, img.at(0, y));
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                for (int k = 0; k < c; ++k)
                    line[size_t(y) * c + k] = img.at(x, y)[k];
            BoxPass(line, tmp, h, 1, c, r, wrap);
            for (int y = 0; y < h; ++y)
                for (int k = 0; k < c; ++k)
                    img.at(x, y)[k] = line[size_t(y) * c + k];
        }
    }
}

Raster Resample(const Raster &img, int width, int height)
{
    Raster out(width, height, img.channels);
    // Area-average first when shrinking a lot, so thin strokes do not alias away.
    Raster src = img;
    const float shrink = std::max(float(img.width) / width, float(img.height) / height);
    if (shrink > 1.5f)
        Blur(src, 0.5f * shrink, false);
    for (int y = 0; y < height; ++y) {
        // Pixel centres map to pixel centres: when a height of 4 is halved, row 0 samples at 0.5,
        // midway between source rows 0 and 1.
        const float sy = std::clamp((y + 0.5f) * img.height / height - 0.5f, 0.0f, img.height - 1.0f);
        const int y0 = int(sy), y1 = std::min(y0 + 1, img.height - 1);
        const float fy = sy - y0;
        for (int x = 0; x < width; ++x) {
            const float sx = std::clamp((x + 0.5f) * img.width / width - 0.5f, 0.0f, img.width - 1.0f);
            const int x0 = int(sx), x1 = std::min(x0 + 1, img.width - 1);
            const float fx = sx - x0;
            for (int c = 0; c < img.channels; ++c) {
                const float a = Mix(src.at(x0, y0)[c], src.at(x1, y0)[c], fx);
                const float b = Mix(src.at(x0, y1)[c], src.at(x1, y1)[c], fx);
                out.at(x, y)[c] = Mix(a, b, fy);
            }
        }
    }
    return out;
}

// Pixels outside the image are ignored, so callers need not clip. Sums are not clamped, and a
// fourth channel stays untouched.
void AddColour(Raster &img, int x, int y, const float rgb[3], float weight)
{
    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
        return;
    float *p = img.at(x, y);
    for (int c = 0; c < std::min(3, img.channels); ++c)
        p[c] += rgb[c] * weight;
}

std::vector<uint8_t> ToBytes(const Raster &img)
{
    std::vector<uint8_t> out(img.px.size());
    // Rounding to nearest turns 0.5 into 128, where a plain cast would give 127.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(std::lround(Clamp01(img.px[i]) * 255.0f));
    return out;
}

// The mask's first channel alone is read, whatever its channel count.
Raster Tint(const Raster &mask, float r, float g, float b)
{
    Raster out(mask.width, mask.height, 3);
    for (size_t i = 0; i < size_t(mask.width) * mask.height; ++i) {
        const float m = mask.px[i * mask.channels];
        out.px[i * 3 + 0] = m * r;
        out.px[i * 3 + 1] = m * g;
        out.px[i * 3 + 2] = m * b;
    }
    return out;
}
