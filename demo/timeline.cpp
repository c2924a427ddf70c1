/*
 * Runs the show: RenderFrame turns the application's elapsed time into show time, publishes it
 * with the screen size and frame time in globals, and then lets DrawScenes call the scenes. The
 * windows are tested independently, so several scenes can draw in one frame.
 */
#include "demo.h"

float gShowTime = 0.0f;
float gFrameTime = 0.0f;
int gScreenWidth = 0;
int gScreenHeight = 0;
float gShowStart = 0.0f;

static inline bool Inside(float t, const SceneWindow &w)
{
    return w.lo < t && t < w.hi;
}

// Rises for one second, holds 1, falls for one second: for 2 to 10, t = 2.25 gives 0.25 and t =
// 9.5 gives 0.5. Nothing is clamped, so t must lie inside the window.
float WindowFade(float t, float lo, float hi)
{
    if (lo + 1.0f > t)
        return t - lo;
    if (t <= hi - 1.0f)
        return 1.0f;
    return hi - t;
}

void DrawScenes(float t)
{
    // Table order, not time order: the corner circles are tested before the model.
    if (Inside(t, WINDOW_BACKDROP))
        SceneBackdrop();
    if (Inside(t, WINDOW_CIRCLES))
        SceneCircles();
    if (Inside(t, WINDOW_LOGOS))
        SceneLogos();
    if (Inside(t, WINDOW_RISINGTEXT))
        SceneRisingText();
    if (Inside(t, WINDOW_CREDITS))
        SceneCredits();
    if (Inside(t, WINDOW_CORNERCIRCLES))
        SceneCornerCircles();
    if (Inside(t, WINDOW_MODEL))
        SceneModel();
    if (Inside(t, WINDOW_SPHERE))
        SceneSphere();
    if (Inside(t, WINDOW_KNOT))
        SceneKnot();
    if (Inside(t, WINDOW_LANDSCAPE))
        SceneLandscape();
    if (Inside(t, WINDOW_STROBE))
        SceneStrobe();
    if (Inside(t, WINDOW_RING))
        SceneRing();
    if (Inside(t, WINDOW_METABALLS))
        SceneMetaballs();
}

void RenderFrame()
{
    // Zero marks a show not yet started.
    if (gShowStart == 0.0f)
        gShowStart = gApp.m_Elapsed;
    const float t = gApp.m_Elapsed - gShowStart;
    gShowTime = t;
    gScreenWidth = gApp.m_Width;
    gScreenHeight = gApp.m_Height;
    gFrameTime = gApp.m_FrameDelta;
    DrawScenes(t);
    if (t > SHOW_END)
        gShowDone = 1;
}
