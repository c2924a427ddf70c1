// Vector records of the engine and the stateless operations on them.
//
// IVector2D / IVector3D are plain floats: default construction leaves them uninitialised,
// copies are plain copies. TVector2D / TVector3D hold no data; keep an instance only to call
// it. Operands come first and the result last, two-argument forms change their first
// argument; the exceptions (TVector2D::Scale and TVector3D::Set take the result first,
// TVector2D::Set takes it last) are part of the signatures.
//
//   TVector3D vec;
//   IVector3D d(3.0f, 0.0f, 4.0f);
//   vec.Normalize(&d);              // d = (0.6, 0, 0.8); a zero vector is left as it was
#pragma once

#include <type_traits>

struct IVector2D {
    float x, y;
};

struct IVector3D {
    float x, y, z;

    IVector3D() = default;
    IVector3D(float x, float y, float z) : x(x), y(y), z(z) {}
};

static_assert(std::is_trivially_copyable<IVector2D>::value && sizeof(IVector2D) == 2 * sizeof(float),
              "IVector2D must stay two plain floats");
static_assert(std::is_trivially_copyable<IVector3D>::value &&
                  std::is_trivially_default_constructible<IVector3D>::value &&
                  sizeof(IVector3D) == 3 * sizeof(float),
              "IVector3D must stay three plain floats");

class TVector2D
{
  public:
    void Add(IVector2D *a, const IVector2D *b);
    void Add(const IVector2D *a, const IVector2D *b, IVector2D *out);
    void Subtract(IVector2D *a, const IVector2D *b);
    void Subtract(const IVector2D *a, const IVector2D *b, IVector2D *out);
    void Multiply(IVector2D *a, const IVector2D *b);
    void Multiply(const IVector2D *a, const IVector2D *b, IVector2D *out);
    void Scale(IVector2D *v, float s);
    void Scale(IVector2D *out, const IVector2D *v, float s);
    void Set(float x, float y, IVector2D *out);
    void Clear(IVector2D *v);
    void Get(const IVector2D *v, float *x, float *y);
    float DotProduct(const IVector2D *a, const IVector2D *b);
    void DotProduct(const IVector2D *a, const IVector2D *b, float *out);
    float Length(const IVector2D *v);
    void Length(const IVector2D *v, float *out);
};

class TVector3D
{
  public:
    void Add(IVector3D *a, const IVector3D *b);
    void Add(const IVector3D *a, const IVector3D *b, IVector3D *out);
    void Subtract(IVector3D *a, const IVector3D *b);
    void Subtract(const IVector3D *a, const IVector3D *b, IVector3D *out);
    void Multiply(IVector3D *a, IVector3D *b);
    void Multiply(IVector3D *a, IVector3D *b, IVector3D *out);
    void Scale(IVector3D *v, float s);
    void Scale(const IVector3D *v, float s, IVector3D *out);
    void Set(IVector3D *v, float x, float y, float z);
    void Get(const IVector3D *v, float *x, float *y, float *z);
    float DotProduct(const IVector3D *a, const IVector3D *b);
    // out may be one of the operands.
    void CrossProduct(const IVector3D *a, const IVector3D *b, IVector3D *out);
    float Length(const IVector3D *v);
    // A vector of length 0 leaves the destination untouched.
    void Normalize(IVector3D *v);
    void Normalize(const IVector3D *v, IVector3D *out);
    // True when every component differs by strictly less than the tolerance.
    bool Compare(const IVector3D *a, const IVector3D *b, float tolerance);
};
