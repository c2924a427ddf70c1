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

struct IAxisAlignedBoundingBox {
    IVector3D min;
    IVector3D max;
};

static_assert(std::is_trivially_copyable<IAxisAlignedBoundingBox>::value &&
                  sizeof(IAxisAlignedBoundingBox) == 6 * sizeof(float),
              "IAxisAlignedBoundingBox must stay six plain floats");

class TAxisAlignedBoundingBox
{
  public:
    bool Intersect(const IAxisAlignedBoundingBox &a, const IAxisAlignedBoundingBox &b);
    IAxisAlignedBoundingBox *Compute(const IInverseKinematicsObject *object);
    IAxisAlignedBoundingBox *Compute(const IStaticObject *object);
};
