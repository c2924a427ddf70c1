// 2D overlays of the first minute, drawn additively over the cloud backdrop: rotating circles,
// three logos, rising text, credits and corner circles.
#include <GL/gl.h>
#include <GL/glu.h>

#include "assets.h"
#include "demo.h"
#include "overlays.h"

// x range of the wide screen: the show's fixed 1.5 aspect, wider than the 4:3 window.
constexpr double WIDE = 1.5;

// The credits texture holds three lines; each is drawn as a band of the screen.
enum ECreditBand { E_TOP, E_MIDDLE, E_BOTTOM };

long gTexProst = 0;
long gTexParticledings = 0;

// Quad (x0, y0)-(x1, y1) with the full width of texture rows p to q.
static void Quad(float x0, float y0, float x1, float y1, float p, float q)
{
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, p);
    glVertex2f(x0, y0);
    glTexCoord2f(1.0f, p);
    glVertex2f(x1, y0);
    glTexCoord2f(1.0f, q);
    glVertex2f(x1, y1);
    glTexCoord2f(0.0f, q);
    glVertex2f(x0, y1);
    glEnd();
}

static void Square(float h)
{
    Quad(-h, -h, h, h, 0.0f, 1.0f);
}

static void Bind(long texture)
{
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
}

static void Grey(float g)
{
    glColor3f(g, g, g);
}

// Projection and modelview for a 2D scene, additive blending with textures on.
static void Additive2D(double width, double height)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, width, 0.0, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
}

static void SpunSquare(long texture, float x, float y, float degrees, float h)
{
    glLoadIdentity();
    glTranslatef(x, y, 0.0f);
    glRotatef(degrees, 0.0f, 0.0f, 1.0f);
    Bind(texture);
    Square(h);
}

static void CreditBand(ECreditBand band)
{
    static const float BANDS[3][4] = {
        // y0, y1, row p, row q
        {0.6f, 0.8f, 0.67f, 0.99f},
        {0.4f, 0.6f, 0.34f, 0.66f},
        {0.2f, 0.4f, 0.0f, 0.33f},
    };
    const float *b = BANDS[band];
    Quad(0.45f, b[0], 1.05f, b[1], b[2], b[3]);
}

// A band fades in from `from` at `rate` per second until `until`, holds, and fades out over
// the last second of the credits window. Below zero the band is not drawn.
static float CreditGrey(float t, float from, float until, float rate)
{
    if (!(t > from))
        return -1.0f;
    if (t < until)
        return (t - from) * rate;
    if (t <= WINDOW_CREDITS.hi - 1.0f)
        return 1.0f;
    return WINDOW_CREDITS.hi - t;
}

void SceneCircles()
{
    const float t = gShowTime;
    // y range 1.5 on a 4:3 screen: the squares come out twice as wide as high.
    Additive2D(1.0, 1.5);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const float s = t - WINDOW_CIRCLES.lo, c = s / 2.0f, e = 180.0f * s;
    const float h = 0.1f;
    SpunSquare(gTextures[TEX_CIRCLE_S], 1.0f - c, 0.5f, e, h);
    SpunSquare(gTextures[TEX_CIRCLE_S], 0.9f, 1.6f - c, e, h);
    SpunSquare(gTextures[TEX_CIRCLE_K], 1.2f - c, 0.5f, e, h);
    SpunSquare(gTextures[TEX_CIRCLE_K], 0.9f, 1.8f - c, e, h);
    SpunSquare(gTextures[TEX_CIRCLE_P], 1.4f - c, 0.5f, e, h);
    SpunSquare(gTextures[TEX_CIRCLE_P], 0.9f, 2.0f - c, e, h);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void SceneLogos()
{
    Additive2D(WIDE, 1.0);
    Grey(WindowFade(gShowTime, WINDOW_LOGOS.lo, WINDOW_LOGOS.hi));
    const long logos[3] = {gTextures[TEX_LOGO01], gTextures[TEX_LOGO02], gTextures[TEX_LOGO03]};
    for (int k = 0; k < 3; ++k) {
        // The image holds the logo in two halves: upper half left, lower half right.
        const float x = 0.15f + 0.4f * k;
        Bind(logos[k]);
        Quad(x, 0.3f, x + 0.2f, 0.7f, 0.5f, 1.0f);
        Quad(x + 0.2f, 0.3f, x + 0.4f, 0.7f, 0.0f, 0.5f);
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void SceneRisingText()
{
    const float t = gShowTime;
    Additive2D(WIDE, 1.0);
    Grey(1.0f);
    // The page rises a third of the screen height per second.
    const float a = (t - WINDOW_RISINGTEXT.lo) / 3.0f;
    Bind(gTextures[TEX_TEXT]);
    Quad(0.1f, a - 1.0f, 0.9f, a, 0.0f, 1.0f);
    float flash = -1.0f;
    if (t > 13.0f && t < 13.2f)
        flash = (13.2f - t) * 5.0f;
    else if (t > 14.2f && t < 14.5f)
        flash = (14.5f - t) * 3.3f;
    if (flash >= 0.0f) {
        Grey(flash);
        Bind(gTextures[TEX_TEXTBLUR]);
        Quad(0.1f, a - 1.0f, 0.9f, a, 0.0f, 1.0f);
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void SceneCredits()
{
    const float t = gShowTime;
    Additive2D(WIDE, 1.0);

    // Flashes of the blurred lines, one interval at a time.
    struct Flash {
        float from, to;
        int bands;
        ECreditBand band[3];
    };
    static const Flash FLASHES[] = {
        {18.9f, 19.2f, 1, {E_TOP}},
        {19.9f, 20.2f, 2, {E_MIDDLE, E_TOP}},
        {21.4f, 21.7f, 3, {E_MIDDLE, E_TOP, E_BOTTOM}},
        {22.4f, 22.7f, 3, {E_MIDDLE, E_TOP, E_BOTTOM}},
    };
    for (const Flash &f : FLASHES) {
        if (t > f.from && t < f.to) {
            Bind(gTextures[TEX_CREDITSBLUR]);
            Grey((t - f.from) * 3.3f);
            for (int n = 0; n < f.bands; ++n)
                CreditBand(f.band[n]);
            break;
        }
    }

    const float top = CreditGrey(t, 16.7f, 17.1f, 2.5f);
    const float middle = CreditGrey(t, 19.4f, 19.6f, 5.0f);
    const float bottom = CreditGrey(t, 21.3f, 21.6f, 3.3f);
    Bind(gTextures[TEX_CREDITS]);
    if (top >= 0.0f) {
        Grey(top);
        CreditBand(E_TOP);
    }
    if (middle >= 0.0f) {
        Grey(middle);
        CreditBand(E_MIDDLE);
    }
    if (bottom >= 0.0f) {
        Grey(bottom);
        CreditBand(E_BOTTOM);
        // The toast below the last line, upside down relative to the bands.
        Bind(gTexProst);
        Quad(0.45f, 0.1f, 1.05f, 0.3f, 1.0f, 0.0f);
    }
    // Texturing and blending stay on for whatever follows.
}

void SceneCornerCircles()
{
    const float t = gShowTime;
    Additive2D(WIDE, 1.0);
    // One second up, three seconds down.
    const float lo = WINDOW_CORNERCIRCLES.lo, hi = WINDOW_CORNERCIRCLES.hi;
    const float b = t < lo + 1.0f ? t - lo : (hi - t) / 3.0f;
    Grey(b);
    const float h = 0.15f;
    SpunSquare(gTextures[TEX_CIRCLE], 0.15f, 0.15f, 90.0f * t, h);
    SpunSquare(gTextures[TEX_CIRCLE], 1.35f, 0.15f, 90.0f * (t + 1.0f), h);
    SpunSquare(gTextures[TEX_CIRCLE], 1.35f, 0.85f, 90.0f * t + 180.0f, h);
    SpunSquare(gTextures[TEX_CIRCLE], 0.15f, 0.85f, 90.0f * t + 270.0f, h);
    glLoadIdentity();
    Bind(gTexParticledings);
    Quad(0.0f, 0.0f, 1.5f, 1.0f, 0.0f, 1.0f);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

// Start-up: the toast and the particle layer, each unpacked, loaded and its temporary file removed.
void OverlaySetUp()
{
    gTexProst = LoadPackedTexture("prost");
    gTexParticledings = LoadPackedTexture("data//particledings");
}
