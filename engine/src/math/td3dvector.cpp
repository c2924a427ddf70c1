#include "td3dvector.h"

#include <cmath>

float TD3DVector::DotProduct(const _D3DVECTOR &a, const _D3DVECTOR &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float TD3DVector::Length(const _D3DVECTOR &v)
{
    return static_cast<float>(std::sqrt(static_cast<double>(v.x * v.x + v.y * v.y + v.z * v.z)));
}

void TD3DVector::CrossProduct(_D3DVECTOR &out, const _D3DVECTOR &a, const _D3DVECTOR &b)
{
    const float x = a.y * b.z - a.z * b.y;
    const float y = a.z * b.x - a.x * b.z;
    const float z = a.x * b.y - a.y * b.x;
    out.x = x;
    out.y = y;
    out.z = z;
}

float TD3DVector::AngleBetween(const _D3DVECTOR &a, const _D3DVECTOR &b)
{
    const float d = DotProduct(a, b);
    const float la = Length(a);
    float ratio = d / (Length(b) * la);
    // Parallel vectors can round a hair past +-1, where acos has no value. A zero length
    // gives 0/0, which stays NaN: there is no angle to report.
    if (ratio > 1.0f)
        ratio = 1.0f;
    else if (ratio < -1.0f)
        ratio = -1.0f;
    return static_cast<float>(std::fabs(std::acos(static_cast<double>(ratio))));
}
