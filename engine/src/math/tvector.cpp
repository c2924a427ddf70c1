/*
 * Implements component-wise arithmetic, products, length, normalisation and comparison for 2D and
 * 3D vectors. The functions hold no state; they read through the operand pointers and write
 * straight into the caller's records. Both Length calculations go through one square root helper,
 * and Normalize builds on Length, so a change to that rounding reaches all of them. The
 * component-wise forms finish one component before they touch the next, which is why the result
 * may overwrite an operand.
 */
#include "tvector.h"

#include <cmath>

// Square roots in double, stored as float, as everywhere in the engine's math.
static float Root(float squares)
{
    // The sum arrives already rounded to float, so the double root adds precision to the root
    // itself but not to the squares.
    return static_cast<float>(std::sqrt(static_cast<double>(squares)));
}

void TVector2D::Add(IVector2D *a, const IVector2D *b)
{
    a->x += b->x;
    a->y += b->y;
}

void TVector2D::Add(const IVector2D *a, const IVector2D *b, IVector2D *out)
{
    out->x = a->x + b->x;
    out->y = a->y + b->y;
}

void TVector2D::Subtract(IVector2D *a, const IVector2D *b)
{
    a->x -= b->x;
    a->y -= b->y;
}

void TVector2D::Subtract(const IVector2D *a, const IVector2D *b, IVector2D *out)
{
    out->x = a->x - b->x;
    out->y = a->y - b->y;
}

void TVector2D::Multiply(IVector2D *a, const IVector2D *b)
{
    a->x *= b->x;
    a->y *= b->y;
}

void TVector2D::Multiply(const IVector2D *a, const IVector2D *b, IVector2D *out)
{
    out->x = a->x * b->x;
    out->y = a->y * b->y;
}

void TVector2D::Scale(IVector2D *v, float s)
{
    v->x = s * v->x;
    v->y = s * v->y;
}

void TVector2D::Scale(IVector2D *out, const IVector2D *v, float s)
{
    out->x = s * v->x;
    out->y = s * v->y;
}

void TVector2D::Set(float x, float y, IVector2D *out)
{
    out->x = x;
    out->y = y;
}

void TVector2D::Clear(IVector2D *v)
{
    v->x = 0.0f;
    v->y = 0.0f;
}

void TVector2D::Get(const IVector2D *v, float *x, float *y)
{
    *x = v->x;
    *y = v->y;
}

float TVector2D::DotProduct(const IVector2D *a, const IVector2D *b)
{
    return a->x * b->x + a->y * b->y;
}

// Delegates to the returning form so that both give the same value.
void TVector2D::DotProduct(const IVector2D *a, const IVector2D *b, float *out)
{
    *out = DotProduct(a, b);
}

float TVector2D::Length(const IVector2D *v)
{
    return Root(v->x * v->x + v->y * v->y);
}

void TVector2D::Length(const IVector2D *v, float *out)
{
    *out = Length(v);
}

void TVector3D::Add(IVector3D *a, const IVector3D *b)
{
    a->x += b->x;
    a->y += b->y;
    a->z += b->z;
}

void TVector3D::Add(const IVector3D *a, const IVector3D *b, IVector3D *out)
{
    out->x = a->x + b->x;
    out->y = a->y + b->y;
    out->z = a->z + b->z;
}

void TVector3D::Subtract(IVector3D *a, const IVector3D *b)
{
    a->x -= b->x;
    a->y -= b->y;
    a->z -= b->z;
}

void TVector3D::Subtract(const IVector3D *a, const IVector3D *b, IVector3D *out)
{
    out->x = a->x - b->x;
    out->y = a->y - b->y;
    out->z = a->z - b->z;
}

void TVector3D::Multiply(IVector3D *a, IVector3D *b)
{
    a->x *= b->x;
    a->y *= b->y;
    a->z *= b->z;
}

void TVector3D::Multiply(IVector3D *a, IVector3D *b, IVector3D *out)
{
    out->x = a->x * b->x;
    out->y = a->y * b->y;
    out->z = a->z * b->z;
}

void TVector3D::Scale(IVector3D *v, float s)
{
    v->x = s * v->x;
    v->y = s * v->y;
    v->z = s * v->z;
}

void TVector3D::Scale(const IVector3D *v, float s, IVector3D *out)
{
    out->x = s * v->x;
    out->y = s * v->y;
    out->z = s * v->z;
}

void TVector3D::Set(IVector3D *v, float x, float y, float z)
{
    v->x = x;
    v->y = y;
    v->z = z;
}

void TVector3D::Get(const IVector3D *v, float *x, float *y, float *z)
{
    *x = v->x;
    *y = v->y;
    *z = v->z;
}

float TVector3D::DotProduct(const IVector3D *a, const IVector3D *b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

void TVector3D::CrossProduct(const IVector3D *a, const IVector3D *b, IVector3D *out)
{
    // Computed before writing, so cross(a, b) into a or b stays correct.
    const float x = a->y * b->z - a->z * b->y;
    // The y term runs z, x and not x, z; swapping the two products would flip its sign. For a =
    // (1, 0, 0) and b = (0, 1, 0) only z = 1 * 1 - 0 * 0 = 1 remains.
    const float y = a->z * b->x - a->x * b->z;
    const float z = a->x * b->y - a->y * b->x;
    out->x = x;
    out->y = y;
    out->z = z;
}

float TVector3D::Length(const IVector3D *v)
{
    return Root(v->x * v->x + v->y * v->y + v->z * v->z);
}

void TVector3D::Normalize(IVector3D *v)
{
    Normalize(v, v);
}

void TVector3D::Normalize(const IVector3D *v, IVector3D *out)
{
    // Very small vectors count as zero too: a component of 1e-30 squares to less than a float can
    // hold, so the length comes out as 0 and out is not written.
    const float l = Length(v);
    if (l == 0.0f)
        return;
    // A reciprocal and three products, not three divisions: this rounding is the defined one.
    const float k = 1.0f / l;
    // k is fixed before the first write, so the in-place form, which passes v as both arguments,
    // scales all three components by the same factor.
    out->x = k * v->x;
    out->y = k * v->y;
    out->z = k * v->z;
}

bool TVector3D::Compare(const IVector3D *a, const IVector3D *b, float tolerance)
{
    // The differences are taken in double, so subtracting two close floats adds no float rounding
    // before the test.
    const double tol = tolerance;
    // Written as a negated "greater than" so that a NaN component fails the comparison. A
    // tolerance of 0 fails even for identical vectors.
    if (!(tol > std::fabs(static_cast<double>(a->x) - b->x)))
        return false;
    if (!(tol > std::fabs(static_cast<double>(a->y) - b->y)))
        return false;
    if (!(tol > std::fabs(static_cast<double>(a->z) - b->z)))
        return false;
    return true;
}
