// Planes: IPlane (a point and two spanning directions), IPlaneHesse (a normal and a point)
// and TPlane.
//
// Each operation has a filling form (record first) and a creating form that returns a record
// from new for the caller to delete; a creating form reports a failed allocation through the
// assertion facility and returns NULL.
//
//   TPlane plane;
//   IPlaneHesse h;
//   plane.Generate(&h, &spanned);    // unit normal u x v; (0, 0, 0) when u, v are parallel
#pragma once

#include "tvector.h"

#include <type_traits>

struct IPlane {
    IVector3D point;
    IVector3D u;
    IVector3D v;
};

struct IPlaneHesse {
    IVector3D normal;
    IVector3D point;
};

static_assert(std::is_trivially_copyable<IPlane>::value && sizeof(IPlane) == 9 * sizeof(float),
              "IPlane must stay nine plain floats");
static_assert(std::is_trivially_copyable<IPlaneHesse>::value && sizeof(IPlaneHesse) == 6 * sizeof(float),
              "IPlaneHesse must stay six plain floats");

class TPlane
{
  public:
    void Set(IPlane *plane, const IVector3D *point, const IVector3D *u, const IVector3D *v);
    IPlane *Set(const IVector3D *point, const IVector3D *u, const IVector3D *v);
    // The normal is stored as given, not normalised.
    void Set(IPlaneHesse *plane, const IVector3D *normal, const IVector3D *point);
    IPlaneHesse *Set(const IVector3D *normal, const IVector3D *point);
    void Generate(IPlaneHesse *out, const IPlane *plane);
    IPlaneHesse *Generate(const IPlane *plane);
};
