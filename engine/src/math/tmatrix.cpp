/*
 * Builds and combines affine transforms. The setters overwrite a whole record through SetLinear,
 * and the in-place operations build one elementary transform in a local record and put it in front
 * of the existing one with Multiply. Euler angles are composed from the same axis rotations and
 * read back from single matrix entries. ConcatTransforms does the work of Multiply on the 3x4
 * layout, without going through IMatrix.
 */
#include "tmatrix.h"

#include <cmath>

static void SetLinear(IMatrix *m, float m00, float m01, float m02, float m10, float m11, float m12, float m20,
                      float m21, float m22)
{
    m->m[0][0] = m00;
    m->m[0][1] = m01;
    m->m[0][2] = m02;
    m->m[1][0] = m10;
    m->m[1][1] = m11;
    m->m[1][2] = m12;
    m->m[2][0] = m20;
    m->m[2][1] = m21;
    m->m[2][2] = m22;
    // Clearing the translation here lets the setters work on an uninitialised record.
    m->t.x = 0.0f;
    m->t.y = 0.0f;
    m->t.z = 0.0f;
}

static float Cos(float angle)
{
    return static_cast<float>(std::cos(static_cast<double>(angle)));
}
static float Sin(float angle)
{
    return static_cast<float>(std::sin(static_cast<double>(angle)));
}

void TMatrix::SetIdentity(IMatrix *m)
{
    SetLinear(m, 1, 0, 0, 0, 1, 0, 0, 0, 1);
}

void TMatrix::SetXRotation(IMatrix *m, float angle)
{
    const float c = Cos(angle), s = Sin(angle);
    SetLinear(m, 1, 0, 0, 0, c, -s, 0, s, c);
}

void TMatrix::SetYRotation(IMatrix *m, float angle)
{
    const float c = Cos(angle), s = Sin(angle);
    SetLinear(m, c, 0, s, 0, 1, 0, -s, 0, c);
}

void TMatrix::SetZRotation(IMatrix *m, float angle)
{
    const float c = Cos(angle), s = Sin(angle);
    SetLinear(m, c, -s, 0, s, c, 0, 0, 0, 1);
}

void TMatrix::SetTranslation(IMatrix *m, float x, float y, float z)
{
    // This must come first: it zeroes t, so it would wipe components stored before it.
    SetIdentity(m);
    m->t.x = x;
    m->t.y = y;
    m->t.z = z;
}

void TMatrix::SetScaling(IMatrix *m, float sx, float sy, float sz)
{
    SetLinear(m, sx, 0, 0, 0, sy, 0, 0, 0, sz);
}

void TMatrix::Multiply(const IMatrix *a, const IMatrix *b, IMatrix *out)
{
    // Built in a temporary so out may alias an operand.
    IMatrix r;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            r.m[row][col] =
                a->m[row][0] * b->m[0][col] + a->m[row][1] * b->m[1][col] + a->m[row][2] * b->m[2][col];
    }
    // a(b(p)) expands to a.m * b.m * p + a.m * b.t + a.t, so b's translation goes through a's
    // linear part and a's own is added unchanged.
    r.t.x = a->m[0][0] * b->t.x + a->m[0][1] * b->t.y + a->m[0][2] * b->t.z + a->t.x;
    r.t.y = a->m[1][0] * b->t.x + a->m[1][1] * b->t.y + a->m[1][2] * b->t.z + a->t.y;
    r.t.z = a->m[2][0] * b->t.x + a->m[2][1] * b->t.y + a->m[2][2] * b->t.z + a->t.z;
    *out = r;
}

void TMatrix::RotateX(IMatrix *m, float angle)
{
    IMatrix r;
    SetXRotation(&r, angle);
    Multiply(&r, m, m);
}

void TMatrix::RotateY(IMatrix *m, float angle)
{
    IMatrix r;
    SetYRotation(&r, angle);
    Multiply(&r, m, m);
}

void TMatrix::RotateZ(IMatrix *m, float angle)
{
    IMatrix r;
    SetZRotation(&r, angle);
    Multiply(&r, m, m);
}

void TMatrix::Scale(IMatrix *m, float sx, float sy, float sz)
{
    IMatrix s;
    SetScaling(&s, sx, sy, sz);
    // The new transform is the left operand, so it also acts on the translation: scaling x by 2
    // turns t.x = 3 into 6.
    Multiply(&s, m, m);
}

void TMatrix::Translate(IMatrix *m, float x, float y, float z)
{
    IMatrix t;
    SetTranslation(&t, x, y, z);
    Multiply(&t, m, m);
}

void TMatrix::SetEulerAngles(IMatrix *m, const IVector3D *angles)
{
    IMatrix x, y, z;
    SetXRotation(&x, angles->x);
    SetYRotation(&y, angles->y);
    SetZRotation(&z, angles->z);
    Multiply(&x, &y, m);
    // m holds Rx∘Ry here and is both operand and result, which relies on the temporary in
    // Multiply.
    Multiply(m, &z, m);
}

void TMatrix::GetEulerAngles(const IMatrix *m, IVector3D *angles)
{
    // Rounding can push the sine just past 1; asin would give NaN.
    float s = m->m[0][2];
    if (s > 1.0f)
        s = 1.0f;
    if (s < -1.0f)
        s = -1.0f;
    angles->y = static_cast<float>(std::asin(static_cast<double>(s)));
    // The composed matrix has -sin(x)cos(y) in [1][2] and cos(x)cos(y) in [2][2]. A positive
    // cos(y) cancels in atan2, leaving -x, hence the negation; z comes from row 0 in the same way.
    angles->x =
        static_cast<float>(-std::atan2(static_cast<double>(m->m[1][2]), static_cast<double>(m->m[2][2])));
    angles->z =
        static_cast<float>(-std::atan2(static_cast<double>(m->m[0][1]), static_cast<double>(m->m[0][0])));
}

void TMatrix::ConcatTransforms(const float in1[3][4], const float in2[3][4], float out[3][4])
{
    // Built in a temporary so out may alias an operand.
    float r[3][4];
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            r[row][col] = in1[row][0] * in2[0][col] + in1[row][1] * in2[1][col] + in1[row][2] * in2[2][col];
        // The array has no fourth row; it is taken as (0, 0, 0, 1), so in1's translation is added
        // once.
        r[row][3] = in1[row][0] * in2[0][3] + in1[row][1] * in2[1][3] + in1[row][2] * in2[2][3] + in1[row][3];
    }
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            out[row][col] = r[row][col];
}
