// Small helpers shared by the tests of the sphere, knot, strobe and ring scenes.
#pragma once

#include <GL/gl.h>
#include <algorithm>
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
