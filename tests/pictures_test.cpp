// Whole-show picture regression: frames at 40 show times, rendered on the virtual clock with the
// generated data set, are shrunk to 200 x 150 and compared with the reviewed images in
// tests/reference-frames/. The tolerance allows what another Mesa version or CPU may change in
// rasterisation (a small mean difference, a few stray pixels) but not a scene that moved, lost a
// layer, changed colour or timing. scripts/update-reference-frames rewrites the references; run
// it only for an intended change of the picture, and look at the new images before committing.
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>

#include "images/images.h"
#include "showrunner/showrunner.h"
#include "testsupport.h"

namespace
{

constexpr int WIDTH = 200, HEIGHT = 150, SCALE = 4;
constexpr int FPS = 2;
// Allowed mean absolute difference per channel, and share of pixels off by more than OUTLIER.
constexpr double MEAN_LIMIT = 4.0;
constexpr int OUTLIER = 48;
constexpr double OUTLIER_SHARE = 0.03;

const float TIMES[] = {1.0f,  3.0f,  4.5f,  7.0f,  8.5f,  10.0f, 12.0f, 14.0f,  17.0f,  20.0f,
                       23.0f, 26.0f, 29.0f, 30.5f, 32.0f, 35.0f, 36.5f, 39.0f,  41.0f,  44.0f,
                       47.0f, 50.0f, 52.0f, 55.0f, 58.0f, 60.0f, 63.0f, 67.0f,  71.0f,  75.0f,
                       79.0f, 83.0f, 86.0f, 89.0f, 93.0f, 96.0f, 99.0f, 104.0f, 110.0f, 116.0f};

std::string ReferencePath(float t)
{
    char name[32];
    std::snprintf(name, sizeof name, "t%06.2f.png", t);
    return SourceDir() + "/tests/reference-frames/" + name;
}

// 4 x 4 box average of an 800 x 600 RGB frame.
std::vector<unsigned char> Shrink(const ShowCapture &c)
{
    std::vector<unsigned char> out(WIDTH * HEIGHT * 3);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                int sum = 0;
                for (int dy = 0; dy < SCALE; ++dy)
                    for (int dx = 0; dx < SCALE; ++dx)
                        sum += c.rgb[((static_cast<size_t>(y) * SCALE + dy) * c.width + x * SCALE + dx) * 3 +
                                     ch];
                out[(y * WIDTH + x) * 3 + ch] = static_cast<unsigned char>((sum + 8) / 16);
            }
    return out;
}

bool ReadPng(const std::string &path, std::vector<unsigned char> *rgb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    if (image.width != WIDTH || image.height != HEIGHT) {
        png_image_free(&image);
        return false;
    }
    rgb->resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

} // namespace

TEST(Pictures, WholeShowMatchesTheReviewedFrames)
{
    const bool update = std::getenv("KALEIDRA_UPDATE_REFERENCE_FRAMES") != nullptr;
    std::vector<ShowCapture> frames;
    ShowRunOptions options;
    options.fps = FPS;
    options.drawWantedOnly = true;
    {
        CurrentDir show(ShowDir());
        ASSERT_TRUE(RunShowVirtual(std::vector<float>(std::begin(TIMES), std::end(TIMES)), options, &frames));
    }
    ASSERT_EQ(frames.size(), std::size(TIMES));
    for (const ShowCapture &f : frames) {
        SCOPED_TRACE(testing::Message() << "show time " << f.time);
        ASSERT_EQ(f.width, 800);
        ASSERT_EQ(f.height, 600);
        const std::vector<unsigned char> small = Shrink(f);
        const std::string path = ReferencePath(f.time);
        if (update) {
            ASSERT_TRUE(WritePng(path, small.data(), WIDTH, HEIGHT, 3)) << path;
            continue;
        }
        std::vector<unsigned char> reference;
        ASSERT_TRUE(ReadPng(path, &reference))
            << path << " is missing or not a 200 x 150 image; scripts/update-reference-frames writes it";
        double sum = 0;
        int outliers = 0;
        for (int p = 0; p < WIDTH * HEIGHT; ++p) {
            int worst = 0;
            for (int ch = 0; ch < 3; ++ch) {
                const int d = std::abs(small[p * 3 + ch] - reference[p * 3 + ch]);
                sum += d;
                worst = std::max(worst, d);
            }
            outliers += worst > OUTLIER;
        }
        const double mean = sum / (WIDTH * HEIGHT * 3);
        const double share = static_cast<double>(outliers) / (WIDTH * HEIGHT);
        if (mean > MEAN_LIMIT || share > OUTLIER_SHARE) {
            char name[32];
            std::snprintf(name, sizeof name, "picture-t%06.2f", f.time);
            KeepArtifact(name, small.data(), WIDTH, HEIGHT);
        }
        EXPECT_LE(mean, MEAN_LIMIT) << "mean difference from " << path;
        EXPECT_LE(share, OUTLIER_SHARE) << "share of pixels off by more than " << OUTLIER << " from " << path;
    }
}
