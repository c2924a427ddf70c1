// pngLoad for the page: the same contract as platform/pngload, decoding with stb_image since
// libpng is not built for the web.
#include "pngload.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_WARNINGS
#include <stb_image.h>

// Decodes the image to 8-bit RGBA, drops the fourth byte unless alpha is both requested and in the
// file, and uploads to the texture the caller has bound to GL_TEXTURE_2D. A null name, failed
// decode or size over the GL limit returns 0 with texture and info untouched.
int pngLoad(const char *filename, int mipmap, int trans, pngInfo *info)
{
    if (!filename)
        return 0;
    int width = 0, height = 0, channels = 0;
    stbi_set_flip_vertically_on_load(1); // GL's first row is the bottom one
    const bool wide = stbi_is_16_bit(filename) != 0;
    unsigned char *rgba = stbi_load(filename, &width, &height, &channels, 4);
    if (!rgba)
        return 0;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width <= 0 || height <= 0 || width > maxSize || height > maxSize) {
        stbi_image_free(rgba);
        return 0;
    }
    // channels holds the file's own count, though four were requested: 2 is grey with alpha.
    const bool fileAlpha = channels == 2 || channels == 4;
    const bool keepAlpha = trans == PNG_ALPHA && fileAlpha;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<unsigned char> pixels(rgba, rgba + count * 4);
    stbi_image_free(rgba);
    // Packing in place works front to back because writes never pass unread bytes: pixel 2 moves
    // from bytes 8-10 to 6-8.
    if (!keepAlpha)
        for (size_t i = 0; i < count; ++i)
            for (size_t c = 0; c < 3; ++c)
                pixels[i * 3 + c] = pixels[i * 4 + c];
    const GLenum format = keepAlpha ? GL_RGBA : GL_RGB;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // RGB rows have no padding: at width 5 a row is 15 bytes, but alignment 4 would step 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE,
                 pixels.data());
    if (mipmap == PNG_BUILDMIPMAPS)
        gluBuild2DMipmaps(GL_TEXTURE_2D, static_cast<GLint>(format), width, height, format, GL_UNSIGNED_BYTE,
                          pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (info) {
        info->Width = static_cast<unsigned>(width);
        info->Height = static_cast<unsigned>(height);
        // Depth describes the file; the uploaded pixels are 8-bit either way.
        info->Depth = wide ? 16 : 8;
        info->Alpha = fileAlpha ? 1 : 0;
    }
    return 1;
}
