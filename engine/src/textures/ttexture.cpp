#include "ttexture.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "pngload.h"
#include "qorassert.h"
#include "timage.h"

namespace
{

constexpr long KIND_PNG = 1;
constexpr long KIND_TGA = 2;

// An image ready for upload; pixels stay null when there is nothing to upload.
struct TexImage {
    GLsizei width = 0;
    GLsizei height = 0;
    GLenum format = GL_RGBA;
    std::vector<unsigned char> pixels;
    bool defined = false; // whether glTexImage2D is called at all
};

// Process-wide: the name the next TGA texture gets, and every file name loaded with its texture.
// Names are kept whole, so long paths sharing their first characters stay apart.
uint32_t gNextTextureName = 1;
std::vector<std::string> gCachedFileNames;
std::vector<uint32_t> gCachedTextureNames;

void Report(const char *name, const std::string &what)
{
    std::fprintf(stderr, "TTexture: \"%s\": %s\n", name, what.c_str());
}

void SetFilters(long filter)
{
    static const GLint FILTERS[3][2] = {
        {GL_NEAREST, GL_NEAREST},
        {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST},
        {GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
    };
    if (filter < 0 || filter > 2)
        return; // the GL defaults stay
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, FILTERS[filter][0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, FILTERS[filter][1]);
}

// Reads any image kind through the engine's one reader; on any fault it reports one line and
// leaves the image undefined.
TexImage ReadImage(const char *name)
{
    TexImage image;
    IImage read;
    std::string why;
    if (!TImage().Read(name, &read, &why)) {
        Report(name, why);
        if (read.unreadDepth) { // storage without pixels, as for any depth the loader does not read
            image.width = read.width;
            image.height = read.height;
            image.defined = true;
        }
        return image;
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (read.width > maxSize || read.height > maxSize) {
        Report(name, "the image is " + std::to_string(read.width) + " x " + std::to_string(read.height) +
                         " pixels, more than the largest texture (" + std::to_string(maxSize) + ")");
        return image;
    }
    image.width = read.width;
    image.height = read.height;
    image.defined = true;
    if (read.channels == 1 && read.kind == "TGA") {
        image.format = GL_ALPHA; // the grey values of a TGA become the alpha channel
        image.pixels = std::move(read.pixels);
    } else if (read.channels == 1 || read.channels == 2) {
        // Grey pictures of other kinds are pictures: grey in every colour channel.
        const size_t count = static_cast<size_t>(read.width) * static_cast<size_t>(read.height);
        const int out = read.channels + 2;
        image.format = out == 4 ? GL_RGBA : GL_RGB;
        image.pixels.resize(count * static_cast<size_t>(out));
        for (size_t i = 0; i < count; ++i) {
            const unsigned char *p = &read.pixels[i * static_cast<size_t>(read.channels)];
            unsigned char *q = &image.pixels[i * static_cast<size_t>(out)];
            q[0] = q[1] = q[2] = p[0];
            if (out == 4)
                q[3] = p[1];
        }
    } else {
        image.format = read.channels == 4 ? GL_RGBA : GL_RGB;
        image.pixels = std::move(read.pixels);
    }
    return image;
}

void LoadImage(const char *name, long filter, long mipmaps)
{
    const TexImage image = ReadImage(name);
    // A name the program made itself (glGenTextures) is not overwritten: the counter passes it.
    while (glIsTexture(gNextTextureName))
        ++gNextTextureName;
    glBindTexture(GL_TEXTURE_2D, gNextTextureName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    SetFilters(filter);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (!image.defined)
        return;
    const unsigned char *pixels = image.pixels.empty() ? nullptr : image.pixels.data();
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(image.format), image.width, image.height, 0,
                 image.format, GL_UNSIGNED_BYTE, pixels);
    // GLU reads the pixels to scale them, so there is nothing to build from storage without any.
    if (mipmaps == 1 && pixels)
        gluBuild2DMipmaps(GL_TEXTURE_2D, static_cast<GLint>(image.format), image.width, image.height,
                          image.format, GL_UNSIGNED_BYTE, pixels);
}

void LoadPng(const char *name, long filter, long mipmaps)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    gNextTextureName = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    SetFilters(filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    pngInfo info;
    // Without the chain a mip-mapping filter would leave the texture incomplete (drawn white).
    if (!pngLoad(name, mipmaps == 1 ? PNG_BUILDMIPMAPS : PNG_NOMIPMAPS, PNG_SOLID, &info))
        Report(name, "cannot read the PNG image");
}

} // namespace

long TTexture::Load(char *name, long kind, long filter, long mipmaps)
{
    return Load(static_cast<const char *>(name), kind, filter, mipmaps);
}

long TTexture::Load(const char *name, long kind, long filter, long mipmaps)
{
    QOR_ASSERT(name != nullptr);
    if (!name)
        return 0;
    for (size_t i = 0; i < gCachedFileNames.size(); ++i)
        if (strcasecmp(gCachedFileNames[i].c_str(), name) == 0)
            return static_cast<long>(gCachedTextureNames[i]);

    if (kind == KIND_PNG)
        LoadPng(name, filter, mipmaps);
    else if (kind == KIND_TGA)
        LoadImage(name, filter, mipmaps);

    gCachedFileNames.emplace_back(name);
    gCachedTextureNames.push_back(gNextTextureName);
    return static_cast<long>(gNextTextureName++);
}
