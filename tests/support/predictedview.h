// Transforms worked out by hand, in double precision, for tests that predict where a scene's
// vertices land on screen: the matrices glTranslate, glRotate, glScale and gluPerspective are
// defined to build, and the mapping to window coordinates. Nothing here reads GL state, so a
// scene that sets a wrong matrix cannot make its own prediction.
//
//   Mat4 mv = Translation(0, 0, -13) * Rotation(spin, 2, 2, 2);
//   WindowPoint w = ToWindow(Perspective(60, 1.5, 0.1, 70), mv, x, y, z, 800, 600);
#pragma once

#include <string>
#include <vector>

#include "glfeedback.h"

struct Mat4 {
    double m[4][4] = {}; // row, column; applied to column vectors

    Mat4 operator*(const Mat4 &o) const
    {
        Mat4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    r.m[i][j] += m[i][k] * o.m[k][j];
        return r;
    }
};

Mat4 Identity();

Mat4 Translation(double x, double y, double z);

Mat4 Scaling(double x, double y, double z);

// A right-handed turn by degrees about the axis (x, y, z), which need not be of unit length.
Mat4 Rotation(double degrees, double x, double y, double z);

// The lens: vertical field of view in degrees, width over height, near and far distances.
Mat4 Perspective(double fovy, double aspect, double zNear, double zFar);

struct WindowPoint {
    double x, y, z; // window coordinates, depth range 0 to 1
    bool inside;    // inside the view volume, clear of its sides by a small margin
};

WindowPoint ToWindow(const Mat4 &projection, const Mat4 &modelview, double x, double y, double z, int width,
                     int height);

// A vertex the driver made where clipping cut a polygon at a side of the view.
bool OnViewSide(const FeedbackVertex &v, int width, int height);

// A corner a scene is expected to send: where it lands, its texture coordinates and its place in
// the order of drawing.
struct PredictedCorner {
    WindowPoint w;
    float s, t;
    int order;
};

struct CornerMatch {
    int matched = 0;     // feedback vertices found among the predicted corners
    int stray = 0;       // feedback vertices (not made by clipping) that no prediction explains
    int missing = 0;     // predicted corners inside the view that were not drawn
    bool inOrder = true; // matched corners come in the predicted order of drawing
    std::string firstProblem;
};

// Compares what the driver emitted with the predicted corners as sets, so that polygons the
// driver split or clipped still compare: positions within xy pixels and z in depth, texture
// coordinates within 1e-4.
CornerMatch MatchCorners(const std::vector<FeedbackPrimitive> &polygons,
                         const std::vector<PredictedCorner> &predicted, int width, int height,
                         double xy = 0.05, double z = 1e-5);
