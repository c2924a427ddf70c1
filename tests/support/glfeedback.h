// Records what a piece of GL drawing code emits, through the driver's feedback mode: every
// point, line and polygon after transformation and clipping, in window coordinates, with its
// colour and texture coordinates. Use it to check geometry against positions worked out by hand.
//
//   auto prims = RecordFeedback([] { SceneSomething(); });
//   for (const FeedbackPrimitive &p : prims) if (p.token == GL_POLYGON_TOKEN) ...
//
// Polygons may come back split or clipped by the driver; compare corners as sets, or draw under
// a projection wide enough that nothing is clipped. glPassThrough(v) markers come back as
// primitives with token GL_PASS_THROUGH_TOKEN and the value in marker.
#pragma once

#include <GL/gl.h>
#include <cstddef>
#include <functional>
#include <vector>

struct FeedbackVertex {
    float x, y, z, w; // window coordinates (z in the depth range) and the clip w
    float r, g, b, a; // colour after lighting
    float s, t, p, q; // texture coordinates after the texture matrix
};

struct FeedbackPrimitive {
    GLenum token;                  // GL_POINT_TOKEN, GL_LINE_TOKEN, GL_POLYGON_TOKEN, ...
    std::vector<FeedbackVertex> v; // empty for pass-through markers
    float marker = 0.0f;           // the value of a pass-through marker
};

// Runs draw() in feedback mode and returns what it emitted, in order. Fails the current test
// (and returns what fitted) when more than capacity floats would be needed.
std::vector<FeedbackPrimitive> RecordFeedback(const std::function<void()> &draw,
                                              std::size_t capacity = std::size_t(1) << 22);

// Only the polygons (the usual case for scene geometry).
std::vector<FeedbackPrimitive> OnlyPolygons(const std::vector<FeedbackPrimitive> &prims);

// The signed area of the polygons in window pixels (counter-clockwise positive), summed: the
// driver's splitting of a quad into triangles does not change it. Other primitives count 0.
double PolygonArea(const std::vector<FeedbackPrimitive> &prims);
