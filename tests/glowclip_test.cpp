// The scissor boxes around the glow sprites leave the picture exactly as it was: frames of the
// ring are compared pixel for pixel with the same frames drawn unclipped. The knot's clip
// planes leave it to within a level (the cut triangles are interpolated anew). Single sprites
// with glows lit off centre or in one channel, mip-mapped filters and stencil writes keep every
// lit texel and mark, and the caller's scissor box and clip planes are as before.
#define GL_GLEXT_PROTOTYPES // occlusion queries
#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>

#include "demo.h"
#include "glowclip.h"
#include "scene_knot.h"
#include "scene_ring.h"
#include "scenes3d_helpers.h"
#include "strobescenes.h"
#include "testsupport.h"

namespace
{

// Lit within `radius` of the centre (as a share of the half size), black outside, like the show's glow.
GLuint SmallGlow(float radius)
{
    return PatternTexture([=](float u, float v) {
        const float d = 2.0f * std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) / radius;
        return static_cast<unsigned char>(d >= 1.0f ? 0 : 40 + 200 * (1.0f - d));
    });
}

int LargestDifference(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

long LitBytes(const std::vector<unsigned char> &a)
{
    long n = 0;
    for (unsigned char c : a)
        n += c != 0;
    return n;
}

// Whether the knot's clip planes go on in the current state.
bool CubeClips()
{
    GlowCubeBegin();
    const bool on = glIsEnabled(GL_CLIP_PLANE0);
    GlowCubeEnd();
    return on;
}

long DifferentBytes(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    long n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// The scissor box the sprite gets, read while it is set.
std::vector<GLint> BoxFor(float half)
{
    std::vector<GLint> box(4);
    GlowClipBegin();
    GlowClipSprite(half);
    glGetIntegerv(GL_SCISSOR_BOX, box.data());
    const bool on = glIsEnabled(GL_SCISSOR_TEST);
    GlowClipEnd();
    if (!on)
        box = {0, 0, 800, 600};
    return box;
}

void AdditiveGlowState(GLuint texture)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
}

} // namespace

class GlowClipGL : public GLTest
{
  protected:
    void SetUp() override
    {
        ResetStrobeScenes();
        glViewport(0, 0, 800, 600);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override { gGlowClipping = true; }
};

TEST_F(GlowClipGL, RingFramesAreUnchangedToThePixel)
{
    struct {
        const char *name;
        float t;
        float litRadius;
    } cases[] = {
        {"ring", 95.0f, 0.5f},
        {"ring_late", 97.7f, 0.3f},
        {"ring_early", 92.6f, 0.8f},
        {"ring_lit_to_the_edge", 95.0f, 2.0f},
    };
    for (const auto &c : cases) {
        std::vector<unsigned char> frames[2];
        for (int clip = 0; clip < 2; ++clip) {
            ResetStrobeScenes();
            gTextures[TEX_KNOT] = SmallGlow(c.litRadius);
            DemoSeed(7);
            glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            gGlowClipping = clip == 1;
            gShowTime = c.t;
            gFrameTime = 1.0f / 60;
            SceneRing();
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
            EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)) << c.name;
            frames[clip] = ReadScreen();
        }
        EXPECT_EQ(DifferentBytes(frames[0], frames[1]), 0) << c.name;
        if (DifferentBytes(frames[0], frames[1]) != 0) {
            KeepScreen(std::string("glowclip_whole_") + c.name, frames[0]);
            KeepScreen(std::string("glowclip_clipped_") + c.name, frames[1]);
        }
    }
}

TEST_F(GlowClipGL, KnotFramesAreUnchangedToALevel)
{
    struct {
        const char *name;
        float t;
        float litRadius;
        bool clipped;
        double fragments; // at most this share of the whole sprites' fragments once cut
    } cases[] = {
        {"knot", 52.0f, 0.5f, true, 0.45},
        {"knot_turned", 56.5f, 0.3f, true, 0.25},
        {"knot_wobbling", 59.3f, 0.8f, true, 0.8},
        {"knot_lit_to_the_edge", 52.0f, 2.0f, false, 1.0},
    };
    GLuint query = 0;
    glGenQueries(1, &query);
    for (const auto &c : cases) {
        std::vector<unsigned char> frames[2];
        GLuint shaded[2] = {0, 0}; // fragments the renderer produced
        for (int clip = 0; clip < 2; ++clip) {
            gTextures[TEX_KNOT] = SmallGlow(c.litRadius);
            gKnotState = IKnotState{};
            KnotSetUp();
            DemoSeed(7);
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            gGlowClipping = clip == 1;
            gShowTime = c.t;
            gFrameTime = 1.0f / 60;
            AdditiveGlowState(static_cast<GLuint>(gTextures[TEX_KNOT]));
            EXPECT_EQ(CubeClips(), c.clipped && clip == 1) << c.name;
            glBeginQuery(GL_SAMPLES_PASSED, query);
            SceneKnot();
            glEndQuery(GL_SAMPLES_PASSED);
            glGetQueryObjectuiv(query, GL_QUERY_RESULT, &shaded[clip]);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
            EXPECT_FALSE(glIsEnabled(GL_CLIP_PLANE0)) << c.name;
            frames[clip] = ReadScreen();
        }
        // Much of the frame is lit, and the cut triangles come out the same but for the odd level
        // where the interpolation rounds the other way (a few sprites' levels where they overlap).
        const long lit = LitBytes(frames[0]), different = DifferentBytes(frames[0], frames[1]);
        EXPECT_GT(lit, 800L * 600 * 3 / 10) << c.name;
        EXPECT_LE(LargestDifference(frames[0], frames[1]), 3) << c.name;
        EXPECT_LT(different, lit / 200) << c.name << ": " << different << " of " << lit << " bytes";
        // The point of it: about the lit square's share of the fragments, (lit radius)^2 and slack.
        if (c.clipped) {
            EXPECT_LT(shaded[1], shaded[0] * c.fragments)
                << c.name << ": " << shaded[1] << " of " << shaded[0];
        } else {
            EXPECT_EQ(DifferentBytes(frames[0], frames[1]), 0) << c.name;
            EXPECT_EQ(shaded[1], shaded[0]) << c.name;
        }
        if (LargestDifference(frames[0], frames[1]) > 3) {
            KeepScreen(std::string("glowclip_whole_") + c.name, frames[0]);
            KeepScreen(std::string("glowclip_clipped_") + c.name, frames[1]);
        }
    }
    glDeleteQueries(1, &query);
}

TEST_F(GlowClipGL, BoxHugsTheLitPartOfTheSprite)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-1.0, 1.0, -1.0, 1.0); // the sprite of half size 1 fills the viewport
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    AdditiveGlowState(SmallGlow(0.5f));
    // Lit to half the half size; bilinear reach and slack add about three texels (of 64) and a pixel.
    std::vector<GLint> box = BoxFor(1.0f);
    EXPECT_NEAR(box[0], 200, 25);
    EXPECT_NEAR(box[2], 400, 50);
    EXPECT_LE(box[0], 200 - 400 / 64);
    EXPECT_GE(box[0] + box[2], 600 + 400 / 64);
    EXPECT_NEAR(box[1], 150, 20);
    EXPECT_LE(box[1], 150 - 300 / 64);
    EXPECT_GE(box[1] + box[3], 450 + 300 / 64);

    // Moved off the screen: an empty box; moved half off: cut at the viewport.
    glTranslatef(3.0f, 0.0f, 0.0f);
    box = BoxFor(1.0f);
    EXPECT_EQ(box[2], 0);
    glLoadIdentity();
    glTranslatef(1.0f, 0.0f, 0.0f);
    box = BoxFor(1.0f);
    EXPECT_NEAR(box[0], 600, 25);
    EXPECT_EQ(box[0] + box[2], 800);

    // Nothing is left out where a black texel would still change the picture.
    struct {
        const char *name;
        std::function<void()> change;
    } unsafe[] = {
        {"fog", [] { glEnable(GL_FOG); }},
        {"blend_one_minus_src", [] { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR); }},
        {"depth_writes", [] { glEnable(GL_DEPTH_TEST); }},
        {"texture_added", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD); }},
        {"mip_mapped",
         [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR); }},
        {"lit_to_the_edge", [] { glBindTexture(GL_TEXTURE_2D, SmallGlow(2.0f)); }},
        {"switched_off", [] { gGlowClipping = false; }},
        {"nothing_drawn", [] { glEnable(GL_RASTERIZER_DISCARD); }},
    };
    EXPECT_TRUE(CubeClips());
    for (const auto &u : unsafe) {
        glLoadIdentity();
        AdditiveGlowState(SmallGlow(0.5f));
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDepthMask(GL_TRUE);
        u.change();
        box = BoxFor(1.0f);
        EXPECT_EQ(box, (std::vector<GLint>{0, 0, 800, 600})) << u.name;
        EXPECT_FALSE(CubeClips()) << u.name;
        gGlowClipping = true;
        glDisable(GL_RASTERIZER_DISCARD);
        glDisable(GL_FOG);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
}

TEST_F(GlowClipGL, SpriteReachingBehindTheEyeIsNotClipped)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.5, 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    AdditiveGlowState(SmallGlow(0.5f));
    glTranslatef(0.0f, 0.0f, -0.5f);
    glRotatef(80.0f, 1.0f, 0.0f, 0.0f); // tipped so that one edge comes towards the viewer
    const std::vector<GLint> box = BoxFor(4.0f);
    EXPECT_EQ(box, (std::vector<GLint>{0, 0, 800, 600}));
}

namespace
{

// A 64 x 64 RGBA texture from a function of the texel's centre (u, v) giving its RGB (alpha 255).
GLuint ColourTexture(const std::function<void(float, float, unsigned char *)> &rgb)
{
    std::vector<unsigned char> px(64 * 64 * 4, 255);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            rgb((x + 0.5f) / 64, (y + 0.5f) / 64, &px[(y * 64 + x) * 4]);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return name;
}

bool Within(float u, float v, float cu, float cv, float radius)
{
    return (u - cu) * (u - cu) + (v - cv) * (v - cv) < radius * radius;
}

// Lit at full strength in a disc about (cu, cv): a hard edge, so a texel left out shows.
GLuint DiscGlow(float cu, float cv, float radius)
{
    return ColourTexture([=](float u, float v, unsigned char *p) {
        const unsigned char g = Within(u, v, cu, cv, radius) ? 200 : 0;
        p[0] = p[1] = p[2] = g;
    });
}

// White in the middle; a ring further out lit in one channel only.
GLuint RimGlow(int channel)
{
    return ColourTexture([=](float u, float v, unsigned char *p) {
        p[0] = p[1] = p[2] = Within(u, v, 0.5f, 0.5f, 0.15f) ? 200 : 0;
        if (Within(u, v, 0.5f, 0.5f, 0.35f) && !Within(u, v, 0.5f, 0.5f, 0.3f))
            p[channel] = 200;
    });
}

// The glow lit within a fifth of its half size at full size, but its smaller levels lit all over:
// any mip-mapped filter draws the sprite whole when it is drawn small.
GLuint MipGlowLitFurtherOut()
{
    const GLuint name = DiscGlow(0.5f, 0.5f, 0.1f);
    for (int level = 1, size = 32; size >= 1; ++level, size /= 2) {
        std::vector<unsigned char> lit(static_cast<size_t>(size) * size * 4, 200);
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, lit.data());
    }
    return name;
}

// A program that colours every fragment the same, whatever the texture.
GLuint ConstantColourProgram()
{
    static GLuint program = 0;
    if (program)
        return program;
    const char *vertex = "void main() { gl_Position = ftransform(); }";
    const char *fragment = "void main() { gl_FragColor = vec4(0.5, 0.25, 0.0, 1.0); }";
    program = glCreateProgram();
    for (auto [kind, source] :
         {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_TRUE(linked);
    return program;
}

struct ISpriteFrame {
    std::vector<unsigned char> colour, stencil;
    bool narrowed; // the scissor box or the clip planes were on while it was drawn
};

// One sprite of half size 1 (scaled by `scale`, moved by (dx, dy)) drawn in the glow state that
// `state` completes, with the scissor box (cube false) or the knot's clip planes (cube true).
ISpriteFrame DrawSprite(bool clip, bool cube, float scale, float dx, float dy,
                        const std::function<void()> &state)
{
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(dx, dy, 0.0f);
    glScalef(scale, scale, scale);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    state();
    gGlowClipping = clip;
    ISpriteFrame frame;
    if (cube) {
        GlowCubeBegin();
        GlowCubeSprite(1.0f);
        frame.narrowed = glIsEnabled(GL_CLIP_PLANE0);
    } else {
        GlowClipBegin();
        GlowClipSprite(1.0f);
        std::vector<GLint> box(4);
        glGetIntegerv(GL_SCISSOR_BOX, box.data());
        frame.narrowed = glIsEnabled(GL_SCISSOR_TEST) && box != std::vector<GLint>{0, 0, 800, 600};
    }
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    if (cube)
        GlowCubeEnd();
    else
        GlowClipEnd();
    gGlowClipping = true;
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_COLOR_SUM);
    glDisable(GL_TEXTURE_3D);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glActiveTexture(GL_TEXTURE0);
    glSecondaryColor3f(0, 0, 0);
    glUseProgram(0);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    frame.colour = ReadScreen();
    frame.stencil.resize(800 * 600);
    glReadPixels(0, 0, 800, 600, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, frame.stencil.data());
    return frame;
}

} // namespace

// Whatever the texture and state, the sprite drawn clipped is the sprite drawn whole: its lit
// texels and the stencil marks it leaves all stay.
TEST_F(GlowClipGL, ClippedSpriteKeepsEveryLitTexelAndStencilMark)
{
    enum ENarrowed { E_NARROWED, E_ANY };
    const auto minFilter = [](GLint filter) {
        return [=] {
            AdditiveGlowState(MipGlowLitFurtherOut());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        };
    };
    const struct {
        const char *name;
        float scale, dx, dy; // the sprite's size and place on the screen
        std::function<void()> state;
        ENarrowed narrowed;
    } cases[] = {
        {"lit left of and below the centre", 0.8f, 0.1f, 0.0f,
         [] { AdditiveGlowState(DiscGlow(0.2f, 0.4f, 0.1f)); }, E_NARROWED},
        {"lit right of and above the centre", 0.8f, -0.1f, 0.1f,
         [] { AdditiveGlowState(DiscGlow(0.6f, 0.85f, 0.1f)); }, E_NARROWED},
        {"blue rim", 0.8f, 0.0f, 0.0f, [] { AdditiveGlowState(RimGlow(2)); }, E_NARROWED},
        {"red rim", 0.8f, 0.0f, 0.0f, [] { AdditiveGlowState(RimGlow(0)); }, E_NARROWED},
        {"lit left of the centre, replaced", 0.8f, 0.0f, 0.0f,
         [] {
             AdditiveGlowState(DiscGlow(0.15f, 0.5f, 0.1f));
             glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
         },
         E_NARROWED},
        {"stencil marks the whole sprite", 0.8f, 0.0f, 0.0f,
         [] {
             AdditiveGlowState(DiscGlow(0.5f, 0.5f, 0.2f));
             glEnable(GL_STENCIL_TEST);
             glStencilFunc(GL_ALWAYS, 1, 0xff);
             glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
         },
         E_ANY},
        {"drawn small, linear mipmap nearest", 0.04f, 0.0f, 0.0f, minFilter(GL_LINEAR_MIPMAP_NEAREST), E_ANY},
        {"drawn small, nearest mipmap nearest", 0.04f, 0.0f, 0.0f, minFilter(GL_NEAREST_MIPMAP_NEAREST),
         E_ANY},
        {"drawn small, nearest mipmap linear", 0.04f, 0.0f, 0.0f, minFilter(GL_NEAREST_MIPMAP_LINEAR), E_ANY},
        {"drawn small, linear mipmap linear", 0.04f, 0.0f, 0.0f, minFilter(GL_LINEAR_MIPMAP_LINEAR), E_ANY},
        // Where the texels land is not the sprite's own square, or a black texel still adds colour.
        {"texture matrix moves the lit part", 0.8f, 0.0f, 0.0f,
         [] {
             AdditiveGlowState(DiscGlow(0.5f, 0.5f, 0.15f));
             glMatrixMode(GL_TEXTURE);
             glTranslatef(0.3f, 0.0f, 0.0f);
             glMatrixMode(GL_MODELVIEW);
         },
         E_ANY},
        {"texture coordinates generated", 0.8f, 0.0f, 0.0f,
         [] {
             AdditiveGlowState(DiscGlow(0.5f, 0.5f, 0.15f));
             const GLfloat planeS[] = {0.25f, 0, 0, 0.5f}, planeT[] = {0, 0.25f, 0, 0.5f};
             glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
             glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
             glTexGenfv(GL_S, GL_OBJECT_PLANE, planeS);
             glTexGenfv(GL_T, GL_OBJECT_PLANE, planeT);
             glEnable(GL_TEXTURE_GEN_S);
             glEnable(GL_TEXTURE_GEN_T);
         },
         E_ANY},
        {"alpha texture: modulated, the colour everywhere", 0.8f, 0.0f, 0.0f,
         [] {
             std::vector<unsigned char> alpha(64 * 64, 0);
             alpha[32 * 64 + 32] = 255;
             GLuint name = 0;
             glGenTextures(1, &name);
             glBindTexture(GL_TEXTURE_2D, name);
             glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
             glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
             glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 64, 64, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
             glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
             AdditiveGlowState(name);
             glColor3f(0.25f, 0.5f, 0.75f);
         },
         E_ANY},
        {"secondary colour added", 0.8f, 0.0f, 0.0f,
         [] {
             AdditiveGlowState(DiscGlow(0.5f, 0.5f, 0.15f));
             glEnable(GL_COLOR_SUM);
             glSecondaryColor3f(0.25f, 0.0f, 0.0f);
         },
         E_ANY},
        {"3D texturing on as well, lit all over", 0.8f, 0.0f, 0.0f,
         [] {
             AdditiveGlowState(DiscGlow(0.5f, 0.5f, 0.15f));
             const std::vector<unsigned char> white(2 * 2 * 2 * 4, 200);
             GLuint name = 0;
             glGenTextures(1, &name);
             glBindTexture(GL_TEXTURE_3D, name);
             glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
             glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
             glEnable(GL_TEXTURE_3D);
         },
         E_ANY},
        {"second texture unit adds its white", 0.8f, 0.0f, 0.0f,
         [] {
             AdditiveGlowState(DiscGlow(0.5f, 0.5f, 0.15f));
             glActiveTexture(GL_TEXTURE1);
             glBindTexture(GL_TEXTURE_2D, FlatTexture(120));
             glEnable(GL_TEXTURE_2D);
             glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
             glActiveTexture(GL_TEXTURE0);
         },
         E_ANY},
        {"shader program", 0.8f, 0.0f, 0.0f,
         [] {
             AdditiveGlowState(DiscGlow(0.5f, 0.5f, 0.15f));
             glUseProgram(ConstantColourProgram());
         },
         E_ANY},
    };
    for (const auto &c : cases) {
        for (bool cube : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cube ? ", clip planes" : ", scissor box"));
            const ISpriteFrame whole = DrawSprite(false, cube, c.scale, c.dx, c.dy, c.state);
            const ISpriteFrame clipped = DrawSprite(true, cube, c.scale, c.dx, c.dy, c.state);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            if (c.narrowed == E_NARROWED) {
                EXPECT_TRUE(clipped.narrowed) << "the case is meant to be clipped";
            }
            // The sprite shows against the background (small ones cover a few hundred pixels).
            EXPECT_GT(DifferentBytes(whole.colour,
                                     std::vector<unsigned char>(whole.colour.size(), whole.colour[0])),
                      300L);
            EXPECT_EQ(DifferentBytes(whole.stencil, clipped.stencil), 0);
            // The clip planes cut triangles, whose attributes come out a level apart at most.
            EXPECT_LE(LargestDifference(whole.colour, clipped.colour), cube ? 3 : 0);
            if (LargestDifference(whole.colour, clipped.colour) > (cube ? 3 : 0)) {
                KeepScreen(std::string("glowclip_sprite_whole_") + c.name, whole.colour);
                KeepScreen(std::string("glowclip_sprite_clipped_") + c.name, clipped.colour);
            }
        }
    }
}

// The caller's scissor box, whether the scissor test is on and the active texture unit are as
// before, whether the sprites were clipped or not; and clip planes the caller has on keep their
// planes.
TEST_F(GlowClipGL, CallersScissorAndClipPlanesAreAsBefore)
{
    const struct {
        const char *name;
        bool scissorOn;
        std::function<void()> state;
        bool narrowed;
    } cases[] = {
        {"clipped", false, [] {}, true},
        {"caller's scissor test on", true, [] {}, false},
        {"fog: not clipped", false, [] { glEnable(GL_FOG); }, false},
    };
    const GLint callers[4] = {10, 20, 300, 200};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluOrtho2D(-1.0, 1.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        AdditiveGlowState(SmallGlow(0.5f));
        c.state();
        glScissor(callers[0], callers[1], callers[2], callers[3]);
        c.scissorOn ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        GlowClipBegin();
        GlowClipSprite(0.5f);
        std::vector<GLint> box(4);
        glGetIntegerv(GL_SCISSOR_BOX, box.data());
        EXPECT_EQ(box != std::vector<GLint>(callers, callers + 4), c.narrowed);
        GlowClipSprite(0.25f);
        GlowClipEnd();
        glGetIntegerv(GL_SCISSOR_BOX, box.data());
        EXPECT_EQ(box, std::vector<GLint>(callers, callers + 4));
        EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE, c.scissorOn);
        GLint unit = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        EXPECT_EQ(unit, GL_TEXTURE0) << "the texture units were looked at, the active one is as it was";
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FOG);
    }

    // A clip plane of the caller's stays on with its own plane, and still cuts the sprites.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    AdditiveGlowState(SmallGlow(0.9f));
    const GLdouble leftHalf[4] = {-1, 0, 0, 0}; // keeps x <= 0
    glClipPlane(GL_CLIP_PLANE0, leftHalf);
    glEnable(GL_CLIP_PLANE0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    GlowCubeBegin();
    GlowCubeSprite(1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    GlowCubeEnd();
    EXPECT_TRUE(glIsEnabled(GL_CLIP_PLANE0));
    GLdouble plane[4] = {0, 0, 0, 0};
    glGetClipPlane(GL_CLIP_PLANE0, plane);
    EXPECT_EQ(std::vector<GLdouble>(plane, plane + 4), std::vector<GLdouble>(leftHalf, leftHalf + 4));
    for (int i = 1; i < 6; ++i)
        EXPECT_FALSE(glIsEnabled(GL_CLIP_PLANE0 + i)) << i;
    const std::vector<unsigned char> frame = ReadScreen();
    EXPECT_GT(PixelAt(frame, 380, 300)[0], 100) << "left of the centre: lit";
    EXPECT_EQ(PixelAt(frame, 420, 300)[0], 0) << "right of it: cut by the caller's plane";
    glDisable(GL_CLIP_PLANE0);
}
