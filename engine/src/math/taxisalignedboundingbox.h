// Axis-aligned boxes: IAxisAlignedBoundingBox (two opposite corners) and its operations.
//
// Intersect accepts the corners in either order on each axis and counts touching as overlap.
// Compute only allocates a box (zeroed corners) for the caller to fill and delete: the object
// records carry no data to derive bounds from. It returns NULL (reported) when memory runs out.
//
//   TAxisAlignedBoundingBox aabb;
//   if (aabb.Intersect(a, b)) ...
#pragma once

#include "tinversekinematicsobject.h"
#include "tvector.h"

#include <type_traits>

// A box with edges along the axes, given by two opposite corners.
struct IAxisAlignedBoundingBox {
    IVector3D min; // one corner (the smaller coordinates, by convention)
    IVector3D max; // the opposite corner
};

static_assert(std::is_trivially_copyable<IAxisAlignedBoundingBox>::value &&
                  sizeof(IAxisAlignedBoundingBox) == 6 * sizeof(float),
              "IAxisAlignedBoundingBox must stay six plain floats");

// Operations on IAxisAlignedBoundingBox; see the file's notes.
class TAxisAlignedBoundingBox
{
  public:
    // True when the boxes overlap or touch; corners may come in either order on each axis.
    bool Intersect(const IAxisAlignedBoundingBox &a, const IAxisAlignedBoundingBox &b);
    // A new zeroed box for the caller to fill and delete; NULL (reported) when memory runs out.
    IAxisAlignedBoundingBox *Compute(const IInverseKinematicsObject *object);
    // A new zeroed box for the caller to fill and delete; NULL (reported) when memory runs out.
    IAxisAlignedBoundingBox *Compute(const IStaticObject *object);
};
