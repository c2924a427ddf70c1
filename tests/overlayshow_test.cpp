// The backdrop and the overlays of the first minute in the running show: the demo's start-up and
// timeline on a virtual clock with the generated data set, frames captured at chosen times.
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "demo.h"
#include "showrunner/showrunner.h"
#include "testsupport.h"

namespace
{

const std::vector<float> TIMES = {0.0f,  4.0f,  8.0f,  12.0f, 13.1f, 13.2f,
                                  19.0f, 19.3f, 21.5f, 30.0f, 33.5f, 36.0f};

struct Show {
    std::map<float, ShowCapture> frames;
};

// One run per process: the scenes keep their state in statics.
const Show &RunOnce()
{
    static Show show;
    static bool ran = false;
    if (ran)
        return show;
    ran = true;
    std::vector<ShowCapture> frames;
    ShowRunOptions options;
    options.fps = 10;
    options.drawWantedOnly = true;
    {
        // The program's own start-up, in a private copy of the data set.
        CurrentDir dir(ShowDir());
        EXPECT_TRUE(RunShowVirtual(TIMES, options, &frames));
    }
    for (ShowCapture &f : frames) {
        char name[64];
        std::snprintf(name, sizeof name, "overlayshow-%06.2f", f.time);
        KeepArtifact(name, f.rgb.data(), f.width, f.height);
        show.frames[f.time] = std::move(f);
    }
    return show;
}

const ShowCapture *Frame(float t)
{
    const Show &s = RunOnce();
    for (const auto &f : s.frames)
        if (std::abs(f.first - t) < 1e-3f)
            return &f.second;
    ADD_FAILURE() << "no frame at " << t;
    return nullptr;
}

// Mean of all channels over a region given in the wide screen (x 0..1.5, y 0..1, origin bottom left).
double Mean(const ShowCapture &f, double x0, double y0, double x1, double y1)
{
    const int px0 = static_cast<int>(x0 / 1.5 * f.width), px1 = static_cast<int>(x1 / 1.5 * f.width);
    const int py0 = static_cast<int>((1.0 - y1) * f.height), py1 = static_cast<int>((1.0 - y0) * f.height);
    double sum = 0;
    long n = 0;
    for (int y = py0; y < py1; ++y)
        for (int x = px0; x < px1; ++x)
            for (int c = 0; c < 3; ++c, ++n)
                sum += f.rgb[(static_cast<size_t>(y) * f.width + x) * 3 + c];
    return n ? sum / n : 0.0;
}

// Share of the pixels of a region whose three channels are all above 200.
double Bright(const ShowCapture &f, double x0, double y0, double x1, double y1)
{
    const int px0 = static_cast<int>(x0 / 1.5 * f.width), px1 = static_cast<int>(x1 / 1.5 * f.width);
    const int py0 = static_cast<int>((1.0 - y1) * f.height), py1 = static_cast<int>((1.0 - y0) * f.height);
    long bright = 0, n = 0;
    for (int y = py0; y < py1; ++y)
        for (int x = px0; x < px1; ++x, ++n) {
            const unsigned char *p = &f.rgb[(static_cast<size_t>(y) * f.width + x) * 3];
            bright += std::min({p[0], p[1], p[2]}) > 200;
        }
    return n ? static_cast<double>(bright) / n : 0.0;
}

double MeanAll(const ShowCapture &f)
{
    return Mean(f, 0, 0, 1.5, 1);
}

} // namespace

// One run per process (the scenes keep their state in statics), so the checks share one test.
TEST(OverlayShow, FirstMinuteOnTheVirtualClock)
{
    {
        SCOPED_TRACE("nothing is drawn at t = 0");
        const ShowCapture *f = Frame(0.0f);
        ASSERT_TRUE(f);
        EXPECT_EQ(*std::max_element(f->rgb.begin(), f->rgb.end()), 0);
    }
    for (float t : {4.0f, 12.0f, 30.0f, 33.5f}) {
        SCOPED_TRACE("the clouds fill the screen at t = " + std::to_string(t));
        const ShowCapture *f = Frame(t);
        ASSERT_TRUE(f);
        EXPECT_GT(MeanAll(*f), 20.0);
        // No large dark hole: every eighth of the screen gets some cloud.
        for (int q = 0; q < 8; ++q)
            EXPECT_GT(Mean(*f, (q % 4) * 0.375, (q / 4) * 0.5, (q % 4 + 1) * 0.375, (q / 4 + 1) * 0.5), 5.0)
                << q;
    }
    {
        SCOPED_TRACE("the logos bring near-white pixels to their band, the clouds hardly any");
        const ShowCapture *f = Frame(8.0f);
        ASSERT_TRUE(f);
        EXPECT_GT(Bright(*f, 0.15, 0.3, 1.35, 0.7), 0.02);
        EXPECT_LT(Bright(*f, 0.15, 0.75, 1.35, 0.95), 0.01);
        EXPECT_LT(Bright(*f, 0.15, 0.05, 1.35, 0.25), 0.01);
    }
    {
        // At 13.1 the blurred page flashes, at 13.2 it is over; at 19.0 the top line of the
        // credits flashes, at 19.3 only its sharp copy is drawn.
        SCOPED_TRACE("flashes on and off");
        const ShowCapture *a = Frame(13.1f), *b = Frame(13.2f), *c = Frame(19.0f), *d = Frame(19.3f);
        ASSERT_TRUE(a && b && c && d);
        EXPECT_GT(Mean(*a, 0.1, 0.2, 0.9, 1.0), Mean(*b, 0.1, 0.2, 0.9, 1.0) + 3.0);
        EXPECT_GT(Mean(*c, 0.45, 0.6, 1.05, 0.8), Mean(*d, 0.45, 0.6, 1.05, 0.8) + 3.0);
    }
    {
        SCOPED_TRACE("the corner circles light the corners");
        const ShowCapture *before = Frame(33.5f), *during = Frame(36.0f);
        ASSERT_TRUE(before && during);
        auto cornersOverMiddle = [](const ShowCapture &f) {
            return (Mean(f, 0, 0, 0.3, 0.3) + Mean(f, 1.2, 0, 1.5, 0.3) + Mean(f, 1.2, 0.7, 1.5, 1) +
                    Mean(f, 0, 0.7, 0.3, 1)) /
                       4 -
                   Mean(f, 0.45, 0.35, 1.05, 0.65);
        };
        EXPECT_GT(cornersOverMiddle(*during), cornersOverMiddle(*before) + 10.0);
    }
}
