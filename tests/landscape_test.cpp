// The landscape flight on the virtual clock with the generated data set, at one frame a second:
// every frame is slower than the half-second jump interval, so each one after 62.9 s must make
// exactly one jump, never two. The demo's calls of gluPerspective are recorded on their way to
// GLU (landscape_test.cmake wraps the symbol), since the sky and planet set their own projection
// right after the scene's and leave nothing of the scene's lens to read back.
#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "demo.h"
#include "scene_landscape.h"
#include "showrunner/showrunner.h"
#include "assets.h"
#include "testsupport.h"
#include "tlandscapeutil.h"

namespace {

struct LensCall {
    double fovy, aspect, zNear, zFar;
    GLint mode;
    GLdouble before[16], after[16];
};
std::vector<LensCall> gLensCalls;

struct Sample {
    float t;
    int index;
    float dx, dz;
    IVector3D position, rotation;
    unsigned randBefore; // generator state at the end of the previous frame
    GLint boundTexture, blendSrc, blendDst;
    GLboolean blending;
    GLfloat modelview[16];
    std::vector<LensCall> lens; // the demo's gluPerspective calls in this frame
};

// The show's generator as its description gives it, kept apart from the demo's own.
int Draw(unsigned &state)
{
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

} // namespace

extern "C" void __real_gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar);
extern "C" void __wrap_gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar)
{
    LensCall call{fovy, aspect, zNear, zFar, 0, {}, {}};
    glGetIntegerv(GL_MATRIX_MODE, &call.mode);
    glGetDoublev(GL_PROJECTION_MATRIX, call.before);
    __real_gluPerspective(fovy, aspect, zNear, zFar);
    glGetDoublev(GL_PROJECTION_MATRIX, call.after);
    gLensCalls.push_back(call);
}

TEST(LandscapeScene, JumpsGreetingsCameraAndPicture)
{
    const std::vector<unsigned char> heights = ReadBytes(ShowDir() + "/Height1024.raw");
    ASSERT_EQ(heights.size(), 1024u * 1024u);

    std::vector<Sample> samples;
    std::vector<ShowCapture> frames;
    std::vector<long> greetings; // texture of each greeting, from the loader's cache
    unsigned lastState = 0;
    ShowRunOptions options;
    options.fps = 1;
    options.hook = [&](float t) {
        if (greetings.empty())
            for (int i = 0; i < GreetingCount(); ++i)
                greetings.push_back(LoadTga(std::string("data//textures//greets//") + GreetingName(i)));
        if (t > WINDOW_LANDSCAPE.lo && t < WINDOW_LANDSCAPE.hi) {
            Sample s{t, LandscapeGreetingIndex(), LandscapeJumpX(), LandscapeJumpZ(), m_ViewPosition, m_ViewRotation,
                     lastState, 0, 0, 0, GL_FALSE, {}, gLensCalls};
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.boundTexture);
            glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
            glGetIntegerv(GL_BLEND_DST, &s.blendDst);
            s.blending = glIsEnabled(GL_BLEND);
            glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
            samples.push_back(s);
        }
        lastState = DemoRandState();
        gLensCalls.clear();
    };
    options.endTime = 82.0f;
    {
        CurrentDir show(ShowDir());
        ASSERT_TRUE(RunShowVirtual({70.0f}, options, &frames));
    }
    ASSERT_GE(samples.size(), 20u);
    ASSERT_EQ(greetings.size(), 39u);

    int previous = 0;
    float dx = 0.0f, dz = 0.0f;
    for (const Sample &s : samples) {
        SCOPED_TRACE(testing::Message() << "t = " << s.t);
        if (s.t < 62.9f) {
            EXPECT_EQ(s.index, 0); // no jump, no logo before 62.9 s
        } else {
            // One jump per frame however long the frame, with two fresh draws of the generator:
            // first the x offset, then the z offset.
            EXPECT_EQ(s.index, previous + 1);
            unsigned state = s.randBefore;
            dx = (Draw(state) % 200) * 0.2f - 15.0f;
            dz = (Draw(state) % 200) * 0.2f - 15.0f;
        }
        previous = s.index;
        EXPECT_FLOAT_EQ(s.dx, dx);
        EXPECT_FLOAT_EQ(s.dz, dz);

        // Base path plus the jump offset, turning 80 degrees a second plus the offsets' product.
        const IVector3D &p = s.position;
        EXPECT_NEAR(p.x, 350.0 * std::sin(0.2 * s.t) + 450.0 + dx, 2e-3);
        EXPECT_NEAR(p.z, 350.0 * std::cos(0.35 * s.t) + 540.0 + dz, 2e-3);
        EXPECT_NEAR(s.rotation.y, 80.0 * s.t + double(dx) * dz, 5e-3);
        EXPECT_EQ(s.rotation.x, 0.0f);
        EXPECT_EQ(s.rotation.z, 0.0f);
        ASSERT_TRUE(p.x >= 85.0f && p.x < 825.0f && p.z >= 175.0f && p.z < 915.0f);
        // 3 units above the sample under the camera; the buffer's first row is a guard row.
        const int row = static_cast<int>(p.z) - 1, column = static_cast<int>(p.x);
        EXPECT_FLOAT_EQ(p.y, 0.5f * heights[row * 1024 + column] + 3.0f);

        // The lens: identity, then 60 degrees vertically, aspect 1.5, near 0.1, far 800.
        ASSERT_EQ(s.lens.size(), 1u);
        const LensCall &lens = s.lens[0];
        EXPECT_EQ(lens.mode, GL_PROJECTION);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(lens.before[i], (i % 5 == 0) ? 1.0 : 0.0) << i;
        const double f = 1.0 / std::tan(30.0 * M_PI / 180.0), n = 0.1, far = 800.0;
        const double want[16] = {f / 1.5, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + n) / (n - far), -1,
                                 0, 0, 2 * far * n / (n - far), 0};
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(lens.after[i], want[i], 1e-9 + 1e-6 * std::fabs(want[i])) << i;

        // The greeting of the current jump is the last thing drawn: its own texture, added with
        // (ONE, ONE) under an identity model-view, blending switched off again afterwards.
        if (s.t >= 62.9f && s.index < 39) {
            EXPECT_EQ(s.boundTexture, greetings[s.index]);
            EXPECT_EQ(s.blendSrc, GL_ONE);
            EXPECT_EQ(s.blendDst, GL_ONE);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(s.modelview[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
        }
        EXPECT_FALSE(s.blending);
    }
    EXPECT_EQ(samples.back().index, 20); // a jump in each frame from 63 to 82 s

    ASSERT_EQ(frames.size(), 1u);
    const ShowCapture &f = frames[0];
    KeepArtifact("landscape-70s", f.rgb.data(), f.width, f.height);
    auto mean = [&](int y0, int y1, int x0, int x1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c)
                    sum += f.rgb[(static_cast<size_t>(y) * f.width + x) * 3 + c];
        return sum / ((y1 - y0) * (x1 - x0) * 3.0);
    };
    EXPECT_GT(mean(0, 60, 0, 800), 10.0);    // sky along the top
    EXPECT_GT(mean(540, 600, 0, 800), 20.0); // terrain along the bottom
}
