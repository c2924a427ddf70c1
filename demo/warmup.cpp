// Scene warm-up at start-up: one frame of each scene drawn into the back buffer, which is then
// cleared and never shown. A software renderer compiles a shader for every new combination of
// GL state on its first draw and touches a texture's memory on its first sampling; done here,
// that work no longer stalls the first frames after each cut.
//
// Every value a scene carries from frame to frame is saved before and put back after, and the
// frames run with no time passing, so the show draws exactly what it drew without them.
#include <GL/gl.h>
#include <algorithm>
#include <vector>

#include "demo.h"
#include "metaball.h"
#include "scene_knot.h"
#include "scene_ring.h"
#include "scene_sphere.h"
#include "scene_strobe.h"
#include "startup.h"
#include "tlandscape.h"

namespace
{

// A frame to draw: its show time and the strobe's place in its cycle (below half a second the
// corridor, above it the ribbon).
struct IWarmUpShot {
    float time;
    float strobePhase;
};

// One frame early in each scene, where its first frame lands, and the later ones that bring a
// state of their own: the credits with every line and the toast, the greetings over the
// landscape, the strobe's ribbon half and its closing flash. Not the ring: a frame of it drawn
// here changed its stone band's pixels a second into the scene (cause not found), so it stays
// cold.
const IWarmUpShot SHOTS[] = {
    {0.05f, 0.0f},  {2.05f, 0.0f},  {6.05f, 0.0f},  {9.55f, 0.0f},  {13.1f, 0.0f},  {21.5f, 0.0f},
    {28.05f, 0.0f}, {34.05f, 0.0f}, {39.75f, 0.0f}, {51.05f, 0.0f}, {61.05f, 0.0f}, {63.0f, 0.0f},
    {82.45f, 0.0f}, {82.45f, 0.5f}, {92.0f, 0.5f},  {98.45f, 0.0f},
};

const GLenum MATRIX_MODES[] = {GL_PROJECTION, GL_TEXTURE, GL_MODELVIEW};

// Everything the scenes keep between frames outside GL.
struct ISceneValues {
    unsigned int random;
    float showTime, frameTime;
    int width, height;
    IKnotState knot;
    IRingState ring;
    IStrobeState strobe;
    float splitThreshold;
    // The sphere's surface of its last frame.
    std::vector<float> spherePositions;
    std::vector<IVector2D> sphereTexCoords;
    float sphereMu[3];
    int sphereSlice[4];
};

ISceneValues SaveValues()
{
    const ISphereMesh &m = gSphereMesh;
    return {DemoRandState(),
            gShowTime,
            gFrameTime,
            gScreenWidth,
            gScreenHeight,
            gKnotState,
            gRingState,
            gStrobeState,
            gSplitThreshold,
            m.positions,
            m.texCoords,
            {m.mu, m.mu2, m.mu3},
            {m.slice[0], m.slice[1], m.slice[2], m.slice[3]}};
}

void RestoreValues(const ISceneValues &v)
{
    DemoSeed(v.random);
    gShowTime = v.showTime;
    gFrameTime = v.frameTime;
    gScreenWidth = v.width;
    gScreenHeight = v.height;
    gKnotState = v.knot;
    gRingState = v.ring;
    gStrobeState = v.strobe;
    gSplitThreshold = v.splitThreshold;
    ISphereMesh &m = gSphereMesh;
    m.positions = v.spherePositions;
    m.texCoords = v.sphereTexCoords;
    m.mu = v.sphereMu[0];
    m.mu2 = v.sphereMu[1];
    m.mu3 = v.sphereMu[2];
    std::copy(v.sphereSlice, v.sphereSlice + 4, m.slice);
}

// GL state as the start-up left it: saved on the stacks, put back by popping and saved again.
void SaveGL()
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (GLenum mode : MATRIX_MODES) {
        glMatrixMode(mode);
        glPushMatrix();
    }
}

void RestoreGL()
{
    for (GLenum mode : MATRIX_MODES) {
        glMatrixMode(mode);
        glPopMatrix();
    }
    glPopAttrib();
}

// Show values for a frame of the warm-up: the window's size, and no time passing, so that
// nothing that counts time moves on.
void SetFrame(float time, float strobePhase)
{
    gShowTime = time;
    gFrameTime = 0.0f;
    gScreenWidth = gApp.m_Width;
    gScreenHeight = gApp.m_Height;
    gStrobeState.phase = strobePhase;
}

} // namespace

bool gWarmUpScenes = true;

void WarmUpScenes()
{
    if (!gWarmUpScenes)
        return;
    const ISceneValues saved = SaveValues();
    for (const IWarmUpShot &shot : SHOTS) {
        SaveGL();
        SetFrame(shot.time, shot.strobePhase);
        DrawScenes(shot.time);
        RestoreGL();
        RestoreValues(saved);
    }
    // The metaball surface as the start-up left it: the field at animation time 0.
    MetaballSetTime(0.0f);
    MetaballPolygonise();
    // Rasterised now, so that the textures are read during the start-up too.
    glFinish();

    // Nothing drawn here may show: the whole back buffer goes back to black.
    SaveGL();
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    RestoreGL();
}
