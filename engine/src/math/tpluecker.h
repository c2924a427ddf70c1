// Lines in Pluecker coordinates: IPluecker (direction u, moment v = u x point) and TPluecker.
//
// Intersect tells whether two lines meet (or are parallel) or on which side the second passes
// the first, by the sign of the permuted inner product with an absolute tolerance of 0.1.
// Degenerate input is reported through the assertion facility; a continued run finishes on the
// inputs as given.
//
//   TPluecker pl;
//   IPluecker a, b;
//   pl.Set(&a, &dirA, &pointA);
//   pl.Set(&b, &dirB, &pointB);
//   if (pl.Intersect(&a, &b) == E_INTERSECT) ...
#pragma once

#include "tvector.h"

#include <type_traits>

enum EPlueckerIntersection { E_INTERSECT = 1, E_PASS_POSITIVE = 2, E_PASS_NEGATIVE = 3 };

struct IPluecker {
    IVector3D u;
    IVector3D v;
};

static_assert(std::is_trivially_copyable<IPluecker>::value && sizeof(IPluecker) == 6 * sizeof(float),
              "IPluecker must stay six plain floats");

class TPluecker
{
  public:
    // The line with direction u through the point v.
    void Set(IPluecker *l, const IVector3D *u, const IVector3D *v);
    EPlueckerIntersection Intersect(const IPluecker *l1, const IPluecker *l2);
};
