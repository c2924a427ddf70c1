#include "terraingen.h"

#include <algorithm>
#include <cmath>

#include "raster.h"

namespace
{

constexpr int N = TERRAIN_SIDE;
// The landscape draws heights at half scale; slopes and shadows are computed in world units.
constexpr float HEIGHT_SCALE = 0.5f;
// Width of the bank between the flight's valley floor and the untouched hills, and how far the
// floor lies below the smoothed ground.
constexpr float FLIGHT_BANK = 60.0f;
constexpr float FLIGHT_CARVE = 6.0f;
// Steepest rise of that floor in height bytes per map unit: a camera looking uphill still sees
// the ground run away to a horizon.
constexpr float FLIGHT_SLOPE = 0.6f;

struct Colour {
    float r, g, b;
};

Colour Lerp(Colour a, Colour b, float t)
{
    return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)};
}

std::vector<float> BuildHeights(uint32_t seed)
{
    std::vector<float> h(size_t(N) * N);
    for (int z = 0; z < N; ++z)
        for (int x = 0; x < N; ++x) {
            const float fx = float(x), fz = float(z);
            // Domain warp bends the hills into ridges and valleys instead of round blobs.
            const float wx = fx + 60.0f * Fbm(fx / 300.0f, fz / 300.0f, 3, 0.5f, seed + 11);
            const float wz = fz + 60.0f * Fbm(fx / 300.0f + 7.3f, fz / 300.0f + 1.9f, 3, 0.5f, seed + 12);
            const float hills = Fbm(wx / 230.0f, wz / 230.0f, 6, 0.48f, seed + 1);
            const float ridgeNoise = Fbm(wx / 210.0f, wz / 210.0f, 5, 0.5f, seed + 2);
            // A rounded crease: sharp ridges would be cliffs at this height scale.
            const float ridge = 1.0f - std::sqrt(ridgeNoise * ridgeNoise + 0.004f) * 2.2f;
            const float mountainMask =
                SmoothStep(-0.20f, 0.30f, Fbm(fx / 420.0f, fz / 420.0f, 2, 0.5f, seed + 3));
            // Mountains rise toward the map edges so the world ends in a skyline, not a cliff; the
            // noise keeps their foot from running along a straight line.
            const float edge = float(std::min(std::min(x, N - 1 - x), std::min(z, N - 1 - z)));
            // Their crest stands some way in from the edge and the ground falls away behind it,
            // so the end of the map is hidden from the flight area.
            const float e = edge + 45.0f * Fbm(fx / 90.0f, fz / 90.0f, 3, 0.5f, seed + 4);
            const float border = SmoothStep(135.0f, 50.0f, e) * (0.35f + 0.65f * SmoothStep(-5.0f, 35.0f, e));
            const float r2 = std::max(0.0f, ridge) * std::max(0.0f, ridge);
            float v = 58.0f + 100.0f * hills + 105.0f * mountainMask * r2;
            v += border * (110.0f + 60.0f * r2);
            h[size_t(z) * N + x] = v;
        }
    return h;
}

std::vector<float> Blurred(const std::vector<float> &src, float radius)
{
    Raster r(N, N, 1);
    r.px = src;
    Blur(r, radius, false);
    return r.px;
}

// The lower envelope of v whose slope stays within `slope` per map unit (two chamfer passes):
// ground is cut down, never raised, until no step between neighbours is steeper.
std::vector<float> SlopeLimited(std::vector<float> v, float slope)
{
    const float diag = 1.41421356f * slope;
    auto pass = [&](int from, int to, int dir) {
        for (int z = from; z != to; z += dir)
            for (int x = from; x != to; x += dir) {
                float &h = v[size_t(z) * N + x];
                const int px = x - dir, pz = z - dir;
                if (px >= 0 && px < N)
                    h = std::min(h, v[size_t(z) * N + px] + slope);
                if (pz >= 0 && pz < N) {
                    h = std::min(h, v[size_t(pz) * N + x] + slope);
                    if (px >= 0 && px < N)
                        h = std::min(h, v[size_t(pz) * N + px] + diag);
                    const int qx = x + dir;
                    if (qx >= 0 && qx < N)
                        h = std::min(h, v[size_t(pz) * N + qx] + diag);
                }
            }
    };
    pass(0, N, 1);
    pass(N - 1, -1, -1);
    return v;
}

// Distance in map units from every sample to the nearest one the flight's camera can stand over:
// its base path from 61 to 82.4 s plus any jump offset (-15 to 24.8 on each axis), with a sample
// row behind it, since the camera takes its height from the row before its own.
std::vector<float> DistanceToFlight()
{
    std::vector<float> d(size_t(N) * N, 1e9f);
    for (int step = 0; step <= 21400; ++step) {
        const float t = 61.0f + step * 0.001f;
        const float x = 350.0f * std::sin(0.2f * t) + 450.0f, z = 350.0f * std::cos(0.35f * t) + 540.0f;
        for (int cz = int(z - 15.0f) - 2; cz <= int(z + 24.8f) + 2; ++cz)
            for (int cx = int(x - 15.0f) - 1; cx <= int(x + 24.8f) + 2; ++cx)
                if (cx >= 0 && cz >= 0 && cx < N && cz < N)
                    d[size_t(cz) * N + cx] = 0.0f;
    }
    // A distance is a lower envelope of slope 1 over the zeros.
    return SlopeLimited(d, 1.0f);
}

} // namespace

Terrain GenerateTerrain(uint32_t seed)
{
    std::vector<float> raw = BuildHeights(seed);
    std::vector<float> hf(raw.size()), depth(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // Peaks are rounded off toward 250 rather than cut flat.
        float v =
            raw[i] > 200.0f ? 200.0f + 50.0f * std::tanh((raw[i] - 200.0f) / 50.0f) : std::max(raw[i], 4.0f);
        // Flatten everything below the water line into lake beds so lakes are level.
        depth[i] = std::max(0.0f, TERRAIN_WATER_LEVEL - v);
        if (v < TERRAIN_WATER_LEVEL)
            v = TERRAIN_WATER_LEVEL - (TERRAIN_WATER_LEVEL - v) * 0.15f;
        hf[i] = v;
    }
    depth = Blurred(depth, 3.0f);
    // A light blur keeps the camera, which sits on single samples, from jittering.
    hf = Blurred(hf, 3.0f);

    // The flight sits 3 units over one sample a row behind it, so the ground it can stand over is
    // eased into a broad, gently sloping valley floor; the hills on either side keep their shape.
    {
        const std::vector<float> dist = DistanceToFlight();
        const std::vector<float> valley = Blurred(SlopeLimited(Blurred(hf, 20.0f), FLIGHT_SLOPE), 4.0f);
        for (size_t i = 0; i < hf.size(); ++i) {
            const float w = SmoothStep(FLIGHT_BANK, 8.0f, dist[i]);
            const float floor = std::max(valley[i] - FLIGHT_CARVE, float(TERRAIN_WATER_LEVEL) + 4.0f);
            hf[i] = Mix(hf[i], floor, w);
        }
    }

    Terrain t;
    t.height.resize(size_t(N) * N);
    for (size_t i = 0; i < hf.size(); ++i)
        t.height[i] = uint8_t(std::clamp(std::lround(hf[i]), 0L, 255L));

    // Hollows: how far each sample lies below its wider neighbourhood.
    const std::vector<float> wide = Blurred(hf, 12.0f);

    // Sun from the north-west, 32 degrees above the horizon.
    const float elev = 32.0f * 3.14159265f / 180.0f, azim = 225.0f * 3.14159265f / 180.0f;
    const float lx = std::cos(elev) * std::cos(azim), lz = std::cos(elev) * std::sin(azim);
    const float ly = std::sin(elev);
    const float rise = std::tan(elev) / HEIGHT_SCALE; // height bytes gained per map unit along the ray
    const float stepx = lx / std::sqrt(lx * lx + lz * lz), stepz = lz / std::sqrt(lx * lx + lz * lz);

    const Colour water = {0.10f, 0.24f, 0.33f}, sand = {0.74f, 0.68f, 0.50f};
    const Colour grass = {0.33f, 0.50f, 0.19f}, grassDry = {0.52f, 0.54f, 0.27f};
    const Colour forest = {0.16f, 0.32f, 0.13f}, rock = {0.47f, 0.43f, 0.39f};
    const Colour rockDark = {0.33f, 0.30f, 0.28f}, snow = {0.84f, 0.86f, 0.92f};

    t.colour.resize(size_t(N) * N * 3);
    auto H = [&](int x, int z) {
        x = std::clamp(x, 0, N - 1);
        z = std::clamp(z, 0, N - 1);
        return hf[size_t(z) * N + x];
    };
    for (int z = 0; z < N; ++z)
        for (int x = 0; x < N; ++x) {
            const float h = H(x, z);
            const float gx = (H(x + 1, z) - H(x - 1, z)) * 0.5f * HEIGHT_SCALE;
            const float gz = (H(x, z + 1) - H(x, z - 1)) * 0.5f * HEIGHT_SCALE;
            const float inv = 1.0f / std::sqrt(gx * gx + gz * gz + 1.0f);
            const float nx = -gx * inv, ny = inv, nz = -gz * inv;
            const float slope = 1.0f - ny; // 0 flat, grows with steepness

            const float n1 = Fbm(x / 40.0f, z / 40.0f, 4, 0.55f, seed + 21);
            const float n2 = Fbm(x / 9.0f, z / 9.0f, 3, 0.5f, seed + 22);
            // Shores blend over about a height unit, bent by noise, instead of a texel-sharp
            // threshold that would draw the height map's steps as a saw-toothed edge.
            const float wet =
                SmoothStep(TERRAIN_WATER_LEVEL + 1.1f, TERRAIN_WATER_LEVEL - 0.2f, h + 0.25f * n2);
            const Colour waterColour =
                Lerp(Colour{0.18f, 0.36f, 0.40f}, water, Clamp01(depth[size_t(z) * N + x] / 10.0f));
            Colour c;
            {
                const float above = h - TERRAIN_WATER_LEVEL;
                c = Lerp(grass, grassDry, Clamp01(0.5f + 0.9f * n1));
                c = Lerp(c, forest,
                         SmoothStep(0.05f, 0.35f, n1 + 0.25f * n2) * SmoothStep(190.0f, 120.0f, h));
                c = Lerp(sand, c, SmoothStep(0.3f, 1.6f, above + 1.0f * n2));
                const float rocky =
                    SmoothStep(0.16f, 0.30f, slope + 0.05f * n2) + SmoothStep(185.0f, 215.0f, h) * 0.6f;
                // Rock in layers: bands by height, bent a little by noise, read as strata on cliffs.
                const float strata = 0.5f + 0.5f * std::sin(h * 0.3f + 3.0f * n1);
                const Colour stone = Lerp(Lerp(rock, rockDark, Clamp01(0.5f + n2)), rockDark, 0.5f * strata);
                c = Lerp(c, stone, Clamp01(rocky));
                const float snowy =
                    SmoothStep(198.0f, 222.0f, h + 14.0f * n1) * SmoothStep(0.30f, 0.12f, slope);
                c = Lerp(c, snow, snowy);
                c = Lerp(c, waterColour, wet);
            }

            // Soft shadow: march toward the sun and keep the closest miss.
            float shadow = 1.0f;
            if (h > TERRAIN_WATER_LEVEL - 1) {
                float px = float(x), pz = float(z), ph = h + 0.5f;
                for (int s = 1; s < 300; ++s) {
                    px += stepx;
                    pz += stepz;
                    ph += rise;
                    if (px < 0 || pz < 0 || px >= N - 1 || pz >= N - 1 || ph > 255.0f)
                        break;
                    const float d = ph - H(int(px), int(pz));
                    shadow = std::min(shadow, Clamp01(d / (0.35f * s) + 0.15f));
                    if (shadow <= 0.0f)
                        break;
                }
            }
            const float diffuse = std::max(0.0f, nx * lx + ny * ly + nz * lz);
            const float hollow = Clamp01(1.0f + (h - wide[size_t(z) * N + x]) * 0.025f);
            const float sky = 0.45f + 0.25f * ny;
            float light = (sky * (0.6f + 0.4f * hollow) + 0.95f * diffuse * shadow);
            // Water mirrors the sky more than it takes sun.
            light = Mix(light, 0.75f + 0.35f * shadow, wet);
            // Texel-scale mottling keeps the ground near the camera from looking smeared.
            const float mottle = 1.0f + 0.14f * Noise2(x * 0.7f, z * 0.7f, 0, seed + 23);
            const float r = c.r * light * mottle, g = c.g * light * mottle, b = c.b * light * mottle;
            uint8_t *o = &t.colour[(size_t(z) * N + x) * 3];
            o[0] = uint8_t(std::lround(Clamp01(r) * 255.0f));
            o[1] = uint8_t(std::lround(Clamp01(g) * 255.0f));
            o[2] = uint8_t(std::lround(Clamp01(b) * 255.0f));
        }
    return t;
}
