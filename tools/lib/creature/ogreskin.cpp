// The creature's skin, painted through its own texture layout: every texel covered by a triangle
// is coloured from the rest-pose surface point it maps to, so both sides of a seam get the same
// colour and the painted features sit where the mesh puts them.
#include <algorithm>
#include <cstdint>

#include "ogreinternal.h"

namespace ogre
{
namespace
{

// Channels run on a 0..255 scale but may pass 255 during painting: EYE's red of 236 at the
// brightest shade of 1.10 makes 259.6. PaintSkin clamps when it converts to bytes.
struct Rgb {
    float r, g, b;
};
Rgb operator*(Rgb c, float s)
{
    return {c.r * s, c.g * s, c.b * s};
}
// t = 0 gives a and t = 1 gives b. t is not clamped, so callers must keep it within 0..1.
Rgb Mix(Rgb a, Rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

const Rgb SKIN = {104, 128, 60};
const Rgb BELLY = {150, 158, 92};
const Rgb LEATHER = {112, 74, 42};
const Rgb DARK_LEATHER = {62, 42, 26};
const Rgb METAL = {176, 168, 140};
const Rgb WRAP = {128, 112, 84};
const Rgb IVORY = {228, 218, 182};
const Rgb HAIR = {38, 30, 22};
const Rgb EYE = {236, 206, 70};
const Rgb MOUTH = {48, 22, 18};

// Scrambles a lattice cell into 32 bits. The casts to unsigned make negative coordinates and
// overflow wrap in a defined way, and equal cells give equal values, so the skin comes out the
// same on every run.
uint32_t Hash(int x, int y, int z)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(z) * 2147483647u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float Lattice(int x, int y, int z)
{
    return (Hash(x, y, z) & 0xffff) / 65535.0f;
}

// Smooth value noise in 0..1.
float Noise(V3 p)
{
    // floor rather than a plain cast, which rounds toward zero: -0.3 belongs to cell -1 with
    // fraction 0.7, not to cell 0.
    const int ix = static_cast<int>(std::floor(p.x)), iy = static_cast<int>(std::floor(p.y)),
              iz = static_cast<int>(std::floor(p.z));
    // The curve is flat at both ends, so the noise shows no creases where cells meet.
    auto s = [](float t) { return t * t * (3 - 2 * t); };
    const float fx = s(p.x - ix), fy = s(p.y - iy), fz = s(p.z - iz);
    // Each entry is already blended along x; a steps in y and b in z. The lines after the loop
    // blend along y and then z.
    float c[2][2];
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            c[a][b] = Lattice(ix, iy + a, iz + b) +
                      (Lattice(ix + 1, iy + a, iz + b) - Lattice(ix, iy + a, iz + b)) * fx;
    const float y0 = c[0][0] + (c[1][0] - c[0][0]) * fy, y1 = c[0][1] + (c[1][1] - c[0][1]) * fy;
    return y0 + (y1 - y0) * fz;
}

float Smooth01(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Three layers of noise, each finer and weaker than the one before. The weights add up to 1, which
// keeps the result in 0..1, and the offsets stop the layers from sharing a lattice point at the
// origin.
float Fbm(V3 p)
{
    return 0.55f * Noise(p) + 0.3f * Noise(p * 2.1f + V3{5, 1, 3}) + 0.15f * Noise(p * 4.3f + V3{2, 7, 1});
}

// 1 inside a band of half width w around 0, fading over f.
float Band(float d, float w, float f)
{
    // With w = 0.35 and f = 0.5, a distance of 0.5 gives 1 - 0.15 / 0.5 = 0.7. f must not be zero.
    return 1.0f - std::clamp((std::fabs(d) - w) / f, 0.0f, 1.0f);
}

// Full strength within radius r of c, falling to 0 at r + f.
float Spot(V3 p, V3 c, float r, float f = 0.25f)
{
    return Band(Length(p - c), r, f) * (Length(p - c) < r + f);
}

// The colour depends on position alone, so parts that use it continue the same pattern where they
// meet.
Rgb SkinAt(V3 p, V3 n)
{
    Rgb c = Mix(SKIN * 1.04f, SKIN * 0.76f, Fbm(p * 0.35f));
    // The lighter tint reaches a quarter at most, 0.5 * 1 * 0.5.
    c = Mix(c, SKIN * 1.15f, 0.5f * Noise(p * 1.7f + V3{3, 3, 3}) * 0.5f);
    // Warts and blotches.
    c = Mix(c, c * 0.86f, Smooth01((Noise(p * 0.9f + V3{9, 4, 2}) - 0.66f) / 0.2f));
    (void)n;
    return c;
}

// Painted in layers, each covering the ones before: skin, belly, navel, loincloth, belt, strap.
// Changing the order changes what lies on top.
Rgb Torso(V3 p, V3 n)
{
    Rgb c = SkinAt(p, n);
    // Paler belly in front.
    const float front = std::clamp((n.x - 0.3f) * 1.6f, 0.0f, 1.0f) * Band(p.z - 6, 6, 4);
    // The paler tone sets in where the normal's x passes 0.3 and is full from 0.925. It holds over
    // z 0 to 12, fades out by -4 and 16, and covers at most 70 percent.
    c = Mix(c, BELLY * (0.9f + 0.2f * Noise(p * 0.8f)), front * 0.7f);
    c = Mix(c, c * 0.45f, Spot(p, {11.6f, 0, 5}, 0.35f)); // navel
    // Loincloth with a ragged hem, belt with a buckle.
    const float hem = 0.2f + 1.2f * Noise(V3{p.x, p.y, 0} * 0.9f);
    // The hem lies between 0.2 and 1.4. Its noise ignores z, so each x and y has a single edge
    // height and the cloth gets no holes.
    if (p.z < hem)
        c = Mix(LEATHER, DARK_LEATHER, 0.6f * Fbm(p * 0.7f));
    if (p.z > 0.4f && p.z < 2.8f) {
        c = DARK_LEATHER * (0.9f + 0.2f * Noise(p * 2));
        if (n.x > 0.8f && std::fabs(p.y) < 2.2f)
            c = METAL * (0.85f + 0.3f * Noise(p * 3));
    }
    // Strap from the left shoulder to the right hip, studded.
    const V3 axis = Normalized(V3{0, 0.55f, 0.83f});
    // Signed distance from a tilted plane through (0, 0, 12.5); the strap is the slice within 1.4
    // of it. The lower limit on z keeps it clear of the belt, which ends at 2.8.
    const float d = Dot(p - V3{0, 0, 12.5f}, axis);
    if (std::fabs(d) < 1.4f && p.z > 3) {
        c = LEATHER * (0.75f + 0.2f * Noise(p * 1.5f));
        const V3 along = Normalized(Cross(axis, V3{1, 0, 0}));
        // Position along the strap in steps of 2.2 units. Near a whole number, within 0.18 or
        // about 0.4 units, sits a stud.
        const float s = Dot(p, along) / 2.2f;
        if (std::fabs(d) < 0.5f && std::fabs(s - std::round(s)) < 0.18f)
            c = METAL;
    }
    return c;
}

Rgb Head(V3 p, V3 n)
{
    Rgb c = SkinAt(p, n);
    // Cropped dark hair on the crown and the back of the skull.
    const float hair = std::clamp(
        (p.z - 28.6f + 1.4f * Noise(p * 1.3f) - std::max(0.0f, p.x - 2) * 0.8f) * 1.5f, 0.0f, 1.0f);
    // The hairline rises by 0.8 for each unit of x beyond 2, so at x = 5 it sits 2.4 higher, which
    // leaves the forehead bare. The noise makes its edge uneven.
    c = Mix(c, HAIR * (0.8f + 0.5f * Noise(p * 4)), hair);
    // Heavy brow.
    if (p.x > 3.5f)
        c = Mix(c, c * 0.55f,
                Band(p.z - 28.4f + 0.15f * std::fabs(p.y), 0.35f, 0.5f) * (std::fabs(p.y) < 4.2f));
    // Eyes in dark sockets.
    for (float side : {1.0f, -1.0f}) {
        // side mirrors the eye across y = 0. Socket, iris and pupil go on in that order, each
        // smaller than the last, and the pupil is shifted forward and slightly toward the nose.
        const V3 eye = {5.9f, 2.3f * side, 27.3f};
        c = Mix(c, c * 0.5f, Spot(p, eye, 1.25f, 0.5f));
        c = Mix(c, EYE, Spot(p, eye, 0.75f, 0.15f));
        c = Mix(c, Rgb{20, 14, 10}, Spot(p, eye + V3{0.4f, -0.15f * side, 0}, 0.33f, 0.1f));
    }
    // Wide mouth with a row of teeth above the lower lip.
    if (p.x > 4.5f && std::fabs(p.y) < 4.2f) {
        // Height above a mouth line that curves up at the sides: 23.5 in the middle, 24.04 at y =
        // 3.
        const float lip = p.z - (23.5f + 0.06f * p.y * p.y);
        c = Mix(c, MOUTH, Band(lip, 0.28f, 0.2f));
        // Distance from the middle of a tooth, with one tooth every 1.2 units: 0.9 of ivory and a
        // gap of 0.3. Adding 8.4, seven whole periods, keeps fmod's argument positive without
        // shifting the pattern.
        const float tooth = std::fabs(std::fmod(p.y + 8.4f, 1.2f) - 0.6f);
        if (lip > 0.25f && lip < 0.75f && tooth < 0.45f)
            c = IVORY * 0.92f;
    }
    return c;
}

Rgb Arm(V3 p, V3 n)
{
    Rgb c = SkinAt(p, n);
    // Leather bracer with lacing on the forearm.
    if (p.z > -1.2f && p.z < 4.2f) {
        c = LEATHER * (0.8f + 0.25f * Fbm(p * 1.2f));
        if (std::fabs(std::fmod(p.z + 10, 1.4f) - 0.7f) < 0.18f)
            c = DARK_LEATHER;
    }
    return c;
}

Rgb Hand(V3 p, V3 n)
{
    Rgb c = SkinAt(p, n);
    // Knuckle creases across the front of the fist.
    if (n.x > 0.35f) {
        // Distance from the nearest crease, one every 1.55 units of height.
        const float f = std::fabs(std::fmod(p.z + 20, 1.55f) - 0.78f);
        if (p.z < -4.6f && f < 0.16f)
            c = c * 0.55f;
    }
    return c;
}

Rgb Leg(V3 p, V3 n)
{
    Rgb c = SkinAt(p, n);
    // This hem varies between -9.5 and -8.2, again with one height for each x and y.
    const float hem = -9.5f + 1.3f * Noise(V3{p.x, p.y, 0} * 1.1f);
    if (p.z > hem)
        c = Mix(LEATHER, DARK_LEATHER, 0.6f * Fbm(p * 0.7f));
    if (p.z < -18.3f) { // rag wraps over the ankles
        c = WRAP * (0.8f + 0.25f * Noise(p * 2));
        // The share of p.x tilts the gaps between the wraps, so they do not run level round the
        // ankle.
        if (std::fabs(std::fmod(p.z + 40 + 0.3f * p.x, 1.3f) - 0.65f) < 0.16f)
            c = WRAP * 0.6f;
    }
    return c;
}

Rgb Foot(V3 p, V3 n)
{
    Rgb c = WRAP * (0.75f + 0.3f * Fbm(p * 1.4f));
    if (std::fabs(std::fmod(p.x + 20 + 0.5f * p.z, 1.6f) - 0.8f) < 0.2f)
        c = WRAP * 0.55f;
    // Toes need a normal z above -0.3 and the sole one below -0.6, so a strip of wrap remains
    // between them at the rounded edge.
    if (p.x > 4.2f && n.z > -0.3f)
        c = SkinAt(p, n) * 0.9f; // toes out of the wraps
    if (n.z < -0.6f)
        c = DARK_LEATHER; // sole
    return c;
}

// Picks the painter for a part. v matters just for the tusks, which brighten from 80 percent ivory
// at the first ring to full ivory at the last. The feet fall to the default case.
Rgb Material(int part, V3 p, V3 n, float v)
{
    switch (part) {
    case E_TORSO:
        return Torso(p, n);
    case E_HEAD:
        return Head(p, n);
    case E_EAR_L:
    case E_EAR_R:
        return Mix(SkinAt(p, n), Rgb{150, 112, 84}, 0.4f * (n.x > 0.3f));
    case E_NOSE:
        return Mix(SkinAt(p, n), Rgb{128, 102, 58}, 0.5f);
    case E_TUSK_L:
    case E_TUSK_R:
        return Mix(IVORY * 0.8f, IVORY, v);
    case E_ARM_L:
    case E_ARM_R:
        return Arm(p, n);
    case E_HAND_L:
    case E_HAND_R:
        return Hand(p, n);
    case E_LEG_L:
    case E_LEG_R:
        return Leg(p, n);
    default:
        return Foot(p, n);
    }
}

// Light from above, ahead and to the right: the demo draws unlit, so the skin carries the form.
float Shade(V3 n)
{
    const V3 l = Normalized(V3{0.45f, -0.35f, 1.0f});
    // Ranges from 0.50 for a surface facing straight down to 1.10 for one facing the light.
    return 0.62f + 0.48f * std::max(0.0f, Dot(n, l)) - 0.12f * std::max(0.0f, -n.z);
}

} // namespace

// Walks the triangles in texture space and, for each texel, interpolates the rest position, normal
// and v of its corners to ask Material for a colour. Vertex, texture coordinate and triangle
// indices each address their own arrays in Body, so these must match the model's lists in length
// and order.
std::vector<unsigned char> PaintSkin(const Body &body)
{
    const int size = SKIN_SIZE;
    std::vector<float> rgb(size * size * 3, 0.0f);
    std::vector<char> filled(size * size, 0);
    const Md2Model &m = body.model;
    for (size_t ti = 0; ti < m.triangles.size(); ++ti) {
        const Md2Triangle &tri = m.triangles[ti];
        float sx[3], sy[3];
        for (int k = 0; k < 3; ++k) {
            // The half moves a coordinate to the centre of its texel, matching px and py below.
            sx[k] = m.texCoords[tri.texCoord[k]].s + 0.5f;
            sy[k] = m.texCoords[tri.texCoord[k]].t + 0.5f;
        }
        // Twice the signed area. The sign cancels in the divisions below, so both windings work,
        // while slivers near zero are skipped because they would divide by almost nothing.
        const float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
        if (std::fabs(area) < 1e-6f)
            continue;
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({sx[0], sx[1], sx[2]}))) - 1);
        const int x1 = std::min(size - 1, static_cast<int>(std::ceil(std::max({sx[0], sx[1], sx[2]}))) + 1);
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({sy[0], sy[1], sy[2]}))) - 1);
        const int y1 = std::min(size - 1, static_cast<int>(std::ceil(std::max({sy[0], sy[1], sy[2]}))) + 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float px = x + 0.5f, py = y + 0.5f;
                float b[3];
                b[1] = ((px - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (py - sy[0])) / area;
                b[2] = ((sx[1] - sx[0]) * (py - sy[0]) - (px - sx[0]) * (sy[1] - sy[0])) / area;
                b[0] = 1 - b[1] - b[2];
                // The small tolerance keeps texels on a shared edge from being missed through
                // rounding. Where two triangles claim a texel, the later one wins.
                if (b[0] < -0.02f || b[1] < -0.02f || b[2] < -0.02f)
                    continue;
                V3 p{}, n{};
                float v = 0;
                for (int k = 0; k < 3; ++k) {
                    p = p + body.rest[tri.vertex[k]] * b[k];
                    n = n + body.restNormal[tri.vertex[k]] * b[k];
                    v += body.texCoordV[tri.texCoord[k]] * b[k];
                }
                // A blend of unit normals is shorter than 1, which would upset both the shading
                // and tests such as n.x > 0.8.
                n = Normalized(n);
                const Rgb c = Material(body.triangleTexPart[ti], p, n, v) * Shade(n);
                float *dst = &rgb[3 * (y * size + x)];
                dst[0] = c.r;
                dst[1] = c.g;
                dst[2] = c.b;
                filled[y * size + x] = 1;
            }
    }
    // Grow the painted areas outward so that filtering and mip-maps never pull in the background.
    for (int pass = 0; pass < 12; ++pass) {
        // Each pass reads the old arrays and writes to copies, so the colour spreads exactly one
        // texel per pass in all directions instead of running along the scan.
        std::vector<char> next = filled;
        std::vector<float> out = rgb;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                if (filled[y * size + x])
                    continue;
                float sum[3] = {0, 0, 0};
                int count = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= size || ny >= size || !filled[ny * size + nx])
                            continue;
                        for (int k = 0; k < 3; ++k)
                            sum[k] += rgb[3 * (ny * size + nx) + k];
                        ++count;
                    }
                if (count) {
                    for (int k = 0; k < 3; ++k)
                        out[3 * (y * size + x) + k] = sum[k] / count;
                    next[y * size + x] = 1;
                }
            }
        rgb.swap(out);
        filled.swap(next);
    }
    std::vector<unsigned char> pixels(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) {
        const size_t texel = i / 3;
        // Texels still empty after the 12 passes get a darkened skin tone.
        const float value = filled[texel] ? rgb[i]
                                          : (i % 3 == 0   ? SKIN.r
                                             : i % 3 == 1 ? SKIN.g
                                                          : SKIN.b) *
                                                0.7f;
        pixels[i] = static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
    }
    return pixels;
}

} // namespace ogre
