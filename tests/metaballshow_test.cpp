// The metaballs at the end of the running show: the demo's start-up and timeline on a virtual
// clock up to 117 s with the generated data set.
#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "demo.h"
#include "metaball.h"
#include "showrunner/showrunner.h"
#include "testsupport.h"

namespace
{

const std::vector<float> TIMES = {100.0f, 108.25f, 117.0f};

// What one frame of the blob drew: the frame itself, the backdrop alone drawn again at the same
// time, and the screen box of the mesh projected with the scene's own matrices.
struct BlobFrame {
    ShowCapture frame, backdrop;
    int triangles = 0;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9; // window coordinates, origin bottom left
};

BlobFrame Inspect(float t)
{
    BlobFrame b;
    b.frame = ReadFrame(t, 800, 600);
    b.triangles = gMetaballGrid.m_TriangleCount;
    GLdouble model[16], proj[16];
    GLint view[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, view);
    for (int v = 0; v < gMetaballGrid.m_VertexCount; ++v) {
        const float *p = gMetaballGrid.m_pVertices + 6 * v;
        GLdouble wx, wy, wz;
        gluProject(p[0], p[1], p[2], model, proj, view, &wx, &wy, &wz);
        b.x0 = std::min(b.x0, wx);
        b.y0 = std::min(b.y0, wy);
        b.x1 = std::max(b.x1, wx);
        b.y1 = std::max(b.y1, wy);
    }
    // The backdrop alone at the same show time: whatever differs from it is the blob.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawCloudBackdrop(gTextures[TEX_CLOUD1], gTextures[TEX_CLOUD2], gTextures[TEX_CLOUD3], 1.0f);
    b.backdrop = ReadFrame(t, 800, 600);
    return b;
}

} // namespace

// One run per process (the scenes keep their state in statics), so the checks share one test.
TEST(MetaballShow, BlobOverTheBackdropWhereItsMeshProjects)
{
    std::map<float, BlobFrame> blobs;
    int blobFrames = 0, emptyFrames = 0;
    ShowRunOptions options;
    options.fps = 10;
    options.drawWantedOnly = true;
    options.hook = [&](float t) {
        if (t > WINDOW_METABALLS.lo && t < WINDOW_METABALLS.hi) {
            ++blobFrames;
            emptyFrames += gMetaballGrid.m_TriangleCount == 0;
        }
        for (float want : TIMES)
            if (std::abs(t - want) < 1e-4f)
                blobs[want] = Inspect(t);
    };
    std::vector<ShowCapture> frames;
    {
        // The program's own start-up, in a private copy of the data set.
        CurrentDir dir(ShowDir());
        ASSERT_TRUE(RunShowVirtual(TIMES, options, &frames));
    }
    EXPECT_GT(blobFrames, 150);
    EXPECT_EQ(emptyFrames, 0);

    ASSERT_EQ(blobs.size(), TIMES.size());
    for (const auto &entry : blobs) {
        const BlobFrame &b = entry.second;
        char name[64];
        std::snprintf(name, sizeof name, "metaballshow-%06.2f", entry.first);
        KeepArtifact(name, b.frame.rgb.data(), 800, 600);
        SCOPED_TRACE(name);
        ASSERT_GT(b.triangles, 0);
        // The box lies on screen, with room for the blob.
        EXPECT_GT(b.x1 - b.x0, 50.0);
        EXPECT_GT(b.y1 - b.y0, 50.0);
        long inside = 0, outside = 0, boxArea = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                const size_t i = (static_cast<size_t>(y) * 800 + x) * 3; // rows top first
                const bool differs = b.frame.rgb[i] != b.backdrop.rgb[i] ||
                                     b.frame.rgb[i + 1] != b.backdrop.rgb[i + 1] ||
                                     b.frame.rgb[i + 2] != b.backdrop.rgb[i + 2];
                const double wy = 599 - y;
                const bool inBox = x >= b.x0 - 1 && x <= b.x1 + 1 && wy >= b.y0 - 1 && wy <= b.y1 + 1;
                boxArea += inBox;
                (inBox ? inside : outside) += differs;
            }
        EXPECT_EQ(outside, 0) << "blob pixels outside the projected mesh";
        EXPECT_GT(inside, boxArea / 4) << "the blob covers too little of its box";
    }
}
