// The show built on the fixed-function layer over OpenGL ES 2.0 (shot-gles2) against the show on
// real GL (shot): both run as processes on the same data set, at the same frame rate, and their
// frames at show times across all thirteen scenes must agree. Both draw through the same Mesa
// rasteriser, so what remains is the layer's arithmetic (its own matrices, per-fragment fog from
// a per-vertex distance, texture environment in a shader); a wrong state, a lost layer, another
// quad split or texture coordinate shows as a frame far below the limits.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "testsupport.h"

namespace
{

// One frame every show second between the wanted ones, which run their scenes but are not
// rasterised, keeps both runs well under a minute.
constexpr int FPS = 1;
const char *const TIMES[] = {"1",  "4.5", "8.5", "12", "17", "23", "29", "32", "36.5", "41",  "47",  "52",
                             "58", "63",  "67",  "71", "75", "79", "86", "93", "99",   "104", "110", "116"};
// Peak signal-to-noise ratio in dB (100 for identical frames): each frame, and their mean. A
// browser's WebGL (another rasteriser) is to be held to 24 and 30; with the same Mesa under both
// here most frames come out identical and the rest above 55 dB, while a fault in the layer (a
// quad split along the other diagonal, the driver's own mip filter instead of GLU's) costs tens
// of dB in the scenes it touches.
constexpr double FRAME_LIMIT = 50.0, MEAN_LIMIT = 75.0;

std::string Quote(const std::string &s)
{
    return "'" + s + "'";
}

int RunCommand(const std::string &command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ReadPng(const std::string &path, std::vector<unsigned char> *rgb, int *width, int *height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    rgb->resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

} // namespace

TEST(GlesShow, FramesOnTheLayerMatchRealGL)
{
    ScratchDir dir("glesshow");
    std::string times;
    for (const char *t : TIMES)
        times += std::string(" ") + t;
    const std::string tools = BinaryDir() + "/tools/";
    auto command = [&](const std::string &tool) {
        const std::string out = dir.file(tool);
        return "mkdir -p " + Quote(out) + " && " + tools + tool + " --wanted-only --fps " +
               std::to_string(FPS) + " --dir " + Quote(ShowDir()) + " --out " + Quote(out) + times + " > " +
               Quote(out + ".out") + " 2> " + Quote(out + ".err");
    };
    int glCode = -1, esCode = -1;
    std::thread gl([&] { glCode = RunCommand(command("shot")); });
    esCode = RunCommand(command("shot-gles2"));
    gl.join();
    ASSERT_EQ(glCode, 0) << "shot on real GL failed";
    ASSERT_EQ(esCode, 0) << "shot on OpenGL ES failed";
    // Every call the show makes is one the layer carries out: it reports any other on stderr.
    const std::vector<unsigned char> err = ReadBytes(dir.file("shot-gles2.err"));
    EXPECT_EQ(std::string(err.begin(), err.end()), "");

    double sum = 0;
    int count = 0;
    for (const char *t : TIMES) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%07.3f.png", std::atof(t));
        std::vector<unsigned char> a, b;
        int aw = 0, ah = 0, bw = 0, bh = 0;
        ASSERT_TRUE(ReadPng(dir.file("shot") + name, &a, &aw, &ah)) << name;
        ASSERT_TRUE(ReadPng(dir.file("shot-gles2") + name, &b, &bw, &bh)) << name;
        ASSERT_EQ(aw, bw);
        ASSERT_EQ(ah, bh);
        ASSERT_EQ(aw * ah, 800 * 600);
        const double psnr = PixelPsnr(a, b);
        std::printf("show time %6s: %5.1f dB\n", t, psnr);
        sum += psnr;
        ++count;
        EXPECT_GE(psnr, FRAME_LIMIT) << "show time " << t;
        if (psnr < FRAME_LIMIT) {
            KeepArtifact(std::string("gles-gl-") + t, a.data(), aw, ah);
            KeepArtifact(std::string("gles-es-") + t, b.data(), bw, bh);
        }
    }
    const double mean = sum / count;
    std::printf("mean over %d frames: %.1f dB\n", count, mean);
    EXPECT_GE(mean, MEAN_LIMIT);
}
