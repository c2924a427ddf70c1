/*
 * Loads a PNG file into the currently bound 2D texture, so a GL context must be current and the
 * texture bound beforehand. libpng decodes to 8-bit RGBA with the bottom row first, as GL expects,
 * alpha is dropped unless wanted, and the pixels are uploaded, with mipmaps on request. The result
 * is 1, or 0 if the file cannot be read, is too large or memory runs out.
 */
#include "pngload.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cstring>
#include <new>
#include <png.h>
#include <vector>

int pngLoad(const char *filename, int mipmap, int trans, pngInfo *info)
{
    if (!filename)
        return 0;
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng checks the version, so it must be set before reading begins.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, filename))
        return 0;

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const bool fileAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Alpha is kept only if the caller asks and the file has it.
    const bool keepAlpha = trans == PNG_ALPHA && fileAlpha;
    if (image.width == 0 || image.height == 0 || image.width > static_cast<png_uint_32>(maxSize) ||
        image.height > static_cast<png_uint_32>(maxSize)) {
        png_image_free(&image);
        return 0;
    }
    // Taken before image.format is overwritten, so it tells the file's depth, not that of the
    // decoded pixels.
    const unsigned depth = (image.format & PNG_FORMAT_FLAG_LINEAR) ? 16 : 8;
    // Read with alpha and drop it afterwards: libpng would otherwise blend it into the colours.
    image.format = PNG_FORMAT_RGBA;
    const size_t stride = static_cast<size_t>(image.width) * 4;
    std::vector<unsigned char> pixels;
    try {
        pixels.resize(stride * image.height);
    } catch (const std::bad_alloc &) {
        png_image_free(&image);
        return 0;
    }
    // A negative stride makes libpng store the last row first.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), -static_cast<png_int_32>(stride), nullptr)) {
        png_image_free(&image);
        return 0;
    }

    if (!keepAlpha) {
        const size_t count = static_cast<size_t>(image.width) * image.height;
        // Packs in place, front to back: pixel 2 moves from byte 8 to byte 6, never over a pixel
        // still to be read.
        for (size_t i = 0; i < count; ++i)
            for (size_t c = 0; c < 3; ++c)
                pixels[i * 3 + c] = pixels[i * 4 + c];
    }
    const GLenum format = keepAlpha ? GL_RGBA : GL_RGB;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // RGB rows have no padding now.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(image.width),
                 static_cast<GLsizei>(image.height), 0, format, GL_UNSIGNED_BYTE, pixels.data());
    if (mipmap == PNG_BUILDMIPMAPS)
        gluBuild2DMipmaps(GL_TEXTURE_2D, static_cast<GLint>(format), static_cast<GLint>(image.width),
                          static_cast<GLint>(image.height), format, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);

    if (info) {
        info->Width = image.width;
        info->Height = image.height;
        info->Depth = depth;
        info->Alpha = fileAlpha ? 1 : 0;
    }
    return 1;
}
