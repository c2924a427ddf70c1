/*
 * Plays a looped stretch of an MD2 animation while the model sweeps around the viewer. Set-up
 * unpacks the file, loads it into one shared mesh pointer and deletes the unpacked copy. Each
 * scene call then advances a frame number and a blend fraction, and draws the mix of that frame
 * and the next. A failed load leaves the pointer null, and the scene then draws no model.
 */
#include "scene_model.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cstdio>

#include "assets.h"
#include "demo.h"
#include "tmd2.h"

namespace
{

constexpr float MODEL_FRAMES_PER_SECOND = 5.0f;

TMd2 gMd2;
IMd2Mesh *gModel = nullptr;
int gModelFrame = MODEL_LOOP_FIRST;
float gModelBlend = 0.0f;

// The model goes with the scene's static objects, at any exit.
struct ModelOwner {
    // Declared after gMd2, so it is destroyed first and gMd2 still exists when ModelFree uses it.
    ~ModelOwner() { ModelFree(); }
} gModelOwner;

} // namespace

bool ModelSceneLoad(const char *fileName)
{
    gMd2.Free(gModel);
    gModel = gMd2.Load(fileName);
    if (!gModel) {
        std::fprintf(stderr, "kaleidra: %s: the model cannot be loaded; the model scene stays empty\n",
                     fileName);
        return false;
    }
    // The scene draws up to frame LAST + 1; a shorter model would be read past its end.
    if (gModel->numFrames <= MODEL_LOOP_LAST + 1) {
        std::fprintf(stderr, "kaleidra: %s: the model has %d frames, the scene needs %d\n", fileName,
                     gModel->numFrames, MODEL_LOOP_LAST + 2);
        gMd2.Free(gModel);
        gModel = nullptr;
        return false;
    }
    return true;
}

const IMd2Mesh *ModelSceneMesh()
{
    return gModel;
}
int ModelSceneFrame()
{
    return gModelFrame;
}
float ModelSceneBlend()
{
    return gModelBlend;
}

void ModelSceneRestart()
{
    gModelFrame = MODEL_LOOP_FIRST;
    gModelBlend = 0.0f;
}

void ModelSetUp()
{
    UnpackOrExit("ogrem.paq", "tris.md2");
    ModelSceneLoad("tris.md2");
    std::remove("tris.md2");
    gMd2.SetStyle(true, true);
    gMd2.GenerateLightNormals(gModel);
}

void ModelFree()
{
    gMd2.Free(gModel);
    gModel = nullptr;
}

void SceneModel()
{
    const float t = gShowTime;
    // At most one frame per call: a slow frame keeps the surplus in the blend.
    gModelBlend += MODEL_FRAMES_PER_SECOND * gFrameTime;
    // A blend of 0.9 plus 0.3 from a 0.06 s frame moves to the next frame and leaves 0.2.
    if (gModelBlend > 1.0f) {
        ++gModelFrame;
        gModelBlend -= 1.0f;
    }
    if (gModelFrame > MODEL_LOOP_LAST)
        gModelFrame = MODEL_LOOP_FIRST;

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, static_cast<double>(gScreenWidth) / gScreenHeight, 0.1, 200.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The model is first moved 25 units ahead, then swung around the viewer at 50 degrees per
    // second. It is straight ahead at 29.6 s, where the angle passes zero.
    glRotatef(50.0f * (t - 28.0f) - 80.0f, 0.0f, 1.0f, 0.0f);
    glTranslatef(0.0f, -15.0f, -25.0f);

    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(gTextures[TEX_OGRE]));
    if (gModel)
        gMd2.Render(gModel, gModelFrame, gModelFrame + 1, gModelBlend);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
}
