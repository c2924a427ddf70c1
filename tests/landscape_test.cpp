// The landscape flight on the virtual clock with the generated data set, at four frames a
// second so that every frame is as slow as a jump interval is long.
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "demo.h"
#include "scene_landscape.h"
#include "showrunner.h"
#include "testsupport.h"
#include "tlandscapeutil.h"

namespace {

struct Sample {
    float t;
    int index;
    float dx, dz;
    IVector3D position;
};

} // namespace

TEST(LandscapeScene, JumpsGreetingsCameraAndPicture)
{
    const std::vector<unsigned char> heights = ReadBytes(std::string(KALEIDRA_SHOW_DIR) + "/Height1024.raw");
    ASSERT_EQ(heights.size(), 1024u * 1024u);

    std::vector<Sample> samples;
    std::vector<ShowCapture> frames;
    ShowRunOptions options;
    options.fps = 4;
    options.hook = [&](float t) {
        if (t > WINDOW_LANDSCAPE.lo && t < WINDOW_LANDSCAPE.hi)
            samples.push_back({t, LandscapeGreetingIndex(), LandscapeJumpX(), LandscapeJumpZ(), m_ViewPosition});
    };
    options.endTime = 82.0f;
    {
        CurrentDir show(KALEIDRA_SHOW_DIR);
        ASSERT_TRUE(RunShowVirtual({70.0f}, options, &frames));
    }
    ASSERT_GT(samples.size(), 60u);

    int previous = 0;
    for (const Sample &s : samples) {
        if (s.t < 62.9f) {
            EXPECT_EQ(s.index, 0) << s.t; // no jump, no logo before 62.9 s
            EXPECT_EQ(s.dx, 0.0f);
        } else {
            // Quarter-second frames: a jump every second frame, never two in one frame.
            EXPECT_LE(s.index - previous, 1) << s.t;
        }
        previous = s.index;
        EXPECT_GE(s.dx, -15.0f);
        EXPECT_LE(s.dx, 24.8f + 1e-4f);
        EXPECT_GE(s.dz, -15.0f);
        EXPECT_LE(s.dz, 24.8f + 1e-4f);
        const IVector3D &p = s.position;
        ASSERT_TRUE(p.x >= 85.0f && p.x < 825.0f && p.z >= 175.0f && p.z < 915.0f) << s.t;
        // 3 units above the sample under the camera; the buffer's first row is a guard row.
        const int row = static_cast<int>(p.z) - 1, column = static_cast<int>(p.x);
        EXPECT_FLOAT_EQ(p.y, 0.5f * heights[row * 1024 + column] + 3.0f) << s.t;
    }
    EXPECT_GE(samples.back().index, 30); // about two jumps a second from 62.9 s

    ASSERT_EQ(frames.size(), 1u);
    const ShowCapture &f = frames[0];
    KeepArtifact("landscape-70s", f.rgb.data(), f.width, f.height);
    auto mean = [&](int y0, int y1, int x0, int x1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c)
                    sum += f.rgb[(static_cast<size_t>(y) * f.width + x) * 3 + c];
        return sum / ((y1 - y0) * (x1 - x0) * 3.0);
    };
    EXPECT_GT(mean(0, 60, 0, 800), 10.0);    // sky along the top
    EXPECT_GT(mean(540, 600, 0, 800), 20.0); // terrain along the bottom
}
