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

// How a second line lies relative to a first.
enum EPlueckerIntersection {
    E_INTERSECT = 1,     // they meet or are parallel (side value within 0.1 of 0)
    E_PASS_POSITIVE = 2, // it passes on the positive side (side value 0.1 or more)
    E_PASS_NEGATIVE = 3  // it passes on the negative side
};

// A line in Pluecker coordinates.
struct IPluecker {
    IVector3D u; // direction
    IVector3D v; // moment: u x (a point on the line)
};

static_assert(std::is_trivially_copyable<IPluecker>::value && sizeof(IPluecker) == 6 * sizeof(float),
              "IPluecker must stay six plain floats");

// Operations on IPluecker; all pointers must be valid.
class TPluecker
{
  public:
    // The line with direction u through the point v.
    void Set(IPluecker *l, const IVector3D *u, const IVector3D *v);
    // Where l2 passes l1, from the permuted inner product u1 . v2 + v1 . u2; an all-zero line is
    // reported through the assertion facility.
    EPlueckerIntersection Intersect(const IPluecker *l1, const IPluecker *l2);
};
