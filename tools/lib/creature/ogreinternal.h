// Internals shared by the creature's body (mesh, skeleton, animation) and its skin painter.
// Not part of the tool kit's interface; see ogremodel.h.
#pragma once

#include <cmath>
#include <vector>

#include "md2writer.h"

namespace ogre
{

struct V3 {
    float x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 Cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(V3 a)
{
    return std::sqrt(Dot(a, a));
}
inline V3 Normalized(V3 a)
{
    const float l = Length(a);
    return l > 0 ? a * (1.0f / l) : V3{0, 0, 1};
}

// Body parts, each one closed solid with its own region of the skin.
enum EPart {
    E_TORSO,
    E_HEAD,
    E_EAR_L,
    E_EAR_R,
    E_NOSE,
    E_TUSK_L,
    E_TUSK_R,
    E_ARM_L,
    E_ARM_R,
    E_HAND_L,
    E_HAND_R,
    E_LEG_L,
    E_LEG_R,
    E_FOOT_L,
    E_FOOT_R,
    E_PART_COUNT
};

// The skin's size and each part's rectangle in it (texels; x0, y0 inclusive, x1, y1 exclusive).
constexpr int SKIN_SIZE = 256;
struct SkinRect {
    int x0, y0, x1, y1;
};
extern const SkinRect gPartRects[E_PART_COUNT];

// The creature in its rest pose, with what the painter needs beside the model itself.
struct Body {
    Md2Model model;                   // texture coordinates, triangles and all 198 frames
    std::vector<V3> rest;             // rest-pose position per vertex (file axes)
    std::vector<V3> restNormal;       // smooth rest-pose normal per vertex
    std::vector<int> texCoordPart;    // part of each texture coordinate
    std::vector<float> texCoordU;     // around the part, 0..1 from its back seam
    std::vector<float> texCoordV;     // along the part, 0..1 from its first ring
    std::vector<int> triangleTexPart; // part of each triangle
};

Body BuildBody();

// RGB, top row first, SKIN_SIZE x SKIN_SIZE.
std::vector<unsigned char> PaintSkin(const Body &body);

} // namespace ogre
