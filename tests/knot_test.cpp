#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <tuple>

#include "demo.h"
#include "glfeedback.h"
#include "predictedview.h"
#include "scene_knot.h"
#include "scenes3d_helpers.h"
#include "testsupport.h"

namespace
{

struct Angles {
    float ax, ay, az;
};

// The three angles a threshold draws, from a copy of the generator's sequence.
std::vector<Angles> ExpectedDraws(unsigned int seed, int count)
{
    DemoSeed(seed);
    std::vector<Angles> out;
    for (int i = 0; i < count; ++i) {
        Angles a;
        a.ax = static_cast<float>(DemoRand() % 180);
        a.ay = static_cast<float>(DemoRand() % 180);
        a.az = static_cast<float>(DemoRand() % 180);
        out.push_back(a);
    }
    DemoSeed(seed);
    return out;
}

unsigned int StateAfter(unsigned int seed, int draws)
{
    for (int i = 0; i < draws; ++i)
        seed = seed * 214013u + 2531011u;
    return seed;
}

void Frame(float t, float dt)
{
    gShowTime = t;
    gFrameTime = dt;
    SceneKnot();
}

std::vector<float> Projection()
{
    std::vector<float> m(16);
    glGetFloatv(GL_PROJECTION_MATRIX, m.data());
    return m;
}

std::vector<float> PerspectiveMatrix(double fov, double aspect)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(fov, aspect, 0.1, 70.0);
    std::vector<float> m = Projection();
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    return m;
}

// Sprite k's centre at show time t, from the curve's six formulas and its three time factors.
void KnotCentre(int k, float t, double *out)
{
    const double a = static_cast<float>(10 * k) * 0.0018479957f, third4 = 1.3333334f;
    const double xOffset = third4 * std::cos(a + M_PI), xAmplitude = 2 * std::cos(3 * a);
    const double yOffset = third4 * std::sin(a), yAmplitude = 2 * std::cos(2 * a) * std::sin(3 * a);
    const double zOffset = std::sin(4 * a), zAmplitude = 0.5 * std::sin(2 * a);
    out[0] = 3 * (std::sin(1.3 * t) * xAmplitude + xOffset);
    out[1] = 3 * (std::sin(static_cast<double>(t)) * yAmplitude + yOffset);
    out[2] = 3 * (std::cos(1.7 * t) * zAmplitude + zOffset);
}

// The twelve corners of every sprite, in drawing order: squares in the planes z = 0, y = 0, x = 0.
std::vector<PredictedCorner> KnotCorners(float t, double spin, const Angles &turn, const Mat4 &lens)
{
    static const double squares[3][4][3] = {{{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}},
                                            {{-1, 0, 1}, {1, 0, 1}, {1, 0, -1}, {-1, 0, -1}},
                                            {{0, 1, 1}, {0, -1, 1}, {0, -1, -1}, {0, 1, -1}}};
    static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Mat4 knot = Translation(0, 0, -13) * Rotation(spin, 2, 2, 2) * Rotation(turn.ax, 1, 0, 0) *
                      Rotation(turn.ay, 0, 1, 0) * Rotation(turn.az, 0, 0, 1);
    std::vector<PredictedCorner> out;
    for (int k = 0; k < KNOT_SPRITES; ++k) {
        double c[3];
        KnotCentre(k, t, c);
        const Mat4 mv = knot * Translation(c[0], c[1], c[2]);
        for (const auto &square : squares)
            for (int i = 0; i < 4; ++i)
                out.push_back({ToWindow(lens, mv, square[i][0], square[i][1], square[i][2], 800, 600), uv[i][0],
                               uv[i][1], k});
    }
    return out;
}
} // namespace

class KnotGL : public GLTest
{
  protected:
    void SetUp() override
    {
        gKnotState = IKnotState{};
        gKnotState.fired[0] = true; // KnotSetUp must clear the flags and the wobble
        gKnotState.wobble = 2.0f;
        KnotSetUp();
        gTextures[TEX_KNOT] = FlatTexture(40);
        // Only the pixel test needs the full frame; the sprites are costly to fill.
        glViewport(0, 0, 16, 16);
    }
};

TEST_F(KnotGL, SetUpClearsFlagsAndFillsPathAndLists)
{
    for (bool f : gKnotState.fired)
        EXPECT_FALSE(f);
    EXPECT_EQ(gKnotState.wobble, 0.0f);
    for (int list : {KNOT_LIST_XY, KNOT_LIST_XZ, KNOT_LIST_YZ})
        EXPECT_TRUE(glIsList(list)) << list;

    // The path starts at angle 0 and comes back to (nearly) 2 pi after 340 single-precision steps.
    for (int k : {0, KNOT_SPRITES - 1}) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(gKnotPath.xOffset[k], -4.0f / 3.0f, 1e-4f);
        EXPECT_NEAR(gKnotPath.xAmplitude[k], 2.0f, 1e-4f);
        EXPECT_NEAR(gKnotPath.yOffset[k], 0.0f, 1e-4f);
        EXPECT_NEAR(gKnotPath.yAmplitude[k], 0.0f, 1e-4f);
        EXPECT_NEAR(gKnotPath.zOffset[k], 0.0f, 1e-4f);
        EXPECT_NEAR(gKnotPath.zAmplitude[k], 0.0f, 1e-4f);
    }
    const double a = static_cast<float>(10 * 100) * 0.0018479957f;
    EXPECT_FLOAT_EQ(gKnotPath.yAmplitude[100], static_cast<float>(2 * std::cos(2 * a) * std::sin(3 * a)));
    EXPECT_FLOAT_EQ(gKnotPath.zOffset[100], static_cast<float>(std::sin(4 * a)));

    // The lists hold bare vertices: three squares inside one batch give twelve corners.
    std::vector<GLfloat> feedback(256);
    glFeedbackBuffer(static_cast<GLsizei>(feedback.size()), GL_3D, feedback.data());
    glRenderMode(GL_FEEDBACK);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -2, 2, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    glCallList(KNOT_LIST_XY);
    glCallList(KNOT_LIST_XZ);
    glCallList(KNOT_LIST_YZ);
    glEnd();
    const GLint n = glRenderMode(GL_RENDER);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Polygons come back as a token, a corner count and x, y, z per corner (the driver may
    // split the squares); all corners together are the twelve corners of the three squares.
    std::set<std::tuple<int, int, int>> corners;
    for (GLint i = 0; i < n;) {
        ASSERT_EQ(feedback[i], static_cast<GLfloat>(GL_POLYGON_TOKEN));
        const int count = static_cast<int>(feedback[i + 1]);
        for (int c = 0; c < count; ++c) {
            const GLfloat *v = &feedback[i + 2 + 3 * c];
            corners.insert({static_cast<int>(std::lround(v[0])), static_cast<int>(std::lround(v[1])),
                            static_cast<int>(std::lround(v[2] * 4))});
        }
        i += 2 + 3 * count;
    }
    EXPECT_EQ(corners.size(), 12u);
}

TEST_F(KnotGL, OrientationIsZeroBefore55AndFixedAfter563)
{
    const std::vector<Angles> draws = ExpectedDraws(77, 4);
    const float thresholds[] = {55.0f, 55.3f, 56.0f, 56.3f};
    int fired = 0;
    for (float t = 51.05f; t < 60.9f; t += 0.05f) {
        Frame(t, 0.05f);
        while (fired < 4 && t > thresholds[fired])
            ++fired;
        const Angles want = fired == 0 ? Angles{0, 0, 0} : draws[fired - 1];
        ASSERT_EQ(gKnotState.ax, want.ax) << t;
        ASSERT_EQ(gKnotState.ay, want.ay) << t;
        ASSERT_EQ(gKnotState.az, want.az) << t;
    }
    EXPECT_EQ(fired, 4);
    EXPECT_EQ(DemoRandState(), StateAfter(77, 12)); // three draws per threshold, nothing more
}

TEST_F(KnotGL, SeveralThresholdsPassedInOneFrameFireInOrder)
{
    struct {
        float t;
        int fired; // thresholds passed up to this frame
    } frames[] = {{54.9f, 0}, {55.5f, 2}, {56.5f, 4}, {58.0f, 4}};
    const std::vector<Angles> draws = ExpectedDraws(3, 4);
    for (const auto &f : frames) {
        Frame(f.t, 0.3f);
        EXPECT_EQ(DemoRandState(), StateAfter(3, 3 * f.fired)) << f.t;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(gKnotState.fired[i], i < f.fired) << f.t << " threshold " << i;
        if (f.fired > 0) {
            EXPECT_EQ(gKnotState.ax, draws[f.fired - 1].ax) << f.t;
            EXPECT_EQ(gKnotState.ay, draws[f.fired - 1].ay) << f.t;
            EXPECT_EQ(gKnotState.az, draws[f.fired - 1].az) << f.t;
        }
    }

    // One very late frame fires all four at once; the last triple wins.
    gKnotState = IKnotState{};
    KnotSetUp();
    const std::vector<Angles> late = ExpectedDraws(11, 4);
    Frame(57.0f, 6.0f);
    EXPECT_EQ(gKnotState.ax, late[3].ax);
    EXPECT_EQ(gKnotState.ay, late[3].ay);
    EXPECT_EQ(gKnotState.az, late[3].az);
    EXPECT_EQ(DemoRandState(), StateAfter(11, 12));
}

TEST_F(KnotGL, LensWobblesFromExactly575)
{
    Frame(57.4f, 0.1f);
    EXPECT_EQ(gKnotState.wobble, 0.0f);
    const std::vector<float> plain = PerspectiveMatrix(60.0, 1.5);
    std::vector<float> m = Projection();
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(m[i], plain[i]) << i;

    Frame(57.5f, 0.1f);
    EXPECT_FLOAT_EQ(gKnotState.wobble, 0.1f);
    const float w = gKnotState.wobble;
    const std::vector<float> wobbled =
        PerspectiveMatrix(60.0 + 20.0 * std::sin(3.0 * w), 1.5 * std::sin(2.3 * w));
    m = Projection();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], wobbled[i], 1e-5f) << i;
    EXPECT_GT(std::fabs(m[0] - plain[0]), 1.0f); // a lens squashed to a quarter of its width

    Frame(58.0f, 0.2f);
    EXPECT_FLOAT_EQ(gKnotState.wobble, 0.3f);
}

TEST_F(KnotGL, FadesAndDrawsAdditivelyOverTheBackdrop)
{
    gScreenWidth = 800;
    gScreenHeight = 600;
    struct {
        float t, grey;
    } frames[] = {{51.5f, 0.5f}, {53.0f, 1.0f}, {60.5f, 0.5f}};
    glViewport(0, 0, 800, 600);
    for (const auto &f : frames) {
        // Lens wide open, rather than squashed to a sliver that every sprite would cover.
        gKnotState.wobble = static_cast<float>(M_PI / 2 / 2.3) - 1.0f / 60;
        glClearColor(0.1f, 0.1f, 0.1f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST); // the scene must turn it off itself
        Frame(f.t, 1.0f / 60);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        GLfloat colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_NEAR(colour[0], f.grey, 1e-4f) << f.t;
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        const std::vector<unsigned char> px = ReadScreen();
        KeepScreen("knot_scene_" + std::to_string(static_cast<int>(f.t * 10)), px);
        long lit = 0, darker = 0;
        for (size_t i = 0; i < px.size(); i += 3) {
            lit += px[i] > 26 + 1;
            darker += px[i] < 25;
        }
        // Sprites only add: nothing below the backdrop grey, and a good part of the frame lit.
        EXPECT_EQ(darker, 0) << f.t;
        EXPECT_GT(lit, 800 * 600 / 50) << f.t;
    }
}

// Frames every 0.1 s from 51.1 s; at chosen times every corner the scene sends is compared with
// the curve, spin, orientation and lens worked out from the frame times alone.
TEST_F(KnotGL, SpritesSitOnTheSpinningCurve)
{
    glViewport(0, 0, 800, 600);
    DemoSeed(9);
    const std::vector<Angles> draws = ExpectedDraws(9, 4);
    const float checked[] = {51.5f, 53.2f, 55.1f, 56.5f, 57.5f, 58.3f, 60.7f};
    const float thresholds[] = {55.0f, 55.3f, 56.0f, 56.3f};
    const float dt = 0.1f;
    double spin = 0, wobble = 0;
    int fired = 0;
    size_t next = 0;
    for (int i = 1; next < sizeof checked / sizeof checked[0]; ++i) {
        const float t = static_cast<float>(51.0 + 0.1 * i);
        spin += 120.0 * dt;
        if (t >= 57.5f)
            wobble += dt;
        while (fired < 4 && t > thresholds[fired])
            ++fired;
        // What the backdrop might have left must not matter.
        glEnable(GL_DEPTH_TEST);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        const auto polygons = OnlyPolygons(RecordFeedback([&] { Frame(t, dt); }));
        if (std::fabs(t - checked[next]) > 1e-4f)
            continue;
        ++next;
        SCOPED_TRACE("t = " + std::to_string(t));
        ExpectAdditiveBlendWithTexture(gTextures[TEX_KNOT]);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        const Angles turn = fired == 0 ? Angles{0, 0, 0} : draws[fired - 1];
        const Mat4 lens = t < 57.5f ? Perspective(60, 1.5, 0.1, 70)
                                    : Perspective(60 + 20 * std::sin(3 * wobble), 1.5 * std::sin(2.3 * wobble), 0.1, 70);
        const std::vector<PredictedCorner> corners = KnotCorners(t, spin, turn, lens);
        const CornerMatch m = MatchCorners(polygons, corners, 800, 600);
        EXPECT_EQ(m.stray, 0) << m.firstProblem;
        EXPECT_EQ(m.missing, 0) << m.firstProblem;
        EXPECT_TRUE(m.inOrder);
        EXPECT_GT(m.matched, 400); // a good part of the knot is in view, so the comparison has teeth
        // Every corner carries the fade's grey.
        const float grey = t < 52.0f ? t - 51.0f : t <= 60.0f ? 1.0f : 61.0f - t;
        for (const FeedbackPrimitive &p : polygons)
            for (const FeedbackVertex &v : p.v) {
                ASSERT_NEAR(v.r, grey, 1e-3f);
                ASSERT_NEAR(v.g, grey, 1e-3f);
                ASSERT_NEAR(v.b, grey, 1e-3f);
            }
    }
}
