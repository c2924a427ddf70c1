#include "scene_knot.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>

#include "demo.h"
#include "glowclip.h"

const float KNOT_THRESHOLD_TIMES[KNOT_THRESHOLDS] = {55.0f, 55.3f, 56.0f, 56.3f};

namespace
{

// The step is single precision so that the curve closes the way it always did (0 to ~2 pi).
constexpr float PATH_STEP = 0.0018479957f;
constexpr float FOUR_THIRDS = 1.3333334f;

void CompileSquare(int list, const float v[4][3])
{
    static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glNewList(list, GL_COMPILE);
    for (int i = 0; i < 4; ++i) {
        glTexCoord2fv(uv[i]);
        glVertex3fv(v[i]);
    }
    glEndList();
}

} // namespace

IKnotPath gKnotPath;
IKnotState gKnotState = {};

void KnotSetUp()
{
    for (bool &f : gKnotState.fired)
        f = false;
    // No begin or end inside: the lists are called within one GL_QUADS batch.
    const float xy[4][3] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    const float xz[4][3] = {{-1, 0, 1}, {1, 0, 1}, {1, 0, -1}, {-1, 0, -1}};
    const float yz[4][3] = {{0, 1, 1}, {0, -1, 1}, {0, -1, -1}, {0, 1, -1}};
    CompileSquare(KNOT_LIST_XY, xy);
    CompileSquare(KNOT_LIST_XZ, xz);
    CompileSquare(KNOT_LIST_YZ, yz);

    for (int k = 0; k < KNOT_SPRITES; ++k) {
        const double a = static_cast<float>(10 * k) * PATH_STEP;
        gKnotPath.xOffset[k] = static_cast<float>(FOUR_THIRDS * std::cos(a + M_PI));
        gKnotPath.xAmplitude[k] = static_cast<float>(2.0 * std::cos(3.0 * a));
        gKnotPath.yOffset[k] = static_cast<float>(FOUR_THIRDS * std::sin(a));
        gKnotPath.yAmplitude[k] = static_cast<float>(2.0 * std::cos(2.0 * a) * std::sin(3.0 * a));
        gKnotPath.zOffset[k] = static_cast<float>(std::sin(4.0 * a));
        gKnotPath.zAmplitude[k] = static_cast<float>(0.5 * std::sin(2.0 * a));
    }
    gKnotState.wobble = 0.0f;
}

void BindGlowSprite()
{
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(gTextures[TEX_KNOT]));
    // The sprite is a smooth glow drawn at most a little below its own size, so the mip chain
    // adds nothing visible; without it llvmpipe skips the level of detail and samples one level,
    // which roughly halves the texture work of these fill-bound scenes.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

void SceneKnot()
{
    const float t = gShowTime;
    IKnotState &s = gKnotState;
    s.spin += 120.0f * gFrameTime;

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (t < KNOT_WOBBLE_FROM) {
        gluPerspective(60.0, 1.5, 0.1, 70.0);
    } else {
        s.wobble += gFrameTime;
        gluPerspective(60.0 + 20.0 * std::sin(3.0 * s.wobble), 1.5 * std::sin(2.3 * s.wobble), 0.1, 70.0);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    BindGlowSprite();
    const float grey = WindowFade(t, WINDOW_KNOT.lo, WINDOW_KNOT.hi);
    glColor3f(grey, grey, grey);

    glTranslatef(0.0f, 0.0f, -13.0f);
    glRotatef(s.spin, 2.0f, 2.0f, 2.0f);

    // Several thresholds passed in one slow frame all fire, in order; the last draws win.
    for (int i = 0; i < KNOT_THRESHOLDS; ++i) {
        if (!s.fired[i] && t > KNOT_THRESHOLD_TIMES[i]) {
            s.fired[i] = true;
            s.ax = static_cast<float>(DemoRand() % 180);
            s.ay = static_cast<float>(DemoRand() % 180);
            s.az = static_cast<float>(DemoRand() % 180);
        }
    }
    glRotatef(s.ax, 1.0f, 0.0f, 0.0f);
    glRotatef(s.ay, 0.0f, 1.0f, 0.0f);
    glRotatef(s.az, 0.0f, 0.0f, 1.0f);

    const float fx = std::sin(1.3f * t), fy = std::sin(t), fz = std::cos(1.7f * t);
    const IKnotPath &p = gKnotPath;
    GlowCubeBegin();
    for (int k = 0; k < KNOT_SPRITES; ++k) {
        const float x = 3.0f * (fx * p.xAmplitude[k] + p.xOffset[k]);
        const float y = 3.0f * (fy * p.yAmplitude[k] + p.yOffset[k]);
        const float z = 3.0f * (fz * p.zAmplitude[k] + p.zOffset[k]);
        glTranslatef(x, y, z);
        GlowCubeSprite(1.0f);
        glBegin(GL_QUADS);
        glCallList(KNOT_LIST_XY);
        glCallList(KNOT_LIST_XZ);
        glCallList(KNOT_LIST_YZ);
        glEnd();
        glTranslatef(-x, -y, -z);
    }
    GlowCubeEnd();
}
