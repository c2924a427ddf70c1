// The whole show on the virtual clock with the generated data set: every frame free of GL
// errors, and frames of the sphere, knot, strobe and ring that show their scenes. One show run
// per process, since the scenes keep their state.
#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

#include "demo.h"
#include "scene_knot.h"
#include "scene_ring.h"
#include "scene_sphere.h"
#include "scene_strobe.h"
#include "showrunner/showrunner.h"
#include "testsupport.h"

namespace
{

struct FrameFacts {
    bool ribbon = false; // the strobe drew its ribbon half in this frame
    int sprites = 0;
};

double MeanBrightness(const ShowCapture &c, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char *p = &c.rgb[(static_cast<size_t>(y) * c.width + x) * 3];
            sum += std::max({p[0], p[1], p[2]});
        }
    return sum / ((x1 - x0) * (y1 - y0));
}

int Median(const ShowCapture &c)
{
    std::vector<unsigned char> v;
    for (size_t i = 0; i < c.rgb.size(); i += 3)
        v.push_back(std::max({c.rgb[i], c.rgb[i + 1], c.rgb[i + 2]}));
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Spread of brightness over a coarse grid: a picture has some, an empty frame none.
double Spread(const ShowCapture &c)
{
    double lo = 1e9, hi = -1e9;
    for (int gy = 0; gy < 6; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
            const double m = MeanBrightness(c, gx * 100, gy * 100, gx * 100 + 100, gy * 100 + 100);
            lo = std::min(lo, m);
            hi = std::max(hi, m);
        }
    return hi - lo;
}

// Share of the pixels at 250 or above, per channel, and of pure white ones.
struct Saturation {
    double channel[3] = {0, 0, 0};
    double white = 0;
};

Saturation SaturationOf(const ShowCapture &c)
{
    Saturation s;
    const size_t n = c.rgb.size() / 3;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char *p = &c.rgb[i * 3];
        for (int ch = 0; ch < 3; ++ch)
            s.channel[ch] += p[ch] >= 250;
        s.white += p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    for (double &v : s.channel)
        v /= n;
    s.white /= n;
    return s;
}

} // namespace

TEST(ShowRun, WholeShowWithoutGLErrorsAndTheScenesOnScreen)
{
    const std::string show = ShowDir();
    if (!FileExists(show + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << show;
    CurrentDir cd(show);

    // The sphere's and the knot's brightest moments are among them.
    const std::vector<float> times = {42.0f, 45.0f,  45.5f, 48.5f, 53.0f, 54.0f, 57.5f,
                                      58.0f, 58.75f, 59.0f, 85.0f, 92.2f, 95.0f};
    std::map<float, FrameFacts> facts;
    std::vector<std::pair<float, GLenum>> errors;
    int frames = 0, ribbonFrames = 0, lastRibbonFrames = 0;
    float firstNoise = -1.0f, lastTime = -1.0f;
    int meshVertices = -1;
    ShowRunOptions options;
    options.fps = 10;
    options.drawWantedOnly = true; // the windowed end-to-end run draws every frame
    options.endTime = SHOW_END + 0.2f;
    options.hook = [&](float t) {
        ++frames;
        for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
            errors.push_back({t, e});
        if (firstNoise < 0.0f && !gSphereMesh.noise.empty()) {
            firstNoise = gSphereMesh.noise[0];
            meshVertices = gSphereMesh.vertexCount;
        }
        const bool ribbon = gStrobeState.ribbonFrames != lastRibbonFrames;
        lastRibbonFrames = gStrobeState.ribbonFrames;
        ribbonFrames += ribbon;
        for (float want : times)
            if (std::fabs(want - t) < 1e-3f)
                facts[want] = FrameFacts{ribbon, gStrobeSprites.Count()};
        lastTime = t;
    };
    std::vector<ShowCapture> captures;
    ASSERT_TRUE(RunShowVirtual(times, options, &captures));

    EXPECT_TRUE(errors.empty()) << errors.size() << " GL errors, the first at t = " << errors[0].first
                                << ": 0x" << std::hex << errors[0].second;
    EXPECT_GT(lastTime, SHOW_END);
    EXPECT_GT(frames, 1100);
    EXPECT_EQ(gShowDone, 1);

    // The noise volume took the program's first draws: its first value is the first draw (41).
    EXPECT_FLOAT_EQ(firstNoise, static_cast<float>(41 * 256) * (1.0f / 32767.0f));
    EXPECT_GT(meshVertices, 100);
    EXPECT_EQ(gSphereMesh.vertexCount, meshVertices);
    // At most one sprite per ribbon frame; all four knot thresholds fired; twelve headings.
    EXPECT_GT(gStrobeSprites.Count(), 10);
    EXPECT_LE(gStrobeSprites.Count(), ribbonFrames);
    for (bool f : gKnotState.fired)
        EXPECT_TRUE(f);
    EXPECT_EQ(gRingState.headingCounter, 12);

    ASSERT_EQ(captures.size(), times.size());
    for (const ShowCapture &c : captures) {
        SCOPED_TRACE(c.time);
        ASSERT_EQ(c.width, 800);
        KeepArtifact("show_" + std::to_string(static_cast<int>(std::lround(c.time * 10))), c.rgb.data(), 800,
                     600);
        EXPECT_GT(Spread(c), 8.0) << "a flat frame";
        EXPECT_GT(Median(c), 5) << "a black frame";
    }
    const auto at = [&](float t) -> const ShowCapture & {
        return *std::find_if(captures.begin(), captures.end(),
                             [&](const ShowCapture &c) { return c.time == t; });
    };
    // The strobe's last half second adds white over the ribbon.
    if (facts[92.2f].ribbon) {
        EXPECT_GE(Median(at(92.2f)), 150);
    }
    // Glows in range: the sphere's environment never clips a channel over large areas, the knot's
    // overlapping sprites burn white only where they cross, yet its glow stays bright.
    for (const ShowCapture &c : captures) {
        SCOPED_TRACE(c.time);
        const Saturation s = SaturationOf(c);
        if (c.time > 39.7f && c.time < 51.0f) {
            for (double share : s.channel)
                EXPECT_LE(share, 0.05);
        } else if (c.time > 51.0f && c.time < 61.0f) {
            EXPECT_LE(s.white, 0.03);
            EXPECT_GE(s.channel[2], 0.02) << "the knot's glow has gone dim";
        }
    }
    // The sprites of the ribbon halves keep flying: some are in flight at 85 s.
    EXPECT_GT(facts[85.0f].sprites, 0);
}
