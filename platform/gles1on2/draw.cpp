// Immediate mode and display lists: the vertices of one glBegin/glEnd are turned into triangles
// (or lines, points) and drawn from a stream buffer by a program made for the features in use,
// whose uniforms carry the rest of the fixed-function state.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gles1on2.h"
#include "gles1on2state.h"

namespace gles1on2
{
namespace
{

// Attribute slots and the floats of one vertex in the stream buffer.
enum { A_POSITION, A_COLOR, A_TEXCOORD, A_NORMAL, A_OFFSET };
// Four position, four colour, two texture and three normal floats make 13, so the parts begin at
// floats 0, 4, 8 and 10. DrawPrimitive appends two offset floats for lines drawn as triangles,
// which makes 15.
constexpr int VERTEX_FLOATS = 13;

// The pixel offset is multiplied by gl_Position.w so that the later perspective divide cancels it
// and a line keeps its width at any depth. Lighting and fog work in eye space, fog taking
// abs(eye.z) as its distance. The sphere map turns the reflected view direction into coordinates
// around 0.5: r = (0, 0, 1) gives m = 4 and the centre (0.5, 0.5), while r = (1, 0, 0) gives m of
// about 2.83 and s of about 0.85.
const char *const VERTEX_SHADER = R"(
attribute vec4 aPosition;
attribute vec4 aColor;
attribute vec2 aTexCoord;
attribute vec3 aNormal;
attribute vec2 aOffset; // window pixels, for the corners of a line's triangles
uniform mat4 uModelView, uProjection, uTextureMatrix;
uniform vec2 uPixel; // one pixel in normalised device coordinates
uniform mat3 uNormalMatrix;
// uTexGenS, uTexGenT (0 off, 1 object linear, 2 eye linear, 3 sphere map), uLighting and
// uColorMaterial (0 off, 1 ambient, 2 diffuse, 3 both) are the program's constants.
uniform vec4 uObjectPlaneS, uObjectPlaneT, uEyePlaneS, uEyePlaneT;
uniform vec4 uModelAmbient, uLightAmbient, uLightDiffuse, uLightPosition, uMaterialAmbient, uMaterialDiffuse;
varying vec4 vColor;
varying vec2 vTexCoord;
varying float vFogCoord;

float Generate(int mode, vec4 objectPlane, vec4 eyePlane, vec4 eye, float sphere, float given)
{
    if (mode == 1)
        return dot(objectPlane, aPosition);
    if (mode == 2)
        return dot(eyePlane, eye);
    if (mode == 3)
        return sphere;
    return given;
}

void main()
{
    vec4 eye = uModelView * aPosition;
    gl_Position = uProjection * eye;
    gl_Position.xy += aOffset * uPixel * gl_Position.w;
    vec3 normal = normalize(uNormalMatrix * aNormal);
    vec2 sphere = vec2(0.5);
    if (uTexGenS == 3 || uTexGenT == 3) {
        vec3 r = reflect(normalize(eye.xyz), normal);
        float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
        sphere = r.xy / m + 0.5;
    }
    vec4 tc = vec4(Generate(uTexGenS, uObjectPlaneS, uEyePlaneS, eye, sphere.x, aTexCoord.x),
                   Generate(uTexGenT, uObjectPlaneT, uEyePlaneT, eye, sphere.y, aTexCoord.y), 0.0, 1.0);
    tc = uTextureMatrix * tc;
    vTexCoord = tc.xy / tc.w;
    vFogCoord = abs(eye.z);
    vec4 color = clamp(aColor, 0.0, 1.0);
    if (uLighting) {
        vec4 ambient = (uColorMaterial == 1 || uColorMaterial == 3) ? color : uMaterialAmbient;
        vec4 diffuse = (uColorMaterial == 2 || uColorMaterial == 3) ? color : uMaterialDiffuse;
        vec3 toLight = uLightPosition.w == 0.0 ? normalize(uLightPosition.xyz)
                                               : normalize(uLightPosition.xyz - eye.xyz / eye.w);
        float lambert = max(dot(normal, toLight), 0.0);
        vec3 lit = uModelAmbient.rgb * ambient.rgb + uLightAmbient.rgb * ambient.rgb +
                   lambert * uLightDiffuse.rgb * diffuse.rgb;
        color = clamp(vec4(lit, diffuse.a), 0.0, 1.0);
    }
    vColor = color;
}
)";

// High precision in fragment shaders is optional in ES 2.0, hence the fallback. Fog is mixed in
// after texturing and leaves alpha alone. With linear fog from 10 to 50, a fragment at distance 20
// gets f = 30 / 40 = 0.75, so three quarters of its own colour and one quarter of the fog's.
const char *const FRAGMENT_SHADER = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D uTexture;
// uTexturing, uTexHasColor, uTexHasAlpha, uEnvMode (0 modulate, 1 replace, 2 decal) and uFogMode
// (0 off, 1 linear, 2 exp, 3 exp2) are the program's constants.
uniform float uFogStart, uFogEnd, uFogDensity;
uniform vec3 uFogColor;
varying vec4 vColor;
varying vec2 vTexCoord;
varying float vFogCoord;

void main()
{
    vec4 c = vColor;
    if (uTexturing) {
        vec4 t = texture2D(uTexture, vTexCoord);
        if (uEnvMode == 0) {
            if (uTexHasColor) c.rgb *= t.rgb;
            if (uTexHasAlpha) c.a *= t.a;
        } else if (uEnvMode == 1) {
            if (uTexHasColor) c.rgb = t.rgb;
            if (uTexHasAlpha) c.a = t.a;
        } else if (uTexHasColor) {
            c.rgb = uTexHasAlpha ? mix(c.rgb, t.rgb, t.a) : t.rgb;
        }
    }
    if (uFogMode != 0) {
        float f;
        if (uFogMode == 1)
            f = (uFogEnd - vFogCoord) / (uFogEnd - uFogStart);
        else if (uFogMode == 2)
            f = exp(-uFogDensity * vFogCoord);
        else
            f = exp(-(uFogDensity * vFogCoord) * (uFogDensity * vFogCoord));
        c.rgb = mix(uFogColor, c.rgb, clamp(f, 0.0, 1.0));
    }
    gl_FragColor = c;
}
)";

// The state a program is made for, packed: what it leaves out is never computed per vertex or
// per fragment.
struct Variant {
    // These hold the codes listed in the shaders' comments. None exceeds 3, which is what lets
    // Pack give each of them two bits; a code of 4 would spill into its neighbour.
    int texGenS, texGenT, colorMaterial, envMode, fogMode;
    bool lighting, texturing, texHasColor, texHasAlpha;
};

// Two bits for each of the five codes from bit 0 up, then one bit per flag from bit 10. Sphere
// mapping on both coordinates with a modulated RGB texture gives 3 + 12 + 2048 + 4096 = 6159.
// Unpack must mirror any change of layout made here.
unsigned Pack(const Variant &v)
{
    return static_cast<unsigned>(v.texGenS) | v.texGenT << 2 | v.colorMaterial << 4 | v.envMode << 6 |
           v.fogMode << 8 | v.lighting << 10 | v.texturing << 11 | v.texHasColor << 12 | v.texHasAlpha << 13;
}

Variant Unpack(unsigned key)
{
    // Reads back 6159 as texGenS 6159 & 3 = 3, texGenT 6159 >> 2 & 3 = 3, texturing and
    // texHasColor 1, and the rest 0.
    Variant v;
    v.texGenS = key & 3;
    v.texGenT = key >> 2 & 3;
    v.colorMaterial = key >> 4 & 3;
    v.envMode = key >> 6 & 3;
    v.fogMode = key >> 8 & 3;
    v.lighting = key >> 10 & 1;
    v.texturing = key >> 11 & 1;
    v.texHasColor = key >> 12 & 1;
    v.texHasAlpha = key >> 13 & 1;
    return v;
}

// Writes the state as #define lines for one of the two shaders. The shader bodies use these names
// like uniforms but do not declare them, so a name missing here stops the shader from compiling.
std::string Constants(const Variant &v, bool vertex)
{
    // With one-digit codes and true or false as values, the longer of the two texts stays under
    // 120 characters.
    char text[320];
    if (vertex)
        std::snprintf(
            text, sizeof text,
            "#define uTexGenS %d\n#define uTexGenT %d\n#define uLighting %s\n#define uColorMaterial %d\n",
            v.texGenS, v.texGenT, v.lighting ? "true" : "false", v.colorMaterial);
    else
        std::snprintf(text, sizeof text,
                      "#define uTexturing %s\n#define uTexHasColor %s\n#define uTexHasAlpha %s\n"
                      "#define uEnvMode %d\n#define uFogMode %d\n",
                      v.texturing ? "true" : "false", v.texHasColor ? "true" : "false",
                      v.texHasAlpha ? "true" : "false", v.envMode, v.fogMode);
    return text;
}

GLuint Compile(GLenum kind, const std::string &constants, const char *body)
{
    const GLuint shader = glCreateShader(kind);
    // GL joins the two strings into one source. The constants go first because a #define affects
    // just the text after it.
    const char *sources[] = {constants.c_str(), body};
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Starts as an empty string so that the message below still prints properly if the driver
        // writes no log.
        char log[1024] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "gles1on2: shader does not compile: %s\n", log);
    }
    // The shader is returned even when it failed. BuildProgram attaches it all the same, and the
    // link then fails and is reported too.
    return shader;
}

} // namespace

void BuildProgram(Program &p, unsigned key)
{
    const Variant v = Unpack(key);
    p.id = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, Constants(v, true), VERTEX_SHADER);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, Constants(v, false), FRAGMENT_SHADER);
    glAttachShader(p.id, vs);
    glAttachShader(p.id, fs);
    // Locations take effect at the next link, so they must be bound before glLinkProgram. Fixing
    // them gives all variants the same slots, and DrawPrimitive can set up its arrays without
    // asking the program.
    glBindAttribLocation(p.id, A_POSITION, "aPosition");
    glBindAttribLocation(p.id, A_COLOR, "aColor");
    glBindAttribLocation(p.id, A_TEXCOORD, "aTexCoord");
    glBindAttribLocation(p.id, A_NORMAL, "aNormal");
    glBindAttribLocation(p.id, A_OFFSET, "aOffset");
    glLinkProgram(p.id);
    // The program still has the shaders attached, so this just marks them; GL frees them along
    // with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
        std::fprintf(stderr, "gles1on2: shader program does not link: %s\n", log);
    }
    const GLuint id = p.id;
    // A uniform that the variant's constants leave unused may be dropped by the linker, and its
    // location is then -1. GL ignores uploads to -1, so SetUniforms can send nearly everything
    // without asking which variant it has.
    auto at = [id](const char *name) { return glGetUniformLocation(id, name); };
    p.modelView = at("uModelView");
    p.projection = at("uProjection");
    p.textureMatrix = at("uTextureMatrix");
    p.normalMatrix = at("uNormalMatrix");
    p.objectPlaneS = at("uObjectPlaneS");
    p.objectPlaneT = at("uObjectPlaneT");
    p.eyePlaneS = at("uEyePlaneS");
    p.eyePlaneT = at("uEyePlaneT");
    p.modelAmbient = at("uModelAmbient");
    p.lightAmbient = at("uLightAmbient");
    p.lightDiffuse = at("uLightDiffuse");
    p.lightPosition = at("uLightPosition");
    p.materialAmbient = at("uMaterialAmbient");
    p.materialDiffuse = at("uMaterialDiffuse");
    p.sampler = at("uTexture");
    p.fogStart = at("uFogStart");
    p.fogEnd = at("uFogEnd");
    p.fogDensity = at("uFogDensity");
    p.fogColor = at("uFogColor");
    p.pixel = at("uPixel");
    // Variants share one stream buffer: DrawPrimitive uploads to s.program.buffer whichever
    // program it draws with, so building for another key makes no buffer.
    if (key == 0)
        glGenBuffers(1, &p.buffer);
}

namespace
{

int TexGenCode(bool on, GLenum mode)
{
    if (!on)
        return 0;
    // Any mode other than the two linear ones counts as sphere map.
    return mode == GL_OBJECT_LINEAR ? 1 : mode == GL_EYE_LINEAR ? 2 : 3;
}

// Texturing as GL 1.x does it: a texture without its image, or without the mip levels its filter
// asks for, leaves the fragment untextured.
const TextureInfo *UsableTexture(const State &s)
{
    if (!s.attrib.enable.texture2D)
        return nullptr;
    const auto it = s.textures.find(s.attrib.texture.bound);
    if (it == s.textures.end() || it->second.width == 0)
        return nullptr;
    const TextureInfo &t = it->second;
    // Every minifying filter except these two reads mip levels.
    const bool wantsMipmaps = t.minFilter != GL_NEAREST && t.minFilter != GL_LINEAR;
    return wantsMipmaps && !t.mipmapped ? nullptr : &t;
}

// The program variant the state calls for.
unsigned Key(const State &s)
{
    const AttribState &a = s.attrib;
    const TextureInfo *tex = UsableTexture(s);
    // Starting from zeros matters: fields that have no effect, such as the texture codes without a
    // usable texture, stay 0, so states that differ just in those share one program.
    Variant v{};
    v.texturing = tex != nullptr;
    if (tex) {
        const GLenum f = tex->baseFormat;
        v.texGenS = TexGenCode(a.enable.genS, a.texture.s.mode);
        v.texGenT = TexGenCode(a.enable.genT, a.texture.t.mode);
        // An alpha texture leaves the fragment's colour alone, and an RGB or luminance one leaves
        // its alpha alone. GL_LUMINANCE_ALPHA sets both flags, GL_RGB just texHasColor.
        v.texHasColor = f != GL_ALPHA;
        v.texHasAlpha = f == GL_ALPHA || f == GL_RGBA || f == GL_LUMINANCE_ALPHA;
        const GLenum env = a.texture.envMode;
        // Whatever is neither modulate nor replace is drawn as decal.
        v.envMode = env == GL_MODULATE ? 0 : env == GL_REPLACE ? 1 : 2;
    }
    v.lighting = a.enable.lighting;
    if (v.lighting) {
        // Only front faces are lit: colour material for the back faces alone changes nothing seen.
        const GLenum cm = a.lighting.colorMaterial;
        const bool front = a.lighting.colorMaterialFace != GL_BACK;
        // Code 0 makes the shader use the material's own colours. With colour material on for the
        // front, GL_AMBIENT gives 1, GL_DIFFUSE 2 and any other mode 3, where the vertex colour
        // replaces both.
        v.colorMaterial = !a.enable.colorMaterial || !front ? 0
                          : cm == GL_AMBIENT                ? 1
                          : cm == GL_DIFFUSE                ? 2
                                                            : 3;
    }
    const GLenum fog = a.fog.mode;
    v.fogMode = !a.enable.fog ? 0 : fog == GL_LINEAR ? 1 : fog == GL_EXP ? 2 : 3;
    return Pack(v);
}

// Sends the fixed-function state to p, which must already be the program in use because glUniform
// calls act on the current one. Uniform values belong to a program, so a variant not used for a
// while holds old ones; uploading them all at each draw avoids tracking that.
void SetUniforms(const State &s, const Program &p)
{
    const AttribState &a = s.attrib;
    const Matrix &mv = s.modelView.back();
    glUniformMatrix4fv(p.modelView, 1, GL_FALSE, mv.m);
    glUniformMatrix4fv(p.projection, 1, GL_FALSE, s.projection.back().m);
    glUniformMatrix4fv(p.textureMatrix, 1, GL_FALSE, s.texture.back().m);
    // Skips the inversion when the program has no use for normals. The inverse transpose keeps
    // normals perpendicular to surfaces under uneven scaling; a model-view matrix that cannot be
    // inverted leaves the identity in place.
    if (p.normalMatrix >= 0) {
        Matrix inv;
        float normal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        if (Invert(mv, &inv))
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    normal[c * 3 + r] = inv.m[r * 4 + c]; // transpose of the inverse
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, normal);
    }
    glUniform4fv(p.objectPlaneS, 1, a.texture.s.object);
    glUniform4fv(p.objectPlaneT, 1, a.texture.t.object);
    glUniform4fv(p.eyePlaneS, 1, a.texture.s.eye);
    glUniform4fv(p.eyePlaneT, 1, a.texture.t.eye);
    glUniform1i(p.sampler, 0);
    const GLint *viewport = a.viewport;
    // Normalised device coordinates span 2 across the viewport, so at a width of 640 one pixel is
    // 2 / 640 = 0.003125. An empty viewport gives 0 instead of a division by zero.
    glUniform2f(p.pixel, viewport[2] > 0 ? 2.0f / viewport[2] : 0.0f,
                viewport[3] > 0 ? 2.0f / viewport[3] : 0.0f);

    const LightingBits &l = a.lighting;
    static const float DARK[4] = {0, 0, 0, 1};
    glUniform4fv(p.modelAmbient, 1, l.modelAmbient);
    // With the light off, black takes the place of its colours, so lighting is left with the
    // model's ambient term alone.
    glUniform4fv(p.lightAmbient, 1, a.enable.light0 ? l.lightAmbient : DARK);
    glUniform4fv(p.lightDiffuse, 1, a.enable.light0 ? l.lightDiffuse : DARK);
    glUniform4fv(p.lightPosition, 1, l.lightPosition);
    glUniform4fv(p.materialAmbient, 1, l.materialAmbient);
    glUniform4fv(p.materialDiffuse, 1, l.materialDiffuse);

    const FogBits &f = a.fog;
    glUniform1f(p.fogStart, f.start);
    glUniform1f(p.fogEnd, f.end == f.start ? f.start + 1e-6f : f.end);
    glUniform1f(p.fogDensity, f.density);
    glUniform3fv(p.fogColor, 1, f.color);
}

// The vertex order that draws mode's vertices as a list of triangles (or as they are, for lines
// and points), each triangle's last entry naming the vertex that flat shading takes.
GLenum Assemble(GLenum mode, int n, std::vector<int> *order, std::vector<int> *provoking)
{
    auto tri = [&](int a, int b, int c, int p) {
        order->insert(order->end(), {a, b, c});
        provoking->insert(provoking->end(), {p, p, p});
    };
    switch (mode) {
    case GL_TRIANGLES:
        for (int i = 0; i + 2 < n; i += 3)
            tri(i, i + 1, i + 2, i + 2);
        return GL_TRIANGLES;
    case GL_QUADS:
        // Split along the 1-3 diagonal, as Mesa splits a quad whose last vertex leads: a quad
        // that is not flat, or is seen in perspective, maps its texture by the diagonal taken.
        for (int i = 0; i + 3 < n; i += 4) {
            // Vertices 0 to 3 become 0 1 3 and 1 2 3, both shaded flat by vertex 3.
            tri(i, i + 1, i + 3, i + 3);
            tri(i + 1, i + 2, i + 3, i + 3);
        }
        return GL_TRIANGLES;
    case GL_QUAD_STRIP:
        // The strip's vertices come in pairs, so the corners run 0 1 3 2 around the first quad.
        // Six vertices give 0 1 3, 0 3 2, 2 3 5 and 2 5 4.
        for (int i = 0; i + 3 < n; i += 2) {
            tri(i, i + 1, i + 3, i + 3);
            tri(i, i + 3, i + 2, i + 3);
        }
        return GL_TRIANGLES;
    case GL_TRIANGLE_STRIP:
        // Odd triangles swap their first two vertices to keep the winding of the even ones, as in
        // 0 1 2 and then 2 1 3. Without the swap, culling would remove every second triangle.
        for (int i = 0; i + 2 < n; ++i)
            if (i % 2 == 0)
                tri(i, i + 1, i + 2, i + 2);
            else
                tri(i + 1, i, i + 2, i + 2);
        return GL_TRIANGLES;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        // Five vertices give 0 1 2, 0 2 3 and 0 3 4. Flat shading takes a polygon's first vertex,
        // but the last vertex of each triangle in a fan.
        for (int i = 1; i + 1 < n; ++i)
            tri(0, i, i + 1, mode == GL_POLYGON ? 0 : i + 1);
        return GL_TRIANGLES;
    case GL_POINTS:
        for (int i = 0; i < n; ++i) {
            order->push_back(i);
            provoking->push_back(i);
        }
        return mode;
    case GL_LINES:
    case GL_LINE_STRIP:
    case GL_LINE_LOOP: {
        // Separate segments, so that each can be shaded flat by its second vertex (the loop's
        // closing one by the first).
        auto line = [&](int a, int b) {
            order->insert(order->end(), {a, b});
            provoking->insert(provoking->end(), {b, b});
        };
        // Five vertices make two separate GL_LINES segments, 0-1 and 2-3, or four segments of a
        // strip.
        for (int i = 0; i + 1 < n; i += mode == GL_LINES ? 2 : 1)
            line(i, i + 1);
        // A loop of two vertices gets no closing segment, which would just retrace the first.
        if (mode == GL_LINE_LOOP && n > 2)
            line(n - 1, 0);
        return GL_LINES;
    }
    default:
        return 0;
    }
}

} // namespace

// Turns the gathered vertices into one unindexed draw: order them, copy them out in that order,
// pick the program for the state, then upload and draw.
void DrawPrimitive(State &s, GLenum mode, const std::vector<Vertex> &vertices)
{
    std::vector<int> order, provoking;
    std::vector<float> offsets;
    GLenum drawMode = GL_TRIANGLES;
    const bool lines = mode == GL_LINES || mode == GL_LINE_STRIP || mode == GL_LINE_LOOP;
    // LinesAsTriangles may decline, and then the vectors are cleared of anything it left before
    // Assemble fills them. From here on, a non-empty offsets means lines drawn as triangles and
    // the longer vertex layout.
    if (!lines || !LinesAsTriangles(s, mode, vertices, &order, &provoking, &offsets)) {
        order.clear();
        provoking.clear();
        offsets.clear();
        drawMode = Assemble(mode, static_cast<int>(vertices.size()), &order, &provoking);
    }
    if (!drawMode) {
        Unsupported("glBegin", mode);
        return;
    }
    // The order is empty when there are too few vertices, such as two for a triangle. Leaving here
    // also avoids building a program for nothing.
    if (order.empty() || s.attrib.enable.rasterizerDiscard)
        return;
    const bool flat = s.attrib.lighting.shadeModel == GL_FLAT;
    const int floats = VERTEX_FLOATS + (offsets.empty() ? 0 : 2);
    std::vector<float> data(order.size() * floats);
    float *out = data.data();
    for (size_t i = 0; i < order.size(); ++i, out += floats) {
        const Vertex &v = vertices[order[i]];
        // ES 2.0 has no glShadeModel. Flat shading instead gives all corners of a primitive the
        // provoking vertex's colour and normal, while position and texture coordinates remain
        // their own.
        const Vertex &shade = flat ? vertices[provoking[i]] : v;
        std::memcpy(out, v.pos, sizeof v.pos);
        std::memcpy(out + 4, shade.color, sizeof v.color);
        std::memcpy(out + 8, v.tex, sizeof v.tex);
        std::memcpy(out + 10, shade.normal, sizeof v.normal);
        if (!offsets.empty())
            std::memcpy(out + VERTEX_FLOATS, &offsets[i * 2], 2 * sizeof(float));
    }
    // A program per combination of features in use, made when first needed: branches on state
    // cost every vertex and fragment, a handful of programs costs nothing.
    const unsigned key = Key(s);
    const auto found = s.variants.find(key);
    // A key seen for the first time gets a new entry, which BuildProgram fills through this
    // reference.
    Program &program = found != s.variants.end() ? found->second : s.variants[key];
    if (!program.id)
        BuildProgram(program, key);
    glUseProgram(program.id);
    SetUniforms(s, program);
    // glVertexAttribPointer below takes its offsets within the buffer bound at that moment, so the
    // binding has to come first.
    glBindBuffer(GL_ARRAY_BUFFER, s.program.buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                 GL_STREAM_DRAW);
    const GLsizei stride = floats * sizeof(float);
    const struct {
        GLuint slot;
        GLint size;
        size_t offset;
    } attributes[] = {{A_POSITION, 4, 0}, {A_COLOR, 4, 4}, {A_TEXCOORD, 2, 8}, {A_NORMAL, 3, 10}};
    for (const auto &a : attributes) {
        glEnableVertexAttribArray(a.slot);
        glVertexAttribPointer(a.slot, a.size, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void *>(a.offset * sizeof(float)));
    }
    if (offsets.empty()) {
        // An earlier line draw may have left this array enabled with a different layout. Disabled,
        // the slot supplies the constant zero set next, and the shader's offset does nothing.
        glDisableVertexAttribArray(A_OFFSET);
        glVertexAttrib2f(A_OFFSET, 0.0f, 0.0f);
    } else {
        glEnableVertexAttribArray(A_OFFSET);
        glVertexAttribPointer(A_OFFSET, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void *>(VERTEX_FLOATS * sizeof(float)));
    }
    // Culling is for polygons: a line's triangles face either way.
    const bool uncull = !offsets.empty() && s.attrib.enable.cullFace;
    if (uncull)
        glDisable(GL_CULL_FACE);
    glDrawArrays(drawMode, 0, static_cast<GLsizei>(order.size()));
    if (uncull)
        glEnable(GL_CULL_FACE);
}

} // namespace gles1on2

using namespace gles1on2;

namespace
{

// Records the call when a display list is being compiled; true when it is not to run now.
bool Record(ListCommand::Op op, float a = 0, float b = 0, float c = 0, float d = 0)
{
    State &s = Latest();
    if (!s.compilingList)
        return false;
    s.compiling.push_back({op, {a, b, c, d}});
    return !s.executeWhileCompiling;
}

// The glVertex calls end up here. When run, a vertex takes a copy of the current colour, texture
// coordinates and normal, so later changes to those reach later vertices and not this one.
void AddVertex(float x, float y, float z, float w)
{
    if (Record(ListCommand::VERTEX, x, y, z, w))
        return;
    State &s = Latest();
    if (!s.inBegin)
        return; // outside glBegin/glEnd a vertex does nothing
    Vertex v;
    v.pos[0] = x;
    v.pos[1] = y;
    v.pos[2] = z;
    v.pos[3] = w;
    const CurrentBits &c = s.attrib.current;
    std::memcpy(v.color, c.color, sizeof v.color);
    std::memcpy(v.tex, c.tex, sizeof v.tex);
    std::memcpy(v.normal, c.normal, sizeof v.normal);
    s.vertices.push_back(v);
}

} // namespace

void GL1_Begin(GLenum mode)
{
    Current(); // a new context is noticed here at the latest
    // Commands store floats. Primitive modes are small integers that a float holds exactly, so
    // GL1_CallList gets the same value back when it casts.
    if (Record(ListCommand::BEGIN, static_cast<float>(mode)))
        return;
    State &s = Current();
    if (s.inBegin) {
        // The primitive already begun goes on with its vertices untouched.
        Unsupported("glBegin inside glBegin", mode);
        return;
    }
    s.inBegin = true;
    s.primitive = mode;
    s.vertices.clear();
}

void GL1_End()
{
    if (Record(ListCommand::END))
        return;
    State &s = Latest();
    if (!s.inBegin)
        return;
    s.inBegin = false;
    DrawPrimitive(s, s.primitive, s.vertices);
    // Clearing a vector keeps its memory, so the next primitive can be gathered without allocating
    // afresh.
    s.vertices.clear();
}

void GL1_Vertex2f(GLfloat x, GLfloat y)
{
    AddVertex(x, y, 0, 1);
}

void GL1_Vertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    AddVertex(x, y, z, 1);
}

void GL1_Vertex3fv(const GLfloat *v)
{
    AddVertex(v[0], v[1], v[2], 1);
}

void GL1_Vertex3d(GLdouble x, GLdouble y, GLdouble z)
{
    AddVertex(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 1);
}

void GL1_Vertex3dv(const GLdouble *v)
{
    GL1_Vertex3d(v[0], v[1], v[2]);
}

void GL1_TexCoord2f(GLfloat s, GLfloat t)
{
    if (Record(ListCommand::TEXCOORD, s, t))
        return;
    float *tex = Latest().attrib.current.tex;
    tex[0] = s;
    tex[1] = t;
}

void GL1_TexCoord2fv(const GLfloat *v)
{
    GL1_TexCoord2f(v[0], v[1]);
}

void GL1_TexCoord2d(GLdouble s, GLdouble t)
{
    GL1_TexCoord2f(static_cast<float>(s), static_cast<float>(t));
}

void GL1_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    if (Record(ListCommand::COLOR, r, g, b, a))
        return;
    float *c = Latest().attrib.current.color;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

void GL1_Color3f(GLfloat r, GLfloat g, GLfloat b)
{
    GL1_Color4f(r, g, b, 1.0f);
}

void GL1_Color3ub(GLubyte r, GLubyte g, GLubyte b)
{
    // Maps 0 to 255 onto 0 to 1, so 128 becomes about 0.502.
    GL1_Color4f(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

// The length does not matter, since the vertex shader normalises the transformed normal.
void GL1_Normal3f(GLfloat x, GLfloat y, GLfloat z)
{
    if (Record(ListCommand::NORMAL, x, y, z))
        return;
    float *n = Latest().attrib.current.normal;
    n[0] = x;
    n[1] = y;
    n[2] = z;
}

void GL1_NewList(GLuint list, GLenum mode)
{
    State &s = Current();
    // List 0 is refused because compilingList uses 0 to mean that no list is open.
    if (list == 0 || s.compilingList || (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE)) {
        Unsupported("glNewList", list == 0 || s.compilingList ? list : mode);
        return;
    }
    s.compilingList = list;
    s.executeWhileCompiling = mode == GL_COMPILE_AND_EXECUTE;
    s.compiling.clear();
}

void GL1_EndList()
{
    State &s = Current();
    if (!s.compilingList)
        return;
    // A list already stored under this number stays callable until this assignment replaces it.
    // The clear puts the moved-from vector back into a known empty state.
    s.lists[s.compilingList] = std::move(s.compiling);
    s.compiling.clear();
    s.compilingList = 0;
}

// Replays the list through the ordinary entry points, so its colours, texture coordinates and
// normals stay current afterwards. If another list is being compiled, Record copies the replayed
// commands into it, and later changes to the called list do not show there. An unknown number does
// nothing.
void GL1_CallList(GLuint list)
{
    State &s = Current();
    const auto it = s.lists.find(list);
    if (it == s.lists.end())
        return;
    const std::vector<ListCommand> commands = it->second; // a call may replace the list
    for (const ListCommand &c : commands) {
        const float *v = c.v;
        switch (c.op) {
        case ListCommand::BEGIN:
            GL1_Begin(static_cast<GLenum>(v[0]));
            break;
        case ListCommand::END:
            GL1_End();
            break;
        case ListCommand::VERTEX:
            AddVertex(v[0], v[1], v[2], v[3]);
            break;
        case ListCommand::TEXCOORD:
            GL1_TexCoord2f(v[0], v[1]);
            break;
        case ListCommand::COLOR:
            GL1_Color4f(v[0], v[1], v[2], v[3]);
            break;
        case ListCommand::NORMAL:
            GL1_Normal3f(v[0], v[1], v[2]);
            break;
        }
    }
}
