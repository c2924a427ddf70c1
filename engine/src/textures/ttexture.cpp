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

namespace
{

constexpr long KIND_PNG = 1;
constexpr long KIND_TGA = 2;
constexpr size_t TGA_HEADER_SIZE = 18;

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
struct FreeDeleter {
    void operator()(unsigned char *p) const { std::free(p); }
};

// An image read from a TGA file; pixels stay null when there is nothing to upload.
struct TgaImage {
    GLsizei width = 0;
    GLsizei height = 0;
    GLenum format = GL_RGBA;
    std::unique_ptr<unsigned char, FreeDeleter> pixels;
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

void FlipRows(unsigned char *p, size_t rowBytes, size_t rows)
{
    for (size_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(p + top * rowBytes, p + (top + 1) * rowBytes, p + bottom * rowBytes);
}

// Reads header and pixels; on any fault it reports one line and leaves the image undefined.
TgaImage ReadTga(const char *name)
{
    TgaImage image;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(name, "rb"));
    if (!file) {
        Report(name, "cannot open the file");
        return image;
    }
    long fileSize = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        fileSize = std::ftell(file.get());
    unsigned char header[TGA_HEADER_SIZE];
    if (fileSize < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0 ||
        std::fread(header, 1, TGA_HEADER_SIZE, file.get()) != TGA_HEADER_SIZE) {
        Report(name, "too short for a TGA header");
        return image;
    }
    const int mapType = header[1], imageType = header[2];
    if (mapType > 1 || (imageType != 0 && imageType != 1 && imageType != 2 && imageType != 3 &&
                        imageType != 9 && imageType != 10 && imageType != 11)) {
        Report(name, "not a TGA image");
        return image;
    }
    if (imageType == 1 || imageType == 9) {
        Report(
            name,
            "a colour-mapped TGA image; only true-colour (24 or 32 bits) and grey (8 bits) images are read");
        return image;
    }
    if (imageType == 10 || imageType == 11) {
        Report(name, "a run-length compressed TGA image; only uncompressed images are read");
        return image;
    }
    const int width = header[12] | header[13] << 8;
    const int height = header[14] | header[15] << 8;
    const int bits = header[16];
    const bool topDown = (header[17] & 0x20) != 0;
    // The image ID and an unused colour map come before the pixels.
    const long mapBytes = mapType ? static_cast<long>(header[5] | header[6] << 8) * ((header[7] + 7) / 8) : 0;
    const long pixelOffset = static_cast<long>(TGA_HEADER_SIZE) + header[0] + mapBytes;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width == 0 || height == 0) {
        Report(name, "the image has no pixels (" + size + ")");
        return image;
    }
    if (width > maxSize || height > maxSize) {
        Report(name, "the image is " + size + " pixels, more than the largest texture (" +
                         std::to_string(maxSize) + ")");
        return image;
    }
    image.width = width;
    image.height = height;
    if (bits != 32 && bits != 24 && bits != 8) {
        // Storage without pixels, as for any depth the loader does not read.
        Report(name, std::to_string(bits) + " bits per pixel; only 8, 24 and 32 are read");
        image.defined = true;
        return image;
    }
    const size_t bytesPerPixel = static_cast<size_t>(bits / 8);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel;
    const size_t needed = static_cast<size_t>(pixelOffset) + count;
    if (static_cast<size_t>(fileSize) < needed || std::fseek(file.get(), pixelOffset, SEEK_SET) != 0) {
        Report(name, "the file is shorter than its header says (" + size + " at " + std::to_string(bits) +
                         " bits needs " + std::to_string(needed) + " bytes, the file has " +
                         std::to_string(fileSize) + ")");
        return image;
    }
    image.pixels.reset(static_cast<unsigned char *>(std::malloc(count)));
    if (!image.pixels) {
        Report(name, "out of memory for " + size + " pixels");
        return image;
    }
    if (std::fread(image.pixels.get(), 1, count, file.get()) != count) {
        Report(name, "the pixels cannot be read");
        image.pixels.reset();
        return image;
    }
    unsigned char *p = image.pixels.get();
    if (topDown) // rows go to OpenGL bottom row first, as a bottom-left file stores them
        FlipRows(p, static_cast<size_t>(width) * bytesPerPixel, static_cast<size_t>(height));
    if (bits == 8) {
        image.format = GL_ALPHA; // the grey values become the alpha channel
    } else {
        image.format = bits == 32 ? GL_RGBA : GL_RGB;
        for (size_t i = 0; i < count; i += bytesPerPixel)
            std::swap(p[i], p[i + 2]); // BGR(A) to RGB(A)
    }
    image.defined = true;
    return image;
}

void LoadTga(const char *name, long filter, long mipmaps)
{
    const TgaImage image = ReadTga(name);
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
    const unsigned char *pixels = image.pixels.get();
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
    QOR_ASSERT(name != nullptr);
    if (!name)
        return 0;
    for (size_t i = 0; i < gCachedFileNames.size(); ++i)
        if (strcasecmp(gCachedFileNames[i].c_str(), name) == 0)
            return static_cast<long>(gCachedTextureNames[i]);

    if (kind == KIND_PNG)
        LoadPng(name, filter, mipmaps);
    else if (kind == KIND_TGA)
        LoadTga(name, filter, mipmaps);

    gCachedFileNames.emplace_back(name);
    gCachedTextureNames.push_back(gNextTextureName);
    return static_cast<long>(gNextTextureName++);
}
