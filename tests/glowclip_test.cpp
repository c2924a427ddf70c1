// The scissor boxes around the glow sprites leave the picture exactly as it was: frames of the
// ring are compared pixel for pixel with the same frames drawn unclipped. The knot's clip
// planes leave it to within a level (the cut triangles are interpolated anew).
#define GL_GLEXT_PROTOTYPES // occlusion queries
#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>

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
