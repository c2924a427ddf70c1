// Vector operations on Direct3D's own vector structure, for code written against Direct3D.
//
// _D3DVECTOR is our plain three-float record with Direct3D's name and guard macro, so a
// Direct3D-style header that defines the same record can be included alongside. The
// operations take references and return or fill results like TVector3D; CrossProduct takes
// its result first. TD3DMatrix is an empty class kept for the interface.
#pragma once

#include <type_traits>

#ifndef D3DVECTOR_DEFINED
// Direct3D's vector record: three plain floats.
struct _D3DVECTOR {
    float x; // right
    float y; // up
    float z; // forward
};
// Direct3D's usual name for _D3DVECTOR.
typedef _D3DVECTOR D3DVECTOR;
#define D3DVECTOR_DEFINED
#endif

static_assert(std::is_trivially_copyable<_D3DVECTOR>::value && sizeof(_D3DVECTOR) == 3 * sizeof(float),
              "_D3DVECTOR must stay three plain floats");

// Operations on _D3DVECTOR, like TVector3D's.
class TD3DVector
{
  public:
    float DotProduct(const _D3DVECTOR &a, const _D3DVECTOR &b); // a . b
    float Length(const _D3DVECTOR &v);                          // Euclidean length, 0 or more
    // out = a x b; out may be one of the operands.
    void CrossProduct(_D3DVECTOR &out, const _D3DVECTOR &a, const _D3DVECTOR &b);
    // Angle in radians, 0 to pi; NaN when either vector has length 0.
    float AngleBetween(const _D3DVECTOR &a, const _D3DVECTOR &b);
};

// Empty: kept so code that declares one still compiles.
class TD3DMatrix
{
};
