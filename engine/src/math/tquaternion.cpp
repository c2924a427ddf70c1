/*
 * Implements quaternion arithmetic and the conversions from Euler angles to quaternions and from
 * quaternions to matrices. The operations keep no state and work directly on the caller's records.
 * Angle builds its result from half-angle sines and cosines, while Matrix and QuaternionToMatrix
 * share one expansion into nine coefficients. That expansion and Inverse take unit length for
 * granted and do not check it, so a quaternion that has drifted has to go through Normalize first.
 * Slerp settles the sign of its second input before it weights the two ends.
 */
#include "tquaternion.h"

#include <cmath>

// Half-angle sine and cosine, each computed in double and kept as float.
static void HalfAngle(float angle, float *s, float *c)
{
    // A unit quaternion holds the sine and cosine of half the rotation angle, in radians, so the
    // halving is done here for all three axes.
    const float half = angle * 0.5f;
    *s = static_cast<float>(std::sin(static_cast<double>(half)));
    *c = static_cast<float>(std::cos(static_cast<double>(half)));
}

// The nine rotation coefficients, row by row.
static void RotationOf(const IQuaternion *q, float r[3][3])
{
    // Each coefficient uses products of two components, so q and -q give the same matrix. With z =
    // w = 0.7071 and x = y = 0, r[0][1] is -1 and r[1][0] is 1: a quarter turn about z.
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    r[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    r[0][1] = 2.0f * x * y - 2.0f * w * z;
    r[0][2] = 2.0f * x * z + 2.0f * w * y;
    r[1][0] = 2.0f * x * y + 2.0f * w * z;
    r[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    r[1][2] = 2.0f * y * z - 2.0f * w * x;
    r[2][0] = 2.0f * x * z - 2.0f * w * y;
    r[2][1] = 2.0f * y * z + 2.0f * w * x;
    r[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

void TQuaternion::Set(IQuaternion *q, float w, float x, float y, float z)
{
    q->x = x;
    q->y = y;
    q->z = z;
    q->w = w;
}

void TQuaternion::SetVector3D(IQuaternion *q, float w, const IVector3D *v)
{
    q->x = v->x;
    q->y = v->y;
    q->z = v->z;
    q->w = w;
}

void TQuaternion::Get(const IQuaternion *q, float *w, float *x, float *y, float *z)
{
    *w = q->w;
    *x = q->x;
    *y = q->y;
    *z = q->z;
}

void TQuaternion::GetVector3D(const IQuaternion *q, float *w, IVector3D *v)
{
    *w = q->w;
    v->x = q->x;
    v->y = q->y;
    v->z = q->z;
}

void TQuaternion::SetIdentity(IQuaternion *q)
{
    Set(q, 1.0f, 0.0f, 0.0f, 0.0f);
}

void TQuaternion::Copy(const IQuaternion *src, IQuaternion *dst)
{
    *dst = *src;
}

void TQuaternion::Add(const IQuaternion *a, const IQuaternion *b, IQuaternion *out)
{
    out->x = a->x + b->x;
    out->y = a->y + b->y;
    out->z = a->z + b->z;
    out->w = a->w + b->w;
}

void TQuaternion::Subtract(const IQuaternion *a, const IQuaternion *b, IQuaternion *out)
{
    out->x = a->x - b->x;
    out->y = a->y - b->y;
    out->z = a->z - b->z;
    out->w = a->w - b->w;
}

void TQuaternion::Scale(const IQuaternion *q, float s, IQuaternion *out)
{
    out->x = s * q->x;
    out->y = s * q->y;
    out->z = s * q->z;
    out->w = s * q->w;
}

void TQuaternion::Inverse(const IQuaternion *q, IQuaternion *out)
{
    // For other lengths this is not the true inverse: with length 2, q times the result has the
    // scalar 4 instead of 1.
    out->x = -q->x;
    out->y = -q->y;
    out->z = -q->z;
    out->w = q->w;
}

void TQuaternion::Multiply(const IQuaternion *a, const IQuaternion *b, IQuaternion *out)
{
    // Local copies so out may be a or b.
    const IQuaternion p = *a, q = *b;
    out->w = p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z;
    out->x = p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y;
    out->y = p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x;
    out->z = p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w;
}

float TQuaternion::Normalize(IQuaternion *q, float tolerance)
{
    const float l = static_cast<float>(
        std::sqrt(static_cast<double>(q->w * q->w + q->x * q->x + q->y * q->y + q->z * q->z)));
    // The explicit zero test keeps a zero quaternion finite even with a tolerance of 0.
    if ((-tolerance < l && l < tolerance) || l == 0.0f)
        return 0.0f;
    // For (0, 0, 3, 4) l is 5 and k is 0.2, which leaves (0, 0, 0.6, 0.8).
    const float k = 1.0f / l;
    q->w *= k;
    q->x *= k;
    q->y *= k;
    q->z *= k;
    return l;
}

bool TQuaternion::Compare(const IQuaternion *a, const IQuaternion *b, float tolerance)
{
    // q and -q are the same rotation, so the sums are tested as well as the differences.
    if (std::fabs(a->x + b->x) <= tolerance && std::fabs(a->y + b->y) <= tolerance &&
        std::fabs(a->z + b->z) <= tolerance && std::fabs(a->w + b->w) <= tolerance)
        return true;
    return std::fabs(a->x - b->x) <= tolerance && std::fabs(a->y - b->y) <= tolerance &&
           std::fabs(a->z - b->z) <= tolerance && std::fabs(a->w - b->w) <= tolerance;
}

void TQuaternion::Angle(const IVector3D *angles, IQuaternion *q)
{
    float sx, cx, sy, cy, sz, cz;
    HalfAngle(angles->z, &sz, &cz);
    HalfAngle(angles->y, &sy, &cy);
    HalfAngle(angles->x, &sx, &cx);
    // The product qz * qy * qx written out. With angles (0, 0, 1) the x and y sines are 0 and
    // their cosines 1, leaving z = sin 0.5 = 0.479 and w = cos 0.5 = 0.878.
    q->x = sx * cy * cz - cx * sy * sz;
    q->y = cx * sy * cz + sx * cy * sz;
    q->z = cx * cy * sz - sx * sy * cz;
    q->w = cx * cy * cz + sx * sy * sz;
}

void TQuaternion::Matrix(const IQuaternion *q, float out[][4])
{
    // The local 3 x 3 array is needed because the caller's rows are four floats wide, a different
    // stride from the one RotationOf writes.
    float r[3][3];
    RotationOf(q, r);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            out[row][col] = r[row][col];
}

void TQuaternion::QuaternionToMatrix(const IQuaternion *q, IMatrix *m)
{
    RotationOf(q, m->m);
    m->t.x = 0.0f;
    m->t.y = 0.0f;
    m->t.z = 0.0f;
}

void TQuaternion::Slerp(const IQuaternion *from, IQuaternion *to, float t, IQuaternion *out)
{
    // Hemisphere test: flip to onto the side of from so the shorter arc is taken.
    float a = 0.0f, b = 0.0f;
    // a is the squared distance between the two inputs, b the squared distance from from to -to. a
    // - b equals -4 times their dot product, so a > b means a negative dot product; a tie leaves
    // to unchanged.
    a += (from->x - to->x) * (from->x - to->x);
    b += (from->x + to->x) * (from->x + to->x);
    a += (from->y - to->y) * (from->y - to->y);
    b += (from->y + to->y) * (from->y + to->y);
    a += (from->z - to->z) * (from->z - to->z);
    b += (from->z + to->z) * (from->z + to->z);
    a += (from->w - to->w) * (from->w - to->w);
    b += (from->w + to->w) * (from->w + to->w);
    if (a > b) {
        to->x = -to->x;
        to->y = -to->y;
        to->z = -to->z;
        to->w = -to->w;
    }

    const float c = from->x * to->x + from->y * to->y + from->z * to->z + from->w * to->w;
    float k0, k1;
    // Rounding can push c slightly above 1, where acos is undefined; the difference is then
    // negative and the linear branch takes over.
    if (1.0f - c > 1e-8f) {
        const float omega = static_cast<float>(std::acos(static_cast<double>(c)));
        const float s = static_cast<float>(std::sin(static_cast<double>(omega)));
        // At omega = 90 degrees and t = 0.5 both weights are sin 45 / 1 = 0.707, which keeps the
        // blend of two unit quaternions at unit length.
        k0 = static_cast<float>(std::sin(static_cast<double>((1.0f - t) * omega)) / s);
        k1 = static_cast<float>(std::sin(static_cast<double>(t * omega)) / s);
    } else {
        // Nearly the same rotation: sin(omega) would vanish, so blend linearly.
        k0 = 1.0f - t;
        k1 = t;
    }
    // from may be out, so read both inputs before each write.
    const IQuaternion f = *from, g = *to;
    out->x = k0 * f.x + k1 * g.x;
    out->y = k0 * f.y + k1 * g.y;
    out->z = k0 * f.z + k1 * g.z;
    out->w = k0 * f.w + k1 * g.w;
}
