// The demo's chief header: the show values every scene reads, the scene windows shared by the
// timeline and its scenes, the one random generator, the texture table and the scene entry points.
#pragma once

#include "glapplication.h"

// Per-frame values published by RenderFrame before any scene runs.
extern float gShowTime;
extern float gFrameTime;
extern int gScreenWidth;
extern int gScreenHeight;
extern float gShowStart;

// Scene windows: a scene runs when lo < t < hi. Single precision on purpose (82.4f is 82.40000153).
struct SceneWindow {
    float lo, hi;
};
constexpr SceneWindow WINDOW_BACKDROP = {0.0f, 62.0f};
constexpr SceneWindow WINDOW_CIRCLES = {2.0f, 6.0f};
constexpr SceneWindow WINDOW_LOGOS = {6.0f, 11.0f};
constexpr SceneWindow WINDOW_RISINGTEXT = {9.5f, 16.5f};
constexpr SceneWindow WINDOW_CREDITS = {16.0f, 25.0f};
constexpr SceneWindow WINDOW_CORNERCIRCLES = {34.0f, 38.0f};
constexpr SceneWindow WINDOW_MODEL = {28.0f, 33.0f};
constexpr SceneWindow WINDOW_SPHERE = {39.7f, 51.0f};
constexpr SceneWindow WINDOW_KNOT = {51.0f, 61.0f};
constexpr SceneWindow WINDOW_LANDSCAPE = {61.0f, 82.4f};
constexpr SceneWindow WINDOW_STROBE = {82.4f, 92.4f};
constexpr SceneWindow WINDOW_RING = {92.4f, 98.4f};
constexpr SceneWindow WINDOW_METABALLS = {98.4f, 118.0f};
constexpr float SHOW_END = 118.0f;

void RenderFrame();
// The scenes whose windows hold t, in table order, on the show values already published.
void DrawScenes(float t);
float WindowFade(float t, float lo, float hi);

// The demo's random generator: seed-and-draw, state 1 at start, 15-bit results.
void DemoSeed(unsigned int seed);
int DemoRand();
unsigned int DemoRandState();

// Texture table: 17 GL texture names, loaded at start-up in this order.
enum ETextureSlot {
    TEX_CIRCLE_S,
    TEX_CIRCLE_K,
    TEX_CIRCLE_P,
    TEX_CLOUD1,
    TEX_CLOUD2,
    TEX_CLOUD3,
    TEX_METABALL_DISTORT,
    TEX_LOGO01,
    TEX_LOGO02,
    TEX_LOGO03,
    TEX_TEXT,
    TEX_TEXTBLUR,
    TEX_CREDITS,
    TEX_CREDITSBLUR,
    TEX_OGRE,
    TEX_CIRCLE,
    TEX_KNOT,
    TEXTURE_TABLE_SIZE
};
extern const char *const gTextureStems[TEXTURE_TABLE_SIZE];
extern long gTextures[TEXTURE_TABLE_SIZE];

// Drawing routines shared by several scenes.
void DrawCloudBackdrop(long a, long b, long c, float grey);
// Clears colour and depth, then draws the backdrop (the same picture, for less work).
void ClearToCloudBackdrop(long a, long b, long c, float grey);
void DrawScanLines();

// Scene entry points, called by the timeline in table order.
void SceneBackdrop();
void SceneCircles();
void SceneLogos();
void SceneRisingText();
void SceneCredits();
void SceneCornerCircles();
void SceneModel();
void SceneSphere();
void SceneKnot();
void SceneLandscape();
void SceneStrobe();
void SceneRing();
void SceneMetaballs();

// Scene set-up at start-up (called by the start-up sequence at their fixed steps) and release at exit.
void SphereSetUp();    // step 5: read "sphere.paq", normalise, noise volume
void ModelSetUp();     // steps 6 and 7: "ogrem.paq" -> model, style, normals
void ModelFree();      // at exit
void KnotSetUp();      // steps 10 and 11: flags, display lists, path tables
void LandscapeSetUp(); // step 12: greetings, timer, sky, planet, landscape manager
void StrobeSetUp();    // step 14: grey clouds, stone texture, the GLU quadric
void MetaballInit();   // step 15: grid, buffers, GL state, first polygonisation
void OverlaySetUp();   // step 17: "prost" and "data//particledings"
