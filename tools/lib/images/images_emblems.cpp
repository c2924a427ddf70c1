// Emblems drawn additively and rotating, the glowing sprite, the particle overlay and the
// reflection map the sphere and the metaballs are textured with.
#include "imageparts.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float PI = 3.14159265f;

// Polar helpers for emblems: p is in units of the emblem radius, px the pixel size in those units.
float Ring(float r, float radius, float halfWidth, float px)
{
    return Coverage((std::fabs(r - radius) - halfWidth) / px);
}

float AngularGate(float angle, float from, float to)
{
    // Inside the arc from..to (radians, counter-clockwise), with soft ends.
    float a = std::fmod(angle - from + 4.0f * PI, 2.0f * PI);
    const float len = std::fmod(to - from + 4.0f * PI, 2.0f * PI);
    return SmoothStep(0.0f, 0.02f, a) * SmoothStep(len, len - 0.02f, a);
}

enum ESigil { E_SIGIL_SUN, E_SIGIL_PRISM, E_SIGIL_MOON };

// Coverage of the emblem's centre figure at (x, y), y down, in emblem radius units.
float Sigil(ESigil kind, float x, float y, float px)
{
    const float r = std::sqrt(x * x + y * y), a = std::atan2(-y, x);
    switch (kind) {
    case E_SIGIL_SUN: {
        // An eight-pointed star with long and short rays around a ringed core.
        const float longRay = std::pow(0.5f + 0.5f * std::cos(4.0f * a), 8.0f);
        const float shortRay = std::pow(0.5f + 0.5f * std::cos(4.0f * a + PI), 8.0f);
        const float reach = 0.16f + 0.42f * longRay + 0.22f * shortRay;
        const float star = Coverage((r - reach) / (px * (1.0f + 6.0f * r)));
        const float hole = Coverage((r - 0.10f) / px);
        return std::max(star * (1.0f - hole), Coverage((r - 0.05f) / px));
    }
    case E_SIGIL_PRISM: {
        // A triangle outline, point up, around an eye-like disc.
        float d = -1e9f;
        for (int k = 0; k < 3; ++k) {
            const float na = PI / 2.0f + PI + k * 2.0f * PI / 3.0f;
            d = std::max(d, x * std::cos(na) - y * std::sin(na) - 0.27f);
        }
        const float outline = Coverage((std::fabs(d) - 0.035f) / px);
        const float eye =
            Coverage((r - 0.11f) / px) - Coverage((r - 0.05f) / px) + Coverage((r - 0.025f) / px);
        return std::max(outline, Clamp01(eye));
    }
    case E_SIGIL_MOON: {
        // A crescent with three small stars in its hollow.
        const float moon = Coverage((r - 0.50f) / px);
        const float bx = x - 0.22f, by = y + 0.08f;
        const float bite = Coverage((std::sqrt(bx * bx + by * by) - 0.42f) / px);
        float v = moon * (1.0f - bite);
        const float stars[3][3] = {{0.18f, -0.18f, 0.06f}, {0.34f, 0.10f, 0.045f}, {0.10f, 0.24f, 0.035f}};
        for (const auto &st : stars) {
            const float sx = x - st[0], sy = y - st[1];
            const float sa = std::atan2(sy, sx), sr = std::sqrt(sx * sx + sy * sy);
            const float reach = st[2] * (0.35f + 0.65f * std::pow(std::fabs(std::cos(2.0f * sa)), 6.0f));
            v = std::max(v, Coverage((sr - reach) / px));
        }
        return v;
    }
    }
    return 0.0f;
}

// Rotating emblem: rings, a partial arc, ticks and a figure in the middle, so that turning is
// visible.
Raster Emblem(int n, ESigil sigil, const float colour[3], const float accent[3], uint32_t seed)
{
    Raster line(n, n, 1);
    Raster fill(n, n, 1);
    const float step = 2.0f / n, px = step / 0.88f;
    GenRandom rnd(seed);
    const int ticks = 24 + 12 * rnd.Below(2);
    const float arcFrom = rnd.Range(0.0f, 2.0f * PI), arcLen = rnd.Range(3.6f, 4.6f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Drawn at 88% so the glow fades out before the square's edge.
            const float dx = ((x + 0.5f) * step - 1.0f) / 0.88f, dy = ((y + 0.5f) * step - 1.0f) / 0.88f;
            const float r = std::sqrt(dx * dx + dy * dy), a = std::atan2(-dy, dx);
            float v = Ring(r, 0.86f, 0.030f, px);
            v = std::max(v, Ring(r, 0.72f, 0.012f, px));
            v = std::max(v, Ring(r, 0.93f, 0.045f, px) * AngularGate(a, arcFrom, arcFrom + arcLen));
            // Ticks between the two rings.
            const float cell = a / (2.0f * PI) * ticks;
            const float tickD = std::fabs(cell - std::round(cell)) * (2.0f * PI / ticks) * r;
            if (r > 0.74f && r < 0.82f)
                v = std::max(v, Coverage((tickD - 0.010f) / px));
            // Three dots on the inner ring mark the turn.
            for (int k = 0; k < 3; ++k) {
                const float da = arcFrom + PI + k * 0.35f;
                const float cx = 0.72f * std::cos(da), cy = -0.72f * std::sin(da);
                const float d = std::sqrt((dx - cx) * (dx - cx) + (dy - cy) * (dy - cy));
                v = std::max(v, Coverage((d - 0.045f) / px));
            }
            line.at(x, y)[0] = v;
            fill.at(x, y)[0] = SmoothStep(0.70f, 0.0f, r) * 0.22f;
        }
    Raster glyph(n, n, 1);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = ((x + 0.5f) * step - 1.0f) / 0.88f, dy = ((y + 0.5f) * step - 1.0f) / 0.88f;
            glyph.at(x, y)[0] = Sigil(sigil, dx, dy, px);
        }
    Raster img(n, n, 3);
    const Raster glow = GlowOf(line, n / 40.0f), glyphGlow = GlowOf(glyph, n / 30.0f);
    for (size_t i = 0; i < size_t(n) * n; ++i)
        for (int c = 0; c < 3; ++c) {
            const float body = line.px[i] * Mix(colour[c], 1.0f, 0.45f) + glow.px[i] * colour[c] * 0.9f;
            const float g = glyph.px[i] * Mix(accent[c], 1.0f, 0.55f) + glyphGlow.px[i] * accent[c];
            img.px[i * 3 + c] = body + g + fill.px[i] * colour[c];
        }
    return img;
}

// Rosette for the corner circles: petals between two rings.
Raster Rosette(int n)
{
    Raster mask(n, n, 1);
    const float step = 2.0f / n, px = step / 0.9f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = ((x + 0.5f) * step - 1.0f) / 0.9f, dy = ((y + 0.5f) * step - 1.0f) / 0.9f;
            const float r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
            float v = Ring(r, 0.90f, 0.025f, px);
            v = std::max(v, Ring(r, 0.42f, 0.018f, px));
            // Twelve petals, outlined: a polar rose between radii 0.45 and 0.85.
            const float petal = 0.45f + 0.40f * std::pow(std::fabs(std::cos(a * 6.0f)), 0.8f);
            v = std::max(v, Ring(r, petal, 0.014f, px) * SmoothStep(0.43f, 0.47f, r));
            const float inner = 0.18f + 0.18f * std::pow(std::fabs(std::cos(a * 3.0f + 0.5f)), 2.0f);
            v = std::max(v, Coverage((r - inner) / px) * 0.55f);
            // One notch out of the outer ring shows the rotation.
            if (std::fabs(a - 0.8f) < 0.12f && r > 0.86f && r < 0.98f)
                v = std::max(v, 1.0f);
            mask.at(x, y)[0] = v;
        }
    const Raster glow = GlowOf(mask, n / 36.0f);
    Raster img(n, n, 3);
    for (size_t i = 0; i < size_t(n) * n; ++i) {
        const float dx = float(i % n) / n - 0.5f, dy = float(i / n) / n - 0.5f;
        const float r = std::sqrt(dx * dx + dy * dy) * 2.0f;
        const float hue[3] = {Mix(1.0f, 0.45f, r), Mix(0.85f, 0.70f, r), 1.0f};
        for (int c = 0; c < 3; ++c)
            img.px[i * 3 + c] = mask.px[i] * Mix(hue[c], 1.0f, 0.3f) * 0.95f + glow.px[i] * hue[c] * 0.8f;
    }
    return img;
}

// Glowing sprite: a coloured core in a blue halo. The knot strings 341 of them so densely that
// about fifteen overlap at any point of its line, so each is faint; the sum keeps the core's
// colour (red stays below full) and only crossings burn white. The falloff reaches zero with a
// flat slope at the edge, so overlapping edges leave no seams.
Raster Knot(int n)
{
    Raster img(n, n, 3);
    const float core[3] = {0.17f, 0.30f, 0.48f}, halo[3] = {0.05f, 0.09f, 0.17f};
    const float coreRadius = 0.11f, haloRadius = 0.30f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = (x + 0.5f) / n * 2.0f - 1.0f, dy = (y + 0.5f) / n * 2.0f - 1.0f;
            const float r2 = dx * dx + dy * dy;
            const float edge = std::max(0.0f, 1.0f - r2);
            const float window = edge * edge;
            const float c = std::exp(-r2 / (coreRadius * coreRadius));
            const float h = std::exp(-r2 / (haloRadius * haloRadius));
            float *p = img.at(x, y);
            for (int k = 0; k < 3; ++k)
                p[k] = window * (core[k] * c + halo[k] * h);
        }
    return img;
}

// Sparkles over black for the full-screen overlay. The texture is stretched to 800 x 600, so
// spots are drawn as ellipses that come out round on screen.
Raster Particles(int w, int h)
{
    Raster img(w, h, 3);
    const float sx = w / 800.0f, sy = h / 600.0f; // texels per screen pixel
    GenRandom rnd(515);
    auto spot = [&](float cx, float cy, float radiusPx, const float col[3], float power, bool star) {
        const float reach = star ? 12.0f : 4.0f;
        const float rx = radiusPx * sx * reach, ry = radiusPx * sy * reach;
        for (int y = int(cy - ry); y <= int(cy + ry); ++y)
            for (int x = int(cx - rx); x <= int(cx + rx); ++x) {
                if (x < 0 || y < 0 || x >= w || y >= h)
                    continue;
                const float dx = (x + 0.5f - cx) / (sx * radiusPx), dy = (y + 0.5f - cy) / (sy * radiusPx);
                const float d2 = dx * dx + dy * dy;
                float v = std::exp(-d2) + 0.15f * std::exp(-d2 / 6.0f);
                if (star)
                    v += 0.5f * (std::exp(-std::fabs(dx) * 0.4f - dy * dy * 8.0f) +
                                 std::exp(-std::fabs(dy) * 0.4f - dx * dx * 8.0f));
                AddColour(img, x, y, col, v * power);
            }
    };
    const float palette[4][3] = {
        {1.0f, 0.85f, 0.55f}, {0.55f, 0.75f, 1.0f}, {0.85f, 0.6f, 1.0f}, {1.0f, 1.0f, 1.0f}};
    for (int i = 0; i < 900; ++i) {
        // More sparkle toward the corners, where the circles turn.
        float u = rnd.Uniform(), v = rnd.Uniform();
        const float cu = u < 0.5f ? u : 1.0f - u, cv = v < 0.5f ? v : 1.0f - v;
        if (rnd.Uniform() < 0.6f * (cu + cv))
            continue;
        const float size = 0.6f + 3.0f * std::pow(rnd.Uniform(), 4.0f);
        const bool star = size > 2.2f;
        spot(u * w, v * h, size, palette[rnd.Below(4)], 0.25f + 0.6f * rnd.Uniform(), star);
    }
    // A few comet trails sweeping around the centre.
    for (int k = 0; k < 6; ++k) {
        const float r0 = rnd.Range(0.28f, 0.46f), a0 = rnd.Range(0.0f, 2.0f * PI),
                    len = rnd.Range(0.5f, 1.1f);
        const float *col = palette[k % 4];
        for (int s = 0; s < 160; ++s) {
            const float t = float(s) / 159.0f, a = a0 + len * t;
            const float cx = w * 0.5f + r0 * 600.0f * sx * std::cos(a) * 1.25f,
                        cy = h * 0.5f + r0 * 600.0f * sy * std::sin(a);
            spot(cx, cy, 0.9f + 1.2f * t, col, 0.06f * t * t, false);
        }
    }
    return img;
}

// Reflection map read by normals: u, v = (n + 1) / 2. A glossy jade body with highlights over a
// faint nebula of violet and blue with teal and magenta veils. The metaballs show it as it is;
// the sphere draws it additively, front and back over the clouds, so its brightness is held to
// what that sum can take without clipping. Everything varies smoothly with the direction: a hard
// horizon would draw a straight line across both.
// The glossy body fills the map's disc out to GLOSS_INNER and fades out by GLOSS_OUTER (beyond
// the disc's edge, so the silhouette keeps some of it); the nebula under it is kept at
// NEBULA_GAIN.
constexpr float GLOSS_INNER = 0.5f, GLOSS_OUTER = 1.05f, NEBULA_GAIN = 0.3f;
// Light on the body: mostly even, a quarter from the key light, so every side of the blob reads.
constexpr float GLOSS_AMBIENT = 0.85f;

Raster Reflection(int n)
{
    Raster img(n, n, 3);
    struct Light {
        float x, y, z, sharpness, gain;
        float colour[3];
    };
    const Light lights[] = {
        {-0.45f, 0.65f, 0.61f, 40.0f, 0.55f, {1.0f, 0.85f, 0.95f}},
        {0.70f, -0.30f, 0.65f, 18.0f, 0.30f, {0.45f, 0.85f, 1.0f}},
        {0.10f, -0.80f, -0.59f, 10.0f, 0.25f, {1.0f, 0.35f, 0.75f}},
    };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float nx = (x + 0.5f) / n * 2.0f - 1.0f, ny = 1.0f - (y + 0.5f) / n * 2.0f;
            const float len = std::sqrt(nx * nx + ny * ny);
            if (len > 0.999f) {
                nx *= 0.999f / len;
                ny *= 0.999f / len;
            }
            const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
            // Reflect the view direction (0, 0, -1) about the normal.
            const float rx = 2.0f * nz * nx, ry = 2.0f * nz * ny, rz = 2.0f * nz * nz - 1.0f;
            const float up = SmoothStep(-0.9f, 0.9f, ry);
            const float top[3] = {0.10f, 0.07f, 0.30f}, bottom[3] = {0.16f, 0.03f, 0.16f};
            const float veilA = Clamp01(0.5f + 1.1f * Fbm(nx * 2.2f + 7.0f, ny * 2.2f + 3.0f, 5, 0.55f, 611));
            const float veilB = Clamp01(0.5f + 1.1f * Fbm(nx * 3.1f - 2.0f, ny * 3.1f + 9.0f, 5, 0.5f, 612));
            const float fine = 0.5f + 0.5f * Fbm(nx * 9.0f, ny * 9.0f, 3, 0.5f, 613);
            const float teal[3] = {0.05f, 0.42f, 0.50f}, magenta[3] = {0.55f, 0.10f, 0.48f};
            float col[3];
            for (int c = 0; c < 3; ++c) {
                col[c] = Mix(bottom[c], top[c], up) * (0.75f + 0.5f * fine);
                col[c] += teal[c] * std::pow(veilA, 3.0f) * 0.8f + magenta[c] * std::pow(veilB, 3.0f) * 0.8f;
            }
            for (const Light &l : lights) {
                const float d = std::max(0.0f, rx * l.x + ry * l.y + rz * l.z);
                const float glow = std::exp((d - 1.0f) * l.sharpness) * l.gain;
                for (int c = 0; c < 3; ++c)
                    col[c] += glow * l.colour[c];
            }
            // Fresnel: grazing normals (the rim) reflect more.
            const float fres = 0.8f + 0.5f * std::pow(1.0f - nz, 2.0f);
            // The glossy body: an evenly lit jade surface with sharp highlights from a key light
            // at the upper left and a cyan one at the lower right. Its colour is mostly green:
            // the sphere adds this map twice over clouds that are strong in red and blue, and
            // green is where that sum has room before it clips.
            const float radius = std::sqrt(nx * nx + ny * ny);
            const float body = SmoothStep(GLOSS_OUTER, GLOSS_INNER, radius);
            const float kx = -0.45f, ky = 0.55f, kz = 0.70f;
            const float key = std::max(0.0f, nx * kx + ny * ky + nz * kz);
            const float spec = std::pow(std::max(0.0f, rx * kx + ry * ky + rz * kz), 60.0f);
            const float rim2 = std::pow(std::max(0.0f, rx * 0.55f - ry * 0.35f + rz * 0.76f), 90.0f);
            const float tint[3] = {0.09f, 0.24f, 0.09f}, accent[3] = {0.55f, 1.0f, 0.95f};
            float *p = img.at(x, y);
            for (int c = 0; c < 3; ++c) {
                // The sphere adds two layers over the clouds: blue is held back and highlights
                // roll off softly, so the sum keeps its shading instead of clipping.
                const float v = 0.62f * fres * col[c] * (c == 2 ? 0.78f : 1.0f);
                const float dark = NEBULA_GAIN * v / (1.0f + 1.8f * v);
                const float lit =
                    tint[c] * (GLOSS_AMBIENT + (1.0f - GLOSS_AMBIENT) * key) * (0.8f + 0.4f * fine) +
                    0.9f * spec + 0.5f * rim2 * accent[c];
                p[c] = std::min(1.0f, dark + body * lit);
            }
        }
    return img;
}

} // namespace

bool AddEmblemImages(std::vector<ShowImage> &out, std::string *error)
{
    (void)error; // nothing here can fail
    const float gold[3] = {1.0f, 0.62f, 0.18f}, goldA[3] = {1.0f, 0.85f, 0.45f};
    const float cyan[3] = {0.2f, 0.7f, 1.0f}, cyanA[3] = {0.6f, 0.95f, 1.0f};
    const float rose[3] = {1.0f, 0.25f, 0.65f}, roseA[3] = {1.0f, 0.65f, 0.9f};
    out.push_back(MakeShowImage("circle_s", Emblem(256, E_SIGIL_SUN, gold, goldA, 11)));
    out.push_back(MakeShowImage("circle_k", Emblem(256, E_SIGIL_PRISM, cyan, cyanA, 12)));
    out.push_back(MakeShowImage("circle_p", Emblem(256, E_SIGIL_MOON, rose, roseA, 13)));
    out.push_back(MakeShowImage("circle", Rosette(256)));
    out.push_back(MakeShowImage("knot", Knot(128)));
    out.push_back(MakeShowImage("data//particledings", Particles(1024, 512)));
    out.push_back(MakeShowImage("metaball_distort", Reflection(256)));
    return true;
}
