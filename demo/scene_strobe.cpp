/*
 * Alternates between a stone corridor and a spiral ribbon before a cloud backdrop, switching at
 * the half-second mark of a one-second phase. StrobeSetUp loads the textures and creates the
 * quadric beforehand. SceneStrobe advances the phase by the frame time and calls one of the
 * halves, each of which keeps its own angle and moves only when drawn. The ribbon half also
 * spawns, moves and draws the glow sprites held in the linked list.
 */
#include "scene_strobe.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>

#include "assets.h"
#include "demo.h"
#include "scene_knot.h"
#include "tfog.h"

namespace
{

constexpr const char *GREY_CLOUD_STEMS[3] = {"cloud1_grey", "cloud2_grey", "cloud3_grey"};
constexpr const char *STONE_STEM = "data//textures//stone";
constexpr float FLASH_SECONDS = 0.5f;
constexpr float SPAWN_SECONDS = 0.1f;
constexpr float SPRITE_HALF = 0.2f;

TFog gFog;

// Builds a tube of radius 1 along z from flat strips; v slides the texture lengthwise. The step
// must be positive or the loop would not end.
void CorridorWall(double step, float v)
{
    glBegin(GL_QUADS);
    // The last strip may overlap the first but leaves no gap: with a step of 37 it starts at 333
    // and ends at 370.
    for (double a = 0.0; a < 360.0; a += step) {
        const double c0 = std::cos(a * STROBE_DEGREE), s0 = std::sin(a * STROBE_DEGREE);
        const double c1 = std::cos((a + step) * STROBE_DEGREE), s1 = std::sin((a + step) * STROBE_DEGREE);
        glTexCoord2d(c0 / 360.0, v);
        glVertex3d(c0, s0, 6.0);
        glTexCoord2d(c0 / 360.0, v + 1.0);
        glVertex3d(c0, s0, -60.0);
        glTexCoord2d(c1 / 360.0, v + 1.0);
        glVertex3d(c1, s1, -60.0);
        glTexCoord2d(c1 / 360.0, v);
        glVertex3d(c1, s1, 6.0);
    }
    glEnd();
}

inline void TexturedVertex(float u, float v, double x, double y, double z)
{
    glTexCoord2f(u, v);
    glVertex3d(x, y, z);
}

} // namespace

IStoneTextures gStoneTextures = {{0, 0, 0}, 0};
IStrobeState gStrobeState = {0.0f, 0.0f, 40.0, 0.0f, 0.0f, 0, 0};
TStrobeSpriteList gStrobeSprites;
GLUquadric *gStrobeQuadric = nullptr;

TStrobeSpriteList::TStrobeSpriteList()
{
    // A sentinel linked to itself is the empty list. First then equals End, and Append needs no
    // special case.
    m_Sentinel.prev = m_Sentinel.next = &m_Sentinel;
}

TStrobeSpriteList::~TStrobeSpriteList()
{
    Clear();
}

void TStrobeSpriteList::Append(const IVector3D &position, const IVector3D &velocity)
{
    IStrobeSprite *s = new IStrobeSprite;
    s->position = position;
    s->velocity = velocity;
    s->life = 1.0f;
    s->prev = m_Sentinel.prev;
    s->next = &m_Sentinel;
    // The old last node is reached through m_Sentinel.prev, so it must be linked before that
    // pointer is overwritten.
    m_Sentinel.prev->next = s;
    m_Sentinel.prev = s;
    ++m_Count;
}

void TStrobeSpriteList::Clear()
{
    IStrobeSprite *s = m_Sentinel.next;
    while (s != &m_Sentinel) {
        // The successor is read before its node is freed.
        IStrobeSprite *next = s->next;
        delete s;
        s = next;
    }
    // Relinking leaves a usable empty list, so the destructor may run after an explicit Clear.
    m_Sentinel.prev = m_Sentinel.next = &m_Sentinel;
    m_Count = 0;
}

void StrobeSetUp()
{
    // A damaged or missing file ends the program with a message naming it.
    for (int i = 0; i < 3; ++i)
        gStoneTextures.cloudGrey[i] = LoadPackedTexture(GREY_CLOUD_STEMS[i]);
    gStoneTextures.stone = LoadPackedTexture(STONE_STEM);
    gStrobeQuadric = gluNewQuadric();
    gluQuadricNormals(gStrobeQuadric, GLU_SMOOTH);
    // Without this GLU would generate no texture coordinates for the cylinders.
    gluQuadricTexture(gStrobeQuadric, GL_TRUE);
}

void SceneStrobe()
{
    IStrobeState &s = gStrobeState;
    s.phase += gFrameTime;
    if (s.phase < 0.5f)
        SceneCorridor();
    else
        SceneRibbon();
    // A slow frame was drawn with the unreduced phase; it is brought back once, afterwards.
    if (s.phase > 1.0f)
        s.phase -= 1.0f;
}

void SceneCorridor()
{
    const float t = gShowTime;
    IStrobeState &s = gStrobeState;
    ++s.corridorFrames;
    // Per frame, so the spin follows the frame rate.
    s.corridorAngle += static_cast<float>(static_cast<int>(t)) * 0.022222223f;
    const double tilt = std::sin(s.corridorAngle * STROBE_DEGREE);
    // The sine keeps the step between 3 and 37 degrees, so the tube changes from 120 narrow strips
    // to 10 wide ones.
    s.segmentStep = 17.0 * tilt + 20.0;

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.5, 0.1, 200.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(gStoneTextures.stone));

    glRotated(40.0 * tilt, 1.0, 1.0, 0.0);
    glTranslatef(0.0f, -3.0f, -5.0f);
    glRotatef(s.corridorAngle, 0.0f, 0.0f, 1.0f);
    const float v = s.corridorAngle * 0.016666668f;
    CorridorWall(s.segmentStep, v);
    // The shift comes after the spin, so the second tube circles the first at a distance of 6. At
    // angle 0 they sit at y -3 and 3, before the tilt.
    glTranslatef(0.0f, 6.0f, 0.0f);
    CorridorWall(s.segmentStep, v);

    glLoadIdentity();
    glRotated(40.0 * tilt, 1.0, 1.0, 1.0);
    glTranslatef(0.0f, 0.0f, 0.2f * s.corridorAngle - 100.0f);
    glRotatef(s.corridorAngle, 0.0f, 0.0f, 1.0f);
    // Without its set-up the scene draws what it has, like GL does with missing textures.
    if (gStrobeQuadric) {
        // gluCylinder extends along +z from the current origin, so moving back 50 each time makes
        // the pieces meet: radius 0 at z -100, 30 at -50, then 8 from 0 to 100.
        gluCylinder(gStrobeQuadric, 8.0, 8.0, 100.0, 12, 12);
        glTranslatef(0.0f, 0.0f, -50.0f);
        gluCylinder(gStrobeQuadric, 30.0, 8.0, 50.0, 12, 12);
        glTranslatef(0.0f, 0.0f, -50.0f);
        gluCylinder(gStrobeQuadric, 0.0, 30.0, 50.0, 12, 12);
    }

    // With whatever the ribbon last set; the scan lines are drawn fogged.
    glEnable(GL_FOG);
    DrawScanLines();
}

void SceneRibbon()
{
    const float t = gShowTime;
    IStrobeState &s = gStrobeState;
    ++s.ribbonFrames;

    // The corridor leaves fog enabled.
    glDisable(GL_FOG);
    ClearToCloudBackdrop(gStoneTextures.cloudGrey[0], gStoneTextures.cloudGrey[1],
                         gStoneTextures.cloudGrey[2], 1.0f);
    // Whole seconds of show time set the speed: at t = 75.9 the angle gains about one degree per
    // drawn ribbon frame.
    s.ribbonAngle += static_cast<float>(static_cast<int>(t)) * 0.013333334f;

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.5, 0.1, 200.0);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(gStoneTextures.stone));
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(30.0 * std::sin(s.ribbonAngle * STROBE_DEGREE), 1.0, 1.0, 0.0);
    glTranslatef(0.0f, 0.0f, 0.1f * s.ribbonAngle);
    glRotatef(s.ribbonAngle, 0.0f, 0.0f, 1.0f);

    gFog.Enable(true, 0.35f);
    gFog.SetColor(0.25f, 0.25f, 0.25f);
    gFog.SetLinear(1.0f, 13.0f);

    // Each step turns by 'step' degrees and descends one unit; thirty turns in all.
    const double step = 20.0 * std::fabs(std::cos(1.3 * t)) + 30.0 * std::fabs(std::sin(t)) + 10.0;
    glBegin(GL_QUADS);
    // The step is never below 10 degrees, which caps the loop at 1079 passes.
    for (int i = 1; i * step < 10800.0; ++i) {
        // n is i again, so a step sinks one unit whatever its angle. Wide steps therefore give a
        // shorter spiral with the same number of turns.
        const double c = i * step, n = c / step;
        const double t0 = c * STROBE_DEGREE, t1 = (c + step) * STROBE_DEGREE;
        const double s0 = std::sin(t0), c0 = std::cos(t0), s1 = std::sin(t1), c1 = std::cos(t1);
        // The first quad is the upright band at radius 1.2, the second a ledge from its upper edge
        // out to 1.9. The far edge ends at -n and 1 - n, just where the next step begins.
        TexturedVertex(0, 0, 1.2 * s0, 1.2 * c0, 1.0 - n);
        TexturedVertex(1, 0, 1.2 * s0, 1.2 * c0, 2.0 - n);
        TexturedVertex(1, 1, 1.2 * s1, 1.2 * c1, 1.0 - n);
        TexturedVertex(0, 1, 1.2 * s1, 1.2 * c1, -n);

        TexturedVertex(0, 0, 1.2 * s0, 1.2 * c0, 2.0 - n);
        TexturedVertex(1, 0, 1.9 * s0, 1.9 * c0, 2.0 - n);
        TexturedVertex(1, 1, 1.9 * s1, 1.9 * c1, 1.0 - n);
        TexturedVertex(0, 1, 1.2 * s1, 1.2 * c1, 1.0 - n);
    }
    glEnd();
    gFog.Enable(false, 0.35f);

    // The timer runs only while this half is drawn, so no sprites appear during the corridor.
    s.spawnTimer += gFrameTime;
    if (s.spawnTimer > SPAWN_SECONDS) {
        s.spawnTimer = 0.0f;
        gStrobeSprites.Append(IVector3D{0.0f, 0.0f, 0.0f}, IVector3D{0.0f, 0.0f, 20.0f});
    }
    // Sprites are still hidden by the ribbon but do not hide one another. The mask has to be
    // restored afterwards, because glClear leaves the depth buffer alone while writes are off.
    glDepthMask(GL_FALSE);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    BindGlowSprite();
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    for (IStrobeSprite *p = gStrobeSprites.First(); p != gStrobeSprites.End(); p = p->next) {
        // Movement happens in the draw loop, so sprites stand still during the corridor half. A
        // velocity of 20 carries them 2 units towards -z in 0.1 seconds.
        p->position.z -= gFrameTime * p->velocity.z;
        const float x = p->position.x, y = p->position.y, z = p->position.z;
        TexturedVertex(0, 0, x - SPRITE_HALF, y - SPRITE_HALF, z);
        TexturedVertex(1, 0, x + SPRITE_HALF, y - SPRITE_HALF, z);
        TexturedVertex(1, 1, x + SPRITE_HALF, y + SPRITE_HALF, z);
        TexturedVertex(0, 1, x - SPRITE_HALF, y + SPRITE_HALF, z);
    }
    glEnd();
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);

    // The last half second brightens to white.
    if (t > WINDOW_STROBE.hi - FLASH_SECONDS) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluOrtho2D(0.0, 1.0, 0.0, 1.0);
        glDisable(GL_TEXTURE_2D);
        // Rises from 0 at half a second before the end, through 0.5 at a quarter, to 1 at the end,
        // and is added over the finished picture.
        const float g = 1.0f - 2.0f * (WINDOW_STROBE.hi - t);
        glColor3f(g, g, g);
        glBegin(GL_QUADS);
        glVertex2f(0.0f, 0.0f);
        glVertex2f(1.0f, 0.0f);
        glVertex2f(1.0f, 1.0f);
        glVertex2f(0.0f, 1.0f);
        glEnd();
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        glMatrixMode(GL_MODELVIEW);
    }
    DrawScanLines();
}
