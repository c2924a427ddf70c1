#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "demo.h"
#include "glfeedback.h"
#include "predictedview.h"
#include "creature/creature.h"
#include "qor3dpacker.h"
#include "scene_model.h"
#include "showrunner/showrunner.h"
#include "testsupport.h"
#include "tmd2.h"
#include "ttexture.h"

namespace {

const OgreAssets &Ogre()
{
    static const OgreAssets assets = BuildOgre();
    return assets;
}

// The creature where the data set places it for this scene.
const Md2Model &PlacedOgre()
{
    static const Md2Model placed = [] {
        Md2Model m = Ogre().model;
        PlaceOgreForModelScene(m);
        return m;
    }();
    return placed;
}

// Writes the ogre unpacked and loads it into the scene.
void LoadOgreIntoScene(const ScratchDir &dir)
{
    ASSERT_TRUE(WriteMd2(dir.file("tris.md2"), Ogre().model));
    ASSERT_TRUE(ModelSceneLoad(dir.file("tris.md2").c_str()));
    ModelSceneRestart();
}

// Everything one call draws, as window coordinates in emission order.
template <typename F> std::vector<GLfloat> Capture(F draw)
{
    std::vector<GLfloat> buf(1 << 20);
    glFeedbackBuffer(static_cast<GLsizei>(buf.size()), GL_3D, buf.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const int n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0) << "feedback buffer overflow";
    buf.resize(std::max(n, 0));
    return buf;
}

bool Same(const std::vector<GLfloat> &a, const std::vector<GLfloat> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > 1e-3f)
            return false;
    return true;
}

// Runs one scene frame at show time t after a frame of length dt.
std::vector<GLfloat> SceneFrame(float t, float dt)
{
    gShowTime = t;
    gFrameTime = dt;
    gScreenWidth = 800;
    gScreenHeight = 600;
    return Capture([] { SceneModel(); });
}

// What the engine draws for a frame pair under the matrices the scene left in place.
std::vector<GLfloat> Reference(int frame, int next, float blend)
{
    TMd2 md2;
    IMd2Mesh *mesh = const_cast<IMd2Mesh *>(ModelSceneMesh());
    return Capture([&] { md2.Render(mesh, frame, next, blend); });
}

// Where the scene's lens (60 degrees, 4:3, 0.1 to 200) and its turn and step back at show time t,
// worked out here, put every corner of the model's strips and fans blended from frame 127 toward
// 128, with the strips' texture coordinates.
std::vector<PredictedCorner> PredictCreature(const IMd2Mesh *mesh, float t, double blend)
{
    const Mat4 lens = Perspective(60, 800.0 / 600.0, 0.1, 200);
    const Mat4 mv = Rotation(50.0 * (t - 28.0) - 80.0, 0, 1, 0) * Translation(0, -15, -25);
    std::vector<PredictedCorner> corners;
    const IMd2MeshVertex *p = mesh->pFrames[127].pVertices, *q = mesh->pFrames[128].pVertices;
    const int *cmd = mesh->pGlCommands;
    for (int strip = 0; *cmd != 0; ++strip) {
        const int n = std::abs(*cmd++);
        for (int i = 0; i < n; ++i, cmd += 3) {
            float st[2];
            std::memcpy(st, cmd, sizeof st);
            const int v = cmd[2];
            double at[3];
            for (int k = 0; k < 3; ++k)
                at[k] = p[v].position[k] + blend * (q[v].position[k] - p[v].position[k]);
            corners.push_back({ToWindow(lens, mv, at[0], at[1], at[2], 800, 600), st[0], st[1], strip});
        }
    }
    return corners;
}

} // namespace

class ModelScene : public GLTest {
protected:
    void TearDown() override
    {
        ModelFree();
        ModelSceneRestart();
    }
};

TEST_F(ModelScene, FirstFrameIs127BlendedToward128)
{
    ScratchDir dir("scene-model");
    LoadOgreIntoScene(dir);
    const float dt = 1.0f / 60;
    // Stepping does not depend on the show time; at 30 s the model is in view.
    const std::vector<GLfloat> drawn = SceneFrame(30.0f, dt);
    EXPECT_EQ(ModelSceneFrame(), 127);
    EXPECT_FLOAT_EQ(ModelSceneBlend(), 5 * dt);
    ASSERT_GT(drawn.size(), 1000u);
    EXPECT_TRUE(Same(drawn, Reference(127, 128, 5 * dt)));
    EXPECT_FALSE(Same(drawn, Reference(128, 129, 5 * dt)));
    EXPECT_FALSE(Same(drawn, Reference(127, 128, 0)));
}

TEST_F(ModelScene, LoopsBackTo127AfterDrawing155Toward156)
{
    ScratchDir dir("scene-model");
    LoadOgreIntoScene(dir);
    std::vector<int> frames;
    float t = 28.0f;
    for (int i = 0; i < 64; ++i) { // 0.1 s a frame: half a model frame each
        t += 0.1f;
        gShowTime = t;
        gFrameTime = 0.1f;
        SceneModel();
        frames.push_back(ModelSceneFrame());
        if (frames.back() == 155 && i > 0 && frames[i - 1] == 155) {
            // The last pair before the loop is drawn as 155 toward 156.
            const float blend = ModelSceneBlend();
            const std::vector<GLfloat> drawn = SceneFrame(30.0f, 0.0f); // in view, no step
            EXPECT_GT(drawn.size(), 1000u);
            EXPECT_TRUE(Same(drawn, Reference(155, 156, blend)));
        }
    }
    EXPECT_EQ(*std::min_element(frames.begin(), frames.end()), 127);
    EXPECT_EQ(*std::max_element(frames.begin(), frames.end()), 155);
    for (size_t i = 1; i < frames.size(); ++i) {
        const int step = frames[i] - frames[i - 1];
        if (frames[i - 1] == 155 && step != 0)
            EXPECT_EQ(frames[i], 127) << "after 155 at step " << i;
        else
            EXPECT_TRUE(step == 0 || step == 1) << "step " << i;
    }
    EXPECT_NE(std::find(frames.begin(), frames.end(), 155), frames.end());
}

TEST_F(ModelScene, SlowFrameAdvancesOneFrameAndKeepsTheRestInTheBlend)
{
    ScratchDir dir("scene-model");
    LoadOgreIntoScene(dir);
    SceneFrame(28.5f, 0.5f);
    EXPECT_EQ(ModelSceneFrame(), 128);
    EXPECT_FLOAT_EQ(ModelSceneBlend(), 1.5f);
    SceneFrame(28.52f, 0.02f);
    EXPECT_EQ(ModelSceneFrame(), 129);
    EXPECT_NEAR(ModelSceneBlend(), 0.6f, 1e-5f);
}

TEST_F(ModelScene, TurnsFiftyDegreesASecondFromMinusEighty)
{
    ScratchDir dir("scene-model");
    LoadOgreIntoScene(dir);
    // The modelview the scene leaves is Ry(50 (t - 28) - 80) * T(0, -15, -25).
    for (float t : {28.0f, 29.8f, 30.5f}) {
        SceneFrame(t, 0.0f);
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        const float a = (50.0f * (t - 28.0f) - 80.0f) * 3.14159265f / 180.0f;
        EXPECT_NEAR(m[0], std::cos(a), 1e-5f) << t;
        EXPECT_NEAR(m[8], std::sin(a), 1e-5f) << t;
        EXPECT_NEAR(m[13], -15.0f, 1e-4f) << t;
        EXPECT_NEAR(m[12], -25.0f * std::sin(a), 1e-3f) << t;
        EXPECT_NEAR(m[14], -25.0f * std::cos(a), 1e-3f) << t;
    }
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(ModelScene, SetUpUnpacksLoadsAndRemovesTheModelFile)
{
    ScratchDir dir("scene-model");
    ASSERT_TRUE(GenerateModelFiles(dir.path(), ""));
    CurrentDir here(dir.path());
    ModelSetUp();
    const IMd2Mesh *mesh = ModelSceneMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->numFrames, 198);
    EXPECT_FALSE(FileExists("tris.md2"));
    // Light normals were regenerated: unit length, no longer exact table entries.
    int offTable = 0;
    for (int v = 0; v < mesh->numVertices; ++v) {
        const float *n = mesh->pFrames[140].pVertices[v].normal;
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-4f);
        bool inTable = false;
        for (int i = 0; i < MD2_NUM_NORMALS && !inTable; ++i)
            inTable = n[0] == gMd2Normals[i][0] && n[1] == gMd2Normals[i][1] && n[2] == gMd2Normals[i][2];
        offTable += !inTable;
    }
    EXPECT_GT(offTable, mesh->numVertices / 2);
}

TEST_F(ModelScene, MissingOrShortModelsLeaveTheSceneEmptyAndSaySo)
{
    ScratchDir dir("scene-model");
    CurrentDir here(dir.path());
    // An unpacked file that is no model leaves the scene empty and says so.
    ASSERT_TRUE(WriteBytes("junk.md2", {1, 2, 3, 4}));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ModelSceneLoad("junk.md2"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("junk.md2"), std::string::npos);
    EXPECT_EQ(ModelSceneMesh(), nullptr);
    // The loop draws frames up to 156, so a model with 156 frames is refused.
    Md2Model shortModel = Ogre().model;
    shortModel.frames.resize(156);
    ASSERT_TRUE(WriteMd2("short.md2", shortModel));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ModelSceneLoad("short.md2"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("156 frames"), std::string::npos);
    EXPECT_EQ(ModelSceneMesh(), nullptr);
    EXPECT_TRUE(SceneFrame(30.0f, 0.02f).empty());
}

// The creature as the data set writes it, seen through the scene's own matrices: while it is
// inside the view from side to side, it stands in it from head to feet in every frame of the
// loop, and at the middle of its crossing it fills most of the picture's height.
TEST_F(ModelScene, PlacedCreatureStandsWholeInTheViewAsItCrosses)
{
    const Md2Model &placed = PlacedOgre();
    ScratchDir dir("scene-model");
    LoadOgreIntoScene(dir);
    float wholeFrom = 1e9f, wholeTo = -1e9f, tallest = 0;
    for (float t = 28.0f; t <= 33.0f; t += 0.05f) {
        SceneFrame(t, 0.0f);
        GLdouble mv[16], pr[16];
        GLint vp[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        glGetDoublev(GL_PROJECTION_MATRIX, pr);
        glGetIntegerv(GL_VIEWPORT, vp);
        ASSERT_EQ(vp[2], 800);
        ASSERT_EQ(vp[3], 600);
        bool wholeAcross = true, wholeUpright = true, behind = false;
        float shortest = 1e9f;
        for (int f = 127; f <= 156; ++f) {
            double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
            for (const Md2Point &p : placed.frames[f].positions) {
                GLdouble wx, wy, wz;
                gluProject(p.x, p.z, -p.y, mv, pr, vp, &wx, &wy, &wz); // file axes to GL
                behind = behind || wz < 0 || wz > 1;
                x0 = std::min(x0, wx), x1 = std::max(x1, wx), y0 = std::min(y0, wy), y1 = std::max(y1, wy);
            }
            wholeAcross = wholeAcross && x0 >= 0 && x1 <= 800;
            wholeUpright = wholeUpright && y0 >= 0 && y1 <= 600;
            shortest = std::min(shortest, static_cast<float>(y1 - y0) / 600);
        }
        if (behind || !wholeAcross)
            continue;
        EXPECT_TRUE(wholeUpright) << "head or feet cut off at " << t << " s";
        wholeFrom = std::min(wholeFrom, t);
        wholeTo = std::max(wholeTo, t);
        tallest = std::max(tallest, shortest);
    }
    EXPECT_GT(wholeTo - wholeFrom, 0.6f) << "whole in view only from " << wholeFrom << " to " << wholeTo << " s";
    EXPECT_GT(tallest, 0.6f);
    EXPECT_LT(tallest, 0.9f);
}

// The creature as the data set places it, drawn by the scene a few frames into its window: every
// vertex sent lands where the scene's lens (60 degrees, 4:3, 0.1 to 200) and its turn and step
// back, worked out here from the show time, put the blended model position. Its texture
// coordinates are those of the model's strips and fans.
TEST_F(ModelScene, CreatureLandsWhereTheLensAndTurnPutIt)
{
    const Md2Model &placed = PlacedOgre();
    ScratchDir dir("scene-model");
    ASSERT_TRUE(WriteMd2(dir.file("tris.md2"), placed));
    ASSERT_TRUE(ModelSceneLoad(dir.file("tris.md2").c_str()));
    ModelSceneRestart();
    TMd2().SetStyle(true, true);
    const IMd2Mesh *mesh = ModelSceneMesh();

    // 0.06 s frames step the blend by 0.3 of a model frame.
    const struct {
        float t;
        double blend;
    } frames[] = {{29.2f, 0.3}, {29.6f, 0.6}, {30.0f, 0.9}};
    for (const auto &f : frames) {
        SCOPED_TRACE("t = " + std::to_string(f.t));
        const auto polygons = OnlyPolygons(RecordFeedback([&] {
            gShowTime = f.t;
            gFrameTime = 0.06f;
            gScreenWidth = 800;
            gScreenHeight = 600;
            SceneModel();
        }));
        const CornerMatch m = MatchCorners(polygons, PredictCreature(mesh, f.t, f.blend), 800, 600);
        EXPECT_EQ(m.stray, 0) << m.firstProblem;
        EXPECT_EQ(m.missing, 0) << m.firstProblem;
        EXPECT_TRUE(m.inOrder);
        EXPECT_GT(m.matched, mesh->numTriangles); // most of the creature is in view

        if (f.t == 29.6f) {
            // Facing the creature square on, it stands in the middle of the picture: centred at
            // eye height, and 23 units tall seen from 25 fills about four fifths of the height.
            float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
            for (const FeedbackPrimitive &poly : polygons)
                for (const FeedbackVertex &v : poly.v) {
                    x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
                    y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
                }
            EXPECT_NEAR((x0 + x1) / 2, 400, 40);
            EXPECT_NEAR((y0 + y1) / 2, 300, 25);
            EXPECT_NEAR((y1 - y0) / 600, 23 / (50 * std::tan(M_PI / 6)), 0.1);
        }
    }
}

// The start-up's own set-up draws the model blended between its frames, whatever drawing style
// was in force before it: half a model frame in, every corner lies halfway from frame 127 to 128,
// where neither frame alone would put it.
TEST_F(ModelScene, SetUpDrawsTheModelBlendedBetweenItsFrames)
{
    ScratchDir dir("scene-model");
    ASSERT_TRUE(GenerateModelFiles(dir.path(), ""));
    CurrentDir here(dir.path());
    TMd2().SetStyle(true, false);
    ModelSetUp();
    ModelSceneRestart();
    const IMd2Mesh *mesh = ModelSceneMesh();
    ASSERT_NE(mesh, nullptr);
    const float t = 29.6f;
    const auto polygons = OnlyPolygons(RecordFeedback([&] {
        gShowTime = t;
        gFrameTime = 0.1f;
        gScreenWidth = 800;
        gScreenHeight = 600;
        SceneModel();
    }));
    ASSERT_EQ(ModelSceneFrame(), 127);
    ASSERT_FLOAT_EQ(ModelSceneBlend(), 0.5f);
    for (double blend : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(blend);
        const CornerMatch m = MatchCorners(polygons, PredictCreature(mesh, t, blend), 800, 600);
        if (blend == 0.5) {
            EXPECT_EQ(m.stray + m.missing, 0) << m.firstProblem;
            EXPECT_GT(m.matched, mesh->numTriangles);
        } else {
            EXPECT_GT(m.stray + m.missing, mesh->numTriangles / 10) << "the frames are too alike to tell";
        }
    }
}

namespace {
bool gCheckModelAtExit = false;
}

// Runs after every static object is destroyed: the model must be gone by then.
__attribute__((destructor)) static void CheckModelFreedAtExit()
{
    if (gCheckModelAtExit && ModelSceneMesh() != nullptr)
        _exit(3);
}

// Like every other packed file of the start-up, a missing or damaged model ends the program.
TEST(ModelSetUpDeathTest, MissingOrDamagedPackedModelEndsTheProgram)
{
    ScratchDir dir("scene-model");
    CurrentDir here(dir.path());
    EXPECT_EXIT(ModelSetUp(), testing::ExitedWithCode(1), "'ogrem.paq'");
    ASSERT_TRUE(WriteBytes("ogrem.paq", {0x12, 0x34, 0x56}));
    EXPECT_EXIT(ModelSetUp(), testing::ExitedWithCode(1), "'ogrem.paq'.*damaged");
    EXPECT_FALSE(FileExists("tris.md2"));
}

TEST(ModelSetUpDeathTest, ModelIsFreedWhenTheProgramEnds)
{
    ScratchDir dir("scene-model");
    EXPECT_EXIT(
        {
            LoadOgreIntoScene(dir);
            if (ModelSceneMesh() == nullptr)
                _exit(4);
            gCheckModelAtExit = true;
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The whole show on the virtual clock up to 30 s, with the model and its skin brought in from
// the generated packed files the way the start-up does it: unpack, load, delete.
TEST(ModelSceneShow, AtThirtySecondsTheCreatureIsOnScreen)
{
    ScratchDir dir("scene-model");
    ASSERT_TRUE(GenerateModelFiles(dir.path(), ""));
    bool prepared = false;
    ShowRunOptions options;
    options.fps = 10;
    options.prepare = false;
    options.hook = [&](float) {
        if (prepared)
            return;
        prepared = true;
        CurrentDir here(dir.path());
        qor3DPacker packer;
        packer.Decompress(const_cast<char *>("ogre.paq"), const_cast<char *>("ogre.tga"));
        gTextures[TEX_OGRE] = TTexture().Load(const_cast<char *>("ogre.tga"), 2, 2, 1);
        std::remove("ogre.tga");
        ModelSetUp();
        ModelSceneRestart();
        ASSERT_NE(ModelSceneMesh(), nullptr);
    };
    std::vector<ShowCapture> frames;
    ASSERT_TRUE(RunShowVirtual({27.5f, 30.0f}, options, &frames));
    ModelFree();
    gTextures[TEX_OGRE] = 0;
    ASSERT_EQ(frames.size(), 2u);
    KeepArtifact("model-scene-30s", frames[1].rgb.data(), frames[1].width, frames[1].height);
    // Skin-green pixels: the creature's olive skin, absent before the scene starts.
    auto greenCount = [](const ShowCapture &c) {
        int n = 0;
        for (size_t i = 0; i + 2 < c.rgb.size(); i += 3) {
            const int r = c.rgb[i], g = c.rgb[i + 1], b = c.rgb[i + 2];
            n += g > r + 10 && g > b + 30;
        }
        return n;
    };
    EXPECT_EQ(greenCount(frames[0]), 0);
    EXPECT_GT(greenCount(frames[1]), 800 * 600 / 20);
}
