/*
 * Fills plane records and converts the spanned form to the Hesse form. Each creating form
 * allocates, then hands over to the filling form of the same name, so the stored values are
 * decided in one place.
 */
#include "tplane.h"

#include "qorassert.h"

#include <cstddef>
#include <new>

static const char *const PLANE_FILE = "src\\tplane.cpp";

void TPlane::Set(IPlane *plane, const IVector3D *point, const IVector3D *u, const IVector3D *v)
{
    plane->point = *point;
    plane->u = *u;
    plane->v = *v;
}

IPlane *TPlane::Set(const IVector3D *point, const IVector3D *u, const IVector3D *v)
{
    IPlane *p = new (std::nothrow) IPlane;
    QOR_ASSERT_AT(p != NULL, PLANE_FILE, __LINE__);
    // The assertion may let the run continue, so the null test is still needed.
    if (p != NULL)
        Set(p, point, u, v);
    return p;
}

void TPlane::Set(IPlaneHesse *plane, const IVector3D *normal, const IVector3D *point)
{
    plane->normal = *normal;
    plane->point = *point;
}

IPlaneHesse *TPlane::Set(const IVector3D *normal, const IVector3D *point)
{
    IPlaneHesse *p = new (std::nothrow) IPlaneHesse;
    QOR_ASSERT_AT(p != NULL, PLANE_FILE, __LINE__);
    if (p != NULL)
        Set(p, normal, point);
    return p;
}

void TPlane::Generate(IPlaneHesse *out, const IPlane *plane)
{
    TVector3D vec;
    // The order of u and v picks the side: u = (2, 0, 0) and v = (0, 3, 0) give (0, 0, 6),
    // normalised below to (0, 0, 1); swapped, they give (0, 0, -1).
    vec.CrossProduct(&plane->u, &plane->v, &out->normal);
    out->point = plane->point;
    vec.Normalize(&out->normal);
}

IPlaneHesse *TPlane::Generate(const IPlane *plane)
{
    IPlaneHesse *p = new (std::nothrow) IPlaneHesse;
    QOR_ASSERT_AT(p != NULL, PLANE_FILE, __LINE__);
    if (p != NULL)
        Generate(p, plane);
    return p;
}
