/*
 * Both tests measure a centre distance with TVector3D and compare it with one radius or the sum of
 * two, while the Set forms fill the caller's record or a new one.
 */
#include "tboundingsphere.h"

#include "qorassert.h"

#include <cstddef>
#include <new>

static const char *const SPHERE_FILE = "src\\tboundingsphere.cpp";

bool TBoundingSphere::Inside(const IBoundingSphere *s, const IVector3D *p)
{
    TVector3D vec;
    IVector3D d;
    vec.Subtract(&s->center, p, &d);
    return !(vec.Length(&d) > s->radius);
}

bool TBoundingSphere::Intersect(const IBoundingSphere *a, const IBoundingSphere *b)
{
    TVector3D vec;
    IVector3D d;
    vec.Subtract(&a->center, &b->center, &d);
    // Radii 2 and 3 with centres 5 apart ask whether 5 < 5, which is false, so spheres that just
    // touch intersect.
    return !(a->radius + b->radius < vec.Length(&d));
}

void TBoundingSphere::Set(IBoundingSphere *s, const IVector3D *c, float r)
{
    QOR_ASSERT_AT(r != 0.0f, SPHERE_FILE, __LINE__);
    s->center = *c;
    s->radius = r;
}

IBoundingSphere *TBoundingSphere::Set(const IVector3D *c, float r)
{
    QOR_ASSERT_AT(r != 0.0f, SPHERE_FILE, __LINE__);
    IBoundingSphere *p = new (std::nothrow) IBoundingSphere;
    QOR_ASSERT_AT(p != NULL, SPHERE_FILE, __LINE__);
    if (p != NULL) {
        p->center = *c;
        p->radius = r;
    }
    return p;
}
