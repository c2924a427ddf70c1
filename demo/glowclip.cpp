#include "glowclip.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// A pixel of slack around each box for rounding in the projection.
constexpr float PIXEL_MARGIN = 1.0f;

struct IGlowClip {
    bool active;
    float reach; // lit part of the sprite, as a share of its half size
    float projection[16];
    GLint viewport[4];
    GLint savedBox[4];
};

IGlowClip gClip = {};

#ifndef KALEIDRA_GLES2
struct IGlowCube {
    bool active;
    float reach;
};

IGlowCube gCube = {};
constexpr int CUBE_PLANES = 6;
#endif

} // namespace

bool gGlowClipping = true;

namespace
{

// Leaving pixels out keeps the picture only where an unlit texel adds exactly nothing.
bool ClippingKeepsPicture()
{
    GLint mode = 0, src = 0, dst = 0, equation = 0, env = 0, minFilter = 0, depthMask = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    // Nothing to save where nothing is drawn (frames run only for their state).
    if (mode != GL_RENDER || glIsEnabled(GL_RASTERIZER_DISCARD) || !glIsEnabled(GL_BLEND) ||
        !glIsEnabled(GL_TEXTURE_2D) || glIsEnabled(GL_FOG) || glIsEnabled(GL_LIGHTING) ||
        glIsEnabled(GL_STENCIL_TEST) || glIsEnabled(GL_SCISSOR_TEST) || glIsEnabled(GL_COLOR_LOGIC_OP))
        return false;
    // The texels must land on the sprite's own square, as its texture coordinates put them.
    float texture[16];
    glGetFloatv(GL_TEXTURE_MATRIX, texture);
    for (int i = 0; i < 16; ++i)
        if (texture[i] != (i % 5 == 0 ? 1.0f : 0.0f))
            return false;
    if (glIsEnabled(GL_TEXTURE_GEN_S) || glIsEnabled(GL_TEXTURE_GEN_T))
        return false;
#ifndef KALEIDRA_GLES2
    // A shader, another texture target that takes precedence, or a secondary colour: a black
    // texel of this texture may still come out coloured.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (program != 0 || glIsEnabled(GL_TEXTURE_GEN_R) || glIsEnabled(GL_TEXTURE_GEN_Q) ||
        glIsEnabled(GL_TEXTURE_1D) || glIsEnabled(GL_TEXTURE_3D) || glIsEnabled(GL_TEXTURE_CUBE_MAP) ||
        glIsEnabled(GL_COLOR_SUM))
        return false;
    // Nor may another texture unit add its own texels.
    GLint active = GL_TEXTURE0, units = 1;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    bool others = false;
    for (GLint unit = 0; unit < units && !others; ++unit) {
        if (GL_TEXTURE0 + unit == active)
            continue;
        glActiveTexture(GL_TEXTURE0 + unit);
        others = glIsEnabled(GL_TEXTURE_1D) || glIsEnabled(GL_TEXTURE_2D) || glIsEnabled(GL_TEXTURE_3D) ||
                 glIsEnabled(GL_TEXTURE_CUBE_MAP);
    }
    glActiveTexture(static_cast<GLenum>(active));
    if (others)
        return false;
#endif
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    glGetIntegerv(GL_BLEND_EQUATION, &equation);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetIntegerv(GL_DEPTH_WRITEMASK, &depthMask);
    // Depth writes would mark the left-out pixels; a mip level would spread the glow further.
    return src == GL_ONE && dst == GL_ONE && equation == GL_FUNC_ADD &&
           (env == GL_MODULATE || env == GL_REPLACE) && (minFilter == GL_LINEAR || minFilter == GL_NEAREST) &&
           (!glIsEnabled(GL_DEPTH_TEST) || !depthMask);
}

// How far from the centre the bound texture can be lit, as a share of the half size: 1 when
// it is lit up to an edge (a repeating texture then blends in the opposite edge).
float LitReach()
{
    GLint w = 0, h = 0, alignment = 4;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    if (w <= 0 || h <= 0)
        return 1.0f;
    // Without colour of its own (alpha only) the texture leaves the fragment's colour everywhere.
    GLint red = 0, luminance = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &red);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_LUMINANCE_SIZE, &luminance);
    if (red <= 0 && luminance <= 0)
        return 1.0f;
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    int x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char *p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            if (p[0] | p[1] | p[2]) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    if (x1 < 0)
        return 0.0f;
    if (x0 == 0 || y0 == 0 || x1 == w - 1 || y1 == h - 1)
        return 1.0f;
    // Bilinear filtering reaches half a texel past a lit texel; the other half is slack.
    const float u0 = (x0 - 1.0f) / w, u1 = (x1 + 2.0f) / w, v0 = (y0 - 1.0f) / h, v1 = (y1 + 2.0f) / h;
    const float reach = std::max({std::fabs(2.0f * u0 - 1.0f), std::fabs(2.0f * u1 - 1.0f),
                                  std::fabs(2.0f * v0 - 1.0f), std::fabs(2.0f * v1 - 1.0f)});
    return std::min(1.0f, reach);
}

void Multiply(const float a[16], const float b[16], float out[16])
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = a[r] * b[c * 4] + a[4 + r] * b[c * 4 + 1] + a[8 + r] * b[c * 4 + 2] +
                             a[12 + r] * b[c * 4 + 3];
}

} // namespace

void GlowClipBegin()
{
    gClip.active = false;
    if (!gGlowClipping || !ClippingKeepsPicture())
        return;
    gClip.reach = LitReach();
    if (gClip.reach >= 1.0f)
        return;
    glGetFloatv(GL_PROJECTION_MATRIX, gClip.projection);
    glGetIntegerv(GL_VIEWPORT, gClip.viewport);
    glGetIntegerv(GL_SCISSOR_BOX, gClip.savedBox);
    glEnable(GL_SCISSOR_TEST);
    gClip.active = true;
}

void GlowClipSprite(float half)
{
    if (!gClip.active)
        return;
    const GLint *vp = gClip.viewport;
    float modelview[16], m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    Multiply(gClip.projection, modelview, m);
    const float r = half * gClip.reach;
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (int i = 0; i < 4; ++i) {
        const float x = i & 1 ? r : -r, y = i & 2 ? r : -r;
        float clip[4];
        for (int k = 0; k < 4; ++k)
            clip[k] = m[k] * x + m[4 + k] * y + m[12 + k];
        if (clip[3] <= 1e-6f) { // reaches behind the eye: its picture is unbounded
            glScissor(vp[0], vp[1], vp[2], vp[3]);
            return;
        }
        for (int k = 0; k < 2; ++k) {
            const float window = vp[k] + (clip[k] / clip[3] + 1.0f) * 0.5f * vp[k + 2];
            lo[k] = std::min(lo[k], window);
            hi[k] = std::max(hi[k], window);
        }
    }
    GLint box[4];
    for (int k = 0; k < 2; ++k) {
        const float first = static_cast<float>(vp[k]), last = static_cast<float>(vp[k] + vp[k + 2]);
        const float from = std::clamp(std::floor(lo[k] - PIXEL_MARGIN), first, last);
        const float to = std::clamp(std::ceil(hi[k] + PIXEL_MARGIN), first, last);
        box[k] = static_cast<GLint>(from);
        box[k + 2] = to > from ? static_cast<GLint>(to - from) : 0;
    }
    glScissor(box[0], box[1], box[2], box[3]);
}

void GlowClipEnd()
{
    if (!gClip.active)
        return;
    glDisable(GL_SCISSOR_TEST);
    glScissor(gClip.savedBox[0], gClip.savedBox[1], gClip.savedBox[2], gClip.savedBox[3]);
    gClip.active = false;
}

#ifdef KALEIDRA_GLES2 // the ES layer has no clip planes: sprites are drawn whole
void GlowCubeBegin() {}
void GlowCubeSprite(float) {}
void GlowCubeEnd() {}
#else
void GlowCubeBegin()
{
    gCube.active = false;
    if (!gGlowClipping || !ClippingKeepsPicture())
        return;
    // Planes the caller has on cut the picture already, and theirs would be lost.
    for (int i = 0; i < CUBE_PLANES; ++i)
        if (glIsEnabled(GL_CLIP_PLANE0 + i))
            return;
    gCube.reach = LitReach();
    if (gCube.reach >= 1.0f)
        return;
    for (int i = 0; i < CUBE_PLANES; ++i)
        glEnable(GL_CLIP_PLANE0 + i);
    gCube.active = true;
}

void GlowCubeSprite(float half)
{
    if (!gCube.active)
        return;
    // Kept: the side where r - |coordinate| >= 0, in the sprite's own coordinates.
    const double r = half * gCube.reach;
    const double planes[CUBE_PLANES][4] = {{-1, 0, 0, r}, {1, 0, 0, r},  {0, -1, 0, r},
                                           {0, 1, 0, r},  {0, 0, -1, r}, {0, 0, 1, r}};
    for (int i = 0; i < CUBE_PLANES; ++i)
        glClipPlane(GL_CLIP_PLANE0 + i, planes[i]);
}

void GlowCubeEnd()
{
    if (!gCube.active)
        return;
    for (int i = 0; i < CUBE_PLANES; ++i)
        glDisable(GL_CLIP_PLANE0 + i);
    gCube.active = false;
}
#endif
