#include "taxisalignedboundingbox.h"

#include "qorassert.h"

#include <cstddef>
#include <new>
#include <utility>

static const char *const BOX_FILE = "src\\taxisalignedboundingbox.cpp";

// One axis: both intervals are put in order, then they overlap unless one ends before the
// other starts.
static bool Overlaps(float a1, float a2, float b1, float b2)
{
    if (a1 > a2)
        std::swap(a1, a2);
    if (b1 > b2)
        std::swap(b1, b2);
    return a2 >= b1 && b2 >= a1;
}

static IAxisAlignedBoundingBox *NewBox()
{
    // Value-initialised: the corners start at 0 rather than at whatever the heap held.
    IAxisAlignedBoundingBox *p = new (std::nothrow) IAxisAlignedBoundingBox();
    QOR_ASSERT_AT(p != NULL, BOX_FILE, __LINE__);
    return p;
}

bool TAxisAlignedBoundingBox::Intersect(const IAxisAlignedBoundingBox &a, const IAxisAlignedBoundingBox &b)
{
    return Overlaps(a.min.x, a.max.x, b.min.x, b.max.x) && Overlaps(a.min.y, a.max.y, b.min.y, b.max.y) &&
           Overlaps(a.min.z, a.max.z, b.min.z, b.max.z);
}

IAxisAlignedBoundingBox *TAxisAlignedBoundingBox::Compute(const IInverseKinematicsObject *)
{
    return NewBox();
}

IAxisAlignedBoundingBox *TAxisAlignedBoundingBox::Compute(const IStaticObject *)
{
    return NewBox();
}
