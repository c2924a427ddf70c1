// The capture tool as a process on the generated data set: the MP4 it writes is checked with
// FFmpeg's own ffprobe and ffmpeg, its frames against the shot tool's, its sound against
// libopenmpt's rendering of the show's module; stops and errors leave no broken or temporary file.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "leftovers/leftovers.h"
#include "rarextract.h"
#include "settings.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace
{

const std::string BIN = BinaryDir();
const std::string SHOW = ShowDir();
constexpr int FPS = 10, WIDTH = 160, HEIGHT = 120;
constexpr double FROM = 52.0, TO = 53.0;
constexpr int FRAMES = 10;

std::string Quote(const std::string &s)
{
    return "'" + s + "'";
}

std::string Text(const std::string &path)
{
    const std::vector<unsigned char> b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

struct Result {
    int code = -1;
    std::string out, err;
};

// Runs a shell command with stdout and stderr kept in files of `dir`.
Result Shell(const std::string &cmd, const ScratchDir &dir)
{
    const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
    const int status = std::system((cmd + " > " + Quote(out) + " 2> " + Quote(err)).c_str());
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = Text(out);
    r.err = Text(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

std::string CaptureCommand(const std::string &out, const std::string &extra = "")
{
    char span[128];
    std::snprintf(span, sizeof span, " --fps %d --size %dx%d --from %g --to %g", FPS, WIDTH, HEIGHT, FROM,
                  TO);
    return BIN + "/tools/capture --dir " + Quote(SHOW) + " --out " + Quote(out) + span + extra;
}

// ffprobe's key=value output, one map per stream plus "format".
std::vector<std::map<std::string, std::string>> Probe(const std::string &file, const ScratchDir &dir)
{
    const Result r = Shell("ffprobe -v error -count_frames -show_streams -show_format " + Quote(file), dir);
    std::vector<std::map<std::string, std::string>> sections;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "[STREAM]" || line == "[FORMAT]")
            sections.emplace_back();
        else if (!sections.empty() && line.find('=') != std::string::npos)
            sections.back()[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    return sections;
}

// Decoded video as RGB frames, converted with the matrix the stream is tagged with.
std::vector<std::vector<unsigned char>> DecodeVideo(const std::string &file, const std::string &matrix,
                                                    const ScratchDir &dir)
{
    const std::string raw = dir.file("video.rgb");
    const Result r = Shell(
        "ffmpeg -v error -y -i " + Quote(file) + " -map 0:v -vf scale=in_color_matrix=" + matrix +
            ":in_range=tv:flags=bicubic+accurate_rnd+full_chroma_int,format=rgb24 -f rawvideo " + Quote(raw),
        dir);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<unsigned char> bytes = ReadBytes(raw);
    fs::remove(raw);
    const size_t size = static_cast<size_t>(WIDTH) * HEIGHT * 3;
    std::vector<std::vector<unsigned char>> frames;
    for (size_t at = 0; at + size <= bytes.size(); at += size)
        frames.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
    return frames;
}

std::vector<float> DecodeAudio(const std::string &file, const ScratchDir &dir)
{
    const std::string raw = dir.file("audio.f32");
    const Result r = Shell(
        "ffmpeg -v error -y -i " + Quote(file) + " -map 0:a -f f32le -ac 2 -ar 44100 " + Quote(raw), dir);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<unsigned char> bytes = ReadBytes(raw);
    fs::remove(raw);
    std::vector<float> pcm(bytes.size() / sizeof(float));
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * sizeof(float));
    return pcm;
}

// The shot tool's frames at the same show times, fps and size, as RGB.
std::vector<std::vector<unsigned char>> ShotFrames(const ScratchDir &dir)
{
    std::string times;
    for (int i = 0; i < FRAMES; ++i) {
        char t[32];
        std::snprintf(t, sizeof t, " %.1f", FROM + static_cast<double>(i) / FPS);
        times += t;
    }
    char args[96];
    std::snprintf(args, sizeof args, " --fps %d --size %dx%d", FPS, WIDTH, HEIGHT);
    const Result r =
        Shell(BIN + "/tools/shot --dir " + Quote(SHOW) + " --out " + Quote(dir.path()) + args + times, dir);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::vector<unsigned char>> frames;
    for (int i = 0; i < FRAMES; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "frame-%07.3f", FROM + static_cast<double>(i) / FPS);
        const std::string png = dir.file(std::string(name) + ".png"),
                          raw = dir.file(std::string(name) + ".rgb");
        const Result c = Shell("convert " + Quote(png) + " -depth 8 rgb:" + Quote(raw), dir);
        EXPECT_EQ(c.code, 0) << c.err;
        frames.push_back(ReadBytes(raw));
    }
    return frames;
}

// PSNR of the luma, the usual measure for 4:2:0 video: at 160 x 120 the halved chroma alone
// keeps an RGB comparison under 37 dB even without compression.
double Psnr(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i + 2 < a.size(); i += 3) {
        const double d =
            0.299 * (a[i] - b[i]) + 0.587 * (a[i + 1] - b[i + 1]) + 0.114 * (a[i + 2] - b[i + 2]);
        sum += d * d;
    }
    const double mse = sum / (a.size() / 3);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// libopenmpt's own rendering of the show's module (from the data set's archive), samples
// [first, first + count) of stereo float at 44100 Hz, counted from the start of the music; the
// song loops, or with `once` ends in silence.
std::vector<float> ReferenceMusic(long first, long count, bool once = false)
{
    const std::string password = ReadSetting(SHOW + "/kaleidra.ini", "archive_password", "");
    void *data = nullptr;
    unsigned long size = 0;
    EXPECT_TRUE(RarExtract(&data, &size, "xRamble.xm", (SHOW + "/cm.paq").c_str(), password.c_str()))
        << RarLastError();
    openmpt_module *mod = openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr);
    std::free(data);
    std::vector<float> pcm;
    if (!mod)
        return pcm;
    openmpt_module_set_repeat_count(mod, once ? 0 : -1);
    std::vector<float> chunk(2 * 4096);
    for (long done = 0; done < first + count;) {
        size_t n = openmpt_module_read_interleaved_float_stereo(mod, 44100, 4096, chunk.data());
        if (n == 0 && once) {
            std::fill(chunk.begin(), chunk.end(), 0.0f);
            n = 4096;
        }
        if (n == 0)
            break;
        for (size_t i = 0; i < n; ++i, ++done)
            if (done >= first && done < first + count)
                pcm.insert(pcm.end(), {chunk[2 * i], chunk[2 * i + 1]});
    }
    openmpt_module_destroy(mod);
    return pcm;
}

// Normalised correlation of two stereo signals with b shifted by `lag` samples.
double Correlation(const std::vector<float> &a, const std::vector<float> &b, long lag)
{
    double ab = 0, aa = 0, bb = 0;
    const long n = static_cast<long>(std::min(a.size(), b.size()) / 2);
    for (long i = 0; i < n; ++i) {
        const long j = i + lag;
        if (j < 0 || j >= n)
            continue;
        for (int c = 0; c < 2; ++c) {
            const double x = a[2 * i + c], y = b[2 * j + c];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Files left below a directory, for the no-leftovers checks.
std::vector<std::string> Leftovers(const std::string &dir)
{
    std::vector<std::string> names;
    for (const std::string &name : ListTree(dir))
        names.push_back(name);
    return names;
}

class CaptureTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        if (!FileExists(SHOW + "/sphere.paq"))
            return;
        s_Dir = new ScratchDir("capture");
        s_Tmp = new ScratchDir("capture-tmp");
        s_Result =
            Shell("TMPDIR=" + Quote(s_Tmp->path()) + " " + CaptureCommand(s_Dir->file("a.mp4")), *s_Dir);
    }
    static void TearDownTestSuite()
    {
        delete s_Dir;
        delete s_Tmp;
        s_Dir = s_Tmp = nullptr;
    }
    void SetUp() override
    {
        if (!s_Dir)
            GTEST_SKIP() << "no data set in " << SHOW;
        ASSERT_EQ(s_Result.code, 0) << s_Result.err;
    }
    static std::string File() { return s_Dir->file("a.mp4"); }

    static ScratchDir *s_Dir, *s_Tmp;
    static Result s_Result;
};
ScratchDir *CaptureTest::s_Dir = nullptr;
ScratchDir *CaptureTest::s_Tmp = nullptr;
Result CaptureTest::s_Result;

} // namespace

TEST_F(CaptureTest, OneH264AndOneAacStreamOfTheExpectedLength)
{
    const auto sections = Probe(File(), *s_Dir);
    ASSERT_EQ(sections.size(), 3u) << "two streams and the format";
    std::map<std::string, std::string> video, audio;
    for (size_t i = 0; i + 1 < sections.size(); ++i)
        (sections[i].at("codec_type") == "video" ? video : audio) = sections[i];
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["width"], std::to_string(WIDTH));
    EXPECT_EQ(video["height"], std::to_string(HEIGHT));
    EXPECT_EQ(video["r_frame_rate"], std::to_string(FPS) + "/1");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(FRAMES));
    EXPECT_NEAR(std::stod(video["duration"]), TO - FROM, 1e-6);
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], "2");
    EXPECT_NEAR(std::stod(audio["duration"]), TO - FROM, 0.03);
    EXPECT_NEAR(std::stod(sections.back().at("duration")), TO - FROM, 0.03);
    EXPECT_EQ(sections.back().at("format_name"), "mov,mp4,m4a,3gp,3g2,mj2");

    // The end of the run says where the file is and how to play it; no temporary file remains.
    EXPECT_NE(s_Result.out.find(File()), std::string::npos) << s_Result.out;
    EXPECT_NE(s_Result.out.find("play it"), std::string::npos) << s_Result.out;
    EXPECT_EQ(Leftovers(s_Dir->path()), std::vector<std::string>{"a.mp4"});
    EXPECT_TRUE(Leftovers(s_Tmp->path()).empty());
}

// The container is the one the name's ending asks for, each with the same H.264 and AAC streams.
TEST_F(CaptureTest, TheNamesEndingChoosesTheContainer)
{
    struct Case {
        std::string name, format, brand; // ffprobe's format name and the file's major brand
    };
    const Case cases[] = {
        {"a.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "isom"},
        {"b.m4v", "mov,mp4,m4a,3gp,3g2,mj2", "M4V "},
        {"c.mov", "mov,mp4,m4a,3gp,3g2,mj2", "qt  "},
        {"d.MKV", "matroska,webm", ""},
    };
    ScratchDir dir("capture-containers");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = File();
        if (c.name != "a.mp4") {
            file = dir.file(c.name);
            const Result r = Shell(BIN + "/tools/capture --dir " + Quote(SHOW) + " --out " + Quote(file) +
                                       " --fps 10 --size 160x120 --to 0.2",
                                   dir);
            ASSERT_EQ(r.code, 0) << r.err;
        }
        const auto sections = Probe(file, dir);
        ASSERT_EQ(sections.size(), 3u) << "two streams and the format";
        EXPECT_EQ(sections.back().at("format_name"), c.format);
        const auto brand = sections.back().find("TAG:major_brand");
        EXPECT_EQ(brand == sections.back().end() ? "" : brand->second, c.brand);
        std::set<std::string> codecs;
        for (size_t i = 0; i + 1 < sections.size(); ++i)
            codecs.insert(sections[i].at("codec_name"));
        EXPECT_EQ(codecs, (std::set<std::string>{"aac", "h264"}));
        const Result decode = Shell("ffmpeg -v error -xerror -i " + Quote(file) + " -f null -", dir);
        EXPECT_EQ(decode.code, 0) << decode.err;
    }
}

// A late start first advances to --from as a step of its own; the frame count, percent and time
// left that follow are the span's alone. (The fixture's stderr is no terminal: one line a tenth.)
TEST_F(CaptureTest, ProgressOfALateStartCountsTheFramesOfTheSpan)
{
    std::istringstream lines(s_Result.err);
    std::string line;
    int advancing = 0, lastPercent = -1;
    std::vector<int> frames;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        int percent = 0, n = 0, m = 0;
        double to = 0.0, show = 0.0;
        char left[16] = {};
        if (std::sscanf(line.c_str(), "capture: advancing to %lf s %d%% show %lf s %15s left to it", &to,
                        &percent, &show, left) == 4) {
            EXPECT_TRUE(frames.empty()) << "advancing after the span began";
            EXPECT_EQ(to, FROM);
            EXPECT_LT(show, FROM);
            EXPECT_NEAR(percent, 100.0 * show / FROM, 1.0);
            EXPECT_GT(percent, lastPercent);
            lastPercent = percent;
            ++advancing;
        } else if (std::sscanf(line.c_str(), "capture: %d%% frame %d/%d show %lf s %*f fps %15s left",
                               &percent, &n, &m, &show, left) == 5) {
            EXPECT_EQ(m, FRAMES);
            EXPECT_EQ(percent, 100 * n / FRAMES);
            EXPECT_NEAR(show, FROM + (n - 1.0) / FPS, 1e-6);
            EXPECT_TRUE(frames.empty() || n > frames.back());
            frames.push_back(n);
            if (n == FRAMES) {
                EXPECT_STREQ(left, "0:00");
            }
        }
    }
    EXPECT_GE(advancing, 2) << s_Result.err;
    EXPECT_EQ(lastPercent, 100) << "the advance ends";
    ASSERT_FALSE(frames.empty()) << s_Result.err;
    EXPECT_EQ(frames.front(), 1);
    EXPECT_EQ(frames.back(), FRAMES);
}

TEST_F(CaptureTest, FramesMatchTheShotToolAtTheSameShowTimes)
{
    const auto sections = Probe(File(), *s_Dir);
    const std::string space = sections.at(0).count("color_space") ? sections[0].at("color_space") : "";
    ASSERT_EQ(space, "smpte170m") << "a small picture is tagged as standard definition";
    const auto decoded = DecodeVideo(File(), "bt601", *s_Dir);
    ScratchDir shots("capture-shots");
    const auto expected = ShotFrames(shots);
    ASSERT_EQ(decoded.size(), static_cast<size_t>(FRAMES));
    ASSERT_EQ(expected.size(), static_cast<size_t>(FRAMES));
    for (int i = 0; i < FRAMES; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_GE(Psnr(decoded[i], expected[i]), 35.0);
        // The frame before must differ more: the match is of the right show time.
        if (i > 0) {
            EXPECT_GT(Psnr(decoded[i], expected[i]), Psnr(decoded[i], expected[i - 1]));
        }
    }
    KeepArtifact("capture_52", decoded[0].data(), WIDTH, HEIGHT);
}

TEST_F(CaptureTest, SoundIsTheShowsMusicInStepWithThePicture)
{
    const std::vector<float> got = DecodeAudio(File(), *s_Dir);
    const long first = static_cast<long>(FROM * 44100), count = static_cast<long>((TO - FROM) * 44100);
    ASSERT_GE(got.size() / 2, static_cast<size_t>(count));
    const std::vector<float> want = ReferenceMusic(first, count);
    ASSERT_EQ(want.size(), static_cast<size_t>(2 * count));

    double energy = 0;
    for (long i = 0; i < 2 * count; ++i)
        energy += static_cast<double>(got[i]) * got[i];
    EXPECT_GT(std::sqrt(energy / (2 * count)), 0.01) << "silent";

    // Best alignment of the decoded sound against the reference: strong and at lag 0.
    long bestLag = 0;
    double best = -1.0;
    for (long lag = -2048; lag <= 2048; lag += 1) {
        const double c = Correlation(want, got, lag);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    EXPECT_GT(best, 0.9);
    EXPECT_LE(std::labs(bestLag), 2) << "the sound is " << bestLag << " samples away from its show time";
    // Music from elsewhere in the song does not match.
    const std::vector<float> other = ReferenceMusic(first + 3 * 44100, count);
    EXPECT_LT(Correlation(other, got, 0), 0.5);
}

// Memory the encoding path reads without having written would make files differ between runs:
// the second run fills every fresh allocation with other bytes (glibc's MALLOC_PERTURB_).
TEST_F(CaptureTest, SameCommandTwiceGivesTheSameFile)
{
    ScratchDir again("capture-again");
    const Result r = Shell("MALLOC_PERTURB_=7 " + CaptureCommand(again.file("b.mp4")), again);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(ReadBytes(File()) == ReadBytes(again.file("b.mp4"))) << "the files differ";
    const Result a = Shell("ffmpeg -v error -i " + Quote(File()) + " -map 0:v -f framemd5 -", *s_Dir);
    const Result b =
        Shell("ffmpeg -v error -i " + Quote(again.file("b.mp4")) + " -map 0:v -f framemd5 -", again);
    EXPECT_EQ(a.code, 0);
    EXPECT_GT(std::count(a.out.begin(), a.out.end(), '\n'), FRAMES);
    EXPECT_EQ(a.out, b.out);
}

TEST(Capture, BadOptionsAndUnwritableOutputsAreRefusedBeforeAnythingRenders)
{
    ScratchDir dir("capture-refused");
    ScratchDir tmp("capture-refused-tmp");
    fs::create_directory(dir.file("folder.mp4"));
    std::ofstream(dir.file("plain")) << "x";
    struct Case {
        std::string args;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"--out " + Quote(dir.file("missing/x.mp4")), 1, dir.file("missing/x.mp4")},
        {"--out " + Quote(dir.file("plain/x.mp4")), 1, dir.file("plain/x.mp4")},
        {"--out " + Quote(dir.file("folder.mp4")), 1, "is a directory"},
        {"--out " + Quote(dir.file("x.avi")), 2, "'" + dir.file("x.avi") + "' names no video file"},
        {"--out " + Quote(dir.file("x")), 2, "end it in .mp4, .m4v, .mov or .mkv"},
        {"--out " + Quote(dir.file("x.mkv.d/x")), 2, "end it in .mp4, .m4v, .mov or .mkv"},
        {"--out " + Quote(dir.file("x.mp4")) + " --dir " + Quote(dir.file("nowhere")), 1,
         dir.file("nowhere")},
        {"--fps 0", 2, "--fps"},
        {"--size 160x100", 2, "4:3"},
        {"--size 100x75", 2, "4:3"},
        {"--from 60 --to 55", 2, "--from"},
        {"--to 200", 2, "--to"},
        {"--speed 2", 2, "unknown option"},
        {"--out ''", 2, "--out needs a name"},
        {"--fps 10 --out", 2, "--out needs a value"},
        {"--frames " + Quote(dir.file("seq")), 2, "exclude each other"},
        {"--size 1920x1000", 2, "16:9"},
        {"--size 1920x1080 --supersample 5", 2, "--supersample"},
        {"--size 3840x2160 --supersample 3", 2, "wider than"},
        {"--msaa 3", 2, "--msaa '3' is not a sample count"},
        {"--msaa 1", 2, "--msaa '1' is not a sample count"},
        {"--msaa 32", 2, "--msaa '32' is not a sample count"},
        {"--msaa 4x", 2, "--msaa '4x' is not a sample count"},
    };
    // A refused option is one line of its own followed by the usage that --help prints.
    const std::string usage = Shell(BIN + "/tools/capture --help", dir).out;
    ASSERT_EQ(usage.rfind("usage: capture", 0), 0u) << usage;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const std::string cmd = "TMPDIR=" + Quote(tmp.path()) + " " + BIN + "/tools/capture --dir " +
                                Quote(SHOW) + " --out " + Quote(dir.file("x.mp4")) + " " + c.args;
        const Result r = Shell(cmd, dir);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("%  frame"), std::string::npos) << "rendering began: " << r.err;
        const size_t firstLine = r.err.find('\n') + 1;
        EXPECT_EQ(r.err.substr(firstLine), c.code == 2 ? usage : "") << r.err;
        EXPECT_EQ(Leftovers(dir.path()), (std::vector<std::string>{"folder.mp4", "plain"}));
        EXPECT_TRUE(Leftovers(tmp.path()).empty());
    }
}

// The sweep of what killed runs left takes only the names the tools make (prefix, six of the
// template's letters or digits, suffix) that no live process holds: a user's folder whose name
// merely starts the same way stays, and so do links (and what they point to) and pipes.
TEST(Leftovers, OnlyTheToolsOwnNamesAreRemoved)
{
    ScratchDir dir("leftovers");
    const auto folder = [&](const std::string &name) {
        fs::create_directory(dir.file(name));
        std::ofstream(dir.file(name + "/notes.txt")) << "mine";
    };
    const auto file = [&](const std::string &name) { std::ofstream(dir.file(name)) << "mine"; };
    struct Case {
        std::string name;
        std::function<void(const std::string &)> make;
        bool removed;
    };
    const Case cases[] = {
        {"kaleidra-show-a1B2c3", folder, true},
        {".x.mp4.Zz09aq.part", file, true},
        {".frames.part-Q7rT2x", folder, true},
        {"kaleidra-show-notes-of-mine", folder, false},
        {"kaleidra-show-notes", folder, false},
        {"kaleidra-show-notes12", folder, false},
        {"kaleidra-show-my-nts", folder, false},
        {"kaleidra-show-my.nts", file, false},
        {"my-kaleidra-show-a1b2c3", folder, false},
        {".x.mp4.abcdef.part.keep", file, false},
        {".x.mp4.abcdef.partial", file, false},
        {".x.mp4.abcdef", file, false},
        {".y.mp4.abcdef.part", file, false},
        {".x.mp4.part.abcdef", file, false},
        {"kaleidra-show-Link01",
         [&](const std::string &n) { fs::create_directory_symlink("kept", dir.file(n)); }, false},
        {"kaleidra-show-Pipe01",
         [&](const std::string &n) { ASSERT_EQ(mkfifo(dir.file(n).c_str(), 0600), 0); }, false},
    };
    folder("kept");
    for (const Case &c : cases)
        c.make(c.name);
    // One made and held as a live run holds it.
    std::string live = dir.file("kaleidra-show-XXXXXX");
    OwnedPath owner;
    ASSERT_TRUE(owner.Create(&live, 0, true));

    const int removed = RemoveOrphans(dir.path(), "kaleidra-show-", "") +
                        RemoveOrphans(dir.path(), ".x.mp4.", ".part") +
                        RemoveOrphans(dir.path(), ".frames.part-", "");
    int expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expected += c.removed;
        std::error_code ec;
        EXPECT_EQ(fs::symlink_status(dir.file(c.name), ec).type() == fs::file_type::not_found, c.removed);
    }
    EXPECT_EQ(removed, expected);
    EXPECT_TRUE(fs::is_directory(live)) << "a live run's folder stays";
    EXPECT_EQ(Text(dir.file("kept/notes.txt")), "mine") << "a link's target stays";
    EXPECT_EQ(Text(dir.file("kaleidra-show-notes-of-mine/notes.txt")), "mine");
}

// A device node, a named pipe or a link to one given as the output is refused before anything
// renders and stays as it was: a capture run as root with --out /dev/null must not replace it.
TEST(Capture, OutputsThatAreNotRegularFilesAreRefusedAndStay)
{
    ScratchDir dir("capture-nodes");
    ScratchDir tmp("capture-nodes-tmp");
    const std::string fifo = dir.file("pipe.mp4"), device = dir.file("null.mp4");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A copy of /dev/null; making one needs root (or the capability), else those cases are skipped.
    const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const int mknodError = errno;
    fs::create_symlink("pipe.mp4", dir.file("to-pipe.mp4"));
    if (haveDevice)
        fs::create_symlink(device, dir.file("to-null.mp4"));
    struct Case {
        std::string option, name, said;
        bool needsDevice;
    };
    const Case cases[] = {
        {"--out", "pipe.mp4", "it is a named pipe; only a regular file is replaced", false},
        {"--out", "to-pipe.mp4", "it is a named pipe; only a regular file is replaced", false},
        {"--out", "null.mp4", "it is a character device; only a regular file is replaced", true},
        {"--out", "to-null.mp4", "it is a character device; only a regular file is replaced", true},
        {"--frames", "pipe.mp4", "it is a named pipe, not a folder", false},
        {"--frames", "null.mp4", "it is a character device, not a folder", true},
    };
    struct stat fifoBefore, deviceBefore;
    ASSERT_EQ(lstat(fifo.c_str(), &fifoBefore), 0);
    if (haveDevice) {
        ASSERT_EQ(lstat(device.c_str(), &deviceBefore), 0);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option + " " + c.name);
        if (c.needsDevice && !haveDevice) {
            std::printf("skipped: no device node can be made here (%s)\n", std::strerror(mknodError));
            continue;
        }
        const std::string path = dir.file(c.name);
        const Result r =
            Shell("TMPDIR=" + Quote(tmp.path()) + " " + BIN + "/tools/capture --dir " + Quote(SHOW) + " " +
                      c.option + " " + Quote(path) + " --fps 10 --size 160x120 --to 0.2",
                  dir);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "capture: cannot write '" + path + "': " + c.said + "\n");
        EXPECT_EQ(r.out.find("capture: writing"), std::string::npos) << "rendering began: " << r.out;
        EXPECT_TRUE(Leftovers(tmp.path()).empty());
    }
    struct stat after;
    ASSERT_EQ(lstat(fifo.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    EXPECT_EQ(after.st_ino, fifoBefore.st_ino);
    if (haveDevice) {
        ASSERT_EQ(lstat(device.c_str(), &after), 0);
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        EXPECT_EQ(after.st_ino, deviceBefore.st_ino);
        EXPECT_EQ(after.st_rdev, deviceBefore.st_rdev);
    }
    std::set<std::string> names; // links and nodes too, which the tree listing leaves out
    for (const auto &e : fs::directory_iterator(dir.path()))
        names.insert(e.path().filename().string());
    std::set<std::string> expected = {"pipe.mp4", "to-pipe.mp4"};
    if (haveDevice)
        expected.insert({"null.mp4", "to-null.mp4"});
    EXPECT_EQ(names, expected) << "nothing but the fixtures";
}

// Starts the capture tool over the first minute at a small size, stderr into `err`.
pid_t StartLongCapture(const std::string &out, const std::string &tmp, const std::string &err)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(err.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout))
            _exit(98);
        setenv("TMPDIR", tmp.c_str(), 1);
        signal(SIGXFSZ, SIG_IGN); // a file size limit then fails the write, as a full disk does
        const std::string exe = BIN + "/tools/capture";
        execl(exe.c_str(), exe.c_str(), "--dir", SHOW.c_str(), "--out", out.c_str(), "--fps", "10", "--size",
              "160x120", "--from", "0", "--to", "60", static_cast<char *>(nullptr));
        _exit(97);
    }
    return pid;
}

bool WaitForText(const std::string &file, const std::string &text)
{
    for (int i = 0; i < 6000; ++i) {
        if (Text(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int ExitCode(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// A pipe put in the output's place while the show runs is not replaced when the result is done.
TEST(Capture, OutputTakenByAPipeWhileRunningStays)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    ScratchDir dir("capture-late-pipe");
    ScratchDir tmp("capture-late-pipe-tmp");
    ScratchDir logs("capture-late-pipe-log");
    const std::string out = dir.file("x.mp4"), err = logs.file("stderr.txt");
    const pid_t pid = StartLongCapture(out, tmp.path(), err);
    ASSERT_TRUE(WaitForText(err, "frame")) << Text(err);
    ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
    kill(pid, SIGINT); // finish with what was rendered
    EXPECT_EQ(ExitCode(pid), 1);
    const std::string text = Text(err);
    EXPECT_NE(text.find("capture: cannot write '" + out +
                        "': it is a named pipe; only a regular file is replaced\n"),
              std::string::npos)
        << text;
    struct stat info;
    ASSERT_EQ(lstat(out.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{"x.mp4"}) << "the pipe and no partial file";
    EXPECT_TRUE(Leftovers(tmp.path()).empty());
}

TEST(Capture, DamagedShowDataIsNamedAndLeavesNoFile)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    struct Case {
        std::string file;
        bool remove; // else cut short
    };
    for (const Case &c : {Case{"ogrem.paq", true}, Case{"logo02.paq", false}}) {
        SCOPED_TRACE(c.file);
        ShowDirCopy show;
        if (c.remove)
            fs::remove(show.file(c.file));
        else
            fs::resize_file(show.file(c.file), fs::file_size(show.file(c.file)) / 2);
        ScratchDir dir("capture-damaged");
        ScratchDir tmp("capture-damaged-tmp");
        const Result r =
            Shell("TMPDIR=" + Quote(tmp.path()) + " " + BIN + "/tools/capture --dir " + Quote(show.path()) +
                      " --out " + Quote(dir.file("x.mp4")) + " --fps 10 --size 160x120 --to 1",
                  dir);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        EXPECT_TRUE(Leftovers(dir.path()).empty());
        EXPECT_TRUE(Leftovers(tmp.path()).empty());
    }
}

TEST(Capture, FullDiskIsReportedAndLeavesNoFile)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    ScratchDir dir("capture-full");
    ScratchDir tmp("capture-full-tmp");
    ScratchDir logs("capture-full-log");
    const std::string out = dir.file("full.mp4"), err = logs.file("stderr.txt");
    const pid_t pid = StartLongCapture(out, tmp.path(), err);
    // Once the show is loaded (its temporary files are big), only the video grows: cap it.
    ASSERT_TRUE(WaitForText(err, "frame")) << Text(err);
    const rlimit limit = {16384, 16384};
    ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);
    EXPECT_EQ(ExitCode(pid), 1);
    const std::string text = Text(err);
    EXPECT_NE(text.find("cannot write '" + out + "'"), std::string::npos) << text;
    EXPECT_TRUE(Leftovers(dir.path()).empty());
    EXPECT_TRUE(Leftovers(tmp.path()).empty());
}

TEST(Capture, StopSignalsLeaveAPlayableFileOrNoneAndNoTemporaryFile)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    struct Case {
        std::vector<int> signals; // in this order; the last one decides the exit code
        bool fileKept;
    };
    const Case cases[] = {{{SIGTERM}, true}, {{SIGINT}, true}, {{SIGINT, SIGTERM}, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signals.size());
        ScratchDir dir("capture-stop");
        ScratchDir tmp("capture-stop-tmp");
        ScratchDir logs("capture-stop-log");
        const std::string out = dir.file("stop.mp4"), err = logs.file("stderr.txt");
        const pid_t pid = StartLongCapture(out, tmp.path(), err);
        // Wait for the 10 % line: frames are being kept.
        ASSERT_TRUE(WaitForText(err, " 10%")) << Text(err);
        // Back to back: the second must come before the first has finished the file.
        for (int sig : c.signals)
            kill(pid, sig);
        EXPECT_EQ(ExitCode(pid), 128 + c.signals.back());
        EXPECT_EQ(Leftovers(tmp.path()), std::vector<std::string>{});
        if (!c.fileKept) {
            EXPECT_TRUE(Leftovers(dir.path()).empty());
            continue;
        }
        ASSERT_EQ(Leftovers(dir.path()), std::vector<std::string>{"stop.mp4"});
        // Playable: both streams decode to the end without an error, and the picture runs
        // from the start for more than the first tenth of the span.
        const Result decode = Shell("ffmpeg -v error -xerror -i " + Quote(out) + " -f null -", dir);
        EXPECT_EQ(decode.code, 0) << decode.err;
        EXPECT_TRUE(decode.err.empty()) << decode.err;
        const auto sections = Probe(out, dir);
        ASSERT_EQ(sections.size(), 3u);
        const int frames = std::stoi(sections[0].at("nb_read_frames"));
        EXPECT_GE(frames, 60);
        EXPECT_LT(frames, 600);
        EXPECT_NEAR(std::stod(sections.back().at("duration")), frames / 10.0, 0.05);
    }
}

TEST(Capture, RunWithoutADisplayCapturesTheShow)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    ScratchDir dir("capture-run");
    const std::string out = dir.file("run.mp4");
    // This build tree is the one to use, already built: the script's install and build steps are skipped.
    const std::string env =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER KALEIDRA_NO_BUILD=1 KALEIDRA_BUILD_DIR=" +
        Quote(BIN) + " ";
    const Result r = Shell(env + Quote(SourceDir() + "/run") +
                               " --from 60 --to 60.5 --fps 10 --size 160x120 --out " + Quote(out),
                           dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("no display"), std::string::npos) << r.out;
    // Before it starts, it names the file and roughly how long it takes.
    const size_t said = r.out.find("capture: writing " + out);
    EXPECT_NE(said, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("roughly", said), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("100%"), std::string::npos) << "progress: " << r.err;
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_NE(last.find(out), std::string::npos) << "the last line says where the file is: " << last;
    const auto sections = Probe(out, dir);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].at("nb_read_frames"), "5");

    // With a display, options are refused rather than ignored.
    const Result shown =
        Shell("SDL_VIDEODRIVER=offscreen KALEIDRA_NO_BUILD=1 KALEIDRA_BUILD_DIR=" + Quote(BIN) + " " +
                  Quote(SourceDir() + "/run") + " --fps 10",
              dir);
    EXPECT_EQ(shown.code, 2);
    EXPECT_NE(shown.err.find("without a display"), std::string::npos) << shown.err;
}

// The shot tool runs the show in a private copy of the data set in the temporary folder: a stop
// signal (while copying, during the start-up or while drawing) and damaged data leave none of it.
TEST(Shot, StopsAndDataErrorsLeaveNoPrivateCopy)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    struct Case {
        int signal;
        std::string phase; // the run's own report of where it is
    };
    for (const Case &c : {Case{SIGTERM, "copy"}, Case{SIGINT, "start-up"}, Case{SIGHUP, "frames"}}) {
        SCOPED_TRACE(c.phase);
        ScratchDir tmp("shot-stop-tmp");
        ScratchDir out("shot-stop-out");
        ScratchDir logs("shot-stop-log");
        const std::string phases = logs.file("phases.txt");
        const pid_t pid = fork();
        if (pid == 0) {
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
                _exit(98);
            setenv("TMPDIR", tmp.path().c_str(), 1);
            setenv("KALEIDRA_PHASE_LOG", phases.c_str(), 1);
            const std::string exe = BIN + "/tools/shot";
            // The whole show at full size: far longer than the test waits.
            execl(exe.c_str(), exe.c_str(), "--dir", SHOW.c_str(), "--out", out.path().c_str(), "--fps", "60",
                  "118", static_cast<char *>(nullptr));
            _exit(97);
        }
        EXPECT_TRUE(WaitForText(phases, c.phase + "\n")) << Text(phases);
        kill(pid, c.signal);
        EXPECT_EQ(ExitCode(pid), 128 + c.signal);
        EXPECT_EQ(Leftovers(tmp.path()), std::vector<std::string>{});
        EXPECT_TRUE(Leftovers(out.path()).empty());
    }

    ShowDirCopy show;
    fs::remove(show.file("ogrem.paq"));
    ScratchDir dir("shot-damaged");
    ScratchDir tmp("shot-damaged-tmp");
    const Result r =
        Shell("TMPDIR=" + Quote(tmp.path()) + " " + BIN + "/tools/shot --dir " + Quote(show.path()) +
                  " --out " + Quote(dir.path()) + " --fps 10 --size 160x120 1",
              dir);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("ogrem.paq"), std::string::npos) << r.err;
    EXPECT_TRUE(Leftovers(dir.path()).empty());
    EXPECT_TRUE(Leftovers(tmp.path()).empty());
}

namespace
{

std::string CaptureTool(const std::string &args)
{
    return BIN + "/tools/capture --dir " + Quote(SHOW) + " " + args;
}

// A PNG file's pixels as RGB bytes, through ImageMagick.
std::vector<unsigned char> PngPixels(const std::string &png, const ScratchDir &dir)
{
    const std::string raw = dir.file("pixels.rgb");
    const Result r = Shell("convert " + Quote(png) + " -depth 8 rgb:" + Quote(raw), dir);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<unsigned char> bytes = ReadBytes(raw);
    fs::remove(raw);
    return bytes;
}

// The 16-bit samples of a WAV file written by the capture tool (44-byte header).
std::vector<int16_t> WavSamples(const std::string &wav)
{
    const std::vector<unsigned char> bytes = ReadBytes(wav);
    std::vector<int16_t> samples;
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
        return samples;
    samples.resize((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

} // namespace

// The scenes keep state (spin and jump accumulators, random headings, the tunnel's sprites, the
// terrain's detail feedback, the scan lines' draws from the shared generator). A late start
// advances them without drawing and must give exactly the frames of a run from the start.
TEST(Capture, LateStartGivesTheFramesOfAFullRun)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    // Knot after its random re-orientations, terrain after jumps, tunnel, ring, metaballs; at a
    // size where the scan lines over the tunnel and the ring leave rows of picture between them.
    const std::vector<std::string> times = {"57", "75", "88.4", "96", "110"};
    constexpr int GRID_WIDTH = 640, GRID_HEIGHT = 480;
    const std::string grid =
        " --fps 5 --size " + std::to_string(GRID_WIDTH) + "x" + std::to_string(GRID_HEIGHT);
    ScratchDir shots("capture-late-shots");
    std::string args;
    for (const std::string &t : times)
        args += " " + t;
    const Result full = Shell(
        BIN + "/tools/shot --dir " + Quote(SHOW) + " --out " + Quote(shots.path()) + grid + args, shots);
    ASSERT_EQ(full.code, 0) << full.err;
    for (const std::string &t : times) {
        SCOPED_TRACE(t);
        ScratchDir dir("capture-late");
        const std::string seq = dir.file("seq");
        const Result late = Shell(CaptureTool("--frames " + Quote(seq) + grid + " --from " + t + " --to " +
                                              std::to_string(std::stod(t) + 0.1)),
                                  dir);
        ASSERT_EQ(late.code, 0) << late.err;
        char shot[64];
        std::snprintf(shot, sizeof shot, "frame-%07.3f.png", std::stod(t));
        const std::vector<unsigned char> want = PngPixels(shots.file(shot), dir);
        const std::vector<unsigned char> got = PngPixels(seq + "/frame-000000.png", dir);
        ASSERT_EQ(want.size(), static_cast<size_t>(GRID_WIDTH * GRID_HEIGHT * 3));
        const long lit = static_cast<long>(
            std::count_if(want.begin(), want.end(), [](unsigned char v) { return v > 16; }));
        EXPECT_GT(lit, GRID_WIDTH * GRID_HEIGHT / 4) << "a dark frame would show no state";
        EXPECT_TRUE(got == want) << "the late start drew another frame";
    }
}

// What a capture killed outright (no handler runs) left behind, its private data copy in the
// temporary folder and the hidden partial file beside the output, goes with the next run to the
// same output; what a live capture is writing stays.
TEST(Capture, LeftoversOfAKilledRunAreRemovedByTheNext)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "still running");
        ScratchDir dir("capture-orphans");
        ScratchDir tmp("capture-orphans-tmp");
        ScratchDir logs("capture-orphans-log");
        const std::string out = dir.file("x.mp4"), err = logs.file("stderr.txt");
        const pid_t pid = StartLongCapture(out, tmp.path(), err);
        ASSERT_TRUE(WaitForText(err, "frame")) << Text(err);
        // Paused, the live run cannot finish while the next one looks at its files.
        kill(pid, killed ? SIGKILL : SIGSTOP);
        if (killed) {
            EXPECT_EQ(ExitCode(pid), 1000 + SIGKILL);
        }
        const auto before = Leftovers(dir.path());
        ASSERT_EQ(before.size(), 1u);
        EXPECT_EQ(before[0].rfind(".x.mp4.", 0), 0u) << before[0];
        EXPECT_FALSE(Leftovers(tmp.path()).empty());

        const Result next =
            Shell("TMPDIR=" + Quote(tmp.path()) + " " +
                      CaptureTool("--out " + Quote(out) + " --fps 10 --size 160x120 --to 0.2"),
                  dir);
        EXPECT_EQ(next.code, 0) << next.err;
        auto after = Leftovers(dir.path());
        if (killed) {
            EXPECT_EQ(after, std::vector<std::string>{"x.mp4"});
            EXPECT_TRUE(Leftovers(tmp.path()).empty());
            continue;
        }
        EXPECT_EQ(after.size(), 2u) << "the live run's partial file stays";
        EXPECT_FALSE(Leftovers(tmp.path()).empty()) << "the live run's data copy stays";
        kill(pid, SIGCONT);
        kill(pid, SIGINT);
        kill(pid, SIGTERM);
        EXPECT_EQ(ExitCode(pid), 128 + SIGTERM);
        EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{"x.mp4"});
        EXPECT_TRUE(Leftovers(tmp.path()).empty());
    }
}

// As qorpack does: a symbolic link given as the output is followed (the link stays, its target
// gets the video), and a file that is replaced keeps its permissions.
TEST(Capture, OutputLinksAreFollowedAndModesKept)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    ScratchDir dir("capture-links");
    std::ofstream(dir.file("old.mp4")) << "old";
    fs::permissions(dir.file("old.mp4"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("old.mp4", dir.file("link.mp4"));
    fs::create_symlink("new.mp4", dir.file("dangling.mp4"));
    for (const char *name : {"link.mp4", "dangling.mp4"}) {
        SCOPED_TRACE(name);
        const Result r =
            Shell(CaptureTool("--out " + Quote(dir.file(name)) + " --fps 10 --size 160x120 --to 0.2"), dir);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir.file(name)));
    }
    EXPECT_GT(fs::file_size(dir.file("old.mp4")), 1000u);
    EXPECT_EQ(fs::status(dir.file("old.mp4")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_GT(fs::file_size(dir.file("new.mp4")), 1000u);
    std::set<std::string> names; // the links too, which the tree listing leaves out
    for (const auto &e : fs::directory_iterator(dir.path()))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"dangling.mp4", "link.mp4", "new.mp4", "old.mp4"}));
}

// A 16:9 size puts the 4:3 picture between black bars at full height; supersampling draws it at
// twice the size and averages each 2 x 2 block. The picture is the shot tool's at 960 x 720,
// averaged the same way.
TEST(Capture, WideFramesHaveBarsAndSupersampledPictures)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    ScratchDir dir("capture-wide");
    const Result r = Shell(CaptureTool("--frames " + Quote(dir.file("seq")) +
                                       " --fps 10 --size 640x360 --supersample 2 --from 4 --to 4.1"),
                           dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Leftovers(dir.file("seq")), (std::vector<std::string>{"audio.wav", "frame-000000.png"}));
    const std::vector<unsigned char> got = PngPixels(dir.file("seq/frame-000000.png"), dir);
    ASSERT_EQ(got.size(), static_cast<size_t>(640 * 360 * 3));

    const Result shot = Shell(BIN + "/tools/shot --dir " + Quote(SHOW) + " --out " + Quote(dir.path()) +
                                  " --fps 10 --size 960x720 4",
                              dir);
    ASSERT_EQ(shot.code, 0) << shot.err;
    const std::vector<unsigned char> big = PngPixels(dir.file("frame-004.000.png"), dir);
    ASSERT_EQ(big.size(), static_cast<size_t>(960 * 720 * 3));
    long bars = 0, mismatches = 0, lit = 0;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x)
            for (int c = 0; c < 3; ++c) {
                const unsigned char v = got[(static_cast<size_t>(y) * 640 + x) * 3 + c];
                if (x < 80 || x >= 560) {
                    bars += v;
                    continue;
                }
                int sum = 0;
                for (int d = 0; d < 4; ++d)
                    sum += big[(static_cast<size_t>(2 * y + d / 2) * 960 + 2 * (x - 80) + d % 2) * 3 + c];
                mismatches += v != (sum + 2) / 4;
                lit += v > 0;
            }
    EXPECT_EQ(bars, 0) << "the bars are black";
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(lit, 480L * 360) << "the picture shows something";

    // The same as an MP4 file: 16:9, tagged as converted (standard definition below 720 lines).
    const Result mp4 =
        Shell(CaptureTool("--out " + Quote(dir.file("w.mp4")) + " --fps 10 --size 640x360 --to 0.1"), dir);
    ASSERT_EQ(mp4.code, 0) << mp4.err;
    const auto sections = Probe(dir.file("w.mp4"), dir);
    ASSERT_EQ(sections.size(), 3u);
    for (const char *key : {"color_space", "color_primaries", "color_transfer"})
        EXPECT_EQ(sections[0].at(key), "smpte170m") << key;
    EXPECT_EQ(sections[0].at("width"), "640");
    EXPECT_EQ(sections[0].at("height"), "360");
}

// Mean difference (0..255, the channels' mean) from `reference` over the pixels where the
// reference itself changes sharply: the edges, where the smoothing shows.
double EdgeError(const std::vector<unsigned char> &reference, const std::vector<unsigned char> &frame,
                 int width, int height)
{
    constexpr int EDGE_STEP = 32; // luma step to a neighbour that marks an edge pixel
    const auto luma = [&](int x, int y) {
        const unsigned char *p = &reference[(static_cast<size_t>(y) * width + x) * 3];
        return (2 * p[0] + 5 * p[1] + p[2]) / 8;
    };
    double sum = 0.0;
    long count = 0;
    for (int y = 1; y + 1 < height; ++y)
        for (int x = 1; x + 1 < width; ++x) {
            const int l = luma(x, y);
            const int step = std::max({std::abs(l - luma(x - 1, y)), std::abs(l - luma(x + 1, y)),
                                       std::abs(l - luma(x, y - 1)), std::abs(l - luma(x, y + 1))});
            if (step < EDGE_STEP)
                continue;
            const size_t i = (static_cast<size_t>(y) * width + x) * 3;
            for (int c = 0; c < 3; ++c)
                sum += std::abs(reference[i + c] - frame[i + c]) / 3.0;
            ++count;
        }
    EXPECT_GT(count, 500) << "the frame shows edges";
    return count ? sum / count : 0.0;
}

// Samples per pixel smooth the outlines of solid shapes as supersampling does: against a 4x
// supersampled reference, the edges of the metaballs drawn with 4 samples are much closer than
// those of a plain frame, and nearly as close as those of a 2x supersampled one. The messages
// name the smoothing; without --msaa a frame is drawn plain at any size.
TEST(Capture, SamplesPerPixelSmoothEdgesLikeSupersampling)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    constexpr int W = 640, H = 480;
    ScratchDir dir("capture-msaa");
    struct Case {
        std::string args, smoothing;
    };
    const Case cases[] = {
        {"--supersample 4", ", supersampled 4x"},
        {"", ""},
        {"--supersample 2", ", supersampled 2x"},
        {"--msaa 4", ", 4 samples per pixel"},
    };
    constexpr int FRAMES_EACH = 2; // the second is drawn after a frame was read back
    std::vector<std::vector<unsigned char>> frames[FRAMES_EACH];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const std::string seq = dir.file("seq");
        // One frame a second: the advance to the metaballs is short.
        const Result r = Shell(
            CaptureTool("--frames " + Quote(seq) + " --fps 1 --size 640x480 --from 105 --to 106.5 " + c.args),
            dir);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("640x480" + c.smoothing + ");"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("640x480" + c.smoothing + ")\n"), std::string::npos) << r.out;
        for (int i = 0; i < FRAMES_EACH; ++i) {
            frames[i].push_back(PngPixels(seq + "/frame-00000" + std::to_string(i) + ".png", dir));
            ASSERT_EQ(frames[i].back().size(), static_cast<size_t>(W * H * 3));
        }
        fs::remove_all(seq);
    }
    for (int i = 0; i < FRAMES_EACH; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto &f = frames[i];
        const double plain = EdgeError(f[0], f[1], W, H);
        const double supersampled = EdgeError(f[0], f[2], W, H);
        const double multisampled = EdgeError(f[0], f[3], W, H);
        EXPECT_LT(supersampled, 0.6 * plain) << "the reference shows smoothed edges";
        EXPECT_LT(multisampled, 0.6 * plain);
        EXPECT_LT(multisampled, 1.3 * supersampled);
    }
}

// Samples per pixel are only drawn when asked for: a 16:9 HD frame without --msaa is the same
// as with --msaa 0, and a wide one with samples keeps its black bars.
TEST(Capture, SamplesPerPixelOnlyWhenAsked)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    ScratchDir dir("capture-msaa-asked");
    std::vector<std::vector<unsigned char>> frames;
    for (const char *args : {"", "--msaa 0", "--msaa 4"}) {
        SCOPED_TRACE(args);
        const std::string seq = dir.file("seq");
        const Result r = Shell(
            CaptureTool("--frames " + Quote(seq) + " --fps 1 --size 1280x720 --from 105 --to 105.5 " + args),
            dir);
        ASSERT_EQ(r.code, 0) << r.err;
        frames.push_back(PngPixels(seq + "/frame-000000.png", dir));
        ASSERT_EQ(frames.back().size(), static_cast<size_t>(1280 * 720 * 3));
        fs::remove_all(seq);
    }
    EXPECT_TRUE(frames[0] == frames[1]);
    EXPECT_FALSE(frames[0] == frames[2]);
    long bars = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            if (x < 160 || x >= 1120)
                for (int c = 0; c < 3; ++c)
                    bars += frames[2][(static_cast<size_t>(y) * 1280 + x) * 3 + c];
    EXPECT_EQ(bars, 0) << "the bars are black";
}

// The first video frame of a file as RGB, its YUV read with `matrix` (ffmpeg's name for it).
std::vector<unsigned char> FirstFrame(const std::string &file, const std::string &matrix,
                                      const ScratchDir &dir)
{
    const std::string raw = dir.file("first.rgb");
    const Result r = Shell(
        "ffmpeg -v error -y -i " + Quote(file) + " -map 0:v -frames:v 1 -vf scale=in_color_matrix=" + matrix +
            ":in_range=tv:flags=bicubic+accurate_rnd+full_chroma_int,format=rgb24 -f rawvideo " + Quote(raw),
        dir);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<unsigned char> bytes = ReadBytes(raw);
    fs::remove(raw);
    return bytes;
}

// Mean absolute difference of two RGB pictures' colours over the columns [x0, x1), in blocks of
// 8 x 8 pixels: the blocks' means, so that the halved chroma and the coding's noise at edges
// average out and what remains is the colour itself. With minSpread, only the blocks whose
// colour in b has channels at least that far apart count: where the picture has colour, which is
// where two conversion matrices differ.
double ColourError(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b, int width,
                   int x0, int x1, double minSpread = 0.0)
{
    if (a.size() != b.size() || a.empty())
        return 255.0;
    const int rows = static_cast<int>(a.size() / 3 / width);
    double sum = 0.0;
    int blocks = 0;
    for (int by = 0; by + 8 <= rows; by += 8)
        for (int bx = x0; bx + 8 <= x1; bx += 8) {
            long d[3] = {}, mean[3] = {};
            for (int c = 0; c < 3; ++c)
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        const size_t i = (static_cast<size_t>(y) * width + x) * 3 + c;
                        d[c] += a[i] - b[i];
                        mean[c] += b[i];
                    }
            if ((*std::max_element(mean, mean + 3) - *std::min_element(mean, mean + 3)) / 64.0 < minSpread)
                continue;
            ++blocks;
            for (int c = 0; c < 3; ++c)
                sum += std::labs(d[c]) / 64.0;
        }
    return blocks ? sum / (blocks * 3) : 255.0;
}

// Video files convert with BT.601 below 720 lines and BT.709 from there, and say so: a frame
// read back with the matrix it is tagged with has the colours of the rendered one (the PNG
// sequence's frame, which is lossless), read with the other one it has not. In 16:9 frames
// the picture's colour stays inside the picture and the bars stay black.
TEST(Capture, VideoColoursAreConvertedWithTheMatrixTheyAreTaggedWith)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    struct Case {
        int width, height;
        std::string tag, matrix, other; // ffprobe's colour space; ffmpeg's matrix names
    };
    const Case cases[] = {
        {640, 360, "smpte170m", "bt601", "bt709"},
        {960, 720, "bt709", "bt709", "bt601"},
    };
    for (const Case &c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        ScratchDir dir("capture-colour");
        // A saturated moment: the sphere's colours.
        const std::string span = " --fps 10 --size " + size + " --from 45 --to 45.1";
        const Result png = Shell(CaptureTool("--frames " + Quote(dir.file("seq")) + span), dir);
        ASSERT_EQ(png.code, 0) << png.err;
        const Result mp4 = Shell(CaptureTool("--out " + Quote(dir.file("v.mp4")) + span), dir);
        ASSERT_EQ(mp4.code, 0) << mp4.err;
        const auto sections = Probe(dir.file("v.mp4"), dir);
        ASSERT_EQ(sections.size(), 3u);
        for (const char *key : {"color_space", "color_primaries", "color_transfer"})
            EXPECT_EQ(sections[0].at(key), c.tag) << key;

        const std::vector<unsigned char> rendered = PngPixels(dir.file("seq/frame-000000.png"), dir);
        const std::vector<unsigned char> tagged = FirstFrame(dir.file("v.mp4"), c.matrix, dir);
        const std::vector<unsigned char> other = FirstFrame(dir.file("v.mp4"), c.other, dir);
        ASSERT_EQ(rendered.size(), static_cast<size_t>(c.width) * c.height * 3);
        ASSERT_EQ(tagged.size(), rendered.size());
        const int bar = (c.width - c.height * 4 / 3) / 2;
        // Over the blocks with colour (most of the sphere's frame), where the matrices differ.
        const double error = ColourError(tagged, rendered, c.width, bar, c.width - bar, 32.0);
        const double otherError = ColourError(other, rendered, c.width, bar, c.width - bar, 32.0);
        EXPECT_LT(error, 1.5);
        EXPECT_GT(otherError, error + 2.0);
        if (bar > 0) {
            // Black bars: no light and no colour, up to the picture's edge.
            EXPECT_LT(ColourError(tagged, rendered, c.width, 0, bar), 0.5);
            EXPECT_LT(ColourError(tagged, rendered, c.width, c.width - bar, c.width), 0.5);
        }
    }
}

// The WAV beside a PNG sequence is libopenmpt's rendering of the show's music at the frames'
// show times, to the sample; after the song's end comes silence, not the song's start again.
TEST(Capture, SequenceSoundIsTheMusicAndEndsInSilence)
{
    if (!FileExists(SHOW + "/sphere.paq"))
        GTEST_SKIP() << "no data set in " << SHOW;
    ScratchDir dir("capture-wav");
    const Result r = Shell(
        CaptureTool("--frames " + Quote(dir.file("seq")) + " --fps 10 --size 160x120 --from 117 --to 118"),
        dir);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<int16_t> got = WavSamples(dir.file("seq/audio.wav"));
    ASSERT_EQ(got.size(), 2u * 44100);

    // The header: 16-bit PCM, its byte rate and block alignment those of its rate and channels,
    // its sizes those of the file.
    const std::vector<unsigned char> wav = ReadBytes(dir.file("seq/audio.wav"));
    ASSERT_GE(wav.size(), 44u);
    const auto u16 = [&](size_t at) { return static_cast<uint32_t>(wav[at] | wav[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    const uint32_t format = u16(20), channels = u16(22), rate = u32(24), byteRate = u32(28), align = u16(32),
                   bits = u16(34);
    EXPECT_EQ(format, 1u);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(align, channels * bits / 8);
    EXPECT_EQ(byteRate, rate * align);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(u32(40), wav.size() - 44);
    const std::vector<float> once = ReferenceMusic(117L * 44100, 44100, true);
    ASSERT_EQ(once.size(), got.size());
    long differ = 0, silent = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const long want = std::lrint(std::max(-1.0f, std::min(1.0f, once[i])) * 32767.0f);
        differ += std::labs(got[i] - want) > 1;
        silent += once[i] == 0.0f && i > got.size() / 2;
    }
    EXPECT_EQ(differ, 0);
    // The song ends in its own silence a few milliseconds before the show does; whether a looping
    // render would differ there depends on the module's first row, so only the single render is
    // the reference.
    ASSERT_GT(silent, 0) << "the song outlasts the show: nothing to check at the end";
}
