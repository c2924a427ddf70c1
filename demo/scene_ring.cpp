/*
 * Draws a textured, closed-curve band that tumbles in front of a cloud backdrop, then adds glow
 * sprites over it. The band is opaque and fills the depth buffer first; the sprites are tested
 * against it but write no depth. The spin, the heading and the count of headings persist between
 * frames in one shared state record.
 */
#include "scene_ring.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>

#include "demo.h"
#include "glowclip.h"
#include "scene_knot.h"
#include "scene_strobe.h"

namespace
{

// Degree factor of the band, a little below pi/180.
constexpr double BAND_DEGREE = 0.017452778294682503;
// Curve steps of 2 pi / 340 radians.
constexpr double CURVE_STEP = 0.018479956785822312;
constexpr float SPRITE_HALF = 4.5f;

inline void BandVertex(double a, double c, float u, float v)
{
    double p[3];
    RingBandPoint(a, c, p);
    glTexCoord2f(u, v);
    glVertex3dv(p);
}

} // namespace

IRingState gRingState = {0.0f, 0, 0.0f};

// Takes a in radians along the curve and c in degrees across the band. The curve point is scaled
// by factors between 0.4 and 1.2, x by the cosine of c and y and z by its sine, then shifted. For
// a = 0 and c = 0 the curve gives x = 2/3, the factor is 1.2, and the result is (0.8, 0.8, 1).
void RingBandPoint(double a, double c, double out[3])
{
    const double kx = (4.0 / 3.0) * std::cos(a + M_PI) + 2.0 * std::cos(3.0 * a);
    const double ky = (4.0 / 3.0) * std::sin(a) + 2.0 * std::sin(3.0 * a);
    const double kz = 2.0 * (std::sin(4.0 * a) + 0.5 * std::sin(2.0 * a));
    const double rc = 0.8 + 0.4 * std::cos(c * BAND_DEGREE);
    const double rs = 0.8 + 0.4 * std::sin(c * BAND_DEGREE);
    out[0] = kx * rc;
    out[1] = ky * rs + 0.8;
    out[2] = kz * rs + 1.0;
}

void SceneRing()
{
    const float t = gShowTime;
    IRingState &s = gRingState;
    s.frameCounter += 1.0f;

    ClearToCloudBackdrop(gStoneTextures.cloudGrey[0], gStoneTextures.cloudGrey[1],
                         gStoneTextures.cloudGrey[2], 1.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.5, 0.1, 200.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_FOG);
    glBlendFunc(GL_ONE, GL_ONE);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(gStoneTextures.stone));

    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -8.0f);
    // One degree per drawn frame, so the tumbling speed follows the frame rate, not the show
    // clock.
    glRotatef(s.frameCounter, 2.0f, 2.0f, 2.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 0.5f);

    // At most one new heading per frame: a late frame is caught up over the following ones.
    if (WINDOW_RING.lo + RING_HEADING_SECONDS * static_cast<float>(s.headingCounter) < t) {
        // Heading k falls due k times RING_HEADING_SECONDS after the window opens, so the first
        // comes as soon as t passes the start.
        ++s.headingCounter;
        s.heading = static_cast<float>(DemoRand() % 360);
    }
    glRotatef(s.heading, 0.0f, 1.0f, 0.0f);

    glBegin(GL_QUADS);
    for (int b = 0; b < RING_BAND_STEPS; ++b) {
        const double c = 20.0 * b;
        for (int g = 0; g < RING_CURVE_STEPS; ++g) {
            // The end of one step and the start of the next come out as the same number, so
            // neighbouring quads meet without gaps.
            const double a0 = 10.0 * g * CURVE_STEP, a1 = (10.0 * g + 10.0) * CURVE_STEP;
            BandVertex(a0, c, 0, 0);
            BandVertex(a0, c + 20.0, 1, 0);
            BandVertex(a1, c + 20.0, 1, 1);
            BandVertex(a1, c, 0, 1);
        }
    }
    glEnd();
    glPopMatrix();

    glEnable(GL_TEXTURE_2D);
    BindGlowSprite();
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_MODELVIEW);
    GlowClipBegin();
    for (int i = 0; i < RING_SPRITES; ++i) {
        glPushMatrix();
        // Starts from identity, so the sprites do not inherit the band's spin or heading.
        glLoadIdentity();
        glTranslatef(0.8f, 0.0f, -8.0f);
        glRotated(360.0 * std::sin(i + t), 0.0, 1.0, 0.0);
        glRotated(360.0 * std::cos(i + t), 1.0, 0.0, 0.0);
        // Called once the sprite's transform is in place and before glBegin, since state changes
        // are not allowed between glBegin and glEnd.
        GlowClipSprite(SPRITE_HALF);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex3f(-SPRITE_HALF, -SPRITE_HALF, 0.0f);
        glTexCoord2f(1, 0);
        glVertex3f(SPRITE_HALF, -SPRITE_HALF, 0.0f);
        glTexCoord2f(1, 1);
        glVertex3f(SPRITE_HALF, SPRITE_HALF, 0.0f);
        glTexCoord2f(0, 1);
        glVertex3f(-SPRITE_HALF, SPRITE_HALF, 0.0f);
        glEnd();
        glPopMatrix();
    }
    GlowClipEnd();
    // Has to be restored, because with the mask off a later glClear would leave the depth buffer
    // untouched.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    DrawScanLines();
}
