#include "demo.h"
#include <GL/gl.h>

// Placeholder until the scene is built.
void SceneBackdrop()
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
void SceneCircles() {}
void SceneLogos() {}
void SceneRisingText() {}
void SceneCredits() {}
void SceneCornerCircles() {}
void OverlaySetUp() {}
void DrawCloudBackdrop(long, long, long, float) {}
void DrawScanLines() {}
