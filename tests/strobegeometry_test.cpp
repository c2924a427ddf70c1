// What the tunnel strobe and the spinning ring send to GL, recorded in feedback mode and compared
// with positions worked out here from the scenes' own numbers: the corridor's walls, rings and
// cones, the ribbon and its sprites, the white flash, the ring's band and its 36 sprites.
//
// Every vertex the driver emits must be either one of the predicted corners (window position,
// clip w, texture coordinates and colour) or a point where clipping cut an edge; a cut point must
// lie on its predicted quad with the texture coordinates that quad gives it there. Every predicted
// corner inside the view volume must be emitted.
#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "demo.h"
#include "glfeedback.h"
#include "predictedview.h"
#include "scene_ring.h"
#include "scene_strobe.h"
#include "scenes3d_helpers.h"
#include "strobescenes.h"
#include "testsupport.h"

namespace
{

// Degree factors of the two scenes (neither is exactly pi / 180) and the ring's curve step.
constexpr double TUNNEL_K = 0.017453278435601127;
constexpr double BAND_K = 0.017452778294682503;
constexpr double CURVE_K = 0.018479956785822312;
constexpr double PI = 3.14159265358979323846;

// ---- 4 x 4 matrices (predictedview.h) and what only these scenes need ----

using Mat = Mat4;
using Vec4 = std::array<double, 4>;

Vec4 operator*(const Mat &m, const Vec4 &v)
{
    Vec4 r{};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            r[i] += m.m[i][k] * v[k];
    return r;
}

Mat Ortho2D(double l, double r, double b, double t)
{
    Mat m = Identity();
    m.m[0][0] = 2.0 / (r - l);
    m.m[0][3] = -(r + l) / (r - l);
    m.m[1][1] = 2.0 / (t - b);
    m.m[1][3] = -(t + b) / (t - b);
    m.m[2][2] = -1.0;
    return m;
}

Mat Inverse(Mat m)
{
    Mat r = Identity();
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int i = c + 1; i < 4; ++i)
            if (std::fabs(m.m[i][c]) > std::fabs(m.m[p][c]))
                p = i;
        std::swap(m.m[c], m.m[p]);
        std::swap(r.m[c], r.m[p]);
        const double d = m.m[c][c];
        for (int j = 0; j < 4; ++j) {
            m.m[c][j] /= d;
            r.m[c][j] /= d;
        }
        for (int i = 0; i < 4; ++i)
            if (i != c) {
                const double f = m.m[i][c];
                for (int j = 0; j < 4; ++j) {
                    m.m[i][j] -= f * m.m[c][j];
                    r.m[i][j] -= f * r.m[c][j];
                }
            }
    }
    return r;
}

constexpr double VIEW_W = 800.0, VIEW_H = 600.0;

// ---- what a scene is predicted to draw ----

struct ExpectedQuad {
    double p[4][3];  // object space corners in drawing order
    double st[4][2]; // their texture coordinates
    double rgba[4];
    bool checkTexture; // off where texturing is off and the coordinates are left over
    int part;
    int view; // index into Expected::views
};

struct View {
    Mat modelview, projection, mvp, inverseModelview;
    bool perspective;
};

struct ExpectedVertex {
    double x, y, w; // window position and clip w
    int quad, corner;
    bool inside; // strictly within the view volume, so it must be emitted unchanged
};

struct Expected {
    std::vector<std::string> parts;
    std::vector<View> views;
    std::vector<ExpectedQuad> quads;

    int Part(const std::string &name)
    {
        parts.push_back(name);
        return static_cast<int>(parts.size()) - 1;
    }
    int AddView(const Mat &modelview, const Mat &projection)
    {
        View v{modelview, projection, projection * modelview, Inverse(modelview), projection.m[3][2] != 0.0};
        views.push_back(v);
        return static_cast<int>(views.size()) - 1;
    }
    void Quad(int part, int view, const double p[4][3], const double st[4][2], const double rgba[4],
              bool checkTexture = true)
    {
        ExpectedQuad q{};
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 3; ++k)
                q.p[i][k] = p[i][k];
            q.st[i][0] = st[i][0];
            q.st[i][1] = st[i][1];
            q.rgba[i] = rgba[i];
        }
        q.checkTexture = checkTexture;
        q.part = part;
        q.view = view;
        quads.push_back(q);
    }
};

// The texture coordinates every quad of these scenes puts on its four corners in order.
constexpr double UNIT_ST[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

bool OnViewBoundary(const FeedbackVertex &v)
{
    constexpr double e = 1e-2;
    return v.x < e || v.x > VIEW_W - e || v.y < e || v.y > VIEW_H - e || v.z < 1e-6 || v.z > 1.0 - 1e-6;
}

// Object-space point of an emitted vertex under a view. Under a perspective the eye position is
// taken from the clip w, which is exact, rather than from the window depth, which is not.
std::array<double, 3> ObjectPoint(const View &view, const FeedbackVertex &v)
{
    const double nx = 2.0 * v.x / VIEW_W - 1.0, ny = 2.0 * v.y / VIEW_H - 1.0;
    Vec4 eye;
    if (view.perspective) {
        const double w = v.w;
        eye = {nx * w / view.projection.m[0][0], ny * w / view.projection.m[1][1], -w, 1.0};
    } else {
        eye = Inverse(view.projection) * Vec4{nx, ny, 2.0 * v.z - 1.0, 1.0};
    }
    const Vec4 o = view.inverseModelview * eye;
    return {o[0] / o[3], o[1] / o[3], o[2] / o[3]};
}

// Does a cut point lie on the quad (within one of the triangles its corners make) with the
// texture coordinates and colour the quad has there?
bool CutPointOnQuad(const Expected &e, const ExpectedQuad &q, const FeedbackVertex &v)
{
    const auto p = ObjectPoint(e.views[q.view], v);
    const double depth = std::max(1.0, static_cast<double>(std::fabs(v.w)));
    static const int triples[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    for (const auto &tri : triples) {
        const double *A = q.p[tri[0]], *B = q.p[tri[1]], *C = q.p[tri[2]];
        double ab[3], ac[3], ap[3], n[3];
        for (int k = 0; k < 3; ++k) {
            ab[k] = B[k] - A[k];
            ac[k] = C[k] - A[k];
            ap[k] = p[k] - A[k];
        }
        n[0] = ab[1] * ac[2] - ab[2] * ac[1];
        n[1] = ab[2] * ac[0] - ab[0] * ac[2];
        n[2] = ab[0] * ac[1] - ab[1] * ac[0];
        const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        if (nn < 1e-18)
            continue;
        const double dist = std::fabs(ap[0] * n[0] + ap[1] * n[1] + ap[2] * n[2]) / std::sqrt(nn);
        if (dist > 1e-3 * depth)
            continue;
        // Barycentric weights of B and C from the two sub-areas.
        double x1[3], x2[3];
        x1[0] = ap[1] * ac[2] - ap[2] * ac[1];
        x1[1] = ap[2] * ac[0] - ap[0] * ac[2];
        x1[2] = ap[0] * ac[1] - ap[1] * ac[0];
        x2[0] = ab[1] * ap[2] - ab[2] * ap[1];
        x2[1] = ab[2] * ap[0] - ab[0] * ap[2];
        x2[2] = ab[0] * ap[1] - ab[1] * ap[0];
        const double wb = (x1[0] * n[0] + x1[1] * n[1] + x1[2] * n[2]) / nn;
        const double wc = (x2[0] * n[0] + x2[1] * n[1] + x2[2] * n[2]) / nn;
        const double wa = 1.0 - wb - wc;
        constexpr double slack = 1e-3;
        if (wa < -slack || wb < -slack || wc < -slack)
            continue;
        if (q.checkTexture) {
            const double s = wa * q.st[tri[0]][0] + wb * q.st[tri[1]][0] + wc * q.st[tri[2]][0];
            const double t = wa * q.st[tri[0]][1] + wb * q.st[tri[1]][1] + wc * q.st[tri[2]][1];
            if (std::fabs(s - v.s) > 2e-3 || std::fabs(t - v.t) > 2e-3)
                continue;
        }
        if (std::fabs(q.rgba[0] - v.r) > 2e-3 || std::fabs(q.rgba[3] - v.a) > 2e-3)
            continue;
        return true;
    }
    return false;
}

struct Comparison {
    std::vector<int> insidePerPart, seenPerPart; // predicted corners inside the view, and emitted
    int polygons = 0, unexplained = 0, missing = 0;
    std::string problems; // the first few, for the failure message
};

// Extra explanation for polygons drawn by code whose corners are not listed (GLU's quadrics).
using Explainer = std::function<bool(const FeedbackPrimitive &)>;

Comparison Compare(const std::vector<FeedbackPrimitive> &polys, const Expected &e,
                   const Explainer &extra = {})
{
    // Predicted corners in window space, sorted by x for lookup.
    std::vector<ExpectedVertex> corners;
    for (size_t qi = 0; qi < e.quads.size(); ++qi) {
        const ExpectedQuad &q = e.quads[qi];
        const View &view = e.views[q.view];
        for (int c = 0; c < 4; ++c) {
            const Vec4 clip = view.mvp * Vec4{q.p[c][0], q.p[c][1], q.p[c][2], 1.0};
            if (clip[3] <= 0.0)
                continue;
            const double nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
            const double limit = view.perspective ? 1.0 - 1e-5 : 1.0 + 1e-9;
            const bool inside = std::fabs(nx) <= limit && std::fabs(ny) <= limit && std::fabs(nz) <= limit;
            corners.push_back(
                {(nx + 1.0) * VIEW_W / 2, (ny + 1.0) * VIEW_H / 2, clip[3], static_cast<int>(qi), c, inside});
        }
    }
    std::sort(corners.begin(), corners.end(),
              [](const ExpectedVertex &a, const ExpectedVertex &b) { return a.x < b.x; });
    std::vector<char> seen(corners.size(), 0);

    constexpr double tolPx = 0.02;
    auto matches = [&](const FeedbackVertex &v, std::vector<int> &quadsOut) {
        quadsOut.clear();
        auto it = std::lower_bound(corners.begin(), corners.end(), v.x - tolPx,
                                   [](const ExpectedVertex &a, double x) { return a.x < x; });
        for (; it != corners.end() && it->x <= v.x + tolPx; ++it) {
            const ExpectedQuad &q = e.quads[it->quad];
            if (std::fabs(it->y - v.y) > tolPx || std::fabs(it->w - v.w) > 1e-4 * std::max(1.0, it->w))
                continue;
            if (q.checkTexture &&
                (std::fabs(q.st[it->corner][0] - v.s) > 2e-4 || std::fabs(q.st[it->corner][1] - v.t) > 2e-4))
                continue;
            if (std::fabs(q.rgba[0] - v.r) > 2e-3 || std::fabs(q.rgba[1] - v.g) > 2e-3 ||
                std::fabs(q.rgba[2] - v.b) > 2e-3 || std::fabs(q.rgba[3] - v.a) > 2e-3)
                continue;
            seen[it - corners.begin()] = 1;
            quadsOut.push_back(it->quad);
        }
        return !quadsOut.empty();
    };

    Comparison r;
    r.insidePerPart.assign(e.parts.size(), 0);
    r.seenPerPart.assign(e.parts.size(), 0);
    int reported = 0;
    auto note = [&](const std::string &what) {
        if (reported++ < 6)
            r.problems += what + "\n";
    };
    std::vector<int> found;
    for (const FeedbackPrimitive &poly : polys) {
        if (poly.token != GL_POLYGON_TOKEN)
            continue;
        ++r.polygons;
        // Quads every matched corner of this polygon could belong to; cut points left over.
        std::vector<int> candidates;
        bool anyMatched = false, bad = false;
        std::vector<const FeedbackVertex *> cut;
        for (const FeedbackVertex &v : poly.v) {
            if (matches(v, found)) {
                std::sort(found.begin(), found.end());
                if (!anyMatched)
                    candidates = found;
                else {
                    std::vector<int> both;
                    std::set_intersection(candidates.begin(), candidates.end(), found.begin(), found.end(),
                                          std::back_inserter(both));
                    candidates.swap(both);
                }
                anyMatched = true;
            } else if (OnViewBoundary(v)) {
                cut.push_back(&v);
            } else {
                bad = true;
            }
        }
        if (!anyMatched && !bad)
            for (size_t qi = 0; qi < e.quads.size(); ++qi)
                candidates.push_back(static_cast<int>(qi));
        bool explained = false;
        if (!bad)
            for (int qi : candidates) {
                bool all = true;
                for (const FeedbackVertex *v : cut)
                    all = all && CutPointOnQuad(e, e.quads[qi], *v);
                if (all) {
                    explained = true;
                    break;
                }
            }
        if (!explained && extra && extra(poly))
            explained = true;
        if (!explained) {
            ++r.unexplained;
            std::ostringstream os;
            os << "unexplained polygon:";
            for (const FeedbackVertex &v : poly.v)
                os << " (" << v.x << ", " << v.y << ", w " << v.w << "; st " << v.s << ", " << v.t
                   << "; rgba " << v.r << " " << v.a << ")";
            note(os.str());
        }
    }
    for (size_t i = 0; i < corners.size(); ++i) {
        if (!corners[i].inside)
            continue;
        const int part = e.quads[corners[i].quad].part;
        ++r.insidePerPart[part];
        if (seen[i])
            ++r.seenPerPart[part];
        else {
            ++r.missing;
            const ExpectedQuad &q = e.quads[corners[i].quad];
            std::ostringstream os;
            os << "missing " << e.parts[part] << " corner " << corners[i].corner << " of quad "
               << corners[i].quad << " at object (" << q.p[corners[i].corner][0] << ", "
               << q.p[corners[i].corner][1] << ", " << q.p[corners[i].corner][2] << "), window ("
               << corners[i].x << ", " << corners[i].y << ")";
            note(os.str());
        }
    }
    return r;
}

std::string Summary(const Expected &e, const Comparison &r)
{
    std::ostringstream os;
    os << r.polygons << " polygons, " << r.unexplained << " unexplained, " << r.missing
       << " corners missing;";
    for (size_t i = 0; i < e.parts.size(); ++i)
        os << " " << e.parts[i] << " " << r.seenPerPart[i] << "/" << r.insidePerPart[i];
    return os.str() + "\n" + r.problems;
}

// Polygons of a recording after the first `skip` ones (the cloud backdrop drawn beneath).
std::vector<FeedbackPrimitive> PolygonsAfter(const std::vector<FeedbackPrimitive> &prims, size_t skip)
{
    std::vector<FeedbackPrimitive> polys = OnlyPolygons(prims);
    polys.erase(polys.begin(), polys.begin() + std::min(skip, polys.size()));
    return polys;
}

size_t BackdropPolygons(float t)
{
    gShowTime = t;
    return OnlyPolygons(RecordFeedback([] {
               DrawCloudBackdrop(gStoneTextures.cloudGrey[0], gStoneTextures.cloudGrey[1],
                                 gStoneTextures.cloudGrey[2], 1.0f);
           }))
        .size();
}

const Mat SCENE_PROJECTION = Perspective(60.0, 1.5, 0.1, 200.0);
const double WHITE[4] = {1, 1, 1, 1};

// ---- the corridor ----

struct Corridor {
    float angle;
    double step;
    Mat wall1, wall2, cylinders;
};

Corridor CorridorAfterFrame(float angleBefore, float t)
{
    Corridor c;
    // Whole seconds of show time over 45, per frame, in single precision as the angle is kept.
    c.angle = angleBefore + static_cast<float>(std::trunc(t)) * 0.022222223f;
    const double sinA = std::sin(c.angle * TUNNEL_K);
    c.step = 17.0 * sinA + 20.0;
    c.wall1 = Rotation(40.0 * sinA, 1, 1, 0) * Translation(0, -3, -5) * Rotation(c.angle, 0, 0, 1);
    c.wall2 = c.wall1 * Translation(0, 6, 0);
    c.cylinders =
        Rotation(40.0 * sinA, 1, 1, 1) * Translation(0, 0, 0.2 * c.angle - 100.0) * Rotation(c.angle, 0, 0, 1);
    return c;
}

void ExpectWall(Expected &e, int part, const Mat &modelview, const Corridor &c)
{
    const int view = e.AddView(modelview, SCENE_PROJECTION);
    const double v = static_cast<double>(c.angle * 0.016666668f);
    for (double a = 0.0; a < 360.0; a += c.step) {
        const double c0 = std::cos(a * TUNNEL_K), s0 = std::sin(a * TUNNEL_K);
        const double c1 = std::cos((a + c.step) * TUNNEL_K), s1 = std::sin((a + c.step) * TUNNEL_K);
        const double p[4][3] = {{c0, s0, 6}, {c0, s0, -60}, {c1, s1, -60}, {c1, s1, 6}};
        const double st[4][2] = {{c0 / 360, v}, {c0 / 360, v + 1}, {c1 / 360, v + 1}, {c1 / 360, v}};
        e.Quad(part, view, p, st, WHITE);
    }
}

// The three GLU pieces in the first one's object space: a tube of radius 8 over z 0..100, a cone
// from 30 down to 8 over z -50..0 and one from a point up to 30 over z -100..-50, each in 12
// slices and 12 stacks. How GLU orders its vertices is its business; where they lie is ours.
struct CylinderProfile {
    double z0, height, base, top; // in the first piece's object space
};
constexpr CylinderProfile PIECES[3] = {{0, 100, 8, 8}, {-50, 50, 30, 8}, {-100, 50, 0, 30}};

struct CylinderCheck {
    View view;
    int cornersPerPiece[3] = {0, 0, 0};

    bool Explain(const FeedbackPrimitive &poly)
    {
        int found[3] = {0, 0, 0};
        for (const FeedbackVertex &v : poly.v) {
            const auto p = ObjectPoint(view, v);
            const double r = std::hypot(p[0], p[1]);
            const double tol = 2e-2 + 1e-4 * std::fabs(v.w);
            bool ok = false;
            for (int i = 0; i < 3 && !ok; ++i) {
                const CylinderProfile &c = PIECES[i];
                const double zl = p[2] - c.z0;
                if (zl < -tol || zl > c.height + tol)
                    continue;
                const double radius = c.base + (c.top - c.base) * zl / c.height;
                if (!OnViewBoundary(v)) {
                    // A corner: on a stack, on a slice, with t running from 0 at the base to 1 at the top.
                    const double stack = zl / (c.height / 12.0);
                    if (std::fabs(stack - std::round(stack)) * (c.height / 12.0) > tol)
                        continue;
                    if (std::fabs(r - radius) > tol)
                        continue;
                    if (radius > 1e-3) {
                        const double slice = std::atan2(p[1], p[0]) / (2.0 * PI / 12.0);
                        if (std::fabs(slice - std::round(slice)) * 2.0 * PI / 12.0 * radius > tol)
                            continue;
                    }
                    if (std::fabs(v.t - std::round(stack) / 12.0) > 1e-3)
                        continue;
                    ++found[i];
                    ok = true;
                } else {
                    // A cut point: on a flat facet between two slice corners.
                    ok = r <= radius + tol && r >= radius * std::cos(PI / 12.0) - tol;
                }
            }
            if (!ok)
                return false;
        }
        for (int i = 0; i < 3; ++i)
            cornersPerPiece[i] += found[i];
        return true;
    }
};

// ---- the ribbon, its sprites and the flash ----

struct Sprite {
    float x, y, z;
};

// The last step's two quads go to endPart, so a test can tell that the end was in sight.
void ExpectRibbon(Expected &e, int wallPart, int rimPart, int endPart, float t, float angle)
{
    const Mat m = Rotation(30.0 * std::sin(angle * TUNNEL_K), 1, 1, 0) * Translation(0, 0, 0.1 * angle) *
                  Rotation(angle, 0, 0, 1);
    const int view = e.AddView(m, SCENE_PROJECTION);
    const double s = 20.0 * std::fabs(std::cos(1.3 * t)) + 30.0 * std::fabs(std::sin(t)) + 10.0;
    for (int i = 1; i * s < 10800.0; ++i) {
        const double n = i, a0 = i * s * TUNNEL_K, a1 = (i + 1) * s * TUNNEL_K;
        const double x0 = std::sin(a0), y0 = std::cos(a0), x1 = std::sin(a1), y1 = std::cos(a1);
        const double wall[4][3] = {{1.2 * x0, 1.2 * y0, 1 - n},
                                   {1.2 * x0, 1.2 * y0, 2 - n},
                                   {1.2 * x1, 1.2 * y1, 1 - n},
                                   {1.2 * x1, 1.2 * y1, -n}};
        const double rim[4][3] = {{1.2 * x0, 1.2 * y0, 2 - n},
                                  {1.9 * x0, 1.9 * y0, 2 - n},
                                  {1.9 * x1, 1.9 * y1, 1 - n},
                                  {1.2 * x1, 1.2 * y1, 1 - n}};
        const bool last = (i + 1) * s >= 10800.0;
        e.Quad(last ? endPart : wallPart, view, wall, UNIT_ST, WHITE);
        e.Quad(last ? endPart : rimPart, view, rim, UNIT_ST, WHITE);
    }
}

void ExpectRibbonSprites(Expected &e, int part, float angle, const std::vector<Sprite> &sprites)
{
    const Mat m = Rotation(30.0 * std::sin(angle * TUNNEL_K), 1, 1, 0) * Translation(0, 0, 0.1 * angle) *
                  Rotation(angle, 0, 0, 1);
    const int view = e.AddView(m, SCENE_PROJECTION);
    for (const Sprite &sp : sprites) {
        const double h = 0.2;
        const double p[4][3] = {{sp.x - h, sp.y - h, sp.z},
                                {sp.x + h, sp.y - h, sp.z},
                                {sp.x + h, sp.y + h, sp.z},
                                {sp.x - h, sp.y + h, sp.z}};
        e.Quad(part, view, p, UNIT_ST, WHITE);
    }
}

void ExpectFlash(Expected &e, int part, float t)
{
    const int view = e.AddView(Identity(), Ortho2D(0, 1, 0, 1));
    const double g = 1.0 - 2.0 * (92.4 - t);
    const double rgba[4] = {g, g, g, 1.0};
    const double p[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    e.Quad(part, view, p, UNIT_ST, rgba, false);
}

// ---- the ring ----

double Kx(double a)
{
    return (4.0 / 3.0) * std::cos(a + PI) + 2.0 * std::cos(3.0 * a);
}
double Ky(double a)
{
    return (4.0 / 3.0) * std::sin(a) + 2.0 * std::sin(3.0 * a);
}
double Kz(double a)
{
    return 2.0 * (std::sin(4.0 * a) + 0.5 * std::sin(2.0 * a));
}

void BandPoint(double a, double c, double out[3])
{
    const double rc = 0.8 + 0.4 * std::cos(c * BAND_K), rs = 0.8 + 0.4 * std::sin(c * BAND_K);
    out[0] = Kx(a) * rc;
    out[1] = Ky(a) * rs + 0.8;
    out[2] = Kz(a) * rs + 1.0;
}

void ExpectRing(Expected &e, int bandPart, int spritePart, float t, float frameCounter, float heading)
{
    const double colour[4] = {1, 1, 1, 0.5};
    const int band = e.AddView(Translation(0, 0, -8) * Rotation(frameCounter, 2, 2, 2) * Rotation(heading, 0, 1, 0),
                               SCENE_PROJECTION);
    for (int c = 0; c <= 360; c += 20)
        for (int g = 0; g <= 340; g += 10) {
            const double a0 = g * CURVE_K, a1 = (g + 10) * CURVE_K;
            double p[4][3];
            BandPoint(a0, c, p[0]);
            BandPoint(a0, c + 20, p[1]);
            BandPoint(a1, c + 20, p[2]);
            BandPoint(a1, c, p[3]);
            e.Quad(bandPart, band, p, UNIT_ST, colour);
        }
    for (int i = 0; i < 36; ++i) {
        const double u = i + static_cast<double>(t);
        const int view = e.AddView(Translation(0.8, 0, -8) * Rotation(360.0 * std::sin(u), 0, 1, 0) *
                                       Rotation(360.0 * std::cos(u), 1, 0, 0),
                                   SCENE_PROJECTION);
        const double p[4][3] = {{-4.5, -4.5, 0}, {4.5, -4.5, 0}, {4.5, 4.5, 0}, {-4.5, 4.5, 0}};
        e.Quad(spritePart, view, p, UNIT_ST, colour);
    }
}

} // namespace

class StrobeGeometry : public GLTest
{
  protected:
    void SetUp() override
    {
        ResetStrobeScenes();
        glDisable(GL_CULL_FACE);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

// Walls of radius 1 from z 6 to -60 in segments of 17 sin(angle) + 20 degrees, the second 6 up,
// under the tilt of 40 sin(angle) degrees about (1, 1, 0); then the tube and the two cones under
// their own tilt about (1, 1, 1), pushed along z by a fifth of the angle.
TEST_F(StrobeGeometry, CorridorWallsTubeAndCones)
{
    struct {
        float t, angleBefore;
    } cases[] = {
        {85.2f, 0.0f},   // step about 20.6, tube far away
        {88.1f, 200.0f}, // step about 13.7, tilted the other way, all three pieces near
        {90.3f, 100.0f}, // step about 36.6: ten segments
        {83.4f, 260.0f}, // step about 3.2: over a hundred segments, tilt near its most
        {86.6f, 330.0f},
    };
    int wallCorners[2] = {0, 0}, pieces[3] = {0, 0, 0};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << ", angle before " << c.angleBefore);
        gStrobeState = IStrobeState{0.0f, c.angleBefore, 40.0, 0.0f, 0.0f, 0, 0};
        gShowTime = c.t;
        gFrameTime = 0.01f;
        const auto prims = RecordFeedback([] { SceneStrobe(); });
        ASSERT_EQ(gStrobeState.corridorFrames, 1);

        const Corridor k = CorridorAfterFrame(c.angleBefore, c.t);
        EXPECT_FLOAT_EQ(gStrobeState.corridorAngle, k.angle);
        EXPECT_DOUBLE_EQ(gStrobeState.segmentStep, k.step);
        Expected e;
        const int w1 = e.Part("first wall"), w2 = e.Part("second wall");
        ExpectWall(e, w1, k.wall1, k);
        ExpectWall(e, w2, k.wall2, k);
        CylinderCheck cyl;
        cyl.view =
            View{k.cylinders, SCENE_PROJECTION, SCENE_PROJECTION * k.cylinders, Inverse(k.cylinders), true};
        const Comparison r =
            Compare(OnlyPolygons(prims), e, [&](const FeedbackPrimitive &p) { return cyl.Explain(p); });
        EXPECT_EQ(r.unexplained, 0) << Summary(e, r);
        EXPECT_EQ(r.missing, 0) << Summary(e, r);
        for (int i = 0; i < 2; ++i)
            wallCorners[i] += r.seenPerPart[i];
        for (int i = 0; i < 3; ++i)
            pieces[i] += cyl.cornersPerPiece[i];
    }
    // The comparison above was not empty: both walls and all three pieces showed corners.
    EXPECT_GT(wallCorners[0], 20);
    EXPECT_GT(wallCorners[1], 20);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(pieces[i], 10) << "piece " << i;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The ribbon (radius 1.2 wall, rim out to 1.9, one unit down per step of
// 20 |cos 1.3t| + 30 |sin t| + 10 degrees, thirty turns) under its tilt of 30 sin(angle) about
// (1, 1, 0), the sprites spawned after more than 0.1 s and flying down the axis at 20 units a
// second, and in the last half second the white flash rising to full at 92.4 s.
TEST_F(StrobeGeometry, RibbonSpritesAndFlash)
{
    struct {
        float t0, angleBefore, dt;
        int frames;
        bool flash;
    } cases[] = {
        {84.1f, 0.0f, 0.05f, 9, false},    // 0.05 twice is exactly 0.1: not yet more than 0.1
        {86.05f, 40.0f, 0.04f, 14, false}, //
        {87.4f, 700.0f, 0.03f, 4, false},  // pulled forward: the first turns are behind the camera
        {89.4f, 0.0f, 0.035f, 2, false},   // step near 60: the last turn is in front of the far plane
        {91.65f, 10.0f, 0.05f, 4, false},  // 91.85: just before the flash
        {91.75f, 10.0f, 0.05f, 4, true},   // 91.95: grey 0.1
        {92.0f, 10.0f, 0.05f, 4, true},    // 92.2: grey 0.6
        {92.19f, 10.0f, 0.05f, 4, true},   // 92.39: grey 0.98
    };
    int rimSeen = 0, spriteSeen = 0, flashSeen = 0, endSeen = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "from t " << c.t0 << " in " << c.frames << " frames of " << c.dt);
        gStrobeState = IStrobeState{0.0f, 0.0f, 40.0, c.angleBefore, 0.0f, 0, 0};
        gStrobeSprites.Clear();
        // The same frames worked out here: angle, spawn timer, sprites.
        float angle = c.angleBefore, timer = 0.0f, t = c.t0;
        std::vector<Sprite> sprites;
        std::vector<FeedbackPrimitive> prims;
        for (int f = 1; f <= c.frames; ++f) {
            t = c.t0 + f * c.dt;
            angle += static_cast<float>(std::trunc(t)) * 0.013333334f;
            timer += c.dt;
            if (timer > 0.1f) {
                timer = 0.0f;
                sprites.push_back({0, 0, 0});
            }
            for (Sprite &s : sprites)
                s.z -= c.dt * 20.0f;

            gStrobeState.phase = 0.6f; // this frame is a ribbon half
            gShowTime = t;
            gFrameTime = c.dt;
            if (f < c.frames) {
                glViewport(0, 0, 32, 32); // only the state of earlier frames matters
                SceneStrobe();
                glViewport(0, 0, 800, 600);
            } else {
                const size_t backdrop = BackdropPolygons(t);
                prims = PolygonsAfter(RecordFeedback([] { SceneStrobe(); }), backdrop);
            }
            ASSERT_EQ(gStrobeSprites.Count(), static_cast<int>(sprites.size())) << "frame " << f;
        }
        EXPECT_EQ(gStrobeState.ribbonFrames, c.frames);
        EXPECT_FLOAT_EQ(gStrobeState.ribbonAngle, angle);

        Expected e;
        const int wall = e.Part("ribbon wall"), rim = e.Part("ribbon rim"), sprite = e.Part("sprite"),
                  flash = e.Part("flash"), end = e.Part("ribbon end");
        ExpectRibbon(e, wall, rim, end, t, angle);
        ExpectRibbonSprites(e, sprite, angle, sprites);
        if (c.flash)
            ExpectFlash(e, flash, t);
        const Comparison r = Compare(prims, e);
        EXPECT_EQ(r.unexplained, 0) << Summary(e, r);
        EXPECT_EQ(r.missing, 0) << Summary(e, r);
        EXPECT_GT(r.seenPerPart[wall], 50) << Summary(e, r);
        rimSeen += r.seenPerPart[rim];
        spriteSeen += r.seenPerPart[sprite];
        flashSeen += r.seenPerPart[flash];
        endSeen += r.seenPerPart[end];
        if (c.flash) {
            EXPECT_EQ(r.seenPerPart[flash], 4);
            // Added onto the picture: the blend function is left as the flash set it.
            GLint src = 0, dst = 0;
            glGetIntegerv(GL_BLEND_SRC, &src);
            glGetIntegerv(GL_BLEND_DST, &dst);
            EXPECT_EQ(src, GL_ONE);
            EXPECT_EQ(dst, GL_ONE);
        }
    }
    EXPECT_GT(rimSeen, 50);
    EXPECT_GT(spriteSeen, 20);
    EXPECT_EQ(flashSeen, 12);
    EXPECT_GT(endSeen, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The flash is added onto the picture, not drawn over it: apart from the scan lines every pixel is
// at least the flash's grey and most are brighter.
TEST_F(StrobeGeometry, FlashIsAddedOntoThePicture)
{
    gStrobeState = IStrobeState{0.55f, 0.0f, 40.0, 10.0f, 0.0f, 0, 0};
    gShowTime = 92.2f; // grey 0.6
    gFrameTime = 0.01f;
    SceneStrobe();
    ASSERT_EQ(gStrobeState.ribbonFrames, 1);
    const std::vector<unsigned char> px = ReadScreen();
    KeepScreen("strobe_flash_added", px);
    const int grey = static_cast<int>(0.6 * 255);
    long dark = 0, atGrey = 0, brighter = 0;
    for (size_t i = 0; i < px.size(); i += 3) {
        const int b = std::max({px[i], px[i + 1], px[i + 2]});
        if (b == 0)
            continue; // a scan line
        dark += b < grey - 2;
        atGrey += b <= grey + 2;
        brighter += b > grey + 10;
    }
    EXPECT_EQ(dark, 0);
    EXPECT_GT(brighter, 800 * 600 / 2) << atGrey << " pixels at the flash's grey alone";
}

// The band of nineteen scaled knot curves and the 36 sprites swinging about (0.8, 0, -8), under
// the tumble about (2, 2, 2) by the frame counter and the heading about the y axis.
TEST_F(StrobeGeometry, RingBandAndSprites)
{
    DemoSeed(21);
    const int firstDraw = DemoRand();
    struct {
        float t, frameBefore, heading;
        int headingCounter; // high enough that no new heading is drawn, except where 0
        float expectedHeading;
    } cases[] = {
        {93.0f, 0.0f, 0.0f, 2, 0.0f},
        {95.3f, 57.0f, 140.0f, 6, 140.0f},
        {97.8f, 300.0f, 275.0f, 12, 275.0f},
        {92.45f, 12.0f, 0.0f, 0, static_cast<float>(firstDraw % 360)}, // the first heading is drawn
    };
    int bandSeen = 0, spriteSeen = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << ", frame counter " << c.frameBefore);
        gRingState = IRingState{c.frameBefore, c.headingCounter, c.heading};
        DemoSeed(21);
        gShowTime = c.t;
        gFrameTime = 0.02f;
        const size_t backdrop = BackdropPolygons(c.t);
        const auto polys = PolygonsAfter(RecordFeedback([] { SceneRing(); }), backdrop);
        ASSERT_EQ(gRingState.frameCounter, c.frameBefore + 1.0f);
        ASSERT_EQ(gRingState.heading, c.expectedHeading);

        Expected e;
        const int band = e.Part("band"), sprite = e.Part("sprite");
        ExpectRing(e, band, sprite, c.t, c.frameBefore + 1.0f, c.expectedHeading);
        const Comparison r = Compare(polys, e);
        EXPECT_EQ(r.unexplained, 0) << Summary(e, r);
        EXPECT_EQ(r.missing, 0) << Summary(e, r);
        EXPECT_GT(r.seenPerPart[band], 1000) << Summary(e, r);
        bandSeen += r.seenPerPart[band];
        spriteSeen += r.seenPerPart[sprite];
    }
    EXPECT_GT(spriteSeen, 100);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
