// The browser edition's music. The file the page plays (the showmusic target) must be the module
// as the native show plays it: libopenmpt at 44.1 kHz, once through, and sample-aligned after
// decoding (an MP3 without its gapless tag starts 1105 samples late, most of a frame at 60 fps).
// The page (headless Chromium, whose audio clock runs on its fake output without a sound device)
// must drive the show clock from the music: once the show passes a few seconds both clocks agree
// within a frame, the music has advanced that far, and its output is the song at that time. How
// fast the machine keeps real time is not the page's to control, so the wall clock is not checked.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "rarextract.h"
#include "settings.h"
#include "testsupport.h"
#include "webpage.h"

namespace
{

constexpr int RATE = 44100;
constexpr double FRAME = 1.0 / 60.0;
constexpr double PLAY = 5.0;     // seconds the page plays before it reports its clocks
constexpr int REPORT_WAIT = 120; // seconds to wait for the page's report on a loaded machine

// The show's module from the data set, as the show extracts it.
std::vector<char> ShowModule()
{
    const std::string password = ReadSetting(ShowDir() + "/kaleidra.ini", "archive_password", "");
    void *data = nullptr;
    unsigned long size = 0;
    if (!RarExtract(&data, &size, "xRamble.xm", (ShowDir() + "/cm.paq").c_str(), password.c_str()))
        return {};
    std::vector<char> module(static_cast<char *>(data), static_cast<char *>(data) + size);
    std::free(data);
    return module;
}

// The song once through as libopenmpt plays it, interleaved stereo.
std::vector<float> NativeRender(const std::vector<char> &module)
{
    std::vector<float> pcm;
    openmpt_module *mod =
        openmpt_module_create_from_memory2(module.data(), module.size(), openmpt_log_func_silent, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!mod)
        return pcm;
    openmpt_module_set_repeat_count(mod, 0);
    std::vector<float> chunk(8192);
    while (const size_t n =
               openmpt_module_read_interleaved_float_stereo(mod, RATE, chunk.size() / 2, chunk.data()))
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + static_cast<long>(n * 2));
    openmpt_module_destroy(mod);
    return pcm;
}

// The MP3 decoded by libmpg123 with its gapless trimming, interleaved stereo; rate and channels
// as the file says.
std::vector<float> DecodeMpeg(const std::string &path, long *rate, int *channels)
{
    std::vector<float> pcm;
    mpg123_init();
    mpg123_handle *h = mpg123_new(nullptr, nullptr);
    if (!h)
        return pcm;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_format_none(h);
    mpg123_format(h, RATE, MPG123_STEREO | MPG123_MONO, MPG123_ENC_FLOAT_32);
    int encoding = 0;
    if (mpg123_open(h, path.c_str()) == MPG123_OK &&
        mpg123_getformat(h, rate, channels, &encoding) == MPG123_OK) {
        std::vector<unsigned char> buf(1 << 16);
        size_t done = 0;
        int e = MPG123_OK;
        while ((e = mpg123_read(h, buf.data(), buf.size(), &done)) == MPG123_OK || e == MPG123_NEW_FORMAT ||
               done > 0) {
            const float *f = reinterpret_cast<const float *>(buf.data());
            pcm.insert(pcm.end(), f, f + done / sizeof(float));
            if (e == MPG123_DONE)
                break;
        }
        mpg123_close(h);
    }
    mpg123_delete(h);
    return pcm;
}

// Normalised correlation of two stereo signals over frames [from, from + count), b shifted by lag.
double Correlation(const std::vector<float> &a, const std::vector<float> &b, size_t from, size_t count,
                   long lag = 0)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = from * 2; i < (from + count) * 2; ++i) {
        const long j = static_cast<long>(i) + lag * 2;
        const double x = a[i],
                     y = j >= 0 && static_cast<size_t>(j) < b.size() ? b[static_cast<size_t>(j)] : 0.0;
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

double Rms(const std::vector<float> &pcm, size_t from, size_t count)
{
    double sum = 0;
    for (size_t i = from * 2; i < (from + count) * 2; ++i)
        sum += double(pcm[i]) * pcm[i];
    return std::sqrt(sum / (count * 2));
}

// The query of the page's GET /<name>?... in the server's log, by name; empty until it came.
std::map<std::string, std::string> PageReport(const std::string &log, const std::string &name)
{
    std::map<std::string, std::string> values;
    const size_t at = log.find("GET /" + name + "?");
    if (at == std::string::npos)
        return values;
    const size_t begin = log.find('?', at) + 1, end = log.find(' ', begin);
    const std::string query = log.substr(begin, end - begin);
    for (size_t p = 0; p < query.size();) {
        size_t amp = query.find('&', p);
        if (amp == std::string::npos)
            amp = query.size();
        const std::string pair = query.substr(p, amp - p);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos)
            values[pair.substr(0, eq)] = pair.substr(eq + 1);
        p = amp + 1;
    }
    return values;
}

double Number(const std::map<std::string, std::string> &values, const std::string &name)
{
    const auto it = values.find(name);
    return it == values.end() ? NAN : std::strtod(it->second.c_str(), nullptr);
}

// What a page run tells: the clocks' report, the music's state after Escape, and the browser's
// console.
struct PageRun {
    std::map<std::string, std::string> report, end;
    std::string console;
};

// Plays the page in dir (served from it) until the show passes `seconds`, then presses Escape.
PageRun PlayPage(const std::string &web, const ScratchDir &dir, double seconds)
{
    PageRun run;
    PageServer server(web, dir.file("server.log"));
    EXPECT_NE(server.Port(), 0) << "the file server did not start";
    if (server.Port() == 0)
        return run;
    {
        HeadlessBrowser browser(
            server.Url("index.html?autostart=1&escape=1&clock=" + std::to_string(seconds)), dir.path(),
            {"--autoplay-policy=no-user-gesture-required", "--enable-logging=stderr"});
        for (int i = 0; i < REPORT_WAIT * 10 && run.end.empty() && browser.Running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string log = server.Log();
            run.report = PageReport(log, "clock-report");
            run.end = PageReport(log, "show-end");
        }
    }
    const std::vector<unsigned char> log = ReadBytes(dir.file("chromium.log"));
    for (const std::string &line : LinesStartingWith(std::string(log.begin(), log.end()), "["))
        if (line.find("CONSOLE") != std::string::npos)
            run.console += line + "\n";
    if (run.report.empty())
        ADD_FAILURE() << "the page sent no clock report; the server saw:\n"
                      << server.Log() << "the console said:\n"
                      << run.console;
    for (const auto &[name, value] : run.report)
        std::printf("%s = %s\n", name.c_str(), value.c_str());
    return run;
}

} // namespace

TEST(WebAudio, RenderedMusicIsTheModuleAsTheShowPlaysIt)
{
    const std::string file = BinaryDir() + "/web-music/music.mp3";
    ASSERT_TRUE(FileExists(file)) << file << " is missing (the showmusic target makes it)";
    const std::vector<char> module = ShowModule();
    ASSERT_FALSE(module.empty()) << "the show's module does not extract";
    const std::vector<float> native = NativeRender(module);
    long rate = 0;
    int channels = 0;
    const std::vector<float> page = DecodeMpeg(file, &rate, &channels);
    ASSERT_EQ(rate, RATE);
    ASSERT_EQ(channels, 2);

    // Once through, no loop, and gapless: the same number of samples to the one.
    const double seconds = double(native.size() / 2) / RATE;
    EXPECT_NEAR(seconds, 118.0, 0.5);
    EXPECT_EQ(page.size(), native.size())
        << "decoded " << double(page.size() / 2) / RATE << " s, the song is " << seconds << " s";

    // Aligned to the sample and as loud, at the start, in the middle and at the end.
    const size_t window = RATE;
    const size_t frames = std::min(page.size(), native.size()) / 2;
    for (const size_t from : {size_t(RATE / 4), size_t(60 * RATE), frames - 2 * window}) {
        SCOPED_TRACE("from " + std::to_string(double(from) / RATE) + " s");
        const double c = Correlation(native, page, from, window);
        EXPECT_GE(c, 0.95);
        EXPECT_GT(c, Correlation(native, page, from, window, 1105) + 0.1)
            << "no better than one encoder delay off";
        EXPECT_NEAR(Rms(page, from, window) / Rms(native, from, window), 1.0, 0.1);
    }
}

TEST(WebAudio, PageDrivesTheShowClockFromTheMusic)
{
    if (!WebToolsInstalled())
        GTEST_SKIP() << "Emscripten or Chromium is not installed (scripts/install-deps)";
    ScratchDir dir("webaudio");
    const std::string web = BuildWebPage(dir.file("build.log"));
    ASSERT_FALSE(web.empty()) << "the page does not build:\n" << LogTail(dir.file("build.log"));
    PageRun run = PlayPage(web, dir, PLAY);
    const auto &report = run.report;
    ASSERT_FALSE(report.empty());

    // The show runs on the music's clock, which has advanced through PLAY seconds of the song: the
    // song as heard, a little behind what has been mixed (the output's latency), never ahead.
    EXPECT_EQ(Number(report, "onmusic"), 1) << "the page played on the wall clock";
    const double show = Number(report, "show"), music = Number(report, "music"),
                 mixed = Number(report, "mixed");
    EXPECT_NEAR(show, music, FRAME);
    EXPECT_GE(music, PLAY - FRAME);
    EXPECT_LE(music, mixed + FRAME) << "the show is ahead of what the music has mixed";
    EXPECT_LT(mixed - music, 0.5) << "the show lags the music by more than the output's latency";
    EXPECT_NEAR(Number(report, "length"), 118.0, 0.5);
    // What the output carries then is the song at that time, audibly.
    EXPECT_GT(Number(report, "level"), 0.01);
    EXPECT_GE(Number(report, "correlation"), 0.9);
    EXPECT_LE(std::fabs(Number(report, "lag")), FRAME);

    // Escape ended the show and the music with it, and let the output go.
    ASSERT_FALSE(run.end.empty()) << "the show did not end on Escape";
    EXPECT_EQ(run.end["playing"], "false");
    EXPECT_EQ(run.end["context"], "closed");
}

// A music file the browser cannot decode: the show still starts and plays on the wall clock, and
// the console says why.
TEST(WebAudio, PageWithoutMusicPlaysOnTheWallClock)
{
    if (!WebToolsInstalled())
        GTEST_SKIP() << "Emscripten or Chromium is not installed (scripts/install-deps)";
    ScratchDir dir("webaudio-silent");
    const std::string web = BuildWebPage(dir.file("build.log"));
    ASSERT_FALSE(web.empty()) << "the page does not build:\n" << LogTail(dir.file("build.log"));
    const std::string page = dir.file("page");
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(page)), 0);
    for (const char *name : {"index.html", "favicon.svg", "music.js", "show.js", "show.wasm", "show.data"})
        ASSERT_EQ(RunCommand("ln -s " + ShellQuote(web + "/" + name) + " " + ShellQuote(page + "/" + name)),
                  0);
    const std::string junk = "ID3 this is no MPEG audio";
    ASSERT_TRUE(WriteBytes(page + "/music.mp3", std::vector<unsigned char>(junk.begin(), junk.end())));

    PageRun run = PlayPage(page, dir, 2.0);
    const auto &report = run.report;
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(Number(report, "onmusic"), 0);
    EXPECT_TRUE(std::isnan(Number(report, "music")));
    // On the wall clock the show counts from the start, as the wall time does.
    EXPECT_GE(Number(report, "show"), 2.0);
    EXPECT_NEAR(Number(report, "show"), Number(report, "wall"), 0.1);
    EXPECT_NE(run.console.find("kaleidra: no music ("), std::string::npos) << run.console;
    ASSERT_FALSE(run.end.empty()) << "the show did not end on Escape";
    EXPECT_EQ(run.end["playing"], "false");
}
