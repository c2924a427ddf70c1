// Emblems drawn additively and rotating, the glowing sprite, the particle overlay and the
// reflection map the sphere and the metaballs are textured with.
#include "imageparts.h"

#include <cmath>

#include "fontraster.h"

namespace {

constexpr float PI = 3.14159265f;

// Polar helpers for emblems: p is in units of the emblem radius, px the pixel size in those units.
float Ring(float r, float radius, float halfWidth, float px) { return Coverage((std::fabs(r - radius) - halfWidth) / px); }

float AngularGate(float angle, float from, float to)
{
    // Inside the arc from..to (radians, counter-clockwise), with soft ends.
    float a = std::fmod(angle - from + 4.0f * PI, 2.0f * PI);
    const float len = std::fmod(to - from + 4.0f * PI, 2.0f * PI);
    return SmoothStep(0.0f, 0.02f, a) * SmoothStep(len, len - 0.02f, a);
}

// Rotating emblem: rings, a partial arc, ticks and a big letter, so that turning is visible.
Raster Emblem(int n, const std::string &letter, const float colour[3], const float accent[3], FontRaster &font,
              uint32_t seed)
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
    const float size = n * 0.56f;
    font.SetSize(size, size);
    font.DrawCentred(glyph, letter, n * 0.5f, n * 0.5f + size * 0.36f); // cap height is about 0.73 em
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

// Soft round glow that reaches black before the sprite's edge.
Raster Knot(int n)
{
    Raster img(n, n, 3);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = (x + 0.5f) / n * 2.0f - 1.0f, dy = (y + 0.5f) / n * 2.0f - 1.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float window = SmoothStep(1.0f, 0.75f, r);
            const float core = std::exp(-(r * r) / (0.10f * 0.10f));
            const float halo = std::exp(-(r * r) / (0.32f * 0.32f));
            const float outer = std::exp(-r * 4.5f);
            float *p = img.at(x, y);
            // The ring scene lays 36 of these over the whole screen, so the halo stays faint.
            p[0] = window * (core + 0.24f * halo + 0.05f * outer);
            p[1] = window * (core + 0.34f * halo + 0.08f * outer);
            p[2] = window * (core + 0.62f * halo + 0.18f * outer);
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
                    v += 0.5f * (std::exp(-std::fabs(dx) * 0.4f - dy * dy * 8.0f) + std::exp(-std::fabs(dy) * 0.4f - dx * dx * 8.0f));
                AddColour(img, x, y, col, v * power);
            }
    };
    const float palette[4][3] = {{1.0f, 0.85f, 0.55f}, {0.55f, 0.75f, 1.0f}, {0.85f, 0.6f, 1.0f}, {1.0f, 1.0f, 1.0f}};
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
        const float r0 = rnd.Range(0.28f, 0.46f), a0 = rnd.Range(0.0f, 2.0f * PI), len = rnd.Range(0.5f, 1.1f);
        const float *col = palette[k % 4];
        for (int s = 0; s < 160; ++s) {
            const float t = float(s) / 159.0f, a = a0 + len * t;
            const float cx = w * 0.5f + r0 * 600.0f * sx * std::cos(a) * 1.25f, cy = h * 0.5f + r0 * 600.0f * sy * std::sin(a);
            spot(cx, cy, 0.9f + 1.2f * t, col, 0.06f * t * t, false);
        }
    }
    return img;
}

// Reflection map read by normals: u, v = (n + 1) / 2. A chrome-like world: a coloured sky with
// clouds and a sun above, a dark violet ground below, a bright horizon between.
Raster Reflection(int n)
{
    Raster img(n, n, 3);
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
            float col[3];
            if (ry > 0.0f) {
                const float clouds = Clamp01(0.5f + 0.9f * Fbm(rx * 3.0f / (ry + 0.3f), rz * 3.0f / (ry + 0.3f), 5, 0.5f, 611));
                const float sky[3] = {Mix(0.95f, 0.15f, ry), Mix(0.55f, 0.35f, ry), Mix(0.75f, 0.95f, ry)};
                for (int c = 0; c < 3; ++c)
                    col[c] = Mix(sky[c], 1.0f, clouds * clouds * 0.7f);
                const float sun = std::max(0.0f, rx * -0.4f + ry * 0.6f + rz * 0.69f);
                for (int c = 0; c < 3; ++c)
                    col[c] += std::pow(sun, 60.0f) * 2.0f + std::pow(sun, 8.0f) * 0.35f;
            } else {
                // A chequered floor one unit below, fading into the horizon haze.
                const float fx = rx / (-ry + 1e-4f) * 1.5f, fz = rz / (-ry + 1e-4f) * 1.5f;
                const float cx = std::sin(fx * PI), cz = std::sin(fz * PI);
                const float edgeSoft = std::min(1.0f, 0.5f * -ry / 0.03f);
                const float check = 0.5f + 0.5f * Clamp01(cx * cz * 6.0f * edgeSoft) - 0.5f * Clamp01(-cx * cz * 6.0f * edgeSoft);
                const float fade = SmoothStep(0.0f, 0.35f, -ry);
                const float a[3] = {0.55f, 0.20f, 0.75f}, b[3] = {0.10f, 0.05f, 0.22f};
                for (int c = 0; c < 3; ++c)
                    col[c] = Mix(0.45f, Mix(b[c], a[c], check), fade);
            }
            const float horizon = std::exp(-ry * ry * 90.0f);
            const float glow[3] = {1.0f, 0.80f, 0.55f};
            float *p = img.at(x, y);
            // Fresnel: grazing normals (the rim) reflect more.
            const float fres = 0.65f + 0.35f * std::pow(1.0f - nz, 2.0f);
            for (int c = 0; c < 3; ++c)
                p[c] = fres * (col[c] + horizon * glow[c] * 0.9f);
        }
    return img;
}

} // namespace

bool AddEmblemImages(std::vector<ShowImage> &out, std::string *error)
{
    FontRaster font("DejaVuSans-Bold.ttf");
    if (!font.Ok()) {
        *error = font.Error();
        return false;
    }
    const float gold[3] = {1.0f, 0.62f, 0.18f}, goldA[3] = {1.0f, 0.85f, 0.45f};
    const float cyan[3] = {0.2f, 0.7f, 1.0f}, cyanA[3] = {0.6f, 0.95f, 1.0f};
    const float rose[3] = {1.0f, 0.25f, 0.65f}, roseA[3] = {1.0f, 0.65f, 0.9f};
    out.push_back(MakeShowImage("circle_s", Emblem(256, "S", gold, goldA, font, 11)));
    out.push_back(MakeShowImage("circle_k", Emblem(256, "K", cyan, cyanA, font, 12)));
    out.push_back(MakeShowImage("circle_p", Emblem(256, "P", rose, roseA, font, 13)));
    out.push_back(MakeShowImage("circle", Rosette(256)));
    out.push_back(MakeShowImage("knot", Knot(128)));
    out.push_back(MakeShowImage("data//particledings", Particles(1024, 512)));
    out.push_back(MakeShowImage("metaball_distort", Reflection(256)));
    return true;
}
