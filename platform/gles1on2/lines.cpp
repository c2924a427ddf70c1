// One-pixel lines as pairs of triangles. Rasterisers agree on triangles (the top-left rule at
// sub-pixel precision) but not on lines: SwiftShader lights the row next to the one Mesa lights
// for a line between two pixel centres. So each segment becomes the parallelogram Mesa's line
// setup fills: one pixel tall around an x-major line (wide around a y-major one), its ends moved
// to the pixel edges the diamond-exit rule picks. The vertices themselves stay where they were:
// each corner carries its offset in pixels, which the vertex shader adds in window space.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gles1on2state.h"

namespace gles1on2
{
namespace
{

struct Window {
    float x, y;
};

// The vertex in window coordinates (pixels, y down as Mesa's rasteriser counts them for a
// window's framebuffer); false behind the eye, where a line is left to OpenGL ES.
bool ToWindow(const State &s, const float *pos, Window *out)
{
    const float *mv = s.modelView.back().m, *p = s.projection.back().m;
    float eye[4], clip[4];
    for (int r = 0; r < 4; ++r)
        eye[r] = mv[r] * pos[0] + mv[4 + r] * pos[1] + mv[8 + r] * pos[2] + mv[12 + r] * pos[3];
    for (int r = 0; r < 4; ++r)
        clip[r] = p[r] * eye[0] + p[4 + r] * eye[1] + p[8 + r] * eye[2] + p[12 + r] * eye[3];
    if (!(clip[3] > 1e-6f))
        return false;
    const GLint *v = s.attrib.viewport;
    out->x = v[0] + (clip[0] / clip[3] + 1.0f) * 0.5f * v[2];
    out->y = -(v[1] + (clip[1] / clip[3] + 1.0f) * 0.5f * v[3]);
    return true;
}

bool NotNegative(float x)
{
    return x >= 0;
}

float Frac(float f)
{
    return f - std::floor(f);
}

// The four corners' offsets from a and b (a-, b-, b+, a+ along the minor axis), in pixels with
// y down: the pixel-wide parallelogram whose coverage is the diamond-exit line from a to b.
void Parallelogram(Window a, Window b, float off[4][2])
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    float adx = a.x - std::floor(a.x) - 0.5f, ady = a.y - std::floor(a.y) - 0.5f;
    float bdx = b.x - std::floor(b.x) - 0.5f, bdy = b.y - std::floor(b.y) - 0.5f;
    float ax = 0, ay = 0, bx = 0, by = 0; // the ends moved along the line
    if (std::fabs(dx) >= std::fabs(dy)) {
        const float slope = dy / dx;
        if (bdy == -0.5f && dy < 0)
            bdy = 0.5f;
        // Does the line leave a's diamond, or enter b's? Then that end's pixel is lit.
        bool drawA, drawB;
        if (std::fabs(adx) + std::fabs(ady) < 0.5f)
            drawA = true;
        else if (NotNegative(adx) == NotNegative(-dx))
            drawA = false;
        else if (NotNegative(-ady) != NotNegative(dy))
            drawA = true;
        else {
            const float at = Frac(a.y) + adx * slope;
            drawA = at > 0 && at < 1;
        }
        if (std::fabs(bdx) + std::fabs(bdy) < 0.5f)
            drawB = false;
        else if (NotNegative(bdx) != NotNegative(-dx))
            drawB = false;
        else if (NotNegative(-bdy) == NotNegative(dy))
            drawB = true;
        else {
            const float at = Frac(b.y) + bdx * slope;
            drawB = at > 0 && at < 1;
        }
        // The left edge takes a pixel whose centre is on it, the right edge does not.
        const bool aLeft = dx < 0;
        if ((aLeft ? adx <= 0 : adx > 0) != drawA)
            ax = -adx + (aLeft ? -0.5f : 0.5f);
        if ((aLeft ? bdx > 0 : bdx <= 0) != drawB)
            bx = -bdx + (aLeft ? -0.5f : 0.5f);
        ay = ax * slope;
        by = bx * slope;
        const float corners[4][2] = {{ax, ay - 0.5f}, {bx, by - 0.5f}, {bx, by + 0.5f}, {ax, ay + 0.5f}};
        std::copy(&corners[0][0], &corners[0][0] + 8, &off[0][0]);
        return;
    }
    const float slope = dx / dy;
    if (bdx == -0.5f && dx < 0)
        bdx = 0.5f;
    bool drawA, drawB;
    if (std::fabs(adx) + std::fabs(ady) < 0.5f)
        drawA = true;
    else if (NotNegative(-ady) == NotNegative(dy))
        drawA = false;
    else if (NotNegative(adx) != NotNegative(-dx))
        drawA = true;
    else {
        const float at = Frac(a.x) + ady * slope;
        drawA = at > 0 && at < 1;
    }
    if (std::fabs(bdx) + std::fabs(bdy) < 0.5f)
        drawB = false;
    else if (NotNegative(-bdy) != NotNegative(dy))
        drawB = false;
    else if (NotNegative(bdx) == NotNegative(-dx))
        drawB = true;
    else {
        const float at = Frac(b.x) + bdy * slope;
        drawB = at >= 0 && at < 1;
    }
    // A window's framebuffer is filled by the bottom-left rule (GL's origin is at the bottom).
    const bool aBelow = dy > 0;
    if ((aBelow ? ady >= 0 : ady < 0) != drawA)
        ay = -ady + (aBelow ? 0.5f : -0.5f);
    if ((aBelow ? bdy < 0 : bdy >= 0) != drawB)
        by = -bdy + (aBelow ? 0.5f : -0.5f);
    ax = ay * slope;
    bx = by * slope;
    const float corners[4][2] = {{ax - 0.5f, ay}, {bx - 0.5f, by}, {bx + 0.5f, by}, {ax + 0.5f, ay}};
    std::copy(&corners[0][0], &corners[0][0] + 8, &off[0][0]);
}

// Mesa's sub-pixel grid: a 256th of a pixel, counted from the pixel centres.
float Snap(float v)
{
    const float f = (v - 0.5f) * 256.0f;
    return static_cast<float>(static_cast<long>(f >= 0 ? f + 0.5f : f - 0.5f)) / 256.0f + 0.5f;
}

// The first pixel and the one past the last whose centres lie between two edges; a centre on the
// lower edge counts when lowTakes, on the upper one otherwise.
void Span(float lo, float hi, bool lowTakes, int *first, int *end)
{
    lo = Snap(lo) - 0.5f;
    hi = Snap(hi) - 0.5f;
    *first = static_cast<int>(lowTakes ? std::ceil(lo) : std::floor(lo) + 1);
    *end = static_cast<int>(lowTakes ? std::ceil(hi) : std::floor(hi) + 1);
}

// A horizontal or vertical line's parallelogram is a rectangle: its edges go to the pixel edges
// around the pixels it covers, half a pixel from any pixel centre, so that a rasteriser with less
// sub-pixel precision than Mesa's (SwiftShader) lights the same rows. False when it covers none.
bool OnPixelEdges(Window a, Window b, float off[4][2])
{
    float x[4], y[4];
    for (int k = 0; k < 4; ++k) {
        const Window &v = k == 0 || k == 3 ? a : b;
        x[k] = v.x + off[k][0];
        y[k] = v.y + off[k][1];
    }
    // Left edges take the centres on them; so do bottom ones, with y counted downwards as in a
    // window's framebuffer (GL's own origin is at the bottom).
    int x0, x1, y0, y1;
    Span(*std::min_element(x, x + 4), *std::max_element(x, x + 4), true, &x0, &x1);
    Span(*std::min_element(y, y + 4), *std::max_element(y, y + 4), false, &y0, &y1);
    if (x0 >= x1 || y0 >= y1)
        return false;
    const float left = static_cast<float>(x0), right = static_cast<float>(x1);
    const float top = static_cast<float>(y0), bottom = static_cast<float>(y1);
    float corners[4][2];
    if (a.y == b.y) {
        const float xa = a.x < b.x ? left : right, xb = a.x < b.x ? right : left;
        const float c[4][2] = {{xa, top}, {xb, top}, {xb, bottom}, {xa, bottom}};
        std::copy(&c[0][0], &c[0][0] + 8, &corners[0][0]);
    } else {
        const float ya = a.y < b.y ? top : bottom, yb = a.y < b.y ? bottom : top;
        const float c[4][2] = {{left, ya}, {left, yb}, {right, yb}, {right, ya}};
        std::copy(&c[0][0], &c[0][0] + 8, &corners[0][0]);
    }
    for (int k = 0; k < 4; ++k) {
        const Window &v = k == 0 || k == 3 ? a : b;
        off[k][0] = corners[k][0] - v.x;
        off[k][1] = corners[k][1] - v.y;
    }
    return true;
}

} // namespace

bool LinesAsTriangles(const State &s, GLenum mode, const std::vector<Vertex> &vertices,
                      std::vector<int> *order, std::vector<int> *provoking, std::vector<float> *offsets)
{
    const int n = static_cast<int>(vertices.size());
    std::vector<std::pair<int, int>> segments;
    if (mode == GL_LINES)
        for (int i = 0; i + 1 < n; i += 2)
            segments.emplace_back(i, i + 1);
    else
        for (int i = 0; i + 1 < n; ++i)
            segments.emplace_back(i, i + 1);
    if (mode == GL_LINE_LOOP && n > 2)
        segments.emplace_back(n - 1, 0);
    std::vector<Window> window(vertices.size());
    for (int i = 0; i < n; ++i)
        if (!ToWindow(s, vertices[i].pos, &window[i]))
            return false;
    for (const auto &[a, b] : segments) {
        const Window wa = window[a], wb = window[b];
        if (wa.x == wb.x && wa.y == wb.y)
            continue; // no direction: Mesa draws nothing either
        float off[4][2];
        Parallelogram(wa, wb, off);
        if ((wa.x == wb.x || wa.y == wb.y) && !OnPixelEdges(wa, wb, off))
            continue;
        const int corner[4] = {a, b, b, a};
        for (int k : {0, 1, 2, 0, 2, 3}) {
            order->push_back(corner[k]);
            provoking->push_back(b); // a line's colour when flat is its second vertex's
            offsets->push_back(off[k][0]);
            offsets->push_back(-off[k][1]); // back to GL's y up
        }
    }
    return true;
}

} // namespace gles1on2
