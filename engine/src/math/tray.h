// Rays: IRay (an origin and a direction that is not normalised) and TRay.
//
// Set and Create report a degenerate ray (zero direction, or two equal points) through the
// assertion facility; if the run continues they finish on the inputs as given. The creating
// forms return a record from new for the caller to delete, or NULL (reported) when memory
// runs out.
//
//   TRay ray;
//   IRay r;
//   ray.Create(&r, &from, &to);      // origin = from, direction = to - from
#pragma once

#include "tvector.h"

#include <type_traits>

// A ray: where it starts and which way it goes.
struct IRay {
    IVector3D origin;    // start point
    IVector3D direction; // not normalised; its length is the caller's
};

static_assert(std::is_trivially_copyable<IRay>::value && sizeof(IRay) == 6 * sizeof(float),
              "IRay must stay six plain floats");

// Operations on IRay; see the file's notes.
class TRay
{
  public:
    // v1 is the origin, v2 the direction.
    void Set(IRay *ray, const IVector3D *v1, const IVector3D *v2);
    // A new ray with origin v1 and direction v2; NULL (reported) when memory runs out.
    IRay *Set(const IVector3D *v1, const IVector3D *v2);
    // The ray from v1 through v2.
    void Create(IRay *ray, const IVector3D *v1, const IVector3D *v2);
    // A new ray from v1 through v2; NULL (reported) when memory runs out.
    IRay *Create(const IVector3D *v1, const IVector3D *v2);
    // No ray-ray test exists: always false.
    bool Intersect(const IRay *a, const IRay *b);
};
