// The GLU calls the show makes: projections, the look-at transform, mip-mapped textures and
// cylinders, drawn through the layer as GLU itself draws them with GL.
#include <GL/glu.h>
#include <cmath>
#include <vector>

#include "gles1on2.h"
#include "gles1on2state.h"

// Replays GLU's helpers as ordinary calls on the layer, so their results land in the same matrix
// stacks, textures and glBegin batches as the program's own calls. The projection and look-at
// functions multiply the top of whichever stack the matrix mode selects. The mipmap builder
// resamples byte images to power-of-two sides before handing them to Upload. A quadric is a small
// heap object holding drawing options: the setters change it, the cylinder reads it while emitting
// quad strips, and the caller frees it through the delete call.
class GLUquadric
{
  public:
    // The cylinder compares this with GLU_NONE only; other values all give one normal per slice
    // edge.
    GLenum normals = GLU_SMOOTH;
    bool texture = false;
};

namespace gles1on2
{

namespace
{

// The largest power of two not above n.
GLsizei FloorPowerOfTwo(GLsizei n)
{
    // For n = 100 the loop stops at 64, because 128 would exceed n. The result is at least 1, so
    // callers must reject sizes below 1 themselves.
    GLsizei p = 1;
    while (p * 2 <= n)
        p *= 2;
    return p;
}

} // namespace
} // namespace gles1on2

using namespace gles1on2;

void GLU1_Perspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar)
{
    const double radians = fovy / 2 * M_PI / 180;
    const double deltaZ = zFar - zNear;
    const double sine = std::sin(radians);
    // Each of these is a divisor below; when one is zero the current matrix stays as it was.
    if (deltaZ == 0 || sine == 0 || aspect == 0)
        return;
    const double cotangent = std::cos(radians) / sine;
    // Column by column. With fovy 90, aspect 2, near 1 and far 3 the cotangent is 1, so x scales
    // by 0.5, y by 1, and the depth terms are -2 and -3: z = -1 lands on depth -1 and z = -3 on 1.
    const double m[16] = {
        cotangent / aspect,         0, 0, 0, 0, cotangent, 0, 0, 0, 0, -(zFar + zNear) / deltaZ, -1, 0, 0,
        -2 * zNear * zFar / deltaZ, 0};
    GL1_MultMatrixd(m);
}

void GLU1_Ortho2D(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top)
{
    GL1_Ortho(left, right, bottom, top, -1, 1);
}

void GLU1_LookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX, GLdouble centerY,
                 GLdouble centerZ, GLdouble upX, GLdouble upY, GLdouble upZ)
{
    float f[3] = {static_cast<float>(centerX - eyeX), static_cast<float>(centerY - eyeY),
                  static_cast<float>(centerZ - eyeZ)};
    float up[3] = {static_cast<float>(upX), static_cast<float>(upY), static_cast<float>(upZ)};
    auto normalize = [](float *v) {
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A zero vector stays zero instead of turning into NaNs.
        if (len != 0)
            for (int i = 0; i < 3; ++i)
                v[i] /= len;
    };
    auto cross = [](const float *a, const float *b, float *out) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    normalize(f);
    float side[3], u[3];
    cross(f, up, side);
    // The up vector need be neither unit length nor perpendicular to the view direction, so side
    // is normalised here; u then comes out unit length by itself, as side and f are perpendicular
    // units.
    normalize(side);
    cross(side, f, u);
    const float m[16] = {side[0], u[0], -f[0], 0, side[1], u[1], -f[1], 0,
                         side[2], u[2], -f[2], 0, 0,       0,    0,     1};
    GL1_MultMatrixf(m);
    // Multiplied last, so it acts on vertices first: the eye moves to the origin, then the axes
    // turn. From eye (0,0,5) looking at the origin with up +y, the rotation is the identity and
    // the origin ends at z = -5.
    GL1_Translated(-eyeX, -eyeY, -eyeZ);
}

GLint GLU1_Build2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height, GLenum format,
                          GLenum type, const void *data)
{
    if (target != GL_TEXTURE_2D)
        return GLU_INVALID_ENUM;
    if (width < 1 || height < 1)
        return GLU_INVALID_VALUE;
    State &s = Current();
    // Mip chains need sides that are powers of two (WebGL 1 insists); others are scaled down to
    // one, nearest texel, as GLU scales them.
    const GLsizei w = FloorPowerOfTwo(width), h = FloorPowerOfTwo(height);
    // Declared outside the branch because pixels may point into it until Upload has returned.
    std::vector<unsigned char> scaled;
    const void *pixels = data;
    if ((w != width || h != height) && data && type == GL_UNSIGNED_BYTE) {
        int components = format == GL_RGBA || format == GL_BGRA ? 4
                         : format == GL_RGB || format == GL_BGR ? 3
                         : format == GL_LUMINANCE_ALPHA         ? 2
                                                                : 1;
        // Rows are padded to the unpack alignment: 5 RGB texels take 15 bytes, which alignment 4
        // rounds up to 16.
        const size_t row = (static_cast<size_t>(width) * components + s.unpackAlignment - 1) /
                           s.unpackAlignment * s.unpackAlignment;
        const size_t outRow = (static_cast<size_t>(w) * components + s.unpackAlignment - 1) /
                              s.unpackAlignment * s.unpackAlignment;
        scaled.resize(outRow * h);
        const unsigned char *in = static_cast<const unsigned char *>(data);
        // Each target texel takes the source texel at its scaled index, rounded down: from height
        // 6 to 4, rows 0, 1, 3 and 4 are kept.
        for (GLsizei y = 0; y < h; ++y)
            for (GLsizei x = 0; x < w; ++x)
                for (int c = 0; c < components; ++c)
                    scaled[y * outRow + x * components + c] =
                        in[(static_cast<size_t>(y) * height / h) * row +
                           (static_cast<size_t>(x) * width / w) * components + c];
        pixels = scaled.data();
    }
    if (!Upload(s, 0, internalFormat, w, h, format, type, pixels, "gluBuild2DMipmaps", true))
        return GLU_INVALID_ENUM;
    return 0;
}

// The caller owns the result and must release it with GLU1_DeleteQuadric.
GLUquadric *GLU1_NewQuadric()
{
    return new GLUquadric;
}

void GLU1_DeleteQuadric(GLUquadric *quadric)
{
    delete quadric;
}

void GLU1_QuadricNormals(GLUquadric *quadric, GLenum normals)
{
    quadric->normals = normals;
}

void GLU1_QuadricTexture(GLUquadric *quadric, GLboolean textureCoords)
{
    quadric->texture = textureCoords != GL_FALSE;
}

// Outside-facing, filled: quad strips stack by stack, slices around the z axis from +y.
void GLU1_Cylinder(GLUquadric *quadric, GLdouble base, GLdouble top, GLdouble height, GLint slices,
                   GLint stacks)
{
    if (slices < 2 || stacks < 1 || base < 0 || top < 0 || height < 0)
        return;
    // One entry more than there are slices, so that the seam has a closing edge of its own.
    std::vector<float> sine(slices + 1), cosine(slices + 1), normalSine(slices + 1), normalCosine(slices + 1);
    const float deltaRadius = static_cast<float>(base - top);
    const float length = std::sqrt(deltaRadius * deltaRadius + static_cast<float>(height * height));
    // The normal leans along z by the slope of the side: base 1, top 0 and height 1 give about
    // 0.707 for both parts. Length is zero only for a flat ring of no width, where dividing would
    // fail.
    const float zNormal = length == 0 ? 0 : deltaRadius / length;
    const float xyNormalRatio = length == 0 ? 0 : static_cast<float>(height) / length;
    for (int i = 0; i < slices; ++i) {
        const float angle = static_cast<float>(2 * M_PI * i / slices);
        sine[i] = std::sin(angle);
        cosine[i] = std::cos(angle);
        normalSine[i] = xyNormalRatio * sine[i];
        normalCosine[i] = xyNormalRatio * cosine[i];
    }
    // Copied instead of computed, since the sine of a rounded full turn is not exactly 0 and the
    // strip would not meet its start.
    sine[slices] = sine[0];
    cosine[slices] = cosine[0];
    normalSine[slices] = normalSine[0];
    normalCosine[slices] = normalCosine[0];
    for (int j = 0; j < stacks; ++j) {
        const float zLow = static_cast<float>(j * height / stacks);
        const float zHigh = static_cast<float>((j + 1) * height / stacks);
        const float radiusLow = static_cast<float>(base - deltaRadius * (static_cast<float>(j) / stacks));
        const float radiusHigh =
            static_cast<float>(base - deltaRadius * (static_cast<float>(j + 1) / stacks));
        GL1_Begin(GL_QUAD_STRIP);
        for (int i = 0; i <= slices; ++i) {
            // Normal and texture coordinate must precede the vertex that picks them up; one normal
            // serves both vertices of the edge.
            if (quadric->normals != GLU_NONE)
                GL1_Normal3f(normalSine[i], normalCosine[i], zNormal);
            const float s = 1 - static_cast<float>(i) / slices;
            if (quadric->texture)
                GL1_TexCoord2f(s, static_cast<float>(j) / stacks);
            GL1_Vertex3f(radiusLow * sine[i], radiusLow * cosine[i], zLow);
            if (quadric->texture)
                GL1_TexCoord2f(s, static_cast<float>(j + 1) / stacks);
            GL1_Vertex3f(radiusHigh * sine[i], radiusHigh * cosine[i], zHigh);
        }
        GL1_End();
    }
}
