// Affine transforms: the IMatrix record, the 3x4 transform array and TMatrix.
//
// IMatrix maps a column vector p to m * p + t; m is stored row by row (m[row][col]). A 3x4
// array holds the same transform as rows of three linear coefficients plus one translation
// component ([r][3]). a∘b below means "apply b first, then a". Angles are radians.
//
//   TMatrix mat;
//   IMatrix m;
//   mat.SetTranslation(&m, 1, 2, 3);
//   mat.RotateY(&m, 0.5f);           // m = Ry(0.5)∘m: the rotation applies after the move
#pragma once

#include "tvector.h"

#include <type_traits>

// An affine transform p -> m * p + t.
struct IMatrix {
    float m[3][3]; // the linear part, m[row][col]
    IVector3D t;   // the translation, added after the linear part
};

static_assert(std::is_trivially_copyable<IMatrix>::value && sizeof(IMatrix) == 12 * sizeof(float),
              "IMatrix must stay twelve plain floats");

// Operations on IMatrix and the 3x4 array; all pointers must be valid. Angles are radians,
// positive turning y towards z (about x), z towards x (about y) and x towards y (about z).
class TMatrix
{
  public:
    // Every Set... writes all twelve floats and reads none.
    void SetIdentity(IMatrix *m);
    void SetXRotation(IMatrix *m, float angle);                 // m = rotation about x by angle
    void SetYRotation(IMatrix *m, float angle);                 // m = rotation about y by angle
    void SetZRotation(IMatrix *m, float angle);                 // m = rotation about z by angle
    void SetTranslation(IMatrix *m, float x, float y, float z); // m = move by (x, y, z)
    void SetScaling(IMatrix *m, float sx, float sy, float sz);  // m = scale each axis
    // out = a∘b; out may be a or b.
    void Multiply(const IMatrix *a, const IMatrix *b, IMatrix *out);
    // m = R∘m, S∘m, T∘m: the new transform applies after the existing one.
    void RotateX(IMatrix *m, float angle);                 // m = Rx(angle)∘m
    void RotateY(IMatrix *m, float angle);                 // m = Ry(angle)∘m
    void RotateZ(IMatrix *m, float angle);                 // m = Rz(angle)∘m
    void Scale(IMatrix *m, float sx, float sy, float sz);  // m = S(sx, sy, sz)∘m
    void Translate(IMatrix *m, float x, float y, float z); // m = T(x, y, z)∘m
    // m = Rx(angles.x)∘Ry(angles.y)∘Rz(angles.z): z acts first on a point.
    void SetEulerAngles(IMatrix *m, const IVector3D *angles);
    // Inverse of SetEulerAngles for angles.y in (-pi/2, pi/2); the translation is ignored.
    void GetEulerAngles(const IMatrix *m, IVector3D *angles);
    // out = in1∘in2 in the 3x4 layout; out may be one of the operands.
    void ConcatTransforms(const float in1[3][4], const float in2[3][4], float out[3][4]);
};
