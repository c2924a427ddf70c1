// Textures and pixel transfers: OpenGL ES 2.0 stores a texture in the format it is given, so
// images are converted to their internal format here, and what GL 1.x could ask of a texture
// (its size, its pixels) is kept or read back through a framebuffer.
#include <cstdio>
#include <cstring>
#include <vector>

#include "gles1on2.h"
#include "gles1on2state.h"

namespace gles1on2
{
namespace
{

// The base format an internal format names, 0 for one the layer does not take.
GLenum BaseFormat(GLint internal)
{
    // The plain numbers 1 to 4 are the component counts GL 1.x accepts as internal formats, so 3
    // and GL_RGB8 both end up as GL_RGB. Sized formats lose their size here.
    switch (internal) {
    case 1:
    case GL_LUMINANCE:
    case GL_LUMINANCE8:
        return GL_LUMINANCE;
    case 2:
    case GL_LUMINANCE_ALPHA:
    case GL_LUMINANCE8_ALPHA8:
        return GL_LUMINANCE_ALPHA;
    case 3:
    case GL_RGB:
    case GL_RGB8:
        return GL_RGB;
    case 4:
    case GL_RGBA:
    case GL_RGBA8:
        return GL_RGBA;
    case GL_ALPHA:
    case GL_ALPHA8:
        return GL_ALPHA;
    default:
        return 0;
    }
}

// Bytes per pixel for unsigned byte data. The callers also use the 0 as their test for a format
// they cannot convert.
int Components(GLenum format)
{
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
    case GL_BGR:
        return 3;
    case GL_RGBA:
    case GL_BGRA:
        return 4;
    default:
        return 0;
    }
}

// Rounds a row up to the next multiple of alignment. Five RGB pixels take 15 bytes, and with an
// alignment of 4 this gives (15 + 3) / 4 * 4 = 16, so one byte of padding ends each row.
size_t RowBytes(GLsizei width, int components, GLint alignment)
{
    const size_t bytes = static_cast<size_t>(width) * components;
    return (bytes + alignment - 1) / alignment * alignment;
}

// Widens one pixel to RGBA, the common step between any two layouts. Missing colour becomes 0 for
// alpha pixels, and missing alpha becomes 255, that is opaque. GL_RGBA takes the default branch.
void ToRgba(const unsigned char *p, GLenum format, unsigned char *rgba)
{
    switch (format) {
    case GL_ALPHA:
        rgba[0] = rgba[1] = rgba[2] = 0, rgba[3] = p[0];
        break;
    case GL_LUMINANCE:
        rgba[0] = rgba[1] = rgba[2] = p[0], rgba[3] = 255;
        break;
    case GL_LUMINANCE_ALPHA:
        rgba[0] = rgba[1] = rgba[2] = p[0], rgba[3] = p[1];
        break;
    case GL_RGB:
        rgba[0] = p[0], rgba[1] = p[1], rgba[2] = p[2], rgba[3] = 255;
        break;
    case GL_BGR:
        rgba[0] = p[2], rgba[1] = p[1], rgba[2] = p[0], rgba[3] = 255;
        break;
    case GL_BGRA:
        rgba[0] = p[2], rgba[1] = p[1], rgba[2] = p[0], rgba[3] = p[3];
        break;
    default:
        std::memcpy(rgba, p, 4);
    }
}

// Narrows one RGBA pixel to format. Luminance is the red byte alone, not an average, so (200, 10,
// 10) becomes 200. The default branch copies in RGBA order, so callers must keep GL_BGR and
// GL_BGRA away from here.
void FromRgba(const unsigned char *rgba, GLenum format, unsigned char *p)
{
    switch (format) {
    case GL_ALPHA:
        p[0] = rgba[3];
        break;
    case GL_LUMINANCE:
        p[0] = rgba[0];
        break;
    case GL_LUMINANCE_ALPHA:
        p[0] = rgba[0], p[1] = rgba[3];
        break;
    case GL_RGB:
        std::memcpy(p, rgba, 3);
        break;
    default:
        std::memcpy(p, rgba, 4);
    }
}

// Pixels of format (rows aligned as unpacking says) as tightly packed pixels of base.
std::vector<unsigned char> Convert(const unsigned char *pixels, GLsizei width, GLsizei height, GLenum format,
                                   GLint alignment, GLenum base)
{
    const int from = Components(format), to = Components(base);
    const size_t row = RowBytes(width, from, alignment);
    std::vector<unsigned char> out(static_cast<size_t>(width) * height * to);
    unsigned char rgba[4];
    for (GLsizei y = 0; y < height; ++y)
        for (GLsizei x = 0; x < width; ++x) {
            // The source steps by the padded row, the destination by width alone. For five RGB
            // pixels at alignment 4, row 1 starts at byte 16 of the input but at pixel 5 of the
            // output.
            ToRgba(pixels + y * row + static_cast<size_t>(x) * from, format, rgba);
            FromRgba(rgba, base, &out[(static_cast<size_t>(y) * width + x) * to]);
        }
    return out;
}

// The record of the bound texture. Name 0 has a record too, so the default texture is tracked like
// the others and the result is never null.
TextureInfo *Bound(State &s)
{
    return &s.textures[s.attrib.texture.bound];
}

// The next mip level as GLU makes it: each texel the rounded mean of the 2 x 2 (or, once a side
// is down to one, the truncated mean of the 2) below it.
std::vector<unsigned char> Halve(const std::vector<unsigned char> &in, GLsizei width, GLsizei height, int n)
{
    const GLsizei w = width > 1 ? width / 2 : 1, h = height > 1 ? height / 2 : 1;
    std::vector<unsigned char> out(static_cast<size_t>(w) * h * n);
    const size_t row = static_cast<size_t>(width) * n;
    for (GLsizei y = 0; y < h; ++y)
        for (GLsizei x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c) {
                // A side longer than 1 is sampled at 2x and 2x + 1. As the new side is the old one
                // halved and rounded down, 2x + 1 stays inside the image. A side of 1 keeps index
                // 0.
                const unsigned char *p =
                    &in[(height > 1 ? 2 * y : y) * row + (width > 1 ? 2 * x : x) * n + c];
                unsigned value;
                // The + 2 does the rounding: 10, 20, 30 and 41 sum to 101, and 103 / 4 gives 25.
                // With only two texels, 3 and 4 give 7 / 2 = 3.
                if (width > 1 && height > 1)
                    value = (p[0] + p[n] + p[row] + p[row + n] + 2) / 4;
                else
                    value = (p[0] + p[width > 1 ? n : row]) / 2;
                out[(static_cast<size_t>(y) * w + x) * n + c] = static_cast<unsigned char>(value);
            }
    return out;
}

} // namespace

// Loads level 0 (or another level) of the bound texture, converted to its internal format.
bool Upload(State &s, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLenum format,
            GLenum type, const void *pixels, const char *call, bool mipmaps)
{
    const GLenum base = BaseFormat(internalFormat);
    if (!base || !Components(format) || type != GL_UNSIGNED_BYTE || width < 0 || height < 0) {
        // Reports the first value that was refused: the internal format, then the pixel format,
        // then the type.
        Unsupported(call, !base ? static_cast<GLenum>(internalFormat) : !Components(format) ? format : type);
        return false;
    }
    std::vector<unsigned char> data;
    if (pixels)
        data = Convert(static_cast<const unsigned char *>(pixels), width, height, format, s.unpackAlignment,
                       base);
    // Convert leaves no padding, so the driver must not expect any. At an alignment of 4 it would
    // step 16 bytes for rows that hold 15.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // OpenGL ES 2.0 requires the internal format and the pixel format to be the same, hence base
    // in both places.
    glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(base), width, height, 0, base, GL_UNSIGNED_BYTE,
                 pixels ? data.data() : nullptr);
    // Puts back the application's own alignment, which s.unpackAlignment remembers.
    glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpackAlignment);
    // The record describes level 0, and the other levels' sizes are derived from it. A new level 0
    // clears mipmapped until further levels are loaded.
    if (level == 0) {
        TextureInfo *t = Bound(s);
        t->width = width;
        t->height = height;
        t->baseFormat = base;
        t->mipmapped = false;
    }
    if (!mipmaps)
        return true;
    // Every level down to 1 x 1, made here rather than by the driver's own filter, so that the
    // levels are GLU's wherever the layer runs.
    const int n = Components(base);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Halve needs the size of the level it reads, so width and height change only after it. An 8 x
    // 2 image goes to 4 x 1, 2 x 1 and 1 x 1, each level made from the one before.
    for (GLint l = level + 1; pixels && (width > 1 || height > 1); ++l) {
        data = Halve(data, width, height, n);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        glTexImage2D(GL_TEXTURE_2D, l, static_cast<GLint>(base), width, height, 0, base, GL_UNSIGNED_BYTE,
                     data.data());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpackAlignment);
    // Without pixels there is nothing to halve, so the driver allocates the chain.
    if (!pixels)
        glGenerateMipmap(GL_TEXTURE_2D);
    Bound(s)->mipmapped = true;
    return true;
}

// The driver's name for an application texture name, generated on first use and kept in the
// record. An unknown name gains a record here, while 0 stays 0, the driver's default texture.
GLuint EsTexture(State &s, GLuint name)
{
    if (name == 0)
        return 0;
    TextureInfo &t = s.textures[name];
    if (!t.es)
        glGenTextures(1, &t.es);
    return t.es;
}

} // namespace gles1on2

using namespace gles1on2;

void GL1_GenTextures(GLsizei n, GLuint *textures)
{
    State &s = Current();
    for (GLsizei i = 0; i < n; ++i) {
        // Skips 0, which nextName reaches if it wraps, and names already in the table, including
        // ones the application bound without generating them.
        while (s.nextName == 0 || s.textures.count(s.nextName))
            ++s.nextName;
        s.textures[s.nextName]; // reserved; the texture is made when it is first bound
        textures[i] = s.nextName++;
    }
}

// As in GL, a name that was only generated is not yet a texture; it becomes one at its first bind.
GLboolean GL1_IsTexture(GLuint texture)
{
    State &s = Current();
    const auto it = s.textures.find(texture);
    return texture != 0 && it != s.textures.end() && it->second.bound ? GL_TRUE : GL_FALSE;
}

void GL1_DeleteTextures(GLsizei n, const GLuint *textures)
{
    State &s = Current();
    for (GLsizei i = 0; i < n; ++i) {
        const auto it = s.textures.find(textures[i]);
        // GL silently ignores 0 and unknown names here. Skipping 0 also keeps the default
        // texture's record.
        if (textures[i] == 0 || it == s.textures.end())
            continue;
        if (it->second.es)
            glDeleteTextures(1, &it->second.es); // OpenGL ES unbinds it too
        // Follows the driver, which falls back to texture 0 when the bound one is deleted.
        // Otherwise Bound would create a new record under the deleted name.
        if (s.attrib.texture.bound == textures[i])
            s.attrib.texture.bound = 0;
        s.textures.erase(it);
    }
}

void GL1_BindTexture(GLenum target, GLuint texture)
{
    if (target != GL_TEXTURE_2D) {
        Unsupported("glBindTexture", target);
        return;
    }
    State &s = Current();
    // Must stay in step with the driver's binding: Upload sends pixels to the driver's bound
    // texture but writes their size to the record this name selects.
    s.attrib.texture.bound = texture;
    if (texture)
        s.textures[texture].bound = true;
    glBindTexture(target, EsTexture(s, texture));
}

void GL1_TexParameteri(GLenum target, GLenum pname, GLint param)
{
    // GL 1.x clamping to the border has no border here; the edge is its nearest match.
    if ((pname == GL_TEXTURE_WRAP_S || pname == GL_TEXTURE_WRAP_T) && param == GL_CLAMP)
        param = GL_CLAMP_TO_EDGE;
    if (pname == GL_TEXTURE_MIN_FILTER)
        Bound(Current())->minFilter = param;
    glTexParameteri(target, pname, param);
}

// The parameters handled are enumerants, small enough for a float to hold exactly, so the cast
// loses nothing: 9729.0 becomes GL_LINEAR, 9729.
void GL1_TexParameterf(GLenum target, GLenum pname, GLfloat param)
{
    GL1_TexParameteri(target, pname, static_cast<GLint>(param));
}

void GL1_TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                    GLint border, GLenum format, GLenum type, const void *pixels)
{
    if (target != GL_TEXTURE_2D || border != 0) {
        Unsupported("glTexImage2D", target != GL_TEXTURE_2D ? target : GL_TEXTURE_BORDER);
        return;
    }
    State &s = Current();
    // Upload clears mipmapped for level 0, so the mark is set only by a level above it. Loading
    // level 0 again afterwards removes the mark.
    if (Upload(s, level, internalFormat, width, height, format, type, pixels, "glTexImage2D", false) &&
        level > 0)
        Bound(s)->mipmapped = true;
}

void GL1_GetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void *pixels)
{
    State &s = Current();
    const TextureInfo *t = Bound(s);
    const int components = Components(format);
    // An OpenGL ES 2.0 framebuffer can attach only level 0 of a texture. The BGR layouts are
    // refused because FromRgba does not reorder colours, and a width of 0 means no image has been
    // loaded.
    if (target != GL_TEXTURE_2D || level != 0 || type != GL_UNSIGNED_BYTE || !components ||
        format == GL_BGR || format == GL_BGRA || t->width == 0) {
        Unsupported("glGetTexImage", target != GL_TEXTURE_2D ? target : format);
        return;
    }
    // OpenGL ES reads pixels only from a framebuffer: the texture becomes one for the moment.
    GLint previous = 0;
    ::glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           EsTexture(s, s.attrib.texture.bound), 0);
    std::vector<unsigned char> rgba(static_cast<size_t>(t->width) * t->height * 4);
    // Which formats can be rendered to depends on the driver, so a texture may load and draw yet
    // fail this check.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        ::glReadPixels(0, 0, t->width, t->height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glPixelStorei(GL_PACK_ALIGNMENT, s.packAlignment);
    }
    // Restored before completeness is acted on, so the failing path also leaves the application's
    // framebuffer bound and frees the temporary one.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &fbo);
    if (!complete) {
        Unsupported("glGetTexImage of a texture in format", t->baseFormat);
        return;
    }
    // What GL 1.x hands back: luminance as red, no colour for alpha textures.
    const size_t row = RowBytes(t->width, components, s.packAlignment);
    unsigned char *out = static_cast<unsigned char *>(pixels);
    for (GLsizei y = 0; y < t->height; ++y)
        for (GLsizei x = 0; x < t->width; ++x) {
            unsigned char px[4];
            std::memcpy(px, &rgba[(static_cast<size_t>(y) * t->width + x) * 4], 4);
            // A luminance texel read as (90, 90, 90, 255) becomes (90, 0, 0, 255).
            if (t->baseFormat == GL_ALPHA)
                px[0] = px[1] = px[2] = 0;
            else if (t->baseFormat == GL_LUMINANCE || t->baseFormat == GL_LUMINANCE_ALPHA)
                px[1] = px[2] = 0;
            // Rows are laid out by the application's pack alignment, and the padding bytes at
            // their ends are left untouched.
            FromRgba(px, format, out + y * row + static_cast<size_t>(x) * components);
        }
}

void GL1_GetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint *params)
{
    State &s = Current();
    const TextureInfo *t = Bound(s);
    if (target != GL_TEXTURE_2D) {
        Unsupported("glGetTexLevelParameteriv", target);
        return;
    }
    // Each level halves the size by a shift. A 64 x 16 texture at level 5 gives w = 2 and h = 0,
    // reported as 2 x 1; at level 7 both are 0, so the level does not exist and its size is 0.
    const GLint w = t->width >> level, h = t->height >> level;
    const bool present = t->width > 0 && (level == 0 || (t->mipmapped && (w > 0 || h > 0)));
    const GLenum f = t->baseFormat;
    const bool colour = f == GL_RGB || f == GL_RGBA;
    const bool alpha = f == GL_ALPHA || f == GL_RGBA || f == GL_LUMINANCE_ALPHA;
    const bool luminance = f == GL_LUMINANCE || f == GL_LUMINANCE_ALPHA;
    switch (pname) {
    case GL_TEXTURE_WIDTH:
        *params = present ? (w > 0 ? w : 1) : 0;
        break;
    case GL_TEXTURE_HEIGHT:
        *params = present ? (h > 0 ? h : 1) : 0;
        break;
    case GL_TEXTURE_INTERNAL_FORMAT:
        *params = present ? static_cast<GLint>(f) : 1;
        break;
    case GL_TEXTURE_RED_SIZE:
    case GL_TEXTURE_GREEN_SIZE:
    case GL_TEXTURE_BLUE_SIZE:
        *params = present && colour ? 8 : 0;
        break;
    case GL_TEXTURE_ALPHA_SIZE:
        *params = present && alpha ? 8 : 0;
        break;
    case GL_TEXTURE_LUMINANCE_SIZE:
        *params = present && luminance ? 8 : 0;
        break;
    default:
        Unsupported("glGetTexLevelParameteriv", pname);
    }
}

// The values are kept because the transfers here switch the driver to an alignment of 1 and then
// restore it from them. Other parameters are reported and not passed on.
void GL1_PixelStorei(GLenum pname, GLint param)
{
    State &s = Current();
    if (pname == GL_PACK_ALIGNMENT)
        s.packAlignment = param;
    else if (pname == GL_UNPACK_ALIGNMENT)
        s.unpackAlignment = param;
    else {
        Unsupported("glPixelStorei", pname);
        return;
    }
    glPixelStorei(pname, param);
}

void GL1_ReadBuffer(GLenum mode)
{
    // OpenGL ES reads the default framebuffer's back buffer, which is what is asked for.
    if (mode != GL_BACK)
        Unsupported("glReadBuffer", mode);
}

void GL1_ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels)
{
    State &s = Current();
    const int components = Components(format);
    // RGBA needs no conversion. Requests that cannot be converted, or have an empty or negative
    // size, go to the driver unchanged so that it raises any GL error itself. Past this point the
    // buffer has at least one pixel.
    if (format == GL_RGBA || type != GL_UNSIGNED_BYTE || !components || width <= 0 || height <= 0) {
        ::glReadPixels(x, y, width, height, format, type, pixels);
        return;
    }
    // OpenGL ES always reads RGBA bytes; other layouts are made from them.
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    ::glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, s.packAlignment);
    const size_t row = RowBytes(width, components, s.packAlignment);
    unsigned char *out = static_cast<unsigned char *>(pixels);
    for (GLsizei r = 0; r < height; ++r)
        for (GLsizei c = 0; c < width; ++c) {
            const unsigned char *p = &rgba[(static_cast<size_t>(r) * width + c) * 4];
            unsigned char *q = out + r * row + static_cast<size_t>(c) * components;
            // The red and blue swap happens here because FromRgba writes colours in RGBA order
            // only.
            if (format == GL_BGR || format == GL_BGRA) {
                q[0] = p[2], q[1] = p[1], q[2] = p[0];
                if (format == GL_BGRA)
                    q[3] = p[3];
            } else
                FromRgba(p, format, q);
        }
}
