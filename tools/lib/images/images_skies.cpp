// Clouds, sky layers, the planet backdrop and the two tileable surface textures.
#include "imageparts.h"

#include <cmath>

namespace
{

struct CloudStyle {
    int baseFreq;
    float cover;    // fraction of the sky the cloud covers, roughly
    float softness; // width of the cloud edge in noise units
    float warp;     // domain warp strength in texture units
    uint32_t seed;
};

// Tileable cloud density 0..1 over the unit square.
Raster CloudDensity(int size, const CloudStyle &s)
{
    Raster d(size, size, 1);
    // No octave finer than four texels: finer noise would only alias.
    int octaves = 1;
    while (octaves < 6 && (s.baseFreq << octaves) <= size / 4)
        ++octaves;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float u = float(x) / size, v = float(y) / size;
            const float wu = s.warp * TileFbm(u, v, 2, 3, 0.5f, s.seed + 7);
            const float wv = s.warp * TileFbm(u, v, 2, 3, 0.5f, s.seed + 8);
            float n = TileFbm(u + wu, v + wv, s.baseFreq, octaves, 0.5f, s.seed);
            n = 0.5f + 0.5f * n * 1.6f;
            d.at(x, y)[0] = SmoothStep(1.0f - s.cover - s.softness, 1.0f - s.cover + s.softness, n) *
                            (0.55f + 0.45f * Clamp01(n * 1.3f));
        }
    return d;
}

// Colour clouds for the additive backdrop: density mapped through a two-colour ramp.
Raster Colourise(const Raster &density, const float lo[3], const float hi[3], float gain)
{
    Raster out(density.width, density.height, 3);
    for (size_t i = 0; i < size_t(density.width) * density.height; ++i) {
        const float d = density.px[i];
        for (int c = 0; c < 3; ++c)
            out.px[i * 3 + c] = gain * d * Mix(lo[c], hi[c], d * d);
    }
    return out;
}

Raster Grey(const Raster &density, float gain)
{
    Raster out(density.width, density.height, 3);
    for (size_t i = 0; i < size_t(density.width) * density.height; ++i)
        for (int c = 0; c < 3; ++c)
            out.px[i * 3 + c] = Clamp01(gain * density.px[i]);
    return out;
}

// Sky layer for the blend (ONE, SRC_ALPHA): colour premultiplied by cover, alpha = what shows
// through from the layers below.
Raster SkyLayer(const Raster &density, const float colour[3], float opacity, const float base[3],
                float baseAlpha)
{
    const int n = density.width;
    Raster out(n, n, 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float d = density.at(x, y)[0] * opacity;
            float *p = out.at(x, y);
            // Texture centre is the tent's apex; the horizon lies about a sixth of the way out.
            const float r = std::max(std::fabs(x + 0.5f - n * 0.5f), std::fabs(y + 0.5f - n * 0.5f)) / n;
            const float horizon = SmoothStep(0.02f, 0.19f, r) * SmoothStep(0.36f, 0.22f, r);
            for (int c = 0; c < 3; ++c) {
                const float b = base ? base[c] * (0.55f + 0.9f * horizon *
                                                              (c == 0   ? 1.3f
                                                               : c == 1 ? 0.9f
                                                                        : 0.6f))
                                     : 0.0f;
                p[c] = d * colour[c] * (0.75f + 0.35f * d) + (1.0f - d) * b;
            }
            p[3] = (1.0f - d) * baseAlpha;
        }
    return out;
}

Raster Planet(int n)
{
    Raster img(n, n, 3);
    GenRandom rnd(77);
    // Stars, kept faint: the sky layers already carry most of the light.
    for (int i = 0; i < 420; ++i) {
        const int x = rnd.Below(n), y = rnd.Below(n);
        const float b = 0.25f + 0.75f * rnd.Uniform() * rnd.Uniform();
        const float tint[3] = {b * 0.9f, b * 0.95f, b};
        AddColour(img, x, y, tint, 1.0f);
    }
    Blur(img, 0.6f, false);
    for (float &v : img.px)
        v *= 2.2f;
    // The visible part of the quad is its lower left: the planet sits there, above the horizon.
    const float cx = 0.40f * n, cy = (1.0f - 0.30f) * n, R = 0.12f * n;
    const float light[3] = {-0.62f, -0.45f, 0.64f}; // from upper left, a little in front
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float *p = img.at(x, y);
            const float dx = (x + 0.5f - cx) / R, dy = (y + 0.5f - cy) / R;
            const float r2 = dx * dx + dy * dy, r = std::sqrt(r2);
            // Atmosphere halo outside the disc.
            const float halo = std::exp(-std::max(0.0f, r - 1.0f) * 9.0f) * SmoothStep(0.95f, 1.02f, r);
            const float lit =
                Clamp01(0.5f - 0.5f * (dx * light[0] + dy * light[1]) / std::max(r, 1e-3f) * 1.3f);
            for (int c = 0; c < 3; ++c)
                p[c] += halo * lit * (c == 0 ? 0.35f : c == 1 ? 0.55f : 0.95f);
            if (r < 1.0f) {
                const float nz = std::sqrt(1.0f - r2);
                const float diffuse = Clamp01(dx * light[0] + dy * light[1] + nz * light[2]);
                // Banded surface: latitude bands disturbed by noise, like a gas giant.
                const float lat = dy + 0.08f * Fbm(dx * 3.0f, dy * 6.0f, 4, 0.5f, 91);
                const float band =
                    0.5f + 0.5f * std::sin(lat * 11.0f + 2.0f * Fbm(dx * 2.0f, dy * 9.0f, 3, 0.5f, 92));
                const float surf[3] = {Mix(0.55f, 0.92f, band), Mix(0.42f, 0.70f, band),
                                       Mix(0.50f, 0.55f, band)};
                const float rim = std::pow(1.0f - nz, 3.0f);
                const float edge = Coverage((r - 1.0f) * R);
                for (int c = 0; c < 3; ++c) {
                    const float s = surf[c] * (0.03f + 1.05f * diffuse) + rim * lit * (c == 2 ? 0.8f : 0.4f);
                    p[c] = Mix(p[c], s, edge);
                }
            }
        }
    // Fade to black toward every edge of the quad so its outline never shows.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = 1.0f - (y + 0.5f) / n;
            const float w = SmoothStep(0.0f, 0.12f, u) * SmoothStep(1.0f, 0.88f, u) *
                            SmoothStep(0.0f, 0.04f, v) * SmoothStep(1.0f, 0.8f, v);
            for (int c = 0; c < 3; ++c)
                img.at(x, y)[c] *= w;
        }
    return img;
}

// Grey detail for the terrain; the colour map modulates it, so it stays light around 0.72. It
// repeats every 128 terrain units, eight texels a unit at 1024, and is seen from three units above
// the ground, where one texel covers five to ten pixels: grain that reads there has to change from
// texel to texel, so a strong noise per texel carries it, over soft blotches and nothing with edges
// that would show the repeat.
Raster TerrainDetail(int n)
{
    Raster img(n, n, 3);
    GenRandom rnd(306);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = float(x) / n, v = float(y) / n;
            const float blotch = TileFbm(u, v, 6, 4, 0.55f, 303);
            const float grain = TileFbm(u, v, 32, 3, 0.6f, 302);
            const float fine = TileFbm(u, v, 128, 2, 0.5f, 304);
            const float speck = rnd.Uniform() * 2.0f - 1.0f;
            const float g = Clamp01(0.72f + 0.08f * blotch + 0.10f * grain + 0.14f * fine + 0.28f * speck);
            for (int c = 0; c < 3; ++c)
                img.at(x, y)[c] = g;
        }
    return img;
}

// Laid stone blocks with mortar joints, chipped edges and grain; tiles in both directions. The
// ring lays the whole texture on every quad of its band, u across the band and v along it, so a
// channel down the middle (u = 0.5) with raised lips on both sides draws lines that follow the
// ring. The corridor reads only the column at u = 0, which stays plain stone.
Raster Stone(int n)
{
    Raster img(n, n, 3);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = float(x) / n, v = float(y) / n;
            // Many small stones of clearly different tones with dark joints: the corridor stretches
            // the texture a long way, and the ring squeezes it onto small quads.
            const float wu = u + 0.008f * TileFbm(u, v, 16, 3, 0.5f, 401);
            const float wv = v + 0.008f * TileFbm(u, v, 16, 3, 0.5f, 402);
            float f1, f2;
            int id;
            TileCells(wu, wv, 22, 403, &f1, &f2, &id);
            const float joint = SmoothStep(0.03f, 0.12f, f2 - f1);
            const float tone = 0.62f + 0.65f * ((id % 97) / 96.0f);
            const float grain = TileFbm(u, v, 64, 3, 0.5f, 404);
            const float blotch = TileFbm(u, v, 14, 3, 0.5f, 405);
            const float bevel = SmoothStep(0.0f, 0.35f, f2 - f1);
            float g = (0.50f + 0.14f * blotch + 0.16f * grain) * tone * (0.55f + 0.45f * bevel);
            g = Mix(0.04f, g, joint);
            // The channel: dark at its floor, lit lips where it breaks from the surface.
            const float d = std::fabs(wu - 0.5f);
            const float floorEdge = 0.03f, rim = 0.055f, lipWidth = 0.04f;
            const float channel = SmoothStep(floorEdge, rim, d);
            const float lip = channel * SmoothStep(rim + lipWidth, rim, d);
            g = Mix(0.10f, g, channel) * (1.0f + 0.45f * lip);
            const float warm =
                0.06f * ((id / 97 % 13) / 12.0f - 0.5f) + 0.04f * TileFbm(u, v, 3, 2, 0.5f, 406);
            float *p = img.at(x, y);
            p[0] = g * (1.06f + warm);
            p[1] = g * 1.0f;
            p[2] = g * (0.90f - warm);
        }
    return img;
}

} // namespace

void AddSkyImages(std::vector<ShowImage> &out)
{
    const int cs = 512;
    const CloudStyle styles[3] = {
        {3, 0.62f, 0.35f, 0.09f, 1001}, {4, 0.50f, 0.28f, 0.07f, 1002}, {6, 0.40f, 0.22f, 0.05f, 1003}};
    // Deep blue, violet and a warm rose: the backdrop sums them as c3 + c2 / 2 + c1 / 4.
    const float lo[3][3] = {{0.10f, 0.22f, 0.55f}, {0.35f, 0.16f, 0.55f}, {0.55f, 0.20f, 0.35f}};
    const float hi[3][3] = {{0.55f, 0.75f, 1.00f}, {0.80f, 0.62f, 1.00f}, {1.00f, 0.62f, 0.80f}};
    const float gain[3] = {0.95f, 0.80f, 0.55f};
    for (int i = 0; i < 3; ++i) {
        const Raster d = CloudDensity(cs, styles[i]);
        out.push_back(MakeShowImage("cloud" + std::to_string(i + 1), Colourise(d, lo[i], hi[i], gain[i])));
        out.push_back(MakeShowImage("cloud" + std::to_string(i + 1) + "_grey", Grey(d, 0.62f)));
    }

    const int ss = 512;
    const float baseSky[3] = {0.07f, 0.12f, 0.30f};
    const float haze[3] = {0.70f, 0.72f, 0.86f}, puff[3] = {0.92f, 0.88f, 0.95f},
                low[3] = {1.0f, 0.92f, 0.85f};
    out.push_back(
        MakeShowImage("data//textures//sky//001", SkyLayer(CloudDensity(ss, {12, 0.40f, 0.40f, 0.04f, 1101}),
                                                           haze, 0.30f, baseSky, 0.75f)));
    out.push_back(
        MakeShowImage("data//textures//sky//002", SkyLayer(CloudDensity(ss, {18, 0.34f, 0.22f, 0.04f, 1102}),
                                                           puff, 0.70f, nullptr, 1.0f)));
    out.push_back(
        MakeShowImage("data//textures//sky//003", SkyLayer(CloudDensity(ss, {26, 0.26f, 0.16f, 0.03f, 1103}),
                                                           low, 0.85f, nullptr, 1.0f)));
    out.push_back(MakeShowImage("data//textures//sky//planet", Planet(512)));
    out.push_back(MakeShowImage("tex", TerrainDetail(1024)));
    out.push_back(MakeShowImage("data//textures//stone", Stone(512)));
}
