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

// A plane through a point, spanned by two directions.
struct IPlane {
    IVector3D point; // a point on the plane
    IVector3D u;     // first spanning direction
    IVector3D v;     // second spanning direction, not parallel to u
};

// A plane in Hesse form: a normal and a point on it.
struct IPlaneHesse {
    IVector3D normal; // unit length when made by Generate, as given when set
    IVector3D point;  // a point on the plane
};

static_assert(std::is_trivially_copyable<IPlane>::value && sizeof(IPlane) == 9 * sizeof(float),
              "IPlane must stay nine plain floats");
static_assert(std::is_trivially_copyable<IPlaneHesse>::value && sizeof(IPlaneHesse) == 6 * sizeof(float),
              "IPlaneHesse must stay six plain floats");

// Operations on IPlane and IPlaneHesse; see the file's notes.
class TPlane
{
  public:
    // plane = the plane through point spanned by u and v.
    void Set(IPlane *plane, const IVector3D *point, const IVector3D *u, const IVector3D *v);
    // A new plane through point spanned by u and v; NULL (reported) when memory runs out.
    IPlane *Set(const IVector3D *point, const IVector3D *u, const IVector3D *v);
    // The normal is stored as given, not normalised.
    void Set(IPlaneHesse *plane, const IVector3D *normal, const IVector3D *point);
    // A new plane with the normal as given; NULL (reported) when memory runs out.
    IPlaneHesse *Set(const IVector3D *normal, const IVector3D *point);
    // out = the same plane with the unit normal u x v; (0, 0, 0) when u and v are parallel.
    void Generate(IPlaneHesse *out, const IPlane *plane);
    // A new Hesse form of plane as above; NULL (reported) when memory runs out.
    IPlaneHesse *Generate(const IPlane *plane);
};
