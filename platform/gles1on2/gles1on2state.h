// The layer's own state, shared by its parts: the fixed-function settings in groups as glPushAttrib
// saves them, the matrix stacks, the vertices of the open glBegin, the display lists and what is
// known of each texture. Current() returns the state of the context current now.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <map>
#include <vector>

namespace gles1on2
{

constexpr int MAX_MODELVIEW_DEPTH = 32;
constexpr int MAX_PROJECTION_DEPTH = 32;
constexpr int MAX_TEXTURE_DEPTH = 10;
constexpr int MAX_ATTRIB_DEPTH = 16;

struct Matrix {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // column by column, as GL
};

struct EnableBits {
    bool texture2D = false, fog = false, lighting = false, light0 = false, colorMaterial = false;
    bool genS = false, genT = false, normalize = false;
    bool blend = false, depthTest = false, cullFace = false, dither = true, scissor = false;
    bool rasterizerDiscard = false;
};

struct ColorBufferBits {
    GLenum blendSrc = GL_ONE, blendDst = GL_ZERO;
    float clear[4] = {0, 0, 0, 0};
};

struct CurrentBits {
    float color[4] = {1, 1, 1, 1};
    float normal[3] = {0, 0, 1};
    float tex[2] = {0, 0};
};

struct TexGen {
    GLenum mode = GL_EYE_LINEAR;
    float object[4] = {0, 0, 0, 0};
    float eye[4] = {0, 0, 0, 0};
};

struct TextureBits {
    GLuint bound = 0;
    GLenum envMode = GL_MODULATE;
    TexGen s, t;
};

struct FogBits {
    GLenum mode = GL_EXP;
    float density = 1, start = 0, end = 1;
    float color[4] = {0, 0, 0, 0};
};

struct LightingBits {
    float modelAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
    float lightAmbient[4] = {0, 0, 0, 1};
    float lightDiffuse[4] = {1, 1, 1, 1};
    float lightPosition[4] = {0, 0, 1, 0}; // in eye space, as given under the modelview then
    float materialAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
    float materialDiffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    GLenum colorMaterial = GL_AMBIENT_AND_DIFFUSE, colorMaterialFace = GL_FRONT_AND_BACK;
    GLenum shadeModel = GL_SMOOTH;
};

struct DepthBits {
    GLenum func = GL_LESS;
    bool mask = true;
};

struct PolygonBits {
    GLenum cullFace = GL_BACK, frontFace = GL_CCW;
};

// Everything glPushAttrib can save.
struct AttribState {
    EnableBits enable;
    ColorBufferBits colorBuffer;
    CurrentBits current;
    TextureBits texture;
    GLenum matrixMode = GL_MODELVIEW;
    FogBits fog;
    LightingBits lighting;
    DepthBits depth;
    PolygonBits polygon;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint scissorBox[4] = {0, 0, 0, 0}; // OpenGL ES keeps the box: read when the scissor bit is pushed
};

struct Vertex {
    float pos[4];
    float color[4];
    float tex[2];
    float normal[3];
};

// One immediate-mode call kept in a display list.
struct ListCommand {
    enum Op { BEGIN, END, VERTEX, TEXCOORD, COLOR, NORMAL } op;
    float v[4];
};

// A texture under the name the program knows it by. WebGL binds only names it generated, while GL
// 1.x programs may choose their own, so every name stands for one the layer had generated.
struct TextureInfo {
    GLuint es = 0;      // the OpenGL ES texture, made when the name is first bound
    bool bound = false; // a texture object exists (glIsTexture)
    GLsizei width = 0, height = 0;
    GLenum baseFormat = GL_RGBA;
    bool mipmapped = false;
    GLint minFilter = GL_NEAREST_MIPMAP_LINEAR;
};

struct Program {
    GLuint id = 0, buffer = 0;
    GLint modelView = -1, projection = -1, textureMatrix = -1, normalMatrix = -1;
    GLint objectPlaneS = -1, objectPlaneT = -1, eyePlaneS = -1, eyePlaneT = -1;
    GLint modelAmbient = -1, lightAmbient = -1, lightDiffuse = -1, lightPosition = -1, materialAmbient = -1,
          materialDiffuse = -1;
    GLint sampler = -1;
    GLint fogStart = -1, fogEnd = -1, fogDensity = -1, fogColor = -1;
    GLint pixel = -1;
};

struct State {
    AttribState attrib;
    std::vector<std::pair<GLbitfield, AttribState>> attribStack;
    std::vector<Matrix> modelView{1}, projection{1}, texture{1};
    bool inBegin = false;
    GLenum primitive = 0;
    std::vector<Vertex> vertices;
    std::map<GLuint, std::vector<ListCommand>> lists;
    GLuint compilingList = 0;
    bool executeWhileCompiling = false;
    std::vector<ListCommand> compiling;
    std::map<GLuint, TextureInfo> textures; // by the program's names
    GLuint nextName = 1;
    GLint packAlignment = 4, unpackAlignment = 4;
    Program program;                      // the plainest one, made with the state; holds the buffer
    std::map<unsigned, Program> variants; // by the features they compute
};

// The state of the current context (made afresh when another context is current).
State &Current();
// The same without asking EGL, whose answer costs a system call: for the per-vertex calls, which
// only touch the layer's own state and always follow a call that asked.
State &Latest();
// The stack the matrix mode names.
std::vector<Matrix> &Stack(State &s);
// Writes the attrib state's server-side part (blending, depth, culling, ...) to OpenGL ES.
void ApplyServerState(State &s);
// The OpenGL ES texture standing for the program's name (0 for 0), made on first use.
GLuint EsTexture(State &s, GLuint name);
// One line on stderr per call and value the layer does not carry out.
void Unsupported(const char *call, GLenum value);
// Compiles and links the layer's shader program for a combination of features (0: none) in the
// current context.
void BuildProgram(Program &p, unsigned key);
// Loads a level of the bound texture converted to its internal format, with every smaller level
// after it when mipmaps is set; false (reported as call's) for formats the layer does not take.
bool Upload(State &s, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLenum format,
            GLenum type, const void *pixels, const char *call, bool mipmaps);
// Draws the vertices of a finished glBegin/glEnd.
void DrawPrimitive(State &s, GLenum mode, const std::vector<Vertex> &vertices);
// The vertex order (and each entry's flat-shading vertex and offset in window pixels) that draws
// one-pixel lines as the triangles covering the pixels Mesa's lines light; false where a vertex is
// behind the eye, for OpenGL ES to draw the lines itself.
bool LinesAsTriangles(const State &s, GLenum mode, const std::vector<Vertex> &vertices,
                      std::vector<int> *order, std::vector<int> *provoking, std::vector<float> *offsets);
// m = m * n
void Multiply(Matrix &m, const float *n);
bool Invert(const Matrix &m, Matrix *out);

} // namespace gles1on2
