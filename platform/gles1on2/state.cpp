// Fixed-function state: capabilities, attribute stack, matrix stacks, fog, light, texture
// coordinate generation and the queries the show makes.
#include <EGL/egl.h>
#ifdef __EMSCRIPTEN__
#include <emscripten/html5.h>
#endif
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "gles1on2.h"
#include "gles1on2state.h"

namespace gles1on2
{
namespace
{

// Keeps a shadow copy of the GL 1.x state for one context at a time and passes on to OpenGL ES the
// part it still understands, such as blending, depth, culling and viewport. Entry points fetch the
// state through Current(), which rebuilds it when the context has changed, then record the new
// value and, where there is a counterpart, make the real call. Matrix calls all end in Multiply on
// the top of the selected stack. Popping attributes restores the copy first and then resends the
// server-side part in one go. Values the layer cannot carry out go to Unsupported and leave the
// state alone.
std::unique_ptr<State> gState;
// The context gState was made for; Current() compares it with the one now current.
EGLContext gContext = EGL_NO_CONTEXT;

void Copy4(float *to, const float *from)
{
    std::memcpy(to, from, 4 * sizeof(float));
}

// Column-major matrix times column vector. The output is written while v is still being read, so
// the two must not overlap.
void Transform(const Matrix &m, const float *v, float *out)
{
    for (int r = 0; r < 4; ++r)
        out[r] = m.m[r] * v[0] + m.m[4 + r] * v[1] + m.m[8 + r] * v[2] + m.m[12 + r] * v[3];
}

// Plane p in eye space for a plane given under modelview m: p * inverse(m).
void EyePlane(const Matrix &m, const float *p, float *out)
{
    Matrix inv;
    // A singular modelview has no inverse, so the plane is then kept as given.
    if (!Invert(m, &inv)) {
        Copy4(out, p);
        return;
    }
    // Row vector times matrix. Under a translation by -5 along z, plane (0,0,1,0) becomes
    // (0,0,1,5), so an object point at z = 0, now at eye z = -5, still evaluates to 0.
    for (int c = 0; c < 4; ++c)
        out[c] =
            p[0] * inv.m[c * 4] + p[1] * inv.m[c * 4 + 1] + p[2] * inv.m[c * 4 + 2] + p[3] * inv.m[c * 4 + 3];
}

// Maps a capability to its flag, or to null for one the layer does not track. Setting and querying
// both go through here, so a new capability needs its case here and, if OpenGL ES has it too, one
// in SetCapability and a line in ApplyServerState.
bool *Capability(State &s, GLenum cap)
{
    EnableBits &e = s.attrib.enable;
    switch (cap) {
    case GL_TEXTURE_2D:
        return &e.texture2D;
    case GL_FOG:
        return &e.fog;
    case GL_LIGHTING:
        return &e.lighting;
    case GL_LIGHT0:
        return &e.light0;
    case GL_COLOR_MATERIAL:
        return &e.colorMaterial;
    case GL_TEXTURE_GEN_S:
        return &e.genS;
    case GL_TEXTURE_GEN_T:
        return &e.genT;
    case GL_NORMALIZE:
        return &e.normalize;
    case GL_BLEND:
        return &e.blend;
    case GL_DEPTH_TEST:
        return &e.depthTest;
    case GL_CULL_FACE:
        return &e.cullFace;
    case GL_DITHER:
        return &e.dither;
    case GL_SCISSOR_TEST:
        return &e.scissor;
    case GL_RASTERIZER_DISCARD:
        return &e.rasterizerDiscard;
    default:
        return nullptr;
    }
}

void SetCapability(GLenum cap, bool on, const char *call)
{
    State &s = Current();
    bool *flag = Capability(s, cap);
    if (!flag) {
        Unsupported(call, cap);
        return;
    }
    *flag = on;
    const EnableBits &e = s.attrib.enable;
    // Only capabilities OpenGL ES 2.0 shares are passed on. The fixed-function ones, and
    // rasteriser discard, stay as flags in the state.
    switch (cap) {
    case GL_BLEND:
        on ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        break;
    case GL_DEPTH_TEST:
        on ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        break;
    case GL_CULL_FACE:
        on ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        break;
    case GL_DITHER:
        on ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
        break;
    case GL_SCISSOR_TEST:
        on ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        break;
    default:
        break;
    }
    (void)e;
}

// Returns 0 for modes that are not taken, which works as a failure mark because none of the three
// accepted constants is 0.
GLenum TexGenMode(GLint param)
{
    switch (param) {
    case GL_OBJECT_LINEAR:
    case GL_EYE_LINEAR:
    case GL_SPHERE_MAP:
        return static_cast<GLenum>(param);
    default:
        return 0;
    }
}

TexGen *TexGenFor(State &s, GLenum coord)
{
    if (coord == GL_S)
        return &s.attrib.texture.s;
    if (coord == GL_T)
        return &s.attrib.texture.t;
    return nullptr;
}

void Fog(GLenum pname, const float *params, const char *call)
{
    FogBits &f = Current().attrib.fog;
    switch (pname) {
    case GL_FOG_MODE: {
        // The enum arrives as a float, which holds it exactly: GL_EXP is 2048.
        const GLenum mode = static_cast<GLenum>(params[0]);
        if (mode == GL_LINEAR || mode == GL_EXP || mode == GL_EXP2)
            f.mode = mode;
        else
            Unsupported(call, mode);
        break;
    }
    case GL_FOG_DENSITY:
        f.density = params[0];
        break;
    case GL_FOG_START:
        f.start = params[0];
        break;
    case GL_FOG_END:
        f.end = params[0];
        break;
    case GL_FOG_COLOR:
        // Clamped to 0..1 on entry, so a component given as 1.5 is stored as 1.
        for (int i = 0; i < 4; ++i)
            f.color[i] = std::fmin(1.0f, std::fmax(0.0f, params[i]));
        break;
    default:
        Unsupported(call, pname);
    }
}

} // namespace

// The returned reference lasts until a later call finds another context and replaces the state, so
// it must not be kept across a context switch.
State &Current()
{
#ifdef __EMSCRIPTEN__
    // The page makes its WebGL context through the HTML5 interface, which EGL does not see.
    const EGLContext context = reinterpret_cast<EGLContext>(emscripten_webgl_get_current_context());
#else
    const EGLContext context = eglGetCurrentContext();
#endif
    // A context made where a deleted one was may have its handle: the layer's program, made with
    // the state, tells them apart.
    if (!gState || context != gContext || (context != EGL_NO_CONTEXT && !glIsProgram(gState->program.id))) {
        // A new context starts from GL's defaults; what the old one held went with it.
        gState = std::make_unique<State>();
        // Recorded even when there is no context; the state then holds plain defaults and no GL
        // call is made for it.
        gContext = context;
        if (context != EGL_NO_CONTEXT) {
            ::glGetIntegerv(GL_VIEWPORT, gState->attrib.viewport);
            // Without this program the glIsProgram test above would fail on the next call and the
            // state would be thrown away each time.
            BuildProgram(gState->program, 0);
        }
        // GL's default planes differ by coordinate, S being (1,0,0,0) and T (0,1,0,0), so the
        // shared zero defaults of TexGen are completed here.
        gState->attrib.texture.s.object[0] = gState->attrib.texture.s.eye[0] = 1.0f;
        gState->attrib.texture.t.object[1] = gState->attrib.texture.t.eye[1] = 1.0f;
    }
    return *gState;
}

State &Latest()
{
    // Falls back to Current() only while no state exists; otherwise it does not notice a context
    // switch.
    return gState ? *gState : Current();
}

// GL1_MatrixMode stores no mode but the three it accepts, so the default case means the modelview
// stack. The stacks start with one matrix and GL1_PopMatrix keeps the last, so back() is valid.
std::vector<Matrix> &Stack(State &s)
{
    switch (s.attrib.matrixMode) {
    case GL_PROJECTION:
        return s.projection;
    case GL_TEXTURE:
        return s.texture;
    default:
        return s.modelView;
    }
}

void Unsupported(const char *call, GLenum value)
{
    // Remembers call and value pairs for the life of the process, so a call repeated every frame
    // prints one line. A new context does not reset it.
    static std::set<std::pair<std::string, GLenum>> told;
    if (told.insert({call, value}).second)
        std::fprintf(stderr, "gles1on2: %s(0x%04X) is not supported; ignored\n", call, value);
}

// Sends everything whether it changed or not. The scissor box is not among it, so code that
// restores the box has to set it separately.
void ApplyServerState(State &s)
{
    const AttribState &a = s.attrib;
    const EnableBits &e = a.enable;
    e.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    e.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    e.cullFace ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    e.dither ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
    e.scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    glBlendFunc(a.colorBuffer.blendSrc, a.colorBuffer.blendDst);
    glClearColor(a.colorBuffer.clear[0], a.colorBuffer.clear[1], a.colorBuffer.clear[2],
                 a.colorBuffer.clear[3]);
    glDepthFunc(a.depth.func);
    glDepthMask(a.depth.mask ? GL_TRUE : GL_FALSE);
    glCullFace(a.polygon.cullFace);
    glFrontFace(a.polygon.frontFace);
    glViewport(a.viewport[0], a.viewport[1], a.viewport[2], a.viewport[3]);
    // The state holds the program's name, which must be translated before OpenGL ES can bind it.
    glBindTexture(GL_TEXTURE_2D, EsTexture(s, a.texture.bound));
}

void Multiply(Matrix &m, const float *n)
{
    // The product is built apart because every element of m is needed until the last sum is done.
    // As n goes on the right, the newest transform acts on vertices first: translating by 2 and
    // then scaling by 3 takes x = 1 to 5.
    Matrix r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += m.m[k * 4 + row] * n[c * 4 + k];
            r.m[c * 4 + row] = sum;
        }
    m = r;
}

bool Invert(const Matrix &m, Matrix *out)
{
    // Gauss-Jordan on [m | I] in double precision.
    double a[4][8];
    // Stored columns become rows of the working array here, and are turned back when the result is
    // copied out.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m.m[c * 4 + r];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        // The largest remaining entry in the column is used as pivot, which limits rounding error
        // and copes with a zero on the diagonal of an invertible matrix.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        // No usable pivot means the matrix is singular; out has not been written at this point.
        if (std::fabs(a[pivot][c]) < 1e-30)
            return false;
        if (pivot != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[pivot][k], a[c][k]);
        // Copied first, because the loop overwrites a[c][c] with 1 on the way and later columns
        // still need the old divisor.
        const double d = a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                // Copied for the same reason: the entry itself becomes 0 when k reaches c.
                const double f = a[r][c];
                for (int k = 0; k < 8; ++k)
                    a[r][k] -= f * a[c][k];
            }
    }
    // The left half is now the identity and the right half holds the inverse.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[c * 4 + r] = static_cast<float>(a[r][c + 4]);
    return true;
}

} // namespace gles1on2

using namespace gles1on2;

void GL1_MatrixMode(GLenum mode)
{
    if (mode == GL_MODELVIEW || mode == GL_PROJECTION || mode == GL_TEXTURE)
        Current().attrib.matrixMode = mode;
    else
        Unsupported("glMatrixMode", mode);
}

void GL1_LoadIdentity()
{
    Stack(Current()).back() = Matrix();
}

void GL1_PushMatrix()
{
    State &s = Current();
    std::vector<Matrix> &stack = Stack(s);
    // The stack is recognised by its address, as Stack() does not say which one it returned.
    const size_t depth = &stack == &s.modelView    ? MAX_MODELVIEW_DEPTH
                         : &stack == &s.projection ? MAX_PROJECTION_DEPTH
                                                   : MAX_TEXTURE_DEPTH;
    // The limit counts the base matrix too, so a modelview stack of 32 allows 31 pushes. A refused
    // push adds nothing for a later pop to remove.
    if (stack.size() >= depth) {
        Unsupported("glPushMatrix", GL_STACK_OVERFLOW);
        return;
    }
    stack.push_back(stack.back());
}

void GL1_PopMatrix()
{
    std::vector<Matrix> &stack = Stack(Current());
    // The base matrix is never popped; the other matrix calls rely on there being one.
    if (stack.size() <= 1) {
        Unsupported("glPopMatrix", GL_STACK_UNDERFLOW);
        return;
    }
    stack.pop_back();
}

void GL1_MultMatrixf(const GLfloat *m)
{
    Multiply(Stack(Current()).back(), m);
}

// The stacks hold floats, so doubles are rounded before multiplying and not after.
void GL1_MultMatrixd(const GLdouble *m)
{
    float f[16];
    for (int i = 0; i < 16; ++i)
        f[i] = static_cast<float>(m[i]);
    GL1_MultMatrixf(f);
}

void GL1_Translatef(GLfloat x, GLfloat y, GLfloat z)
{
    // Written column by column, which puts the offsets in the last four elements, not at the end
    // of each row.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    GL1_MultMatrixf(m);
}

void GL1_Translated(GLdouble x, GLdouble y, GLdouble z)
{
    GL1_Translatef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void GL1_Rotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    const float len = std::sqrt(x * x + y * y + z * z);
    // A zero axis has no direction and would divide by zero, so the matrix is left unchanged.
    if (len == 0.0f)
        return;
    x /= len;
    y /= len;
    z /= len;
    const float a = angle * static_cast<float>(M_PI / 180.0);
    const float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    // Rotation about a unit axis, angle in degrees. For 90 about z, c is 0 and s and t are 1, so
    // the first column is (0,1,0): the x axis turns to y.
    const float m[16] = {x * x * t + c,
                         y * x * t + z * s,
                         z * x * t - y * s,
                         0, //
                         x * y * t - z * s,
                         y * y * t + c,
                         z * y * t + x * s,
                         0, //
                         x * z * t + y * s,
                         y * z * t - x * s,
                         z * z * t + c,
                         0, //
                         0,
                         0,
                         0,
                         1};
    GL1_MultMatrixf(m);
}

void GL1_Rotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z)
{
    GL1_Rotatef(static_cast<float>(angle), static_cast<float>(x), static_cast<float>(y),
                static_cast<float>(z));
}

void GL1_Scalef(GLfloat x, GLfloat y, GLfloat z)
{
    const float m[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
    GL1_MultMatrixf(m);
}

void GL1_Frustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f)
{
    // Both planes must lie in front of the eye, and equal bounds would divide by zero; a refused
    // call leaves the matrix unchanged.
    if (n <= 0 || f <= 0 || l == r || b == t || n == f) {
        Unsupported("glFrustum", GL_INVALID_VALUE);
        return;
    }
    const double m[16] = {2 * n / (r - l),
                          0,
                          0,
                          0,
                          0,
                          2 * n / (t - b),
                          0,
                          0,
                          (r + l) / (r - l),
                          (t + b) / (t - b),
                          -(f + n) / (f - n),
                          -1,
                          0,
                          0,
                          -2 * f * n / (f - n),
                          0};
    GL1_MultMatrixd(m);
}

void GL1_Ortho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f)
{
    // Unlike the frustum, negative near and far values are accepted; GLU1_Ortho2D passes -1 and 1.
    if (l == r || b == t || n == f) {
        Unsupported("glOrtho", GL_INVALID_VALUE);
        return;
    }
    // Maps each range onto -1..1: with l = 0 and r = 640, x is scaled by 2/640 and shifted by -1,
    // so 0 goes to -1 and 640 to 1.
    const double m[16] = {2 / (r - l),
                          0,
                          0,
                          0,
                          0,
                          2 / (t - b),
                          0,
                          0,
                          0,
                          0,
                          -2 / (f - n),
                          0,
                          -(r + l) / (r - l),
                          -(t + b) / (t - b),
                          -(f + n) / (f - n),
                          1};
    GL1_MultMatrixd(m);
}

void GL1_Enable(GLenum cap)
{
    SetCapability(cap, true, "glEnable");
}

void GL1_Disable(GLenum cap)
{
    SetCapability(cap, false, "glDisable");
}

GLboolean GL1_IsEnabled(GLenum cap)
{
    // What the layer does not keep, it never turns on. GL 1.x's own capabilities are off without
    // asking OpenGL ES, which would flag their names as errors for the caller's glGetError; the
    // rest OpenGL ES answers (and flags names that neither knows, as GL would).
    const bool *flag = Capability(Current(), cap);
    if (flag)
        return *flag ? GL_TRUE : GL_FALSE;
    if (cap >= GL_CLIP_PLANE0 && cap < GL_CLIP_PLANE0 + 6)
        return GL_FALSE;
    // GL_LIGHT0 itself was answered from its flag above, so this catches lights 1 to 7.
    if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + 8)
        return GL_FALSE;
    switch (cap) {
    case GL_ALPHA_TEST:
    case GL_COLOR_LOGIC_OP:
    case GL_COLOR_SUM:
    case GL_LINE_SMOOTH:
    case GL_LINE_STIPPLE:
    case GL_MULTISAMPLE:
    case GL_POINT_SMOOTH:
    case GL_POLYGON_OFFSET_LINE:
    case GL_POLYGON_OFFSET_POINT:
    case GL_POLYGON_SMOOTH:
    case GL_POLYGON_STIPPLE:
    case GL_RESCALE_NORMAL:
    case GL_TEXTURE_1D:
    case GL_TEXTURE_3D:
    case GL_TEXTURE_CUBE_MAP:
    case GL_TEXTURE_GEN_R:
    case GL_TEXTURE_GEN_Q:
        return GL_FALSE;
    default:
        return ::glIsEnabled(cap) ? GL_TRUE : GL_FALSE;
    }
}

void GL1_PushAttrib(GLbitfield mask)
{
    State &s = Current();
    if (s.attribStack.size() >= MAX_ATTRIB_DEPTH) {
        Unsupported("glPushAttrib", GL_STACK_OVERFLOW);
        return;
    }
    // The whole state is copied whatever the mask says; the mask is kept beside it and decides at
    // the pop what is taken back.
    s.attribStack.emplace_back(mask, s.attrib);
    // The box is read into the saved copy, not the live state, since OpenGL ES holds the current
    // one.
    if (mask & GL_SCISSOR_BIT)
        ::glGetIntegerv(GL_SCISSOR_BOX, s.attribStack.back().second.scissorBox);
}

void GL1_PopAttrib()
{
    State &s = Current();
    if (s.attribStack.empty()) {
        Unsupported("glPopAttrib", GL_STACK_UNDERFLOW);
        return;
    }
    const GLbitfield mask = s.attribStack.back().first;
    // Copied out because pop_back destroys the entry.
    const AttribState saved = s.attribStack.back().second;
    s.attribStack.pop_back();
    AttribState &a = s.attrib;
    EnableBits &e = a.enable;
    // Capabilities belong to the enable group and also to their own group, so either bit restores
    // them. After a push with only GL_FOG_BIT, a pop brings fog back but leaves a depth test
    // enabled since then switched on.
    if (mask & GL_ENABLE_BIT)
        e = saved.enable;
    if (mask & GL_COLOR_BUFFER_BIT) {
        a.colorBuffer = saved.colorBuffer;
        e.blend = saved.enable.blend;
        e.dither = saved.enable.dither;
    }
    if (mask & GL_CURRENT_BIT)
        a.current = saved.current;
    if (mask & GL_TEXTURE_BIT) {
        a.texture = saved.texture;
        e.texture2D = saved.enable.texture2D;
        e.genS = saved.enable.genS;
        e.genT = saved.enable.genT;
    }
    if (mask & GL_TRANSFORM_BIT) {
        a.matrixMode = saved.matrixMode;
        e.normalize = saved.enable.normalize;
    }
    if (mask & GL_FOG_BIT) {
        a.fog = saved.fog;
        e.fog = saved.enable.fog;
    }
    if (mask & GL_LIGHTING_BIT) {
        a.lighting = saved.lighting;
        e.lighting = saved.enable.lighting;
        e.light0 = saved.enable.light0;
        e.colorMaterial = saved.enable.colorMaterial;
    }
    if (mask & GL_DEPTH_BUFFER_BIT) {
        a.depth = saved.depth;
        e.depthTest = saved.enable.depthTest;
    }
    if (mask & GL_POLYGON_BIT) {
        a.polygon = saved.polygon;
        e.cullFace = saved.enable.cullFace;
    }
    if (mask & GL_VIEWPORT_BIT)
        std::memcpy(a.viewport, saved.viewport, sizeof a.viewport);
    if (mask & GL_SCISSOR_BIT) {
        e.scissor = saved.enable.scissor;
        const GLint *box = saved.scissorBox;
        // Set directly, as ApplyServerState does not send the box.
        glScissor(box[0], box[1], box[2], box[3]);
    }
    ApplyServerState(s);
}

// The factors are recorded as well as passed on, so that a pop can resend them and GL1_GetIntegerv
// can report them.
void GL1_BlendFunc(GLenum src, GLenum dst)
{
    ColorBufferBits &c = Current().attrib.colorBuffer;
    c.blendSrc = src;
    c.blendDst = dst;
    glBlendFunc(src, dst);
}

void GL1_DepthFunc(GLenum func)
{
    Current().attrib.depth.func = func;
    glDepthFunc(func);
}

void GL1_DepthMask(GLboolean flag)
{
    Current().attrib.depth.mask = flag != GL_FALSE;
    glDepthMask(flag);
}

void GL1_CullFace(GLenum mode)
{
    Current().attrib.polygon.cullFace = mode;
    glCullFace(mode);
}

void GL1_FrontFace(GLenum mode)
{
    Current().attrib.polygon.frontFace = mode;
    glFrontFace(mode);
}

void GL1_ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    float *c = Current().attrib.colorBuffer.clear;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
    glClearColor(r, g, b, a);
}

void GL1_Clear(GLbitfield mask)
{
    // A discarding rasteriser ignores clears too.
    if (!Current().attrib.enable.rasterizerDiscard)
        glClear(mask);
}

void GL1_Viewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    // LinesAsTriangles reads this copy to work out window positions, so it must match what OpenGL
    // ES was given.
    GLint *v = Current().attrib.viewport;
    v[0] = x;
    v[1] = y;
    v[2] = width;
    v[3] = height;
    glViewport(x, y, width, height);
}

void GL1_ShadeModel(GLenum mode)
{
    if (mode == GL_FLAT || mode == GL_SMOOTH)
        Current().attrib.lighting.shadeModel = mode;
    else
        Unsupported("glShadeModel", mode);
}

void GL1_PolygonMode(GLenum, GLenum mode)
{
    // Filled polygons are all OpenGL ES draws.
    if (mode != GL_FILL)
        Unsupported("glPolygonMode", mode);
}

void GL1_Fogf(GLenum pname, GLfloat param)
{
    Fog(pname, &param, "glFogf");
}

void GL1_Fogi(GLenum pname, GLint param)
{
    const float f = static_cast<float>(param);
    Fog(pname, &f, "glFogi");
}

void GL1_Fogfv(GLenum pname, const GLfloat *params)
{
    Fog(pname, params, "glFogfv");
}

void GL1_Lightfv(GLenum light, GLenum pname, const GLfloat *params)
{
    State &s = Current();
    LightingBits &l = s.attrib.lighting;
    if (light != GL_LIGHT0) {
        Unsupported("glLightfv", light);
        return;
    }
    switch (pname) {
    case GL_AMBIENT:
        Copy4(l.lightAmbient, params);
        break;
    case GL_DIFFUSE:
        Copy4(l.lightDiffuse, params);
        break;
    case GL_POSITION:
        // Transformed once, now: later matrix changes do not move the light. Under a translation
        // by -5 along z, (0,0,1,1) is stored as (0,0,-4,1), while a direction with w = 0 ignores
        // the translation.
        Transform(s.modelView.back(), params, l.lightPosition);
        break;
    default:
        Unsupported("glLightfv", pname);
    }
}

void GL1_LightModelfv(GLenum pname, const GLfloat *params)
{
    if (pname == GL_LIGHT_MODEL_AMBIENT)
        Copy4(Current().attrib.lighting.modelAmbient, params);
    else
        Unsupported("glLightModelfv", pname);
}

void GL1_Materialfv(GLenum face, GLenum pname, const GLfloat *params)
{
    LightingBits &l = Current().attrib.lighting;
    if (face == GL_BACK) // only front faces are lit
        return;
    switch (pname) {
    case GL_AMBIENT:
        Copy4(l.materialAmbient, params);
        break;
    case GL_DIFFUSE:
        Copy4(l.materialDiffuse, params);
        break;
    case GL_AMBIENT_AND_DIFFUSE:
        Copy4(l.materialAmbient, params);
        Copy4(l.materialDiffuse, params);
        break;
    default:
        Unsupported("glMaterialfv", pname);
    }
}

void GL1_ColorMaterial(GLenum face, GLenum mode)
{
    if (face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) {
        Unsupported("glColorMaterial", face);
        return;
    }
    if (mode != GL_AMBIENT && mode != GL_DIFFUSE && mode != GL_AMBIENT_AND_DIFFUSE) {
        Unsupported("glColorMaterial", mode);
        return;
    }
    LightingBits &l = Current().attrib.lighting;
    l.colorMaterial = mode;
    l.colorMaterialFace = face;
}

void GL1_TexGeni(GLenum coord, GLenum pname, GLint param)
{
    TexGen *g = TexGenFor(Current(), coord);
    const GLenum mode = TexGenMode(param);
    if (!g || pname != GL_TEXTURE_GEN_MODE || !mode) {
        // Reports the first argument that was not accepted, in the order coordinate, parameter
        // name, mode.
        Unsupported("glTexGeni",
                    g ? (pname != GL_TEXTURE_GEN_MODE ? pname : static_cast<GLenum>(param)) : coord);
        return;
    }
    g->mode = mode;
}

void GL1_TexGenfv(GLenum coord, GLenum pname, const GLfloat *params)
{
    State &s = Current();
    TexGen *g = TexGenFor(s, coord);
    if (!g) {
        Unsupported("glTexGenfv", coord);
        return;
    }
    if (pname == GL_OBJECT_PLANE)
        Copy4(g->object, params);
    else if (pname == GL_EYE_PLANE)
        EyePlane(s.modelView.back(), params, g->eye);
    else
        Unsupported("glTexGenfv", pname);
}

void GL1_TexEnvf(GLenum target, GLenum pname, GLfloat param)
{
    const GLenum mode = static_cast<GLenum>(param);
    if (target == GL_TEXTURE_ENV && pname == GL_TEXTURE_ENV_MODE &&
        (mode == GL_MODULATE || mode == GL_REPLACE || mode == GL_DECAL))
        Current().attrib.texture.envMode = mode;
    else
        Unsupported("glTexEnvf", target == GL_TEXTURE_ENV && pname == GL_TEXTURE_ENV_MODE ? mode : pname);
}

void GL1_GetIntegerv(GLenum pname, GLint *params)
{
    State &s = Current();
    switch (pname) {
    case GL_MATRIX_MODE:
        *params = static_cast<GLint>(s.attrib.matrixMode);
        break;
    case GL_MODELVIEW_STACK_DEPTH:
        *params = static_cast<GLint>(s.modelView.size());
        break;
    case GL_PROJECTION_STACK_DEPTH:
        *params = static_cast<GLint>(s.projection.size());
        break;
    case GL_ATTRIB_STACK_DEPTH:
        *params = static_cast<GLint>(s.attribStack.size());
        break;
    case GL_SHADE_MODEL:
        *params = static_cast<GLint>(s.attrib.lighting.shadeModel);
        break;
    case GL_FOG_MODE:
        *params = static_cast<GLint>(s.attrib.fog.mode);
        break;
    case GL_TEXTURE_BINDING_2D:
        *params = static_cast<GLint>(s.attrib.texture.bound);
        break;
    case GL_RENDER_MODE:
        *params = GL_RENDER;
        break; // no selection or feedback here
    // OpenGL ES 2.0 has only separate queries for the colour and alpha factors, so these older
    // names are answered from the record.
    case GL_BLEND_SRC:
        *params = static_cast<GLint>(s.attrib.colorBuffer.blendSrc);
        break;
    case GL_BLEND_DST:
        *params = static_cast<GLint>(s.attrib.colorBuffer.blendDst);
        break;
    default:
        ::glGetIntegerv(pname, params);
    }
}

void GL1_GetFloatv(GLenum pname, GLfloat *params)
{
    State &s = Current();
    const Matrix *m = nullptr;
    switch (pname) {
    case GL_MODELVIEW_MATRIX:
        m = &s.modelView.back();
        break;
    case GL_PROJECTION_MATRIX:
        m = &s.projection.back();
        break;
    case GL_TEXTURE_MATRIX:
        m = &s.texture.back();
        break;
    case GL_CURRENT_COLOR:
        Copy4(params, s.attrib.current.color);
        // Returns here because the copy at the end is for the 16 floats of a matrix.
        return;
    default:
        ::glGetFloatv(pname, params);
        return;
    }
    std::memcpy(params, m->m, sizeof m->m);
}

void GL1_GetTexEnviv(GLenum target, GLenum pname, GLint *params)
{
    // For other queries params is left unwritten.
    if (target == GL_TEXTURE_ENV && pname == GL_TEXTURE_ENV_MODE)
        *params = static_cast<GLint>(Current().attrib.texture.envMode);
    else
        Unsupported("glGetTexEnviv", pname);
}
