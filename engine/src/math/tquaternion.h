// Rotation quaternions: the IQuaternion record (x, y, z, then the scalar w) and TQuaternion.
//
// Every call that takes or returns the components one by one lists w first. Results go into
// records the caller supplies, and every operation may write into one of its inputs.
// Slerp may negate its second argument in place, to take the shorter arc.
//
//   TQuaternion quat;
//   IQuaternion q;
//   IVector3D angles(0.0f, 0.0f, 1.0f);
//   quat.Angle(&angles, &q);         // x applied first, then y, then z
//   IMatrix m;
//   quat.QuaternionToMatrix(&q, &m);
#pragma once

#include "tmatrix.h"
#include "tvector.h"

#include <type_traits>

// A quaternion: the vector part, then the scalar; rotations use unit ones.
struct IQuaternion {
    float x; // vector part, x
    float y; // vector part, y
    float z; // vector part, z
    float w; // scalar part
};

static_assert(std::is_trivially_copyable<IQuaternion>::value && sizeof(IQuaternion) == 4 * sizeof(float),
              "IQuaternion must stay four plain floats");

// Operations on IQuaternion; all pointers must be valid. See the file's notes.
class TQuaternion
{
  public:
    void Set(IQuaternion *q, float w, float x, float y, float z);           // q = (x, y, z, w)
    void SetVector3D(IQuaternion *q, float w, const IVector3D *v);          // q = (v, w)
    void Get(const IQuaternion *q, float *w, float *x, float *y, float *z); // copies the parts out
    void GetVector3D(const IQuaternion *q, float *w, IVector3D *v);         // the scalar and vector part
    void SetIdentity(IQuaternion *q);                                       // q = (0, 0, 0, 1): no rotation
    void Copy(const IQuaternion *src, IQuaternion *dst);                    // dst = src
    void Add(const IQuaternion *a, const IQuaternion *b, IQuaternion *out); // out = a + b
    void Subtract(const IQuaternion *a, const IQuaternion *b, IQuaternion *out); // out = a - b
    void Scale(const IQuaternion *q, float s, IQuaternion *out);                 // out = q * s
    // The conjugate: the inverse of a unit quaternion.
    void Inverse(const IQuaternion *q, IQuaternion *out);
    // out = a (x) b: as a rotation, b first and then a.
    void Multiply(const IQuaternion *a, const IQuaternion *b, IQuaternion *out);
    // Scales q to unit length and returns its former length; returns 0 and leaves q alone
    // when the length is below the tolerance or exactly 0.
    float Normalize(IQuaternion *q, float tolerance);
    // True when a equals b or -b, each component within the tolerance (inclusive).
    bool Compare(const IQuaternion *a, const IQuaternion *b, float tolerance);
    // Rotation by angles.x about x, then angles.y about y, then angles.z about z
    // (matrix Rz*Ry*Rx, the reverse of TMatrix::SetEulerAngles).
    void Angle(const IVector3D *angles, IQuaternion *q);
    // Rows 0..2, columns 0..2 of a four-column array; column 3 is left untouched.
    void Matrix(const IQuaternion *q, float out[][4]);
    // m = the rotation of the unit quaternion q, with no translation.
    void QuaternionToMatrix(const IQuaternion *q, IMatrix *m);
    // t is not clamped; to is negated in place when it lies in the other hemisphere.
    void Slerp(const IQuaternion *from, IQuaternion *to, float t, IQuaternion *out);
};
