/*
 * Builds the fixed-function matrices on the CPU, maps scene points through them to window
 * coordinates, and compares the result with the polygons GL feedback reported. A test multiplies
 * the matrices into a modelview, passes it with a projection to ToWindow for each expected corner,
 * and gives the resulting corners to MatchCorners. OnViewSide leaves vertices made by clipping out
 * of that comparison.
 */
#include "predictedview.h"

#include <cmath>
#include <map>
#include <utility>

Mat4 Identity()
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1;
    return r;
}

Mat4 Translation(double x, double y, double z)
{
    Mat4 r = Identity();
    r.m[0][3] = x;
    r.m[1][3] = y;
    r.m[2][3] = z;
    return r;
}

Mat4 Scaling(double x, double y, double z)
{
    Mat4 r = Identity();
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    return r;
}

Mat4 Rotation(double degrees, double x, double y, double z)
{
    // The axis is brought to unit length because the formula below holds for unit axes; a zero
    // axis would divide by zero.
    const double len = std::sqrt(x * x + y * y + z * z);
    x /= len, y /= len, z /= len;
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a), k = 1 - c;
    Mat4 r = Identity();
    r.m[0][0] = x * x * k + c, r.m[0][1] = x * y * k - z * s, r.m[0][2] = x * z * k + y * s;
    r.m[1][0] = y * x * k + z * s, r.m[1][1] = y * y * k + c, r.m[1][2] = y * z * k - x * s;
    r.m[2][0] = z * x * k - y * s, r.m[2][1] = z * y * k + x * s, r.m[2][2] = z * z * k + c;
    return r;
}

Mat4 Perspective(double fovy, double aspect, double zNear, double zFar)
{
    // Degrees times pi / 360 is half the angle in radians; a fovy of 90 gives f = 1.
    const double f = 1.0 / std::tan(fovy * M_PI / 360.0);
    Mat4 r;
    r.m[0][0] = f / aspect;
    r.m[1][1] = f;
    // With near 1 and far 3 these two terms are -2 and -3: z = -1 gives -1 over w = 1, and z = -3
    // gives 3 over w = 3, so depth runs from -1 to 1.
    r.m[2][2] = (zFar + zNear) / (zNear - zFar);
    r.m[2][3] = 2 * zFar * zNear / (zNear - zFar);
    r.m[3][2] = -1;
    return r;
}

bool OnViewSide(const FeedbackVertex &v, int width, int height)
{
    const float e = 1e-2f;
    return v.x < e || v.x > width - e || v.y < e || v.y > height - e || v.z < 1e-6f || v.z > 1 - 1e-6f;
}

WindowPoint ToWindow(const Mat4 &projection, const Mat4 &modelview, double x, double y, double z, int width,
                     int height)
{
    const Mat4 pm = projection * modelview;
    double c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = pm.m[i][0] * x + pm.m[i][1] * y + pm.m[i][2] * z + pm.m[i][3];
    // A point behind the eye still gets coordinates, but c[3] is then not positive and inside is
    // false.
    const double nx = c[0] / c[3], ny = c[1] / c[3], nz = c[2] / c[3];
    // At 800 pixels wide this keeps inside points 0.4 pixels from the border, well clear of the
    // 0.01 pixel band that OnViewSide skips, so a corner counted as missing is not one whose
    // vertex was skipped.
    const double margin = 0.999;
    WindowPoint w;
    w.x = (nx + 1) / 2 * width;
    w.y = (ny + 1) / 2 * height;
    w.z = (nz + 1) / 2;
    w.inside = c[3] > 0 && std::fabs(nx) < margin && std::fabs(ny) < margin && std::fabs(nz) < margin;
    return w;
}

CornerMatch MatchCorners(const std::vector<FeedbackPrimitive> &polygons,
                         const std::vector<PredictedCorner> &predicted, int width, int height, double xy,
                         double z)
{
    // Corners are binned in 8-pixel cells and looked up in the 3 x 3 cells around a vertex, which
    // finds near neighbours across a cell border: x = 11.99 falls in cell 1 and 12.01 in cell 2.
    // The tolerance xy must stay below the cell size.
    const double cell = 8.0;
    std::map<std::pair<long, long>, std::vector<int>> grid;
    for (int i = 0; i < static_cast<int>(predicted.size()); ++i)
        grid[{std::lround(predicted[i].w.x / cell), std::lround(predicted[i].w.y / cell)}].push_back(i);
    std::vector<bool> seen(predicted.size(), false);
    CornerMatch r;
    int lastOrder = -1;
    for (const FeedbackPrimitive &p : polygons)
        for (const FeedbackVertex &v : p.v) {
            if (OnViewSide(v, width, height))
                continue;
            // Of the corners within tolerance, the next one in drawing order.
            int found = -1;
            // Corners at or after the last matched order win, then the lowest order. With
            // lastOrder 5 and candidates 3, 7 and 9 it picks 7; with 3 alone it takes 3, and
            // inOrder turns false.
            auto better = [&](int i) {
                if (found < 0)
                    return true;
                const bool late = predicted[i].order >= lastOrder,
                           foundLate = predicted[found].order >= lastOrder;
                return late != foundLate ? late : predicted[i].order < predicted[found].order;
            };
            const long gx = std::lround(v.x / cell), gy = std::lround(v.y / cell);
            for (long dx = -1; dx <= 1; ++dx)
                for (long dy = -1; dy <= 1; ++dy) {
                    auto it = grid.find({gx + dx, gy + dy});
                    if (it == grid.end())
                        continue;
                    for (int i : it->second) {
                        const PredictedCorner &c = predicted[i];
                        if (std::fabs(c.w.x - v.x) <= xy && std::fabs(c.w.y - v.y) <= xy &&
                            std::fabs(c.w.z - v.z) <= z && std::fabs(c.s - v.s) <= 1e-4 &&
                            std::fabs(c.t - v.t) <= 1e-4) {
                            seen[i] = true; // corners that coincide are all drawn by this one
                            if (better(i))
                                found = i;
                        }
                    }
                }
            if (found < 0) {
                if (r.stray++ == 0)
                    r.firstProblem = "drawn vertex (" + std::to_string(v.x) + ", " + std::to_string(v.y) +
                                     ", " + std::to_string(v.z) + ") uv (" + std::to_string(v.s) + ", " +
                                     std::to_string(v.t) + ") was not predicted";
                continue;
            }
            ++r.matched;
            // An equal order is accepted, since a split polygon can send the same corner more than
            // once.
            if (predicted[found].order < lastOrder)
                r.inOrder = false;
            lastOrder = predicted[found].order;
        }
    // missing++ sits after the inside and seen tests, so it counts just the undrawn corners, and
    // the message is written for the first one unless a stray vertex already set it.
    for (size_t i = 0; i < predicted.size(); ++i)
        if (predicted[i].w.inside && !seen[i] && r.missing++ == 0 && r.firstProblem.empty())
            r.firstProblem = "predicted corner (" + std::to_string(predicted[i].w.x) + ", " +
                             std::to_string(predicted[i].w.y) + ") was not drawn";
    return r;
}
