// Landscape flight with greetings: a low flight over the terrain under the layered sky; from
// 62.9 s the camera jumps every half second and a greeting logo is shown per jump.
#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <string>

#include "assets.h"
#include "demo.h"
#include "scene_landscape.h"
#include "tlandscape.h"
#include "tlandscapeutil.h"
#include "tskyplanet.h"
#include "tskysystem.h"
#include "ttexture.h"
#include "ttimer.h"

namespace
{

const int GREETING_COUNT = 39;
const float FIRST_JUMP = 62.9f;
const char *const GREETS_DIR = "data//textures//greets//";

// Member order is construction order: landscape, manager, planet, sky, loader, timer.
struct LandscapeScene {
    // Texture ids in greeting order; entries beyond the number loaded stay 0.
    long greetings[GREETING_COUNT] = {};
    int greetingIndex = 0;
    float jumpAccumulator = 0.0f;
    float dx = 0.0f, dz = 0.0f;
    TLandscape landscape;
    TLandscapeMgr manager;
    TSkyPlanet planet;
    TSkySystem sky;
    TTexture loader;
    TTimer timer;
};

LandscapeScene gLandscape;

std::string GreetingStem(int i)
{
    return std::string(GREETS_DIR) + GreetingName(i);
}

} // namespace

void LandscapeSetUp()
{
    LandscapeScene &s = gLandscape;
    // Clamped to the array size, so a longer greeting list cannot write past the end of greetings.
    const int count = GreetingCount() < GREETING_COUNT ? GreetingCount() : GREETING_COUNT;
    // Three grouped passes rather than one interleaved pass.
    for (int i = 0; i < count; ++i)
        UnpackToTga(GreetingStem(i));
    for (int i = 0; i < count; ++i)
        s.greetings[i] = LoadTga(GreetingStem(i));
    for (int i = 0; i < count; ++i)
        DeleteTga(GreetingStem(i));
    s.greetingIndex = 0;
    s.timer.Init();
    char skyConfig[] = "sky.cfg";
    s.sky.Init(skyConfig);
    char planet[] = "planet.tga";
    s.planet.Add(planet, 3);
    char height[] = "height1024.raw";
    s.manager.Init(&s.landscape, height);
}

void SceneLandscape()
{
    LandscapeScene &s = gLandscape;
    const float t = gShowTime;
    float yaw = 80.0f * t;
    float x = 350.0f * std::sin(0.2f * t) + 450.0f;
    float z = 350.0f * std::cos(0.35f * t) + 540.0f;

    s.jumpAccumulator += gFrameTime;
    // The accumulator also runs before FIRST_JUMP, so once half a second has built up, the first
    // frame at or after 62.9 s jumps at once. Resetting to zero drops the overshoot: with 0.3 s
    // frames a jump comes every 0.6 s.
    if (s.jumpAccumulator >= 0.5f && t >= FIRST_JUMP) {
        s.jumpAccumulator = 0.0f;
        // With a non-negative random number the offset lies between -15 and 24.8; it replaces the
        // previous one, so jumps do not add up.
        s.dx = (DemoRand() % 200) * 0.2f - 15.0f;
        ++s.greetingIndex;
        s.dz = (DemoRand() % 200) * 0.2f - 15.0f;
    }
    x += s.dx;
    z += s.dz;

    const unsigned char *heights = s.manager.GetHeightmap();
    // The map is read as rows of 1024 bytes, z choosing the row. The path keeps x within 100 to
    // 800 and z within 190 to 890; with the offsets they stay within about 85 to 825 and 175 to
    // 915, inside the map. Widening the path or the jumps must keep both below 1024.
    const float h = heights ? heights[static_cast<int>(z) * 1024 + static_cast<int>(x)] : 0.0f;
    const float y = 0.5f * h + 3.0f;
    // Each jump also turns the view: offsets of 5 and -10 add -50 degrees.
    yaw += s.dx * s.dz;

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.5, 0.1, 800.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Only the rotation is applied for the planet and sky, so they turn with the view but do not
    // shift as the camera travels.
    glRotatef(yaw, 0.0f, 1.0f, 0.0f);

    s.planet.Render();
    s.sky.Render(&s.timer);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    s.manager.SetUp();
    s.manager.SetDrawModeContext();
    m_ViewPosition.x = x;
    m_ViewPosition.y = y;
    m_ViewPosition.z = z;
    m_ViewRotation.x = 0.0f;
    m_ViewRotation.y = yaw;
    m_ViewRotation.z = 0.0f;
    s.manager.Render();

    glColor3f(1.0f, 1.0f, 1.0f);
    // The index goes on counting jumps after the last greeting, so this bound is what ends the
    // logos and keeps the read inside the array.
    if (t >= FIRST_JUMP && s.greetingIndex < GREETING_COUNT) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.greetings[s.greetingIndex]));
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0), glVertex3f(-0.6f, -0.25f, -2.0f);
        glTexCoord2f(1, 0), glVertex3f(0.6f, -0.25f, -2.0f);
        glTexCoord2f(1, 1), glVertex3f(0.6f, 0.25f, -2.0f);
        glTexCoord2f(0, 1), glVertex3f(-0.6f, 0.25f, -2.0f);
        glEnd();
        glDisable(GL_BLEND);
    }
}

int LandscapeGreetingIndex()
{
    return gLandscape.greetingIndex;
}
float LandscapeJumpX()
{
    return gLandscape.dx;
}
float LandscapeJumpZ()
{
    return gLandscape.dz;
}
