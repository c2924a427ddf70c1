// Bounding spheres: IBoundingSphere (centre and radius) and TBoundingSphere.
//
// Set reports a radius of exactly 0 through the assertion facility (a continued run stores
// it); negative radii are stored as given and contain no point. The creating form of Set
// returns a record from new for the caller to delete, or NULL (reported) when memory runs out.
//
//   TBoundingSphere bs;
//   IBoundingSphere s;
//   bs.Set(&s, &centre, 2.0f);
//   if (bs.Inside(&s, &p)) ...       // the surface counts as inside
#pragma once

#include "tvector.h"

#include <type_traits>

// A sphere given by its centre and radius.
struct IBoundingSphere {
    IVector3D center; // centre
    float radius;     // radius in the caller's units; a negative one contains no point
};

static_assert(std::is_trivially_copyable<IBoundingSphere>::value &&
                  sizeof(IBoundingSphere) == 4 * sizeof(float),
              "IBoundingSphere must stay four plain floats");

// Operations on IBoundingSphere; all pointers must be valid.
class TBoundingSphere
{
  public:
    // True when p lies in s or on its surface.
    bool Inside(const IBoundingSphere *s, const IVector3D *p);
    // Touching spheres intersect.
    bool Intersect(const IBoundingSphere *a, const IBoundingSphere *b);
    // s = centre c, radius r; a radius of exactly 0 is reported through the assertion facility.
    void Set(IBoundingSphere *s, const IVector3D *c, float r);
    // A new sphere (centre c, radius r) for the caller to delete; NULL (reported) when memory
    // runs out. A radius of 0 is reported as for the other Set.
    IBoundingSphere *Set(const IVector3D *c, float r);
};
