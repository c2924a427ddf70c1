/*
 * Checks the vector, matrix and quaternion operations against values worked out by hand and
 * against one another. The helpers first fix the conventions: a matrix is three rows m plus a
 * translation t applied to column vectors, and Quat() takes w last. Single-axis rotations are then
 * pinned down, and products, Euler angles and quaternion conversions are compared with
 * compositions of them. A tolerance of 0 asks for exact equality, used where the arithmetic is
 * exact or two calls must agree to the bit. Each test builds its own objects, so the tests can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "td3dvector.h"
#include "tmatrix.h"
#include "tquaternion.h"
#include "tvector.h"

namespace
{

const float PI = 3.14159265358979f;

// Written out by hand so the convention does not rest on TMatrix: each row of m is dotted with p,
// then t is added. The tests of handedness and of composition order depend on it.
IVector3D Apply(const IMatrix &m, const IVector3D &p)
{
    return IVector3D(m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.t.x,
                     m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.t.y,
                     m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.t.z);
}

// With eps 0 the values must be equal, though -0 still matches 0. A NaN fails at any eps, because
// the comparison of its difference is false.
void ExpectVectorNear(const IVector3D &got, const IVector3D &want, float eps = 1e-6f)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

void ExpectMatrixNear(const IMatrix &got, const IMatrix &want, float eps = 1e-6f)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], eps) << "element " << r << "," << c;
    ExpectVectorNear(got.t, want.t, eps);
}

// Exact on purpose: it compares results that should come from the same arithmetic, such as a
// product written over its own operand and one written elsewhere.
void ExpectMatrixEq(const IMatrix &got, const IMatrix &want)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(got.m[r][c], want.m[r][c]) << "element " << r << "," << c;
    EXPECT_EQ(got.t.x, want.t.x);
    EXPECT_EQ(got.t.y, want.t.y);
    EXPECT_EQ(got.t.z, want.t.z);
}

// A matrix with no zero, one or symmetric entry, so mix-ups of rows, columns or operands show.
IMatrix Sample(float base)
{
    // The elements climb by 0.37 along the rows, so the rows of Sample(0.5f) start near 0.5, 1.61
    // and 2.72. With base NAN all twelve values are NaN, which exposes an element that a setter
    // leaves unwritten.
    IMatrix m;
    float v = base;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c, v += 0.37f)
            m.m[r][c] = v;
    m.t = IVector3D(base + 5.0f, -base, 2.0f * base);
    return m;
}

// Takes w last, whereas TQuaternion::Set() and Get() take it first. Mixing up the two orders still
// compiles, as all four are floats.
IQuaternion Quat(float x, float y, float z, float w)
{
    IQuaternion q;
    q.x = x;
    q.y = y;
    q.z = z;
    q.w = w;
    return q;
}

// Compares the signs too, so q and -q do not match here although they stand for the same rotation.
void ExpectQuatNear(const IQuaternion &got, const IQuaternion &want, float eps = 1e-6f)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
    EXPECT_NEAR(got.w, want.w, eps);
}

} // namespace

TEST(Vector2D, OperationsAndArgumentOrder)
{
    TVector2D vec;
    // out starts with values that are not expected from any operation below, so a call that writes
    // nothing is noticed.
    IVector2D a = {1.0f, 2.0f}, b = {3.0f, -4.0f}, out = {9.0f, 9.0f};

    vec.Add(&a, &b, &out);
    EXPECT_EQ(out.x, 4.0f);
    EXPECT_EQ(out.y, -2.0f);
    vec.Subtract(&a, &b, &out);
    EXPECT_EQ(out.x, -2.0f);
    EXPECT_EQ(out.y, 6.0f);
    vec.Multiply(&a, &b, &out);
    EXPECT_EQ(out.x, 3.0f);
    EXPECT_EQ(out.y, -8.0f);

    // The two-argument forms store into their first operand. The sum gives (4, -2), from which the
    // next two steps go on.
    IVector2D c = a;
    vec.Add(&c, &b);
    vec.Multiply(&c, &b); // (4, -2) * (3, -4)
    vec.Subtract(&c, &a); // (12, 8) - (1, 2)
    EXPECT_EQ(c.x, 11.0f);
    EXPECT_EQ(c.y, 6.0f);

    // Three-argument Scale takes the result first, Set takes it last.
    vec.Scale(&out, &a, 3.0f);
    EXPECT_EQ(out.x, 3.0f);
    EXPECT_EQ(out.y, 6.0f);
    // The three-argument form must leave its source alone; the two-argument form below scales it
    // in place.
    EXPECT_EQ(a.x, 1.0f);
    vec.Scale(&a, -0.5f);
    EXPECT_EQ(a.x, -0.5f);
    EXPECT_EQ(a.y, -1.0f);
    vec.Set(3.0f, 4.0f, &out);
    EXPECT_EQ(out.x, 3.0f);
    EXPECT_EQ(out.y, 4.0f);

    // (3, 4) has length exactly 5 and small integers are exact in float, so no tolerance is
    // needed.
    EXPECT_EQ(vec.Length(&out), 5.0f);
    float len = 0.0f, dot = 0.0f, x = 0.0f, y = 0.0f;
    vec.Length(&out, &len);
    EXPECT_EQ(len, 5.0f);
    EXPECT_EQ(vec.DotProduct(&out, &b), -7.0f);
    vec.DotProduct(&out, &b, &dot);
    EXPECT_EQ(dot, -7.0f);
    vec.Get(&out, &x, &y);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 4.0f);
    vec.Clear(&out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
}

TEST(Vector3D, OperationsAndArgumentOrder)
{
    TVector3D vec;
    IVector3D a(1.0f, 2.0f, 3.0f), b(-2.0f, 0.5f, 4.0f), out(9, 9, 9);

    vec.Add(&a, &b, &out);
    ExpectVectorNear(out, IVector3D(-1.0f, 2.5f, 7.0f), 0.0f);
    vec.Subtract(&a, &b, &out);
    ExpectVectorNear(out, IVector3D(3.0f, 1.5f, -1.0f), 0.0f);
    vec.Multiply(&a, &b, &out);
    ExpectVectorNear(out, IVector3D(-2.0f, 1.0f, 12.0f), 0.0f);
    EXPECT_EQ(vec.DotProduct(&a, &b), 11.0f);

    // Passes through (-1, 2.5, 7) and (-2, 0.5, 4) to (-2, 1, 12), the same as the direct product
    // of a and b above, because a is added and taken away again.
    IVector3D c = a;
    vec.Add(&c, &b);
    vec.Subtract(&c, &a);
    vec.Multiply(&c, &a);
    ExpectVectorNear(c, IVector3D(-2.0f, 1.0f, 12.0f), 0.0f);

    // Three-argument Scale takes the result last, Set takes it first.
    vec.Scale(&a, 2.0f, &out);
    ExpectVectorNear(out, IVector3D(2.0f, 4.0f, 6.0f), 0.0f);
    ExpectVectorNear(a, IVector3D(1.0f, 2.0f, 3.0f), 0.0f);
    vec.Scale(&a, -1.0f);
    ExpectVectorNear(a, IVector3D(-1.0f, -2.0f, -3.0f), 0.0f);
    vec.Set(&out, 2.0f, 3.0f, 6.0f);
    // 4 + 9 + 36 = 49, whose root is exactly 7.
    EXPECT_EQ(vec.Length(&out), 7.0f);
    float x, y, z;
    vec.Get(&out, &x, &y, &z);
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(y, 3.0f);
    EXPECT_EQ(z, 6.0f);
}

TEST(Vector3D, CrossProductIncludingAliasedResult)
{
    TVector3D vec;
    IVector3D x(1, 0, 0), y(0, 1, 0), out;
    vec.CrossProduct(&x, &y, &out);
    ExpectVectorNear(out, IVector3D(0, 0, 1), 0.0f);
    vec.CrossProduct(&y, &x, &out);
    ExpectVectorNear(out, IVector3D(0, 0, -1), 0.0f);

    const IVector3D a(1.5f, -2.0f, 0.25f), b(-3.0f, 0.5f, 4.0f);
    IVector3D want;
    vec.CrossProduct(&a, &b, &want);
    // For x: -2 * 4 - 0.25 * 0.5 = -8.125. All the terms are exact in binary, so the comparison
    // can be exact as well.
    ExpectVectorNear(want, IVector3D(-8.125f, -6.75f, -5.25f), 0.0f);
    // The result may overwrite either operand. Storing x before the other components are computed
    // would spoil them, since both still need the old x.
    IVector3D first = a, second = b;
    vec.CrossProduct(&first, &b, &first);
    vec.CrossProduct(&a, &second, &second);
    ExpectVectorNear(first, want, 0.0f);
    ExpectVectorNear(second, want, 0.0f);
}

TEST(Vector3D, Normalize)
{
    TVector3D vec;
    IVector3D v(3.0f, 0.0f, 4.0f), out(7, 7, 7);
    vec.Normalize(&v, &out);
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);
    // Multiplied by the float reciprocal of 5, not divided by 5.
    EXPECT_EQ(out.x, 3.0f * (1.0f / 5.0f));
    EXPECT_EQ(v.x, 3.0f);
    vec.Normalize(&v);
    ExpectVectorNear(v, out, 0.0f);

    // A zero vector writes nothing in either form.
    IVector3D zero(0, 0, 0), sentinel(7, 8, 9);
    vec.Normalize(&zero, &sentinel);
    ExpectVectorNear(sentinel, IVector3D(7, 8, 9), 0.0f);
    vec.Normalize(&zero);
    ExpectVectorNear(zero, IVector3D(0, 0, 0), 0.0f);
    // -0 compares equal to 0, so the check above would miss a changed sign.
    EXPECT_FALSE(std::signbit(zero.x));
}

TEST(Vector3D, CompareIsStrict)
{
    // A difference must stay below the tolerance: 0.5 against 0.5 fails, and with tolerance 0 a
    // vector does not even equal itself. The last row is off by 0.05 on each axis; adding the
    // differences up to 0.15 would wrongly reject it at 0.1.
    struct Case {
        IVector3D a, b;
        float tolerance;
        bool equal;
    };
    const Case cases[] = {
        {IVector3D(0, 0, 0), IVector3D(0.5f, 0, 0), 0.5f, false},
        {IVector3D(0, 0, 0), IVector3D(0.5f, 0, 0), 0.5000001f, true},
        {IVector3D(1, 2, 3), IVector3D(1, 2, 3), 0.0f, false},
        {IVector3D(1, 2, 3), IVector3D(1, 2, 3), 1e-30f, true},
        {IVector3D(1, 2, 3), IVector3D(1, 2.2f, 3), 0.1f, false},
        {IVector3D(1, 2, 3), IVector3D(1, 2, 2.8f), 0.1f, false},
        {IVector3D(-1, 2, 3), IVector3D(-1.05f, 2.05f, 2.95f), 0.1f, true},
    };
    TVector3D vec;
    for (const Case &c : cases)
        EXPECT_EQ(vec.Compare(&c.a, &c.b, c.tolerance), c.equal)
            << "(" << c.a.x << "," << c.a.y << "," << c.a.z << ") vs (" << c.b.x << "," << c.b.y << ","
            << c.b.z << ") tolerance " << c.tolerance;
}

TEST(D3DVector, ProductsAndAngles)
{
    TD3DVector d3d;
    const _D3DVECTOR x = {1, 0, 0}, y = {0, 1, 0};
    _D3DVECTOR out = {5, 5, 5};
    d3d.CrossProduct(out, x, y);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 1.0f);
    const _D3DVECTOR v = {2, 3, 6};
    EXPECT_EQ(d3d.Length(v), 7.0f);
    EXPECT_EQ(d3d.DotProduct(v, x), 2.0f);

    struct Case {
        _D3DVECTOR a, b;
        float angle;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, PI / 2},
        {{1, 0, 0}, {-1, 0, 0}, PI},
        {{1, 1, 0}, {1, 0, 0}, PI / 4},
        {{0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, 0.0f},
        {{0.1f, 0.2f, 0.3f}, {-0.1f, -0.2f, -0.3f}, PI},
        {{1, 1, 1}, {3, 3, 3}, 0.0f},
        {{0.7f, 0.3f, 0.1f}, {-0.7f, -0.3f, -0.1f}, PI},
    };
    for (const Case &c : cases) {
        // The arccosine is very steep near +-1: a cosine off by 6e-8 already shifts the angle by
        // about sqrt(2 * 6e-8) = 3.5e-4, hence the wide tolerance of 1e-3.
        const float got = d3d.AngleBetween(c.a, c.b);
        // Parallel vectors whose cosine rounds a hair past +-1 still give an angle.
        EXPECT_NEAR(got, c.angle, 1e-3f) << c.a.x << "," << c.a.y << "," << c.a.z;
    }
    const _D3DVECTOR zero = {0, 0, 0};
    // A zero vector has no direction, so the expected answer is NaN. Any limiting of the cosine to
    // +-1 has to let NaN through.
    EXPECT_TRUE(std::isnan(d3d.AngleBetween(zero, x)));
}

TEST(Matrix, RotationsAreRightHanded)
{
    TMatrix mat;
    IMatrix m;
    mat.SetXRotation(&m, PI / 2);
    // The three quarter turns follow the cycle y to z, z to x, x to y. A left-handed or transposed
    // matrix would give the opposite sign.
    ExpectVectorNear(Apply(m, IVector3D(0, 1, 0)), IVector3D(0, 0, 1));
    mat.SetYRotation(&m, PI / 2);
    ExpectVectorNear(Apply(m, IVector3D(0, 0, 1)), IVector3D(1, 0, 0));
    mat.SetZRotation(&m, PI / 2);
    ExpectVectorNear(Apply(m, IVector3D(1, 0, 0)), IVector3D(0, 1, 0));
    mat.SetZRotation(&m, 0.3f);
    // The minus belongs in the upper right because vectors are columns; a transposed matrix would
    // swap the two signs.
    EXPECT_EQ(m.m[0][1], -static_cast<float>(std::sin(0.3)));
    EXPECT_EQ(m.m[1][0], static_cast<float>(std::sin(0.3)));
}

TEST(Matrix, SetFormsOverwriteEverything)
{
    TMatrix mat;
    struct Case {
        const char *name;
        // The setters take different arguments, so each is wrapped in a lambda. None captures
        // anything, which is what lets them convert to a plain function pointer.
        void (*set)(TMatrix &, IMatrix *);
        IMatrix want;
    };
    const Case cases[] = {
        {"identity",
         [](TMatrix &t, IMatrix *m) { t.SetIdentity(m); },
         {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}},
        {"x rotation",
         [](TMatrix &t, IMatrix *m) { t.SetXRotation(m, 0.0f); },
         {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}},
        {"y rotation",
         [](TMatrix &t, IMatrix *m) { t.SetYRotation(m, PI); },
         {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {0, 0, 0}}},
        {"z rotation",
         [](TMatrix &t, IMatrix *m) { t.SetZRotation(m, PI); },
         {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {0, 0, 0}}},
        {"translation",
         [](TMatrix &t, IMatrix *m) { t.SetTranslation(m, 1, 2, 3); },
         {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 2, 3}}},
        {"scaling",
         [](TMatrix &t, IMatrix *m) { t.SetScaling(m, 2, 3, 4); },
         {{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, {0, 0, 0}}},
        {"euler",
         [](TMatrix &t, IMatrix *m) {
             IVector3D zero(0, 0, 0);
             t.SetEulerAngles(m, &zero);
         },
         {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from NaN proves that each element is assigned, not merely adjusted.
        IMatrix m = Sample(NAN);
        c.set(mat, &m);
        // The tolerance is needed for the half turns: PI is rounded to float, so its sine is about
        // -8.7e-8 and not 0.
        ExpectMatrixNear(m, c.want);
    }
}

TEST(Matrix, MultiplyComposesAndAllowsAliasing)
{
    TMatrix mat;
    const IMatrix a = Sample(0.5f), b = Sample(-1.25f);
    IMatrix third;
    mat.Multiply(&a, &b, &third);
    // a∘b applied to a point is b first, then a.
    const IVector3D p(0.3f, -0.7f, 1.9f);
    // The two sides round at different steps, so they agree only closely. Swapping a and b in the
    // product would shift the result far more than this.
    ExpectVectorNear(Apply(third, p), Apply(a, Apply(b, p)), 1e-4f);

    IMatrix first = a, second = b;
    // Each operand in turn is also the destination, and both results must match the separate one
    // to the bit.
    mat.Multiply(&first, &b, &first);
    mat.Multiply(&a, &second, &second);
    ExpectMatrixEq(first, third);
    ExpectMatrixEq(second, third);
}

TEST(Matrix, InPlaceOperationsApplyAfterTheExistingTransform)
{
    TMatrix mat;
    IMatrix m;
    mat.SetTranslation(&m, 1, 2, 3);
    // The scale lands on the left of the existing transform, so it also doubles the translation
    // from (1, 2, 3) to (2, 4, 6). Applied on the right it would leave t unchanged.
    mat.Scale(&m, 2, 2, 2);
    ExpectMatrixEq(m, IMatrix{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {2, 4, 6}});

    mat.SetIdentity(&m);
    mat.Translate(&m, 1, 2, 3);
    mat.Translate(&m, 1, 2, 3);
    ExpectMatrixEq(m, IMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {2, 4, 6}});

    // Rotating a translated matrix moves the translation too.
    mat.SetTranslation(&m, 0, 1, 0);
    mat.RotateX(&m, PI / 2);
    ExpectVectorNear(m.t, IVector3D(0, 0, 1));
    mat.SetTranslation(&m, 0, 0, 1);
    mat.RotateY(&m, PI / 2);
    ExpectVectorNear(m.t, IVector3D(1, 0, 0));
    mat.SetTranslation(&m, 1, 0, 0);
    mat.RotateZ(&m, PI / 2);
    ExpectVectorNear(m.t, IVector3D(0, 1, 0));
}

TEST(Matrix, EulerAnglesRoundTrip)
{
    TMatrix mat;
    // Angles come back unchanged only within a range: y inside +-pi/2, since it is recovered from
    // a sine, and x and z inside +-pi. Beyond that another triple describes the same rotation, so
    // new cases must keep to these limits.
    const IVector3D cases[] = {
        IVector3D(0.3f, 0.5f, -1.2f),  IVector3D(0, 0, 0),           IVector3D(-3.0f, 1.5f, 3.1f),
        IVector3D(3.1f, -1.5f, 0.01f), IVector3D(1.0f, -0.2f, 2.5f),
    };
    for (const IVector3D &angles : cases) {
        IMatrix m = Sample(NAN);
        mat.SetEulerAngles(&m, &angles);
        // z acts first, then y, then x.
        IMatrix x, y, z, yz, want;
        mat.SetXRotation(&x, angles.x);
        mat.SetYRotation(&y, angles.y);
        mat.SetZRotation(&z, angles.z);
        mat.Multiply(&y, &z, &yz);
        mat.Multiply(&x, &yz, &want);
        ExpectMatrixNear(m, want);

        IVector3D back(9, 9, 9);
        mat.GetEulerAngles(&m, &back);
        ExpectVectorNear(back, angles, 1e-4f);
    }

    // A sine rounded past 1 is clamped rather than turning into NaN.
    IMatrix m;
    // In the order x * y * z the element [0][2] is the sine of y alone, so setting it directly
    // feeds the arcsine a value it could not take unclamped.
    mat.SetIdentity(&m);
    m.m[0][2] = 1.0000001f;
    IVector3D angles;
    mat.GetEulerAngles(&m, &angles);
    // Only y is checked. At a quarter turn of y the x and z rotations share one axis and cannot be
    // told apart.
    EXPECT_EQ(angles.y, static_cast<float>(M_PI / 2));
    m.m[0][2] = -1.5f;
    mat.GetEulerAngles(&m, &angles);
    EXPECT_EQ(angles.y, static_cast<float>(-M_PI / 2));
}

TEST(Matrix, ConcatTransformsMatchesMultiply)
{
    TMatrix mat;
    const IMatrix a = Sample(0.5f), b = Sample(-1.25f);
    float in1[3][4], in2[3][4], out[3][4];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            in1[r][c] = a.m[r][c];
            in2[r][c] = b.m[r][c];
        }
    }
    // This layout keeps the translation in the fourth column of each row instead of in a separate
    // t.
    in1[0][3] = a.t.x, in1[1][3] = a.t.y, in1[2][3] = a.t.z;
    in2[0][3] = b.t.x, in2[1][3] = b.t.y, in2[2][3] = b.t.z;
    mat.ConcatTransforms(in1, in2, out);

    IMatrix want;
    mat.Multiply(&a, &b, &want);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out[r][c], want.m[r][c]);
    EXPECT_EQ(out[0][3], want.t.x);
    EXPECT_EQ(out[1][3], want.t.y);
    EXPECT_EQ(out[2][3], want.t.z);

    // out may be in1 as well. A row's old elements are needed for each of its four results, so
    // they must not be overwritten too early.
    mat.ConcatTransforms(in1, in2, in1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(in1[r][c], out[r][c]);
}

TEST(Quaternion, ComponentsListWFirst)
{
    TQuaternion quat;
    IQuaternion q = Quat(5, 5, 5, 5);
    // w comes first, so 1, 0, 0, 0 is the identity rotation.
    quat.Set(&q, 1, 0, 0, 0);
    ExpectQuatNear(q, Quat(0, 0, 0, 1), 0.0f);
    float w, x, y, z;
    quat.Set(&q, 4, 1, 2, 3);
    quat.Get(&q, &w, &x, &y, &z);
    EXPECT_EQ(w, 4.0f);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(z, 3.0f);

    const IVector3D v(7, 8, 9);
    // The vector is stored as it is, without halving an angle or normalising: 7, 8, 9 become x, y,
    // z and 0.5 becomes w.
    quat.SetVector3D(&q, 0.5f, &v);
    ExpectQuatNear(q, Quat(7, 8, 9, 0.5f), 0.0f);
    IVector3D back;
    quat.GetVector3D(&q, &w, &back);
    EXPECT_EQ(w, 0.5f);
    ExpectVectorNear(back, v, 0.0f);

    quat.SetIdentity(&q);
    ExpectQuatNear(q, Quat(0, 0, 0, 1), 0.0f);
}

TEST(Quaternion, Arithmetic)
{
    TQuaternion quat;
    const IQuaternion a = Quat(1, 2, 3, 4), b = Quat(0.5f, -1, 2, -3);
    IQuaternion out;
    quat.Add(&a, &b, &out);
    ExpectQuatNear(out, Quat(1.5f, 1, 5, 1), 0.0f);
    quat.Subtract(&a, &b, &out);
    ExpectQuatNear(out, Quat(0.5f, 3, 1, 7), 0.0f);
    quat.Scale(&a, -2, &out);
    ExpectQuatNear(out, Quat(-2, -4, -6, -8), 0.0f);
    // The conjugate, not divided by the squared length 30.
    quat.Inverse(&a, &out);
    // This is the true inverse only for a unit quaternion. With a as given, multiplying the two
    // yields (0, 0, 0, 30) and not the identity, so callers normalise first if they need that.
    ExpectQuatNear(out, Quat(-1, -2, -3, 4), 0.0f);
    quat.Copy(&b, &out);
    ExpectQuatNear(out, b, 0.0f);
}

TEST(Quaternion, MultiplyIsHamiltonAndAliasSafe)
{
    TQuaternion quat;
    const float h = static_cast<float>(std::sqrt(0.5));
    const IQuaternion x90 = Quat(h, 0, 0, h);
    IQuaternion out;
    // Two quarter turns about x make a half turn: x = 2 * h * h = 1 and w = h * h - h * h = 0.
    quat.Multiply(&x90, &x90, &out);
    ExpectQuatNear(out, Quat(1, 0, 0, 0));

    // i * j = k, j * i = -k.
    const IQuaternion i = Quat(1, 0, 0, 0), j = Quat(0, 1, 0, 0);
    quat.Multiply(&i, &j, &out);
    ExpectQuatNear(out, Quat(0, 0, 1, 0), 0.0f);
    quat.Multiply(&j, &i, &out);
    ExpectQuatNear(out, Quat(0, 0, -1, 0), 0.0f);

    const IQuaternion a = Quat(1, 2, 3, 4), b = Quat(0.5f, -1, 2, -3);
    IQuaternion third, first = a, second = b;
    quat.Multiply(&a, &b, &third);
    quat.Multiply(&first, &b, &first);
    quat.Multiply(&a, &second, &second);
    ExpectQuatNear(first, third, 0.0f);
    ExpectQuatNear(second, third, 0.0f);

    // As rotations, b applies first, then a.
    IQuaternion qa, qb, qab;
    // Each vector turns about a single axis, so the order in which Angle() combines axes cannot
    // influence this check of Multiply().
    const IVector3D ea(0.4f, 0, 0), eb(0, 0, 0.9f);
    quat.Angle(&ea, &qa);
    quat.Angle(&eb, &qb);
    quat.Multiply(&qa, &qb, &qab);
    IMatrix ma, mb, mab, want;
    TMatrix mat;
    quat.QuaternionToMatrix(&qa, &ma);
    quat.QuaternionToMatrix(&qb, &mb);
    quat.QuaternionToMatrix(&qab, &mab);
    // Multiplying quaternions and then converting must equal converting and then multiplying
    // matrices, in the same operand order.
    mat.Multiply(&ma, &mb, &want);
    ExpectMatrixNear(mab, want);
}

TEST(Quaternion, Normalize)
{
    TQuaternion quat;
    struct Case {
        IQuaternion q;
        float tolerance;
        float length;
        IQuaternion after;
    };
    const Case cases[] = {
        {Quat(0, 0, 3, 4), 0.001f, 5.0f, Quat(0, 0, 0.6f, 0.8f)},
        {Quat(0, 0, 0, 0.0005f), 0.001f, 0.0f, Quat(0, 0, 0, 0.0005f)},
        {Quat(2, 0, 0, 0), 2.0f, 2.0f, Quat(1, 0, 0, 0)},
        // A zero quaternion stays finite even with tolerance 0.
        {Quat(0, 0, 0, 0), 0.0f, 0.0f, Quat(0, 0, 0, 0)},
    };
    for (const Case &c : cases) {
        // Works on a copy because Normalize() changes its argument and the table is const.
        IQuaternion q = c.q;
        // The return value is the length before scaling, or 0 when the length is below the
        // tolerance, in which case q is left as it was. A length of 2 with tolerance 2 is still
        // normalised, so the limit itself counts as long enough.
        EXPECT_EQ(quat.Normalize(&q, c.tolerance), c.length);
        ExpectQuatNear(q, c.after);
        EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.w));
    }
}

TEST(Quaternion, CompareAcceptsNegationAndEqualTolerance)
{
    TQuaternion quat;
    struct Case {
        IQuaternion a, b;
        float tolerance;
        bool equal;
    };
    // Unlike the vector comparison, a difference equal to the tolerance passes, and b may match
    // with all signs flipped. In the row with w 1 and -0.5 the flipped difference is 0.5, still
    // more than 0.4.
    const Case cases[] = {
        {Quat(0.1f, -0.2f, 0.3f, 0.9f), Quat(-0.1f, 0.2f, -0.3f, -0.9f), 0.0f, true},
        {Quat(0.1f, -0.2f, 0.3f, 0.9f), Quat(0.1f, -0.2f, 0.3f, 0.9f), 0.0f, true},
        {Quat(0, 0, 0, 1), Quat(0, 0, 0.1f, 1), 0.1f, true},
        {Quat(0, 0, 0, 1), Quat(0, 0, 0.1f, 1), 0.09f, false},
        {Quat(0, 0, 0, 1), Quat(0, 0, -0.1f, -1), 0.1f, true},
        {Quat(0, 0, 0, 1), Quat(0, 0, 0, -0.5f), 0.4f, false},
        {Quat(1, 0, 0, 0), Quat(0, 1, 0, 0), 0.5f, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(quat.Compare(&c.a, &c.b, c.tolerance), c.equal) << "tolerance " << c.tolerance;
}

TEST(Quaternion, AngleMatchesSingleAxisRotations)
{
    TQuaternion quat;
    TMatrix mat;
    for (float a : {0.0f, 0.7f, -2.0f, PI}) {
        SCOPED_TRACE(a);
        // A rotation by a holds the sine and cosine of a / 2: for 0.7 that is about 0.343 on the
        // axis and 0.939 in w.
        const float s = static_cast<float>(std::sin(a / 2.0)), c = static_cast<float>(std::cos(a / 2.0));
        struct Axis {
            IVector3D angles;
            IQuaternion want;
            // A pointer to member pairs each axis with the matrix setter that must give the same
            // rotation.
            void (TMatrix::*set)(IMatrix *, float);
        };
        const Axis axes[] = {
            {IVector3D(a, 0, 0), Quat(s, 0, 0, c), &TMatrix::SetXRotation},
            {IVector3D(0, a, 0), Quat(0, s, 0, c), &TMatrix::SetYRotation},
            {IVector3D(0, 0, a), Quat(0, 0, s, c), &TMatrix::SetZRotation},
        };
        for (const Axis &axis : axes) {
            IQuaternion q;
            quat.Angle(&axis.angles, &q);
            ExpectQuatNear(q, axis.want);
            IMatrix got, want;
            quat.QuaternionToMatrix(&q, &got);
            (mat.*axis.set)(&want, a);
            ExpectMatrixNear(got, want);
        }
    }
}

TEST(Quaternion, AngleAppliesXThenYThenZ)
{
    TQuaternion quat;
    TMatrix mat;
    // Three different non-zero angles, because with only one of them set any order of the axes
    // would give the same matrix.
    const IVector3D angles(0.4f, -0.9f, 1.3f);
    IQuaternion q;
    quat.Angle(&angles, &q);
    IMatrix got;
    quat.QuaternionToMatrix(&q, &got);

    IMatrix x, y, z, zy, want, euler;
    mat.SetXRotation(&x, angles.x);
    mat.SetYRotation(&y, angles.y);
    mat.SetZRotation(&z, angles.z);
    // The rightmost matrix acts first, so z * y * x applies x, then y, then z.
    mat.Multiply(&z, &y, &zy);
    mat.Multiply(&zy, &x, &want);
    ExpectMatrixNear(got, want);

    // The opposite order to SetEulerAngles.
    mat.SetEulerAngles(&euler, &angles);
    // Takes the largest difference over the nine elements. One clearly different element is enough
    // to show that the two orders are not interchangeable.
    float largest = 0.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            largest = std::fmax(largest, std::fabs(euler.m[r][c] - got.m[r][c]));
    EXPECT_GT(largest, 0.1f);
}

TEST(Quaternion, MatrixFillsOnlyTheLinearPart)
{
    TQuaternion quat;
    // Deliberately not of unit length: the squares add up to 0.99. The element [0][0] is then 1 -
    // 0.5 - 0.18 = 0.32, where normalising first would give about 0.313.
    IQuaternion q = Quat(0.1f, 0.5f, -0.3f, 0.8f);
    float out[4][4];
    for (auto &row : out)
        for (float &v : row)
            v = 42.0f;
    quat.Matrix(&q, out);
    IMatrix m = Sample(NAN);
    quat.QuaternionToMatrix(&q, &m);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out[r][c], m.m[r][c]);
        // Matrix() leaves the fourth column and the fourth row alone, so a caller has to fill them
        // itself.
        EXPECT_EQ(out[r][3], 42.0f);
    }
    for (float v : out[3])
        EXPECT_EQ(v, 42.0f);
    // QuaternionToMatrix() does clear the translation, which held NaN before the call.
    ExpectVectorNear(m.t, IVector3D(0, 0, 0), 0.0f);
    // Not normalised first: the formula applies to q as given.
    EXPECT_FLOAT_EQ(m.m[0][0], 1.0f - 2.0f * 0.25f - 2.0f * 0.09f);
}

TEST(Quaternion, SlerpTakesTheShorterArc)
{
    TQuaternion quat;
    const float h = static_cast<float>(std::sqrt(0.5));
    // z90 is a quarter turn. Halfway there is an eighth of a turn, whose half angle is pi / 8,
    // hence the sine and cosine expected below.
    const IQuaternion identity = Quat(0, 0, 0, 1), z90 = Quat(0, 0, h, h);
    IQuaternion to = z90, out;
    quat.Slerp(&identity, &to, 0.5f, &out);
    ExpectQuatNear(
        out, Quat(0, 0, static_cast<float>(std::sin(M_PI / 8)), static_cast<float>(std::cos(M_PI / 8))));
    ExpectQuatNear(to, z90, 0.0f);
    quat.Slerp(&identity, &to, 0.0f, &out);
    ExpectQuatNear(out, identity);
    quat.Slerp(&identity, &to, 1.0f, &out);
    ExpectQuatNear(out, z90);
    // t is not clamped: 2 continues along the arc to a half turn.
    quat.Slerp(&identity, &to, 2.0f, &out);
    ExpectQuatNear(out, Quat(0, 0, 1, 0), 1e-5f);

    // -z90 is the same rotation: to is negated in place and the arc stays short.
    to = Quat(0, 0, -h, -h);
    // The dot product with identity is -h. Without the change of sign the path would run the long
    // way round, through 270 degrees instead of 90.
    quat.Slerp(&identity, &to, 0.5f, &out);
    // to is both input and output, so a caller that needs its old signs has to keep a copy.
    ExpectQuatNear(to, z90, 0.0f);
    ExpectQuatNear(
        out, Quat(0, 0, static_cast<float>(std::sin(M_PI / 8)), static_cast<float>(std::cos(M_PI / 8))));

    // to = -from: negated into from, then the nearly-equal path returns from for any t.
    const IQuaternion from = Quat(0.5f, -0.5f, 0.5f, 0.5f);
    for (float t : {0.0f, 0.3f, 1.0f, 1.7f}) {
        // Set afresh on each pass, since the previous call has flipped it to equal from.
        to = Quat(-0.5f, 0.5f, -0.5f, -0.5f);
        quat.Slerp(&from, &to, t, &out);
        ExpectQuatNear(to, from, 0.0f);
        ExpectQuatNear(out, from);
    }

    // out may be from.
    IQuaternion self = identity;
    to = z90;
    quat.Slerp(&self, &to, 0.5f, &self);
    ExpectQuatNear(
        self, Quat(0, 0, static_cast<float>(std::sin(M_PI / 8)), static_cast<float>(std::cos(M_PI / 8))));
}

// The arc formula is taken whenever 1 - cos > 1e-8. In float the largest cosine below one,
// 1 - 2^-24, is already past that, so only a cosine of one or more (equal or barely
// non-normalised inputs) takes the linear blend. Extrapolating far along t makes the two paths
// differ plainly even for such a tiny angle.
TEST(Quaternion, SlerpNearlyEqualThreshold)
{
    TQuaternion quat;
    // Repeats the arc formula with the same switches between float and double. At t = 2000 a small
    // difference in omega is magnified so much that a plainer version might not agree. It suits
    // only a cosine up to 1, as the arccosine of more is NaN.
    auto arc = [](const IQuaternion &from, const IQuaternion &to, float t) {
        const float c = from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w;
        const float omega = static_cast<float>(std::acos(static_cast<double>(c)));
        const double s = static_cast<float>(std::sin(static_cast<double>(omega)));
        const double k0 = std::sin((1.0 - t) * omega) / s, k1 = std::sin(double(t) * omega) / s;
        return Quat(static_cast<float>(k0 * from.x + k1 * to.x), static_cast<float>(k0 * from.y + k1 * to.y),
                    static_cast<float>(k0 * from.z + k1 * to.z), static_cast<float>(k0 * from.w + k1 * to.w));
    };
    auto linear = [](const IQuaternion &from, const IQuaternion &to, float t) {
        return Quat((1 - t) * from.x + t * to.x, (1 - t) * from.y + t * to.y, (1 - t) * from.z + t * to.z,
                    (1 - t) * from.w + t * to.w);
    };

    const float below = std::nextafter(1.0f, 0.0f);
    // Completes a unit quaternion: side is about sqrt(2 * 2^-24) = 3.45e-4, which is also nearly
    // the angle omega between the two.
    const float side = static_cast<float>(std::sqrt(1.0 - double(below) * below));
    const float above = std::nextafter(1.0f, 2.0f);
    const float h = 0.5f;
    const struct {
        const char *what;
        IQuaternion from, to;
        bool arcPath;
    } cases[] = {
        {"cosine 1 - 2^-24", Quat(0, 0, 0, 1), Quat(side, 0, 0, below), true},
        {"cosine 1 - 2^-24 about z", Quat(0, 0, 0, -1), Quat(0, 0, side, -below), true},
        {"equal", Quat(h, -h, h, h), Quat(h, -h, h, h), false},
        {"cosine just above 1", Quat(0, 0, 0, above), Quat(0, 0, 0, above), false},
        {"cosine just above 1, to negated", Quat(0, above, 0, 0), Quat(0, -above, 0, 0), false},
    };
    for (const auto &c : cases) {
        // At 0.5 both formulas agree within the tolerance; the large values are what separates
        // them.
        for (float t : {0.5f, 1000.0f, 2000.0f}) {
            SCOPED_TRACE(testing::Message() << c.what << ", t = " << t);
            IQuaternion to = c.to, out;
            quat.Slerp(&c.from, &to, t, &out);
            // Stops here if the arc path was taken for a cosine above 1, which would show up as
            // NaN.
            ASSERT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z) &&
                        std::isfinite(out.w));
            // Both candidates are computed from the possibly negated to, as the operation does.
            const IQuaternion want = c.arcPath ? arc(c.from, to, t) : linear(c.from, to, t);
            ExpectQuatNear(out, want, 1e-3f); // k0 and k1 near 2000 cancel in float
        }
        if (c.arcPath) {
            // Far along t the two paths are far apart, so the case really tells them apart.
            IQuaternion to = c.to;
            // With omega near 3.45e-4, t = 2000 reaches an angle of about 0.69. The arc then has
            // |w| near 0.77 while the straight line is still at about 0.9999, a gap well over 0.1.
            const IQuaternion a = arc(c.from, to, 2000.0f), l = linear(c.from, to, 2000.0f);
            EXPECT_GT(std::fabs(a.w - l.w), 0.1f) << c.what;
        }
    }
}
