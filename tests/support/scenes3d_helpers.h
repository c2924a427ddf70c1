// Small helpers shared by the tests of the sphere, knot, strobe and ring scenes.
#pragma once

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "testsupport.h"

// A flat texture of one grey level (alpha 255), so drawn brightness is easy to predict.
inline GLuint FlatTexture(unsigned char level)
{
    std::vector<unsigned char> px(8 * 8 * 4, level);
    for (size_t i = 3; i < px.size(); i += 4)
        px[i] = 255;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return name;
}

// A 64 x 64 texture from a function of (u, v) in 0..1 giving a grey level.
template <class F> GLuint PatternTexture(F grey)
{
    std::vector<unsigned char> px(64 * 64 * 4, 255);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const unsigned char g = grey((x + 0.5f) / 64, (y + 0.5f) / 64);
            unsigned char *p = &px[(y * 64 + x) * 4];
            p[0] = p[1] = p[2] = g;
        }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return name;
}

// Four by four squares of two greys: shows how a surface is laid out.
inline GLuint CheckerTexture(unsigned char a, unsigned char b)
{
    return PatternTexture([=](float u, float v) { return ((int(u * 4) + int(v * 4)) & 1) ? a : b; });
}

// A round glow, bright in the middle and black at the edges, like the show's sprites.
inline GLuint GlowTexture(unsigned char level)
{
    return PatternTexture([=](float u, float v) {
        const float d = 2.0f * std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f));
        return static_cast<unsigned char>(d >= 1.0f ? 0 : level * (1.0f - d) * (1.0f - d));
    });
}

// The 800 x 600 colour buffer as RGB, bottom row first (as GL reads it).
inline std::vector<unsigned char> ReadScreen()
{
    std::vector<unsigned char> px(800 * 600 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
}

inline const unsigned char *PixelAt(const std::vector<unsigned char> &px, int x, int y)
{
    return &px[(static_cast<size_t>(y) * 800 + x) * 3];
}

// Keeps a frame read by ReadScreen as a PNG artifact, top row first.
inline void KeepScreen(const std::string &name, const std::vector<unsigned char> &px)
{
    std::vector<unsigned char> flipped(px.size());
    const size_t row = 800 * 3;
    for (size_t y = 0; y < 600; ++y)
        std::copy(px.begin() + (599 - y) * row, px.begin() + (600 - y) * row, flipped.begin() + y * row);
    KeepArtifact(name, flipped.data(), 800, 600);
}

// The glowing scenes leave additive blending (ONE, ONE) on with their texture bound.
inline void ExpectAdditiveBlendWithTexture(long texture)
{
    GLint src = 0, dst = 0, bound = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ONE);
    EXPECT_EQ(static_cast<long>(bound), texture);
}
