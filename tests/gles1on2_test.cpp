// The fixed-function layer over OpenGL ES 2.0, in a real OpenGL ES 2.0 context (Mesa through
// SDL's offscreen driver): what each piece of GL 1.x state does to the pixels, worked out from
// GL's own rules (fog factors, the lighting sum, flat shading's last vertex, texture formats),
// for the state the show leaves to the layer and for what the show never turns on (lighting).
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

constexpr int SIZE = 64;

struct Rgba {
    int r, g, b, a;
};

class Gles1on2 : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        gWindow = SDL_CreateWindow("", 0, 0, SIZE, SIZE, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(gWindow, nullptr) << SDL_GetError();
        gContext = SDL_GL_CreateContext(gWindow);
        ASSERT_NE(gContext, nullptr) << SDL_GetError();
    }
    static void TearDownTestSuite()
    {
        SDL_GL_DeleteContext(gContext);
        SDL_DestroyWindow(gWindow);
        SDL_Quit();
    }
    // Every test starts from GL's defaults: a fresh context gives the layer fresh state.
    void SetUp() override
    {
        SDL_GL_MakeCurrent(gWindow, nullptr);
        SDL_GL_DeleteContext(gContext);
        gContext = SDL_GL_CreateContext(gWindow);
        ASSERT_NE(gContext, nullptr) << SDL_GetError();
        glViewport(0, 0, SIZE, SIZE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    static Rgba Pixel(int x, int y)
    {
        unsigned char p[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }
    static Rgba Centre() { return Pixel(SIZE / 2, SIZE / 2); }

    // The whole viewport at depth z (eye distance -z under identity matrices).
    static void Square(float z = 0.0f)
    {
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex3f(-1, -1, z);
        glTexCoord2f(1, 0);
        glVertex3f(1, -1, z);
        glTexCoord2f(1, 1);
        glVertex3f(1, 1, z);
        glTexCoord2f(0, 1);
        glVertex3f(-1, 1, z);
        glEnd();
    }

    static GLuint Texture(GLint format, int width, int height, const std::vector<unsigned char> &pixels)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, static_cast<GLenum>(format),
                     GL_UNSIGNED_BYTE, pixels.data());
        return name;
    }

    static SDL_Window *gWindow;
    static SDL_GLContext gContext;
};

SDL_Window *Gles1on2::gWindow = nullptr;
SDL_GLContext Gles1on2::gContext = nullptr;

void ExpectNear(const Rgba &got, const Rgba &want, const std::string &what)
{
    const int tolerance = 2;
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
    EXPECT_NEAR(got.a, want.a, tolerance) << what;
}

int Byte(double v)
{
    return static_cast<int>(std::lround(v * 255.0));
}

} // namespace

TEST_F(Gles1on2, FogBlendsTowardsItsColourByEyeDistance)
{
    // White at eye distance 0.5 in blue fog.
    struct Case {
        const char *name;
        GLenum mode;
        float density, start, end;
        double factor; // share of the fragment's own colour
    } const cases[] = {
        {"linear", GL_LINEAR, 1.0f, 0.0f, 1.0f, 0.5},
        {"linear, beyond the end", GL_LINEAR, 1.0f, 0.0f, 0.25f, 0.0},
        {"exp", GL_EXP, 1.0f, 0.0f, 1.0f, std::exp(-0.5)},
        {"exp2", GL_EXP2, 2.0f, 0.0f, 1.0f, std::exp(-1.0)},
        {"exp2 where exp would give e^-0.5", GL_EXP2, 1.0f, 0.0f, 1.0f, std::exp(-0.25)},
    };
    const GLfloat blue[4] = {0, 0, 1, 1};
    for (const Case &c : cases) {
        SetUp();
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, static_cast<GLint>(c.mode));
        glFogf(GL_FOG_DENSITY, c.density);
        glFogf(GL_FOG_START, c.start);
        glFogf(GL_FOG_END, c.end);
        glFogfv(GL_FOG_COLOR, blue);
        glColor3f(1, 1, 1);
        Square(-0.5f);
        ExpectNear(Centre(), {Byte(c.factor), Byte(c.factor), 255, 255}, c.name);
    }
}

TEST_F(Gles1on2, TextureFormatsCombineWithTheColourAsGLDoes)
{
    // Texel (0.5 grey or 0.5 alpha) over colour (1, 0.5, 0.25, 1), modulated or replaced.
    struct Case {
        const char *name;
        GLint format;
        std::vector<unsigned char> texel;
        GLenum env;
        Rgba want;
    } const cases[] = {
        {"alpha, modulate: the colour stays", GL_ALPHA, {128}, GL_MODULATE, {255, 128, 64, 128}},
        {"luminance, modulate", GL_LUMINANCE, {128}, GL_MODULATE, {128, 64, 32, 255}},
        {"rgb, modulate", GL_RGB, {128, 128, 128}, GL_MODULATE, {128, 64, 32, 255}},
        {"rgba, modulate", GL_RGBA, {128, 128, 128, 128}, GL_MODULATE, {128, 64, 32, 128}},
        {"rgb, replace: the alpha stays", GL_RGB, {128, 128, 128}, GL_REPLACE, {128, 128, 128, 255}},
        {"alpha, replace: the colour stays", GL_ALPHA, {128}, GL_REPLACE, {255, 128, 64, 128}},
    };
    for (const Case &c : cases) {
        SetUp();
        Texture(c.format, 1, 1, c.texel);
        glEnable(GL_TEXTURE_2D);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(c.env));
        glColor4f(1.0f, 0.5f, 0.25f, 1.0f);
        Square();
        ExpectNear(Centre(), c.want, c.name);
    }
}

TEST_F(Gles1on2, TextureWithoutTheMipLevelsItsFilterWantsLeavesTheColour)
{
    Texture(GL_RGB, 1, 1, {0, 0, 0});
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glEnable(GL_TEXTURE_2D);
    glColor3f(0, 1, 0);
    Square();
    ExpectNear(Centre(), {0, 255, 0, 255}, "incomplete texture");

    // gluBuild2DMipmaps makes it complete: the black texel now darkens the square.
    const std::vector<unsigned char> black(4 * 4 * 3, 0);
    ASSERT_EQ(gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, 4, 4, GL_RGB, GL_UNSIGNED_BYTE, black.data()), 0);
    Square();
    ExpectNear(Centre(), {0, 0, 0, 255}, "mip-mapped texture");
}

TEST_F(Gles1on2, OneLightWithColourMaterialSumsAmbientAndDiffuse)
{
    const GLfloat modelAmbient[] = {0.2f, 0.2f, 0.2f, 1};
    const GLfloat lightAmbient[] = {0.25f, 0.25f, 0.25f, 1};
    const GLfloat lightDiffuse[] = {0.5f, 0.5f, 0.5f, 1};
    const GLfloat overhead[] = {0, 0, 1, 0};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
    glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
    glLightfv(GL_LIGHT0, GL_POSITION, overhead);
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glColor3f(1.0f, 0.5f, 0.0f);
    glNormal3f(0, 0, 1);
    glEnable(GL_LIGHT0);
    Square();
    ExpectNear(Centre(), {Byte(0.95), Byte(0.475), 0, 255}, "facing the light");

    glNormal3f(0, 1, 0); // edge on: ambient only
    Square();
    ExpectNear(Centre(), {Byte(0.45), Byte(0.225), 0, 255}, "edge on");

    glDisable(GL_LIGHT0); // the model's ambient alone
    glNormal3f(0, 0, 1);
    Square();
    ExpectNear(Centre(), {Byte(0.2), Byte(0.1), 0, 255}, "light off");
}

TEST_F(Gles1on2, FlatShadingTakesTheLastVertexOfEachPrimitive)
{
    auto draw = [] {
        glBegin(GL_TRIANGLES);
        glColor3f(1, 0, 0);
        glVertex2f(-1, -1);
        glVertex2f(3, -1);
        glColor3f(0, 1, 0);
        glVertex2f(-1, 3);
        glEnd();
    };
    draw();
    const Rgba smooth = Centre();
    EXPECT_GT(smooth.r, 64) << "smooth shading blends the corners";
    glShadeModel(GL_FLAT);
    draw();
    ExpectNear(Centre(), {0, 255, 0, 255}, "flat");
}

TEST_F(Gles1on2, ObjectLinearTextureCoordinatesFollowThePlanes)
{
    // Two texels, black then white; s = (x + 1) / 2 from the plane, no glTexCoord at all.
    Texture(GL_LUMINANCE, 2, 1, {0, 255});
    glEnable(GL_TEXTURE_2D);
    const GLfloat planeS[] = {0.5f, 0, 0, 0.5f};
    const GLfloat planeT[] = {0, 0, 0, 0.5f};
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, planeS);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, planeT);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    // Mirrored by the modelview, the object's planes go with it.
    glMatrixMode(GL_MODELVIEW);
    glScalef(-1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0.9f, 0.5f); // ignored while generation is on
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    ExpectNear(Pixel(8, 32), {255, 255, 255, 255}, "left of the screen, right of the object");
    ExpectNear(Pixel(56, 32), {0, 0, 0, 255}, "right of the screen");
}

TEST_F(Gles1on2, PopAttribRestoresWhatItsBitsSaved)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 0, 0, 1);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TRANSFORM_BIT);
    glDisable(GL_BLEND);
    glEnable(GL_FOG);
    glBlendFunc(GL_ONE, GL_ONE);
    glColor4f(0, 1, 0, 1);
    glMatrixMode(GL_PROJECTION);
    glPushAttrib(GL_FOG_BIT); // nested: only fog
    glDisable(GL_FOG);
    glPopAttrib();
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    glPopAttrib();
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    GLint src = 0;
    ::glGetIntegerv(GL_BLEND_SRC_RGB, &src); // what OpenGL ES itself was given back
    EXPECT_EQ(src, GL_SRC_ALPHA);
    // The restored colour and blending draw: half-transparent red over nothing.
    glColor4f(1, 0, 0, 0.5f);
    Square();
    ExpectNear(Centre(), {128, 0, 0, 64}, "restored blending");

    // The scissor bit saves the box with the test's switch.
    glScissor(1, 2, 30, 40);
    glPushAttrib(GL_SCISSOR_BIT);
    glScissor(5, 6, 7, 8);
    glEnable(GL_SCISSOR_TEST);
    glPopAttrib();
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{1, 2, 30, 40}));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(Gles1on2, DisplayListsReplayImmediateMode)
{
    // A whole primitive: compiling it draws nothing, calling it draws it.
    glNewList(8, GL_COMPILE);
    glColor3f(0, 1, 0);
    Square();
    glEndList();
    ExpectNear(Centre(), {0, 0, 0, 0}, "compiled");
    glCallList(8);
    ExpectNear(Centre(), {0, 255, 0, 255}, "called");

    // As the knot draws: a list of vertices called between glBegin and glEnd, its colour last.
    glNewList(7, GL_COMPILE);
    glColor3f(0, 0, 1);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEndList();
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);
    glCallList(7);
    glEnd();
    ExpectNear(Centre(), {0, 0, 255, 255}, "called inside glBegin");
}

TEST_F(Gles1on2, PixelsComeBackInTheFormatAndRowAlignmentAsked)
{
    // An odd width makes every row of RGB at alignment 4 end in padding.
    const std::vector<unsigned char> rgba = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    Texture(GL_RGBA, 3, 1, rgba);
    GLint width = 0, alpha = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alpha);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(alpha, 8);
    std::vector<unsigned char> back(12, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, rgba);

    glColor3f(1.0f, 0.5f, 0.0f);
    Square();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<unsigned char> rows(2 * 12, 7); // 3 RGB pixels = 9 bytes + 3 padding, twice
    glReadPixels(0, 0, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(rows[row * 12 + x * 3], 255);
            EXPECT_NEAR(rows[row * 12 + x * 3 + 1], 128, 1);
            EXPECT_EQ(rows[row * 12 + x * 3 + 2], 0);
        }
    EXPECT_EQ(rows[9], 7) << "padding is left alone";
}

TEST_F(Gles1on2, DiscardingRasteriserDrawsAndClearsNothing)
{
    glColor3f(1, 1, 1);
    Square();
    glEnable(GL_RASTERIZER_DISCARD);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0, 0, 1);
    Square();
    glDisable(GL_RASTERIZER_DISCARD);
    ExpectNear(Centre(), {255, 255, 255, 255}, "the frame before");
}

TEST_F(Gles1on2, CallsOutsideTheSetAreReportedOnceAndIgnored)
{
    testing::internal::CaptureStderr();
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_LIGHT1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "gles1on2: glPolygonMode(0x1B01) is not supported; ignored\n"
                   "gles1on2: glEnable(0x4001) is not supported; ignored\n");
    glColor3f(0, 1, 0);
    Square();
    ExpectNear(Centre(), {0, 255, 0, 255}, "filled as before");
}

TEST_F(Gles1on2, QueriesAnswerWithTheLayersOwnState)
{
    // What the glow clipping reads before it narrows the scissor box.
    glMatrixMode(GL_PROJECTION);
    glTranslatef(1, 2, 3);
    glMatrixMode(GL_MODELVIEW);
    glScalef(2, 2, 2);
    float projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    EXPECT_EQ(projection[12], 1);
    EXPECT_EQ(projection[14], 3);
    EXPECT_EQ(modelview[0], 2);
    EXPECT_EQ(modelview[12], 0);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    GLint src = 0, dst = 0, mode = 0, env = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    glGetIntegerv(GL_RENDER_MODE, &mode);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(mode, GL_RENDER);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(env, GL_REPLACE);
    // GL 1.x's own capabilities the layer never turns on: off, and no error left for the caller
    // (as the glow clipping asks every frame); OpenGL ES answers for its own (the stencil test).
    for (GLenum cap : {GL_COLOR_LOGIC_OP, GL_CLIP_PLANE0 + 5, GL_LIGHT0 + 7, GL_TEXTURE_3D, GL_COLOR_SUM}) {
        EXPECT_FALSE(glIsEnabled(cap)) << cap;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << cap;
    }
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Gles1on2, TextureNamesTheProgramChoosesStandForGeneratedOnes)
{
    // The engine binds names it counts itself; WebGL binds only names it generated. OpenGL ES's
    // own answers come through its entry points, past the layer.
    auto esGetIntegerv = reinterpret_cast<void (*)(GLenum, GLint *)>(eglGetProcAddress("glGetIntegerv"));
    auto esIsTexture = reinterpret_cast<GLboolean (*)(GLuint)>(eglGetProcAddress("glIsTexture"));
    ASSERT_TRUE(esGetIntegerv && esIsTexture);
    EXPECT_FALSE(glIsTexture(500));
    glBindTexture(GL_TEXTURE_2D, 500);
    EXPECT_TRUE(glIsTexture(500));
    GLint name = 0, esName = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    esGetIntegerv(GL_TEXTURE_BINDING_2D, &esName);
    EXPECT_EQ(name, 500);
    EXPECT_NE(esName, 500);
    EXPECT_TRUE(esIsTexture(static_cast<GLuint>(esName)));
    EXPECT_FALSE(esIsTexture(500));

    // Generated names pass the chosen one, and are textures only once bound, as in GL.
    GLuint generated[600];
    glGenTextures(600, generated);
    for (GLuint g : generated)
        ASSERT_NE(g, 500u);
    EXPECT_FALSE(glIsTexture(generated[0]));

    // The chosen name draws its texture, and deleting it unbinds it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 std::vector<unsigned char>{0, 0, 255}.data());
    glEnable(GL_TEXTURE_2D);
    Square();
    ExpectNear(Centre(), {0, 0, 255, 255}, "texture under a chosen name");
    const GLuint doomed = 500;
    glDeleteTextures(1, &doomed);
    EXPECT_FALSE(glIsTexture(500));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    EXPECT_EQ(name, 0);
}

namespace
{

// The pixels lit in the whole viewport (any channel above zero).
std::vector<bool> Lit()
{
    std::vector<unsigned char> rgba(SIZE * SIZE * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<bool> lit(SIZE * SIZE);
    for (int i = 0; i < SIZE * SIZE; ++i)
        lit[i] = rgba[i * 4] != 0;
    return lit;
}

// Lines drawn by OpenGL ES itself (Mesa's line rasteriser), through its entry points past the
// layer; coordinates in window pixels.
void NativeLines(GLenum mode, const std::vector<float> &xy)
{
    auto get = [](const char *name) { return eglGetProcAddress(name); };
    auto createShader = reinterpret_cast<GLuint (*)(GLenum)>(get("glCreateShader"));
    auto shaderSource = reinterpret_cast<void (*)(GLuint, GLsizei, const char *const *, const GLint *)>(
        get("glShaderSource"));
    auto compileShader = reinterpret_cast<void (*)(GLuint)>(get("glCompileShader"));
    auto createProgram = reinterpret_cast<GLuint (*)()>(get("glCreateProgram"));
    auto attachShader = reinterpret_cast<void (*)(GLuint, GLuint)>(get("glAttachShader"));
    auto bindAttribLocation =
        reinterpret_cast<void (*)(GLuint, GLuint, const char *)>(get("glBindAttribLocation"));
    auto linkProgram = reinterpret_cast<void (*)(GLuint)>(get("glLinkProgram"));
    auto useProgram = reinterpret_cast<void (*)(GLuint)>(get("glUseProgram"));
    auto bindBuffer = reinterpret_cast<void (*)(GLenum, GLuint)>(get("glBindBuffer"));
    auto attribPointer = reinterpret_cast<void (*)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void *)>(
        get("glVertexAttribPointer"));
    auto enableArray = reinterpret_cast<void (*)(GLuint)>(get("glEnableVertexAttribArray"));
    auto disableArray = reinterpret_cast<void (*)(GLuint)>(get("glDisableVertexAttribArray"));
    auto drawArrays = reinterpret_cast<void (*)(GLenum, GLint, GLsizei)>(get("glDrawArrays"));
    const char *vertex = "attribute vec2 p; uniform float size;"
                         "void main() { gl_Position = vec4(p * (2.0 / size) - 1.0, 0.0, 1.0); }";
    const char *fragment = "void main() { gl_FragColor = vec4(1.0); }";
    const GLuint program = createProgram();
    for (auto [kind, source] :
         {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint shader = createShader(kind);
        shaderSource(shader, 1, &source, nullptr);
        compileShader(shader);
        attachShader(program, shader);
    }
    bindAttribLocation(program, 0, "p");
    linkProgram(program);
    useProgram(program);
    auto uniformLocation = reinterpret_cast<GLint (*)(GLuint, const char *)>(get("glGetUniformLocation"));
    auto uniform1f = reinterpret_cast<void (*)(GLint, GLfloat)>(get("glUniform1f"));
    uniform1f(uniformLocation(program, "size"), static_cast<float>(SIZE));
    bindBuffer(GL_ARRAY_BUFFER, 0);
    for (GLuint slot = 1; slot < 8; ++slot)
        disableArray(slot);
    enableArray(0);
    attribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, xy.data());
    drawArrays(mode, 0, static_cast<GLsizei>(xy.size() / 2));
}

} // namespace

TEST_F(Gles1on2, LinesLightThePixelsOpenGLESLinesLight)
{
    // Lines become triangles in the layer (other rasterisers agree on triangles, not on lines):
    // the same pixels as Mesa's own lines, with the line on pixel edges, through pixel centres
    // and between them, in every direction, ends inside and outside their pixels' diamonds.
    struct Case {
        const char *name;
        GLenum mode;
        std::vector<float> xy;
    } const cases[] = {
        {"horizontal on a pixel edge", GL_LINES, {4, 10, 60, 10}},
        {"horizontal through centres", GL_LINES, {4.5f, 12.5f, 59.5f, 12.5f}},
        {"horizontal between, leftwards", GL_LINES, {50.2f, 14.7f, 3.3f, 14.7f}},
        {"vertical on a pixel edge", GL_LINES, {10, 4, 10, 60}},
        {"vertical through centres, downwards", GL_LINES, {20.5f, 58.5f, 20.5f, 3.5f}},
        {"vertical between", GL_LINES, {33.8f, 2.25f, 33.8f, 61.1f}},
        {"diagonal through corners", GL_LINES, {4, 4, 60, 60}},
        {"diagonal through centres", GL_LINES, {30.5f, 2.5f, 2.5f, 30.5f}},
        {"shallow, rightwards and down", GL_LINES, {5, 30.75f, 60, 20.25f}},
        {"steep, downwards", GL_LINES, {40.2f, 61, 45.9f, 3}},
        {"ends inside their diamonds", GL_LINES, {8.4f, 40.6f, 30.6f, 41.4f, 50.5f, 8.3f, 51.5f, 30.5f}},
        {"strip", GL_LINE_STRIP, {2, 2, 61.5f, 8, 12.25f, 50.5f, 50, 62}},
        {"loop", GL_LINE_LOOP, {16, 16, 48.5f, 20, 40, 47.5f}},
    };
    for (const Case &c : cases) {
        SetUp();
        NativeLines(c.mode, c.xy);
        const std::vector<bool> native = Lit();
        SetUp();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, SIZE, 0, SIZE, -1, 1);
        glColor3f(1, 1, 1);
        glBegin(c.mode);
        for (size_t i = 0; i + 1 < c.xy.size(); i += 2)
            glVertex2f(c.xy[i], c.xy[i + 1]);
        glEnd();
        const std::vector<bool> layer = Lit();
        int lit = 0, differ = 0;
        for (int i = 0; i < SIZE * SIZE; ++i) {
            lit += native[i];
            differ += native[i] != layer[i];
        }
        EXPECT_GT(lit, 20) << c.name;
        EXPECT_EQ(differ, 0) << c.name << ": " << lit << " pixels lit by OpenGL ES";
    }

    // Culling leaves lines alone, even culling every face.
    SetUp();
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glBegin(GL_LINES);
    glVertex2f(-1, 0.5f);
    glVertex2f(1, 0.5f);
    glVertex2f(1, -0.5f);
    glVertex2f(-1, -0.5f);
    glEnd();
    int lit = 0;
    for (bool on : Lit())
        lit += on;
    EXPECT_EQ(lit, 2 * SIZE);
}

TEST_F(Gles1on2, EyeLinearTextureCoordinatesFollowTheEye)
{
    // Two texels, black then white; the plane s = (x + 1) / 2 is given under one modelview and
    // the square drawn under another. The plane is fixed in the eye space of the moment it was
    // given, whatever the modelview does to the square later.
    const struct {
        const char *name;
        float planeMirror, drawMirror; // x scale of the modelview when the plane is given, when drawn
        Rgba left, right;
    } cases[] = {
        {"plane under identity, square mirrored", 1, -1, {0, 0, 0, 255}, {255, 255, 255, 255}},
        {"plane under a mirror, square unmirrored", -1, 1, {255, 255, 255, 255}, {0, 0, 0, 255}},
        {"both mirrored", -1, -1, {255, 255, 255, 255}, {0, 0, 0, 255}},
    };
    for (const auto &c : cases) {
        SetUp();
        Texture(GL_LUMINANCE, 2, 1, {0, 255});
        glEnable(GL_TEXTURE_2D);
        const GLfloat plane[] = {0.5f, 0, 0, 0.5f};
        const GLfloat flat[] = {0, 0, 0, 0.5f};
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glScalef(c.planeMirror, 1, 1);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGenfv(GL_S, GL_EYE_PLANE, plane);
        glTexGenfv(GL_T, GL_EYE_PLANE, flat);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glLoadIdentity();
        glScalef(c.drawMirror, 1, 1);
        Square();
        ExpectNear(Pixel(8, 32), c.left, std::string(c.name) + ": left");
        ExpectNear(Pixel(56, 32), c.right, std::string(c.name) + ": right");
    }
}

TEST_F(Gles1on2, SphereMapCoordinatesAreSAcrossAndTUp)
{
    // Facing the eye at z = -0.5: GL reflects the eye's ray off the normal, r = (x, y, 0.5) / |..|
    // at (x, y), and s = r.x / m + 1/2, t = r.y / m + 1/2. Each quarter of the screen shows the
    // texel of its quarter of the texture: s grows to the right, t upwards.
    Texture(GL_RGB, 2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    glEnable(GL_TEXTURE_2D);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glNormal3f(0, 0, 1);
    Square(-0.5f);
    ExpectNear(Pixel(8, 8), {255, 0, 0, 255}, "bottom left: s and t below a half");
    ExpectNear(Pixel(56, 8), {0, 255, 0, 255}, "bottom right: s above");
    ExpectNear(Pixel(8, 56), {0, 0, 255, 255}, "top left: t above");
    ExpectNear(Pixel(56, 56), {255, 255, 255, 255}, "top right");

    // s at a point worked out by GL's formula, read through a ramp of 64 texels along s.
    std::vector<unsigned char> ramp(64);
    for (int i = 0; i < 64; ++i)
        ramp[i] = static_cast<unsigned char>(i * 4);
    Texture(GL_LUMINANCE, 64, 1, ramp);
    glClear(GL_COLOR_BUFFER_BIT);
    Square(-0.5f);
    // The corners (+-1, +-1, -0.5): r = (+-2, +-2, 1) / 3, m = 2 sqrt(8/9 + 16/9), s = 1/2 +- 1/sqrt(24),
    // interpolated linearly across the square.
    const double x = (48 + 0.5) / 32 - 1, s = 0.5 + x / std::sqrt(24.0);
    EXPECT_NEAR(Pixel(48, 32).r, static_cast<int>(s * 64) * 4, 4) << "s at three quarters across";
}

TEST_F(Gles1on2, LightPositionIsTakenUnderTheModelviewOfTheMoment)
{
    // The light of the existing lighting test: facing it 0.95, edge on or turned away 0.45 of the
    // colour (1, 0.5, 0). The position is moved by the modelview current when it is given, and
    // stays where that put it when the modelview changes later. Lighting is per vertex: at the
    // corners (+-1, +-1, -1) of the moved square, a light at (0, 0, 2) is 3 / sqrt(11) overhead.
    const GLfloat modelAmbient[] = {0.2f, 0.2f, 0.2f, 1};
    const GLfloat lightAmbient[] = {0.25f, 0.25f, 0.25f, 1};
    const GLfloat lightDiffuse[] = {0.5f, 0.5f, 0.5f, 1};
    const struct {
        const char *name;
        float position[4];
        std::function<void()> whenGiven, whenDrawn;
        float normalZ; // the square's normal, along z in its own space
        double lit;    // share of the colour
    } cases[] = {
        {"direction turned away when given", {0, 0, 1, 0}, [] { glRotatef(180, 0, 1, 0); }, [] {}, 1, 0.45},
        {"direction given, then the square turned towards it",
         {0, 0, 1, 0},
         [] {},
         [] { glRotatef(180, 0, 1, 0); },
         -1,
         0.95},
        {"point moved behind the square when given",
         {0, 0, 2, 1},
         [] { glTranslatef(0, 0, -4); },
         [] {},
         1,
         0.45},
        {"point given, then the square moved",
         {0, 0, 2, 1},
         [] {},
         [] { glTranslatef(0, 0, -1); },
         1,
         0.45 + 0.5 * 3 / std::sqrt(11.0)},
    };
    for (const auto &c : cases) {
        SetUp();
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
        glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        c.whenGiven();
        glLightfv(GL_LIGHT0, GL_POSITION, c.position);
        glLoadIdentity();
        c.whenDrawn();
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_COLOR_MATERIAL);
        glColor3f(1.0f, 0.5f, 0.0f);
        glNormal3f(0, 0, c.normalZ);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -10, 10); // the moved square stays in view
        glMatrixMode(GL_MODELVIEW);
        Square();
        ExpectNear(Centre(), {Byte(c.lit), Byte(c.lit * 0.5), 0, 255}, c.name);
    }
}

TEST_F(Gles1on2, ColourMaterialDrivesOnlyTheColoursItNames)
{
    // Material ambient (0, 0, 1) and diffuse (0, 1, 0) under the colour (1, 0, 0): ambient light
    // 0.2 + 0.25, diffuse light 0.5, facing the light.
    const GLfloat modelAmbient[] = {0.2f, 0.2f, 0.2f, 1};
    const GLfloat lightAmbient[] = {0.25f, 0.25f, 0.25f, 1};
    const GLfloat lightDiffuse[] = {0.5f, 0.5f, 0.5f, 1};
    const GLfloat overhead[] = {0, 0, 1, 0};
    const GLfloat blue[] = {0, 0, 1, 1};
    const GLfloat green[] = {0, 1, 0, 1};
    const struct {
        const char *name;
        GLenum face, mode;
        Rgba want;
    } cases[] = {
        {"ambient, both faces", GL_FRONT_AND_BACK, GL_AMBIENT, {Byte(0.45), Byte(0.5), 0, 255}},
        {"diffuse, both faces", GL_FRONT_AND_BACK, GL_DIFFUSE, {Byte(0.5), 0, Byte(0.45), 255}},
        {"ambient, front", GL_FRONT, GL_AMBIENT, {Byte(0.45), Byte(0.5), 0, 255}},
        {"ambient, back only: the lit front keeps its material",
         GL_BACK,
         GL_AMBIENT,
         {0, Byte(0.5), Byte(0.45), 255}},
    };
    for (const auto &c : cases) {
        SetUp();
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
        glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
        glLightfv(GL_LIGHT0, GL_POSITION, overhead);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, blue);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, green);
        glColorMaterial(c.face, c.mode);
        glEnable(GL_COLOR_MATERIAL);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glColor3f(1, 0, 0);
        glNormal3f(0, 0, 1);
        Square();
        ExpectNear(Centre(), c.want, c.name);
    }
}

TEST_F(Gles1on2, CompileAndExecuteDrawsAtOnceAndWhenCalled)
{
    glNewList(9, GL_COMPILE_AND_EXECUTE);
    glColor3f(0, 1, 0);
    Square();
    glEndList();
    ExpectNear(Centre(), {0, 255, 0, 255}, "while compiled");
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0);
    glCallList(9);
    ExpectNear(Centre(), {0, 255, 0, 255}, "called");
}

TEST_F(Gles1on2, FlatShadedLinesTakeTheColourOfTheirLastVertex)
{
    // Three vertices red, green, blue at (8, 16), (56, 16), (32, 56) in window pixels; each
    // segment's colour is its second vertex's, the loop's closing one takes the first vertex's.
    // A pixel in the middle of the first, the second and the closing segment.
    const Rgba red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255};
    const Rgba none = {0, 0, 0, 0};
    const struct {
        const char *name;
        GLenum mode;
        Rgba first, second, closing;
    } cases[] = {
        {"strip", GL_LINE_STRIP, green, blue, none},
        {"loop", GL_LINE_LOOP, green, blue, red},
        {"lines: one segment, the third vertex unpaired", GL_LINES, green, none, none},
    };
    const float xy[3][2] = {{8.5f, 16.5f}, {56.5f, 16.5f}, {32.5f, 56.5f}};
    const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto &c : cases) {
        SetUp();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, SIZE, 0, SIZE, -1, 1);
        glShadeModel(GL_FLAT);
        glBegin(c.mode);
        for (int i = 0; i < 3; ++i) {
            glColor3f(colours[i][0], colours[i][1], colours[i][2]);
            glVertex2f(xy[i][0], xy[i][1]);
        }
        glEnd();
        ExpectNear(Pixel(32, 16), c.first, std::string(c.name) + ": first");
        ExpectNear(Pixel(44, 36), c.second, std::string(c.name) + ": second");
        ExpectNear(Pixel(20, 36), c.closing, std::string(c.name) + ": closing");
    }

    // A line reaching behind the eye, which OpenGL ES draws as a line after cutting it at the
    // near plane, is flat too: red in front, green behind, only green shows.
    for (GLenum mode : {GL_LINES, GL_LINE_STRIP, GL_LINE_LOOP}) {
        SetUp();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(90.0, 1.0, 0.1, 10.0);
        glShadeModel(GL_FLAT);
        glBegin(mode);
        glColor3f(1, 0, 0);
        glVertex3f(-0.5f, -0.2f, -1.0f);
        glColor3f(0, 1, 0);
        glVertex3f(0.5f, -0.2f, 0.5f);
        glEnd();
        std::vector<unsigned char> rgba(SIZE * SIZE * 4);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        int lit = 0, red = 0;
        for (int i = 0; i < SIZE * SIZE; ++i) {
            lit += rgba[i * 4 + 1] != 0 || rgba[i * 4] != 0;
            red += rgba[i * 4] != 0;
        }
        EXPECT_GT(lit, 10) << "behind the eye, mode " << mode;
        EXPECT_EQ(red, 0) << "behind the eye, mode " << mode;
    }
}
