/*
 * Builds rays from an origin and a direction, or from two points, in the caller's record or in a
 * new one. The degenerate case is tested before any allocation or write. The creating forms fill
 * the record only when NewRay has returned one.
 */
#include "tray.h"

#include "qorassert.h"

#include <cstddef>
#include <new>

static const char *const RAY_FILE = "src\\tray.cpp";

static void Fill(IRay *ray, const IVector3D *origin, const IVector3D *direction)
{
    ray->origin = *origin;
    ray->direction = *direction;
}

static void Through(IRay *ray, const IVector3D *from, const IVector3D *to)
{
    TVector3D vec;
    IVector3D direction;
    // Forms to - from as -from + to: from (1, 2, 3) and to (4, 2, 3) give the direction (3, 0, 0).
    vec.Scale(from, -1.0f, &direction);
    vec.Add(&direction, to);
    ray->origin = *from;
    ray->direction = direction;
}

static IRay *NewRay()
{
    IRay *p = new (std::nothrow) IRay;
    QOR_ASSERT_AT(p != NULL, RAY_FILE, __LINE__);
    return p;
}

void TRay::Set(IRay *ray, const IVector3D *v1, const IVector3D *v2)
{
    // The comparison is exact, so a tiny but nonzero direction passes.
    QOR_ASSERT_AT((v2->x != 0.0f) || (v2->y != 0.0f) || (v2->z != 0.0f), RAY_FILE, __LINE__);
    Fill(ray, v1, v2);
}

IRay *TRay::Set(const IVector3D *v1, const IVector3D *v2)
{
    QOR_ASSERT_AT((v2->x != 0.0f) || (v2->y != 0.0f) || (v2->z != 0.0f), RAY_FILE, __LINE__);
    IRay *p = NewRay();
    if (p != NULL)
        Fill(p, v1, v2);
    return p;
}

void TRay::Create(IRay *ray, const IVector3D *v1, const IVector3D *v2)
{
    QOR_ASSERT_AT((v1->x != v2->x) || (v1->y != v2->y) || (v1->z != v2->z), RAY_FILE, __LINE__);
    Through(ray, v1, v2);
}

IRay *TRay::Create(const IVector3D *v1, const IVector3D *v2)
{
    QOR_ASSERT_AT((v1->x != v2->x) || (v1->y != v2->y) || (v1->z != v2->z), RAY_FILE, __LINE__);
    IRay *p = NewRay();
    if (p != NULL)
        Through(p, v1, v2);
    return p;
}

bool TRay::Intersect(const IRay *, const IRay *)
{
    return false;
}
