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

// A 2D vector or point: two plain floats.
struct IVector2D {
    float x; // first component
    float y; // second component
};

// A 3D vector or point: three plain floats, left-handed (+x right, +y up, +z forward).
struct IVector3D {
    float x; // right
    float y; // up
    float z; // forward

    // Leaves the components uninitialised, as a plain float would.
    IVector3D() = default;
    // The vector (x, y, z).
    IVector3D(float x, float y, float z) : x(x), y(y), z(z) {}
};

static_assert(std::is_trivially_copyable<IVector2D>::value && sizeof(IVector2D) == 2 * sizeof(float),
              "IVector2D must stay two plain floats");
static_assert(std::is_trivially_copyable<IVector3D>::value &&
                  std::is_trivially_default_constructible<IVector3D>::value &&
                  sizeof(IVector3D) == 3 * sizeof(float),
              "IVector3D must stay three plain floats");

// Operations on IVector2D; all pointers must be valid.
class TVector2D
{
  public:
    void Add(IVector2D *a, const IVector2D *b);                            // a += b
    void Add(const IVector2D *a, const IVector2D *b, IVector2D *out);      // out = a + b
    void Subtract(IVector2D *a, const IVector2D *b);                       // a -= b
    void Subtract(const IVector2D *a, const IVector2D *b, IVector2D *out); // out = a - b
    void Multiply(IVector2D *a, const IVector2D *b);                       // a *= b, component by component
    void Multiply(const IVector2D *a, const IVector2D *b, IVector2D *out); // out = a * b, per component
    void Scale(IVector2D *v, float s);                                     // v *= s
    void Scale(IVector2D *out, const IVector2D *v, float s);  // out = v * s (the result comes first)
    void Set(float x, float y, IVector2D *out);               // out = (x, y) (the result comes last)
    void Clear(IVector2D *v);                                 // v = (0, 0)
    void Get(const IVector2D *v, float *x, float *y);         // copies the components out
    float DotProduct(const IVector2D *a, const IVector2D *b); // a . b
    void DotProduct(const IVector2D *a, const IVector2D *b, float *out); // out = a . b
    float Length(const IVector2D *v);                                    // Euclidean length, 0 or more
    void Length(const IVector2D *v, float *out);                         // out = Euclidean length
};

// Operations on IVector3D; all pointers must be valid. The two-argument forms change their first
// argument, the others write out, which may be one of the operands.
class TVector3D
{
  public:
    void Add(IVector3D *a, const IVector3D *b);                            // a += b
    void Add(const IVector3D *a, const IVector3D *b, IVector3D *out);      // out = a + b
    void Subtract(IVector3D *a, const IVector3D *b);                       // a -= b
    void Subtract(const IVector3D *a, const IVector3D *b, IVector3D *out); // out = a - b
    void Multiply(IVector3D *a, IVector3D *b);                             // a *= b, component by component
    void Multiply(IVector3D *a, IVector3D *b, IVector3D *out);             // out = a * b, per component
    void Scale(IVector3D *v, float s);                                     // v *= s
    void Scale(const IVector3D *v, float s, IVector3D *out);               // out = v * s
    void Set(IVector3D *v, float x, float y, float z);                     // v = (x, y, z)
    void Get(const IVector3D *v, float *x, float *y, float *z);            // copies the components out
    float DotProduct(const IVector3D *a, const IVector3D *b);              // a . b
    // out = a x b (left-handed: x cross y is z); out may be one of the operands.
    void CrossProduct(const IVector3D *a, const IVector3D *b, IVector3D *out);
    // Euclidean length, 0 or more.
    float Length(const IVector3D *v);
    // Scales v to length 1; a vector of length 0 is left untouched.
    void Normalize(IVector3D *v);
    // out = v scaled to length 1; for a vector of length 0, out is left untouched.
    void Normalize(const IVector3D *v, IVector3D *out);
    // True when every component differs by strictly less than the tolerance.
    bool Compare(const IVector3D *a, const IVector3D *b, float tolerance);
};
