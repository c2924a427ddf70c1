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

struct IBoundingSphere {
    IVector3D center;
    float radius;
};

static_assert(std::is_trivially_copyable<IBoundingSphere>::value &&
                  sizeof(IBoundingSphere) == 4 * sizeof(float),
              "IBoundingSphere must stay four plain floats");

class TBoundingSphere
{
  public:
    bool Inside(const IBoundingSphere *s, const IVector3D *p);
    // Touching spheres intersect.
    bool Intersect(const IBoundingSphere *a, const IBoundingSphere *b);
    void Set(IBoundingSphere *s, const IVector3D *c, float r);
    IBoundingSphere *Set(const IVector3D *c, float r);
};
