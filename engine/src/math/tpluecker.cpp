/*
 * Set stores a vector together with a cross product, and Intersect combines two such records into
 * one signed number whose sign tells the passing side.
 */
#include "tpluecker.h"

#include "qorassert.h"

static const char *const PLUECKER_FILE = "src\\tpluecker.cpp";
static const float SIDE_TOLERANCE = 0.1f;

void TPluecker::Set(IPluecker *l, const IVector3D *u, const IVector3D *v)
{
    QOR_ASSERT_AT((v->x != 0.0f) || (v->y != 0.0f) || (v->z != 0.0f), PLUECKER_FILE, __LINE__);
    TVector3D vec;
    IVector3D moment;
    // Computed before l is written, so u and v may point into l itself.
    vec.CrossProduct(u, v, &moment);
    l->u = *u;
    l->v = moment;
}

EPlueckerIntersection TPluecker::Intersect(const IPluecker *l1, const IPluecker *l2)
{
    // An all-zero record would make the side value 0 and be reported as an intersection.
    QOR_ASSERT_AT((l1->u.x != 0.0f) || (l1->u.y != 0.0f) || (l1->u.z != 0.0f) || (l1->v.x != 0.0f) ||
                      (l1->v.y != 0.0f) || (l1->v.z != 0.0f),
                  PLUECKER_FILE, __LINE__);
    QOR_ASSERT_AT((l2->u.x != 0.0f) || (l2->u.y != 0.0f) || (l2->u.z != 0.0f) || (l2->v.x != 0.0f) ||
                      (l2->v.y != 0.0f) || (l2->v.z != 0.0f),
                  PLUECKER_FILE, __LINE__);
    TVector3D vec;
    const float s = vec.DotProduct(&l1->u, &l2->v) + vec.DotProduct(&l1->v, &l2->u);
    // The tolerance is absolute: a side value of 0.06 intersects, but doubling l1 makes it 0.12,
    // which passes.
    if (-SIDE_TOLERANCE < s && s < SIDE_TOLERANCE)
        return E_INTERSECT;
    // A side value of exactly +tolerance still passes on the positive side.
    return s >= SIDE_TOLERANCE ? E_PASS_POSITIVE : E_PASS_NEGATIVE;
}
