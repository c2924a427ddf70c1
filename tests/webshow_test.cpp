// The browser edition (scripts/build-web: Emscripten, WebGL 1 through the OpenGL ES layer)
// against the native show on real GL. The page is served on 127.0.0.1 and drawn by headless
// Chromium on SwiftShader, another rasteriser than Mesa: edges, mip level choice and per-
// fragment rounding differ, so frames are held to a PSNR of 24 dB each and 30 dB on average,
// while a missing layer, a wrong texture or a scene at the wrong time costs far more. Skipped
// where Emscripten or Chromium is not installed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.h"
#include "webpage.h"

namespace
{

// One frame every show second between the wanted ones, in both runs.
const char *const TIMES[] = {"1",  "4.5", "8.5", "12", "17", "23", "29", "32", "36.5", "41", "47",
                             "52", "58",  "63",  "67", "71", "75", "79", "86", "93",   "99", "104"};
constexpr double FRAME_LIMIT = 24.0, MEAN_LIMIT = 30.0;

bool ReadPng(const std::vector<unsigned char> &bytes, std::vector<unsigned char> *rgb, int *width,
             int *height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return false;
    image.format = PNG_FORMAT_RGB;
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    rgb->resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

std::vector<unsigned char> Base64(const std::string &text)
{
    std::vector<unsigned char> out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        int d = -1;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        if (d < 0)
            continue;
        value = (value << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace

TEST(WebShow, BrowserFramesMatchTheNativeShow)
{
    if (!WebToolsInstalled())
        GTEST_SKIP() << "Emscripten or Chromium is not installed (scripts/install-deps)";
    ScratchDir dir("webshow");
    const std::string web = BuildWebPage(dir.file("build.log"));
    ASSERT_NE(web, "") << "the page does not build; see " << dir.file("build.log");

    std::string times, list;
    for (const char *t : TIMES) {
        times += std::string(" ") + t;
        list += std::string(list.empty() ? "" : ",") + t;
    }
    PageServer server(web, dir.file("server.log"));
    ASSERT_NE(server.Port(), 0) << "the file server did not start";
    const std::string shots = dir.file("shot");
    std::thread native([&] {
        RunCommand("mkdir -p " + ShellQuote(shots) + " && " + BinaryDir() +
                   "/tools/shot --wanted-only --fps 1 --dir " + ShellQuote(ShowDir()) + " --out " +
                   ShellQuote(shots) + times + " > " + ShellQuote(shots + ".out") + " 2>&1");
    });
    struct Joined {
        std::thread &thread;
        ~Joined()
        {
            if (thread.joinable())
                thread.join();
        }
    } joined{native};
    // One browser for all the frames: the page draws each asked time and leaves it in the DOM.
    std::vector<std::pair<std::string, std::string>> frames;
    std::string console, problems;
    {
        DevToolsPage page(dir.path());
        ASSERT_TRUE(page.Ready()) << LogTail(dir.file("chromium.log"));
        ASSERT_TRUE(page.Navigate(server.Url("index.html?frames=" + list)));
        const bool done = page.WaitFor("document.title === 'kaleidra frames done'", 600);
        native.join();
        ASSERT_TRUE(done) << "the page did not finish its frames; it says: "
                          << page.Evaluate("document.body.innerText");
        // Each frame is <pre class="frame" data-time="T">data:image/png;base64,...</pre>.
        const int count = std::atoi(page.Evaluate("document.querySelectorAll('pre.frame').length").c_str());
        const std::string data = "data:image/png;base64,";
        for (int i = 0; i < count; ++i) {
            const std::string at = "document.querySelectorAll('pre.frame')[" + std::to_string(i) + "]";
            const std::string png = page.Evaluate(at + ".textContent");
            frames.emplace_back(page.Evaluate(at + ".dataset.time"),
                                png.rfind(data, 0) == 0 ? png.substr(data.size()) : "");
        }
        for (const std::string &line : page.Console())
            console += line + "\n";
        for (const std::string &line : page.ConsoleProblems())
            problems += line + "\n";
    }
    ASSERT_EQ(frames.size(), std::size(TIMES)) << "the page drew too few frames";
    // Every scene drawn, and the console holds no warning or error (a GL call the browser's WebGL
    // refuses shows up there).
    EXPECT_EQ(problems, "") << "the whole console:\n" << console;

    double sum = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%07.3f.png", std::atof(TIMES[i]));
        std::vector<unsigned char> a, b;
        int aw = 0, ah = 0, bw = 0, bh = 0;
        ASSERT_TRUE(ReadPng(ReadBytes(shots + name), &a, &aw, &ah)) << "native frame " << name;
        ASSERT_TRUE(ReadPng(Base64(frames[i].second), &b, &bw, &bh)) << "page frame " << frames[i].first;
        ASSERT_EQ(aw * ah, 800 * 600);
        ASSERT_EQ(bw * bh, 800 * 600);
        const double psnr = PixelPsnr(a, b);
        std::printf("show time %6s (page %s): %5.1f dB\n", TIMES[i], frames[i].first.c_str(), psnr);
        sum += psnr;
        EXPECT_GE(psnr, FRAME_LIMIT) << "show time " << TIMES[i];
        if (psnr < FRAME_LIMIT) {
            KeepArtifact(std::string("web-gl-") + TIMES[i], a.data(), aw, ah);
            KeepArtifact(std::string("web-page-") + TIMES[i], b.data(), bw, bh);
        }
    }
    const double mean = sum / frames.size();
    std::printf("mean over %zu frames: %.1f dB\n", frames.size(), mean);
    EXPECT_GE(mean, MEAN_LIMIT);
}
