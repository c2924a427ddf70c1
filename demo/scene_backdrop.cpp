// The cloud backdrop of the first minute (also behind the tunnel, the ring and the metaballs)
// and the scan lines drawn over the tunnel and the ring.
#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>

#include "demo.h"

constexpr float SCAN_TOP = 1.5f;
constexpr float BACKDROP_LAYER_ALPHA = 0.5f;

// A layer stretches its whole texture over the viewport, so a texture no larger than the
// viewport is never shrunk: it is drawn with its magnification filter alone, as GL would pick
// anyway, and llvmpipe then skips the level of detail for every pixel of the three full-screen
// layers. True when it changed the filter, with the one to put back in `restore`.
static bool UseMagnificationFilter(GLint *restore)
{
#ifdef KALEIDRA_GLES2
    (void)restore; // the layer on OpenGL ES keeps its texture state to itself
    return false;
#endif
    GLint w = 0, h = 0, minFilter = 0, magFilter = 0, viewport[4] = {0, 0, 0, 0};
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (w <= 0 || h <= 0 || viewport[2] < w || viewport[3] < h || minFilter == magFilter)
        return false;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, magFilter);
    *restore = minFilter;
    return true;
}

// One full-screen layer with its texture shifted by (us, vs).
static void DrawLayer(long texture, float us, float vs)
{
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    GLint minFilter = 0;
    const bool changed = UseMagnificationFilter(&minFilter);
    glBegin(GL_QUADS);
    glTexCoord2f(us, vs);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(us + 1.0f, vs);
    glVertex2f(1.0f, 0.0f);
    glTexCoord2f(us + 1.0f, vs + 1.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(us, vs + 1.0f);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    if (changed)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
}

// The three layers; the first replaces the frame instead of blending onto it when the frame
// is known to be all zero, where the blend would give the layer itself (and costs a read of
// every pixel).
static void DrawCloudLayers(long a, long b, long c, float grey, bool firstReplaces)
{
    const float t = gShowTime;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, 1.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    // Each layer adds its texture onto the frame halved.
    glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    glColor4f(grey, grey, grey, BACKDROP_LAYER_ALPHA);
    if (firstReplaces)
        glDisable(GL_BLEND);
    else
        glEnable(GL_BLEND);
    DrawLayer(a, 0.0f, 0.25f * t);
    glEnable(GL_BLEND);
    DrawLayer(b, 0.0f, -std::sin(0.25f * t));
    DrawLayer(c, t / 6.0f, -t / 8.0f);
    glDisable(GL_BLEND);
}

void DrawCloudBackdrop(long a, long b, long c, float grey)
{
    DrawCloudLayers(a, b, c, grey, false);
}

void ClearToCloudBackdrop(long a, long b, long c, float grey)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLfloat clear[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    const bool zero = clear[0] == 0.0f && clear[1] == 0.0f && clear[2] == 0.0f && clear[3] == 0.0f;
    DrawCloudLayers(a, b, c, grey, zero);
}

void DrawScanLines()
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.0f, 0.0f, 0.0f);
    // Fresh random spacing every frame, from the show's one generator.
    float y = -SCAN_TOP;
    glBegin(GL_LINES);
    do {
        glVertex3f(-2.0f, y, -1.0f);
        glVertex3f(2.0f, y, -1.0f);
        const float d = static_cast<float>(DemoRand());
        y = static_cast<float>(y + std::fmod(d, 10.0f) * 0.001 + 0.0002);
    } while (y <= SCAN_TOP);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glColor3f(1.0f, 1.0f, 1.0f);
}

void SceneBackdrop()
{
    const float t = gShowTime;
    // Full strength until the last second of the window, then a ramp down to black.
    const float fadeStart = WINDOW_BACKDROP.hi - 1.0f;
    const float grey = t <= fadeStart ? 1.0f : WINDOW_BACKDROP.hi - t;
    ClearToCloudBackdrop(gTextures[TEX_CLOUD1], gTextures[TEX_CLOUD2], gTextures[TEX_CLOUD3], grey);
    glDisable(GL_TEXTURE_2D);
}
