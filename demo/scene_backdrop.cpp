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
const char *const gTextureStems[TEXTURE_TABLE_SIZE] = {"circle_s", "circle_k", "circle_p", "cloud1", "cloud2", "cloud3", "metaball_distort", "logo01", "logo02", "logo03", "text", "textblur", "credits", "creditsblur", "ogre", "circle", "knot"};
long gTextures[TEXTURE_TABLE_SIZE];
