// The installed package: libraries, headers, CMake package and pkg-config files work for a
// program built outside this tree, and the installed show runs from a read-only directory.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "creature/creature.h"
#include "images/images.h"
#include "loopbackaudio.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace
{

struct Shell {
    int code = -1;
    std::string out;
};

// Runs a shell command, stdout and stderr together.
Shell Sh(const std::string &command)
{
    Shell r;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string Q(const std::string &s)
{
    return "'" + s + "'";
}

// Share of the picture (or of the crop geometry given, "WxH+X+Y" from the top left) in its most
// common colour: 1 for a blank frame, 2 when unreadable.
double PictureFlatness(const std::string &png, const std::string &crop = "")
{
    const std::string cut = crop.empty() ? "" : " -crop " + crop + " +repage";
    const Shell r = Sh("convert " + Q(png) + cut + " -format %c histogram:info:- | sort -rn | head -1");
    const Shell size = Sh("convert " + Q(png) + cut + " -format '%w %h' info:-");
    long count = 0, w = 0, h = 0;
    if (r.code != 0 || std::sscanf(r.out.c_str(), " %ld:", &count) != 1 ||
        std::sscanf(size.out.c_str(), "%ld %ld", &w, &h) != 2 || w * h == 0)
        return 2;
    return double(count) / double(w * h);
}

// The text in a band of a picture: the height of what differs from the background by over 10 %,
// and the share of that box which differs (ink); {0, 1} when unreadable. Letters ink part of their
// box, a box drawn instead of letters all of it.
std::pair<int, double> TextInk(const std::string &png, const std::string &band, const std::string &background)
{
    const std::string trim = "convert " + Q(png) + " -crop " + band + " +repage -fuzz 10% -trim +repage";
    const Shell box = Sh(trim + " -format '%h' info:-");
    const Shell ink = Sh(trim + " -fuzz 10% -fill black -opaque " + Q(background) +
                         " -fill white +opaque black -colorspace gray -format '%[fx:mean]' info:-");
    int height = 0;
    double share = 1;
    if (box.code != 0 || ink.code != 0 || std::sscanf(box.out.c_str(), "%d", &height) != 1 ||
        std::sscanf(ink.out.c_str(), "%lf", &share) != 1)
        return {0, 1.0};
    return {height, share};
}

// RMS of a sound file in 16-bit units, with its length in seconds; -1 when it cannot be read.
double SoundLevel(const std::string &file, double *seconds)
{
    SF_INFO info = {};
    SNDFILE *f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f || info.channels < 1 || info.samplerate < 1)
        return f ? (sf_close(f), -1.0) : -1.0;
    std::vector<short> pcm(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t frames = sf_readf_short(f, pcm.data(), info.frames);
    sf_close(f);
    pcm.resize(static_cast<size_t>(std::max<sf_count_t>(frames, 0)) * info.channels);
    *seconds = double(frames) / info.samplerate;
    return loopback::Rms(pcm);
}

class Installed : public ::testing::Test
{
  public:
    static void SetUpTestSuite()
    {
        gDir = std::make_unique<ScratchDir>("install");
        gPrefix = gDir->file("prefix");
        const Shell r = Sh("cmake --install " + Q(BinaryDir()) + " --prefix " + Q(gPrefix));
        gInstalled = r.code == 0;
        if (!gInstalled)
            std::fprintf(stderr, "%s\n", r.out.c_str());
    }
    static void TearDownTestSuite() { gDir.reset(); }

  protected:
    void SetUp() override { ASSERT_TRUE(gInstalled); }
    static std::string P(const std::string &rel) { return gPrefix + "/" + rel; }
    // The examples built against the installed CMake package, once for the suite.
    static const std::string &Examples()
    {
        if (!gExamplesTried) {
            gExamplesTried = true;
            const std::string ex = gDir->file("examples");
            const Shell cfg =
                Sh("cmake -S " + Q(SourceDir() + "/examples") + " -B " + Q(ex) +
                   " -DCMAKE_PREFIX_PATH=" + Q(gPrefix) + " && cmake --build " + Q(ex) + " -j2");
            if (cfg.code == 0)
                gExamples = ex;
            else
                std::fprintf(stderr, "%s\n", cfg.out.c_str());
        }
        return gExamples;
    }
    static std::unique_ptr<ScratchDir> gDir;
    static std::string gPrefix;
    static bool gInstalled;
    static bool gExamplesTried;
    static std::string gExamples;
};
bool Installed::gExamplesTried = false;
std::string Installed::gExamples;
std::unique_ptr<ScratchDir> Installed::gDir;
std::string Installed::gPrefix;
bool Installed::gInstalled = false;

} // namespace

// The single-capability examples run headless from the installed data and draw what they show.
TEST_F(Installed, SmallExamplesDrawTheirCapabilityHeadless)
{
    const std::string ex = Examples(), data = P("share/qorVelmora/examples");
    ASSERT_FALSE(ex.empty());
    const std::string headless = "SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null ";

    // Sky above the horizon, pillars and ground fading into the fog at it: neither is one colour.
    const std::string sky = gDir->file("sky_fog.png");
    const Shell skyRun =
        Sh(headless + Q(ex + "/sky_fog") + " --data " + Q(data) + " --frames 30 --shot " + Q(sky));
    EXPECT_EQ(skyRun.code, 0) << skyRun.out;
    EXPECT_LT(PictureFlatness(sky, "800x240+0+0"), 0.5) << "the sky\n" << skyRun.out;
    EXPECT_LT(PictureFlatness(sky, "800x100+0+300"), 0.5) << "the fogged horizon\n" << skyRun.out;

    // The scripted pointer ticks the check box, presses Start and rests on Quit.
    const std::string gui = gDir->file("gui_panel.png");
    const Shell guiRun =
        Sh(headless + Q(ex + "/gui_panel") + " --data " + Q(data) + " --frames 60 --shot " + Q(gui));
    EXPECT_EQ(guiRun.code, 0) << guiRun.out;
    EXPECT_NE(guiRun.out.find("check box on"), std::string::npos) << guiRun.out;
    EXPECT_NE(guiRun.out.find("Start pressed"), std::string::npos) << guiRun.out;
    EXPECT_LT(PictureFlatness(gui), 0.9) << guiRun.out;

    // The smoke configuration's texture and values make a column in the middle of the picture;
    // the sides stay background.
    const std::string smoke = gDir->file("particles.png");
    const Shell smokeRun =
        Sh(headless + Q(ex + "/particles") + " --data " + Q(data) + " --frames 60 --shot " + Q(smoke));
    EXPECT_EQ(smokeRun.code, 0) << smokeRun.out;
    EXPECT_LT(PictureFlatness(smoke, "200x400+300+50"), 0.5) << "the column\n" << smokeRun.out;
    EXPECT_GT(PictureFlatness(smoke, "150x600+0+0"), 0.95) << "the left side\n" << smokeRun.out;

    // The listener walks past the hum from left to right in 8 s: the offline mix has it in the
    // right ear first and in the left ear at the end, and the picture has the listener at the
    // path's right end, not at its start.
    const std::string walk = gDir->file("sound3d.png"), wav = gDir->file("sound3d.wav");
    const Shell walkRun = Sh(headless + Q(ex + "/sound3d") + " --data " + Q(data) + " --frames 480 --wav " +
                             Q(wav) + " --shot " + Q(walk));
    EXPECT_EQ(walkRun.code, 0) << walkRun.out;
    SF_INFO info = {};
    SNDFILE *f = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << walkRun.out;
    std::vector<short> pcm(static_cast<size_t>(info.frames) * 2);
    const sf_count_t frames = info.channels == 2 ? sf_readf_short(f, pcm.data(), info.frames) : 0;
    sf_close(f);
    ASSERT_EQ(frames, 480 * loopback::RATE / 60) << "8 s of stereo at 44100 Hz";
    const size_t quarter = static_cast<size_t>(frames) / 4, end = static_cast<size_t>(frames); // in frames
    const double firstLeft = loopback::Rms(pcm, 0, 0, quarter),
                 firstRight = loopback::Rms(pcm, 1, 0, quarter);
    const double lastLeft = loopback::Rms(pcm, 0, 3 * quarter, end),
                 lastRight = loopback::Rms(pcm, 1, 3 * quarter, end);
    EXPECT_GT(firstRight, 100.0);
    EXPECT_GT(firstRight, 1.5 * firstLeft) << "at the start the hum is on the right";
    EXPECT_GT(lastLeft, 1.5 * lastRight) << "at the end the hum is on the left";
    EXPECT_LT(PictureFlatness(walk, "60x60+670+420"), 0.9) << "the listener at the end";
    EXPECT_GT(PictureFlatness(walk, "60x60+70+420"), 0.95) << "no listener at the start";

    // A font sheet of one's own, a grey PNG drawn here from DejaVu Sans Mono (16 x 16 cells of 32
    // pixels), the same line 32 and 16 pixels high: letters rather than boxes, the large line
    // about twice as high as the small one.
    std::string draw =
        "fill white font '/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf' font-size 26";
    for (int code = 33; code < 127; ++code)
        if (!std::strchr("'\"\\$`", code))
            draw += " text " + std::to_string(code % 16 * 32 + 8) + "," +
                    std::to_string(code / 16 * 32 + 25) + " '" + static_cast<char>(code) + "'";
    const std::string sheet = gDir->file("sheet.png"), text = gDir->file("font_sheet.png"),
                      fontTmp = gDir->file("font-tmp");
    fs::create_directories(fontTmp);
    const Shell made = Sh("convert -size 512x512 xc:black -draw \"" + draw + "\" " + Q(sheet));
    ASSERT_EQ(made.code, 0) << made.out;
    const Shell textRun = Sh(headless + "TMPDIR=" + Q(fontTmp) + " " + Q(ex + "/font_sheet") + " --sheet " +
                             Q(sheet) + " --frames 2 --shot " + Q(text));
    EXPECT_EQ(textRun.code, 0) << textRun.out;
    const auto large = TextInk(text, "800x100+0+130", "#0d0d1f"),
               small = TextInk(text, "800x60+0+310", "#0d0d1f");
    EXPECT_GT(large.first, 20) << textRun.out;
    EXPECT_NEAR(double(large.first) / std::max(small.first, 1), 2.0, 0.4)
        << large.first << " " << small.first;
    for (const auto &line : {large, small}) {
        EXPECT_GT(line.second, 0.1) << "no ink";
        EXPECT_LT(line.second, 0.6) << "boxes rather than letters";
    }
    EXPECT_TRUE(fs::is_empty(fontTmp)) << "the font descriptions stay behind";
}

TEST_F(Installed, LibrariesHeadersAndPackageFiles)
{
    for (const char *lib : {"qorVelmora", "qor3DPacker"}) {
        const std::string so = P(std::string("lib/lib") + lib + ".so");
        EXPECT_TRUE(fs::is_symlink(so)) << so;
        const Shell soname = Sh("readelf -d " + Q(so) + " | grep SONAME");
        EXPECT_NE(soname.out.find(std::string("[lib") + lib + ".so.1]"), std::string::npos) << soname.out;
        EXPECT_TRUE(fs::exists(P(std::string("lib/pkgconfig/") + lib + ".pc")));
    }
    // What a user includes is there; the libraries' internals and the demo's own headers are not.
    for (const char *h :
         {"include/qorVelmora/tvector.h", "include/qorVelmora/tlandscapeutil.h", "include/qorVelmora/tmd2.h",
          "include/qorVelmora/ttexture.h", "include/qorVelmora/fsound.h", "include/qor3DPacker/qor3dpacker.h",
          "lib/cmake/qorVelmora/qorVelmoraConfig.cmake",
          "lib/cmake/qorVelmora/qorVelmoraConfigVersion.cmake"})
        EXPECT_TRUE(fs::exists(P(h))) << h;
    for (const char *h : {"include/qor3DPacker/lzwcodec.h", "include/qorVelmora/startup.h",
                          "include/qorVelmora/demo.h", "include/qorVelmora/rarextract.h"})
        EXPECT_FALSE(fs::exists(P(h))) << h;
    // Every installed engine header compiles on its own against the installed tree.
    for (const auto &e : fs::directory_iterator(P("include/qorVelmora"))) {
        const Shell cc =
            Sh("echo '#include \"" + e.path().filename().string() +
               "\"' | c++ -std=c++17 -fsyntax-only -x c++ -I" + Q(P("include/qorVelmora")) + " -");
        EXPECT_EQ(cc.code, 0) << e.path() << "\n" << cc.out;
    }
    const Shell pc =
        Sh("PKG_CONFIG_PATH=" + Q(P("lib/pkgconfig")) + " pkg-config --cflags --libs qorVelmora qor3DPacker");
    EXPECT_EQ(pc.code, 0) << pc.out;
    // The .pc files are relocatable: their include paths lead into this prefix wherever it is,
    // to include/ for <qorVelmora/tvector.h> and to include/qorVelmora/ for the older <tvector.h>.
    std::set<fs::path> includes;
    for (size_t at = pc.out.find("-I"); at != std::string::npos; at = pc.out.find("-I", at + 2))
        includes.insert(
            fs::weakly_canonical(pc.out.substr(at + 2, pc.out.find_first_of(" \n", at) - at - 2)));
    for (const char *dir : {"include", "include/qorVelmora", "include/qor3DPacker"})
        EXPECT_EQ(includes.count(fs::weakly_canonical(P(dir))), 1u) << dir << "\n" << pc.out;
    EXPECT_NE(pc.out.find("-lqor3DPacker"), std::string::npos) << pc.out;
    const std::string both = gDir->file("both.cpp");
    std::ofstream(both) << "#include <qorVelmora/tvector.h>\n#include <qor3DPacker/qor3dpacker.h>\n"
                           "#include <tmatrix.h>\nint main() { return 0; }\n";
    const Shell cc =
        Sh("c++ -std=c++17 -fsyntax-only " + Q(both) + " $(PKG_CONFIG_PATH=" + Q(P("lib/pkgconfig")) +
           " pkg-config --cflags qorVelmora qor3DPacker)");
    EXPECT_EQ(cc.code, 0) << "both spellings of an include\n" << cc.out;
}

TEST_F(Installed, ToolRunsFromThePrefix)
{
    const std::string src = gDir->file("words.txt");
    {
        std::ofstream f(src);
        for (int i = 0; i < 2000; ++i)
            f << "the installed packer packs line " << i << "\n";
    }
    const Shell pack =
        Sh("cd / && " + Q(P("bin/qorpack")) + " pack " + Q(src) + " " + Q(src + ".paq") + " && " +
           Q(P("bin/qorpack")) + " unpack " + Q(src + ".paq") + " " + Q(src + ".back"));
    ASSERT_EQ(pack.code, 0) << pack.out;
    EXPECT_EQ(ReadBytes(src), ReadBytes(src + ".back"));
}

TEST_F(Installed, ExamplesBuildAgainstTheCMakePackageAndPkgConfig)
{
    const std::string ex = Examples(), pc = gDir->file("examples-pc");
    const std::string examples = SourceDir() + "/examples";
    ASSERT_FALSE(ex.empty());
    const Shell cfgpc = Sh("PKG_CONFIG_PATH=" + Q(P("lib/pkgconfig")) + " cmake -S " + Q(examples) + " -B " +
                           Q(pc) + " -DEXAMPLES_PKGCONFIG=ON && cmake --build " + Q(pc));
    ASSERT_EQ(cfgpc.code, 0) << cfgpc.out;

    const std::string src = gDir->file("sample.bin");
    std::vector<unsigned char> bytes(100000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>((i * 7) ^ (i >> 5));
    ASSERT_TRUE(WriteBytes(src, bytes));
    for (const std::string &dir : {ex, pc}) {
        const Shell run = Sh(Q(dir + "/packer") + " roundtrip " + Q(src));
        EXPECT_EQ(run.code, 0) << run.out;
        EXPECT_NE(run.out.find("identical"), std::string::npos) << run.out;
    }
    // The model viewer draws the show's own creature from the example data, headless, and writes
    // its last frame.
    const std::string shot = gDir->file("md2.png");
    const Shell view = Sh("cd " + Q(P("share/qorVelmora/examples")) + " && SDL_VIDEODRIVER=offscreen " +
                          Q(ex + "/md2_viewer") +
                          " models/ogre/tris.md2 models/ogre/skin.tga --frames 30 --shot " + Q(shot));
    EXPECT_EQ(view.code, 0) << view.out;
    EXPECT_LT(PictureFlatness(shot), 0.95) << shot << "\n" << view.out;

    // The flyer draws terrain and sky from the installed example data on its unattended path.
    const std::string flight = gDir->file("flyer.png");
    const Shell fly = Sh("SDL_VIDEODRIVER=offscreen " + Q(ex + "/terrain_flyer") + " --data " +
                         Q(P("share/qorVelmora/examples")) + " --frames 20 --shot " + Q(flight));
    EXPECT_EQ(fly.code, 0) << fly.out;
    EXPECT_LT(PictureFlatness(flight), 0.5) << flight << "\n" << fly.out;

    // Its music plays on once its 3D sound is set up: OpenAL Soft's WAV writer records what it
    // plays, from data whose humming beacon is silent, so what is heard is the music.
    const std::string quiet = gDir->file("flyer-data"), heard = gDir->file("flyer.wav");
    fs::copy(P("share/qorVelmora/examples"), quiet, fs::copy_options::recursive);
    ASSERT_TRUE(loopback::WriteSound(quiet + "/data/sound/hum.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1,
                                     std::vector<short>(loopback::RATE, 0)));
    // (16-bit samples: its float output comes out silent in this version.)
    std::ofstream(gDir->file("alsoft.conf"))
        << "[general]\nsample-type = int16\n[wave]\nfile = " << heard << "\n";
    const Shell listen =
        Sh("SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=wave ALSOFT_CONF=" + Q(gDir->file("alsoft.conf")) + " " +
           Q(ex + "/terrain_flyer") + " --data " + Q(quiet) + " --frames 20");
    EXPECT_EQ(listen.code, 0) << listen.out;
    double seconds = 0;
    EXPECT_GT(SoundLevel(heard, &seconds), 200.0) << listen.out;
    EXPECT_GT(seconds, 0.25);
    const std::vector<unsigned char> logBytes = ReadBytes(quiet + "/TSound3D - Debug.txt");
    const std::string log(logBytes.begin(), logBytes.end());
    EXPECT_NE(log.find("Loading data//sound//hum.wav"), std::string::npos) << log;
    EXPECT_EQ(log.find("Cannot load"), std::string::npos) << log;

    const Shell bad = Sh(Q(ex + "/packer") + " unpack " + Q(src) + " " + Q(src + ".out"));
    EXPECT_NE(bad.code, 0) << bad.out;
    EXPECT_NE(bad.out.find("damaged"), std::string::npos) << bad.out;
    EXPECT_FALSE(fs::exists(src + ".out"));
}

namespace
{

// A flat box seen from its front: the front face (file y = -1, towards the viewer at the start)
// takes the skin's left half, red above blue; the back face takes the green right half. Both
// run clockwise seen from outside, as MD2 triangles do.
Md2Model SkinProbeModel()
{
    Md2Model m;
    m.skinWidth = m.skinHeight = 64;
    m.texCoords = {{2, 2}, {30, 2}, {30, 62}, {2, 62}, {34, 2}, {62, 2}, {62, 62}, {34, 62}};
    Md2Frame f;
    f.name = "stand01";
    // Front: top-left, top-right, bottom-right, bottom-left as seen from the front; back alike.
    f.positions = {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1},
                   {-1, 1, 1},  {1, 1, 1},  {1, 1, -1},  {-1, 1, -1}};
    m.frames = {f};
    m.triangles = {
        {{0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {0, 2, 3}}, {{4, 6, 5}, {4, 6, 5}}, {{4, 7, 6}, {4, 7, 6}}};
    return m;
}

// The skin above as RGB, top row first.
std::vector<unsigned char> SkinProbePixels()
{
    std::vector<unsigned char> rgb(64 * 64 * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            unsigned char *p = &rgb[(y * 64 + x) * 3];
            p[0] = x < 32 && y < 32 ? 230 : 0;
            p[1] = x >= 32 ? 230 : 0;
            p[2] = x < 32 && y >= 32 ? 230 : 0;
        }
    return rgb;
}

// The skin as the TGA kinds common converters write, made here byte by byte (ImageMagick 6 marks
// its files bottom-left but stores the top row first): true colour stored top row first,
// colour-mapped, and run-length compressed, the last two bottom row first.
std::vector<unsigned char> TgaKind(const std::vector<unsigned char> &rgb, int w, int h,
                                   const std::string &kind)
{
    std::vector<unsigned char> f(18, 0), palette;
    f[12] = w & 0xFF, f[13] = w >> 8, f[14] = h & 0xFF, f[15] = h >> 8;
    auto pixel = [&](int x, int y) { return &rgb[(size_t(y) * w + x) * 3]; };
    auto bgr = [&](const unsigned char *p) { f.insert(f.end(), {p[2], p[1], p[0]}); };
    if (kind == "top-left") {
        f[2] = 2, f[16] = 24, f[17] = 0x20;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                bgr(pixel(x, y));
    } else if (kind == "mapped") {
        std::vector<unsigned char> indices;
        for (int y = h - 1; y >= 0; --y)
            for (int x = 0; x < w; ++x) {
                const unsigned char *p = pixel(x, y);
                size_t i = 0;
                while (i < palette.size() && !std::equal(p, p + 3, &palette[i]))
                    i += 3;
                if (i == palette.size())
                    palette.insert(palette.end(), p, p + 3);
                indices.push_back(static_cast<unsigned char>(i / 3));
            }
        f[1] = 1, f[2] = 1, f[5] = static_cast<unsigned char>(palette.size() / 3), f[7] = 24, f[16] = 8;
        for (size_t i = 0; i < palette.size(); i += 3)
            bgr(&palette[i]);
        f.insert(f.end(), indices.begin(), indices.end());
    } else { // "rle": runs of equal pixels within a row
        f[2] = 10, f[16] = 24;
        for (int y = h - 1; y >= 0; --y)
            for (int x = 0; x < w;) {
                int n = 1;
                while (x + n < w && n < 128 && std::equal(pixel(x, y), pixel(x, y) + 3, pixel(x + n, y)))
                    ++n;
                f.push_back(static_cast<unsigned char>(0x80 | (n - 1)));
                bgr(pixel(x, y));
                x += n;
            }
    }
    return f;
}

// A PNG as RGB bytes, top row first (empty when unreadable).
std::vector<unsigned char> PictureRgb(const std::string &png, const std::string &scratch)
{
    if (Sh("convert " + Q(png) + " -depth 8 rgb:" + Q(scratch)).code != 0)
        return {};
    return ReadBytes(scratch);
}

// Which of red, green and blue clearly dominates the pixel: 'r', 'g', 'b', or '?'.
char Dominant(const std::vector<unsigned char> &rgb, int width, int x, int y)
{
    const unsigned char *p = &rgb[(size_t(y) * width + x) * 3];
    for (int c = 0; c < 3; ++c)
        if (p[c] > 60 && p[c] > 2 * p[(c + 1) % 3] && p[c] > 2 * p[(c + 2) % 3])
            return "rgb"[c];
    return '?';
}

// Runs a command inside a private mount namespace in which `readOnly` is mounted read-only,
// so even root cannot write there. Returns the child's pid; its stderr goes to `log`.
pid_t StartReadOnly(const std::string &readOnly, const std::string &command, const std::string &runtime,
                    const std::string &log)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(log.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout))
            _exit(98);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const std::string script =
            "mount --bind -o ro " + Q(readOnly) + " " + Q(readOnly) + " && exec " + command;
        execlp("unshare", "unshare", "-m", "sh", "-c", script.c_str(), static_cast<char *>(nullptr));
        _exit(97);
    }
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Slurp(const std::string &name)
{
    const std::vector<unsigned char> b = ReadBytes(name);
    return std::string(b.begin(), b.end());
}

// Waits until a show started by StartReadOnly has finished its start-up: the music file is the
// start-up's last temporary file, so once it is in the private run directory the loop runs.
// Empty when started, else why not.
std::string WaitForShowLoop(pid_t pid, const std::string &runtime, const std::string &log)
{
    for (int i = 0; i < 600; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (const auto &e : fs::directory_iterator(runtime))
            if (fs::exists(e.path() / "xRamble 08.xm"))
                return "";
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return "the show ended during its start-up: " + Slurp(log);
    }
    return "the show did not finish its start-up in 300 s: " + Slurp(log);
}

} // namespace

// Started through its launcher from a read-only installation: the start-up works in a private
// run directory, and a terminated run leaves nothing there or anywhere in the installation.
TEST_F(Installed, ShowRunsFromAReadOnlyInstallationAndLeavesNothing)
{
    const std::string runtime = gDir->file("runtime"), log = gDir->file("show.err");
    fs::create_directories(runtime);
    const std::set<std::string> before = ListTree(gPrefix);
    const pid_t pid = StartReadOnly(gPrefix, Q(P("bin/kaleidra-windowed")), runtime, log);
    const std::string why = WaitForShowLoop(pid, runtime, log);
    if (!why.empty()) {
        kill(pid, SIGKILL);
        Wait(pid);
        FAIL() << why;
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 128 + SIGTERM) << Slurp(log);
    EXPECT_TRUE(fs::is_empty(runtime)) << "left in the runtime directory";
    EXPECT_EQ(ListTree(gPrefix), before);
}

// An error exit (a data file missing) also removes the private run directory.
TEST_F(Installed, ReadOnlyDataWithAMissingFileIsNamedAndLeavesNothing)
{
    const std::string data = gDir->file("data-copy"), runtime = gDir->file("runtime2"),
                      log = gDir->file("err.txt");
    fs::create_directories(runtime);
    fs::copy(P("share/kaleidra"), data, fs::copy_options::recursive);
    fs::remove(data + "/ogrem.paq");
    const std::string cmd = "sh -c " + Q("cd " + data + " && exec " + P("lib/kaleidra/kaleidra-windowed"));
    const int code = Wait(StartReadOnly(data, cmd, runtime, log));
    EXPECT_EQ(code, 1) << Slurp(log);
    EXPECT_NE(Slurp(log).find("ogrem.paq"), std::string::npos) << Slurp(log);
    EXPECT_TRUE(fs::is_empty(runtime));
}

// The model viewer on a model and skin made here, the skin in every common format: textured,
// right way up (red above blue) and outside-out (the front face, not the green back face seen
// from inside). Its overlay with font sheets without alpha (RGB, and grey stored top row first)
// draws letters, not boxes.
TEST_F(Installed, ViewerShowsSkinsOfEveryFormatRightWayUpWithTheirFrontFaces)
{
    const std::string ex = Examples();
    ASSERT_FALSE(ex.empty());
    const std::string md2 = gDir->file("probe.md2"), png = gDir->file("probe.png");
    ASSERT_TRUE(WriteMd2(md2, SkinProbeModel()));
    const std::vector<unsigned char> skin = SkinProbePixels();
    ASSERT_TRUE(WritePng(png, skin.data(), 64, 64, 3));
    ASSERT_TRUE(WriteTga(gDir->file("probe-bottom-left.tga"), skin.data(), 64, 64, 3));
    for (const char *kind : {"top-left", "mapped", "rle"})
        ASSERT_TRUE(
            WriteBytes(gDir->file(std::string("probe-") + kind + ".tga"), TgaKind(skin, 64, 64, kind)));
    const struct {
        const char *file;
        const char *convert; // ImageMagick options from the PNG, or null when written above
    } skins[] = {
        {"probe.png", nullptr},         {"probe-bottom-left.tga", nullptr},  {"probe-top-left.tga", nullptr},
        {"probe-mapped.tga", nullptr},  {"probe-rle.tga", nullptr},          {"probe.bmp", "-type TrueColor"},
        {"probe.pcx", "-type Palette"}, {"probe-24.pcx", "-type TrueColor"}, {"probe.jpg", "-quality 95"},
    };
    // The installed font (32 bits, bottom row first) with its alpha turned into an RGB sheet and
    // into a grey one stored top row first: white letters on black.
    const std::string examples = P("share/qorVelmora/examples");
    const std::vector<unsigned char> font = ReadBytes(examples + "/data/fonts/dejavumono.tga");
    ASSERT_GT(font.size(), 18u);
    const int fw = font[12] | font[13] << 8, fh = font[14] | font[15] << 8;
    ASSERT_EQ(font.size(), 18u + size_t(fw) * fh * 4);
    std::vector<unsigned char> rgbSheet(font.begin(), font.begin() + 18), greySheet = rgbSheet;
    rgbSheet[16] = 24, rgbSheet[17] = 0;
    greySheet[2] = 3, greySheet[16] = 8, greySheet[17] = 0x20;
    for (size_t i = 0; i < size_t(fw) * fh; ++i)
        rgbSheet.insert(rgbSheet.end(), 3, font[18 + i * 4 + 3]);
    for (int y = fh - 1; y >= 0; --y)
        for (int x = 0; x < fw; ++x)
            greySheet.push_back(font[18 + (size_t(y) * fw + x) * 4 + 3]);
    std::string fnts[2];
    {
        std::ifstream in(examples + "/data/fonts/plain.fnt");
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        rest = rest.substr(rest.find('\n'));
        const std::vector<unsigned char> *sheets[2] = {&rgbSheet, &greySheet};
        for (int k = 0; k < 2; ++k) {
            const std::string sheet = gDir->file(k ? "greyfont.tga" : "rgbfont.tga");
            ASSERT_TRUE(WriteBytes(sheet, *sheets[k]));
            fnts[k] = sheet + ".fnt";
            std::ofstream(fnts[k]) << sheet << rest;
        }
    }
    int run = 0;
    for (const auto &c : skins) {
        SCOPED_TRACE(c.file);
        const std::string file = gDir->file(c.file), shot = file + ".shot.png";
        if (c.convert) {
            const Shell conv = Sh("convert " + Q(png) + " " + c.convert + " " + Q(file));
            ASSERT_EQ(conv.code, 0) << conv.out;
        }
        const Shell view =
            Sh("cd " + Q(examples) + " && SDL_VIDEODRIVER=offscreen " + Q(ex + "/md2_viewer") + " " + Q(md2) +
               " " + Q(file) + " --font " + Q(fnts[run++ % 2]) + " --frames 1 --shot " + Q(shot));
        ASSERT_EQ(view.code, 0) << view.out;
        const std::vector<unsigned char> rgb = PictureRgb(shot, shot + ".rgb");
        ASSERT_EQ(rgb.size(), 800u * 600u * 3u) << shot;
        EXPECT_EQ(Dominant(rgb, 800, 400, 150), 'r') << shot;
        EXPECT_EQ(Dominant(rgb, 800, 400, 450), 'b') << shot;
        // The overlay's text line at the top left: some light letter pixels, far from a full box.
        int light = 0, all = 0;
        for (int y = 15; y < 31; ++y)
            for (int x = 14; x < 250; ++x, ++all) {
                const unsigned char *p = &rgb[(size_t(y) * 800 + x) * 3];
                light += std::min({p[0], p[1], p[2]}) > 170;
            }
        EXPECT_GT(light, all / 50) << shot;
        EXPECT_LT(light, all / 2) << shot;
    }

    // Bad arguments are refused before anything is drawn; a picture that cannot be written fails.
    const struct {
        const char *args;
        const char *says;
    } bad[] = {
        {"--frames -1", "--frames"},
        {"--frames abc", "--frames"},
        {"--frames", "needs a value"},
        {"--font", "--font needs a value"},
        {"--frames 1 --shot /nonexistent/x.png", "/nonexistent/x.png"},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.args);
        const Shell run = Sh("cd " + Q(examples) + " && SDL_VIDEODRIVER=offscreen timeout 60 " +
                             Q(ex + "/md2_viewer") + " " + Q(md2) + " " + b.args);
        EXPECT_NE(run.code, 0) << run.out;
        EXPECT_NE(run.code, 124) << "still running after a minute";
        EXPECT_NE(run.out.find(b.says), std::string::npos) << run.out;
    }
    const Shell unreadable = Sh("SDL_VIDEODRIVER=offscreen " + Q(ex + "/md2_viewer") + " " + Q(md2) + " " +
                                Q(md2) + " --frames 1");
    EXPECT_EQ(unreadable.code, 1) << unreadable.out;
    EXPECT_NE(unreadable.out.find("not an image"), std::string::npos) << unreadable.out;
}

// SIGTERM ends the viewer while it loads a skin (one that never comes: a pipe without a writer),
// rather than waiting in SDL's queue for a frame that has not started.
TEST_F(Installed, ViewerEndsOnSigtermWhileLoadingASkin)
{
    const std::string ex = Examples();
    ASSERT_FALSE(ex.empty());
    const std::string md2 = gDir->file("slow.md2"), pipe = gDir->file("slow.pcx");
    ASSERT_TRUE(WriteMd2(md2, SkinProbeModel()));
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string viewer = ex + "/md2_viewer";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        execl(viewer.c_str(), viewer.c_str(), md2.c_str(), pipe.c_str(), "--frames", "1", nullptr);
        _exit(127);
    }
    // Until the viewer waits in the pipe's open for a writer (or is gone).
    const std::string wchan = "/proc/" + std::to_string(child) + "/wchan";
    int status = 0;
    bool waiting = false, gone = false;
    for (int i = 0; i < 1200 && !waiting && !gone; ++i) {
        const std::vector<unsigned char> w = ReadBytes(wchan);
        waiting = std::string(w.begin(), w.end()) == "wait_for_partner";
        gone = waitpid(child, &status, WNOHANG) == child;
        if (!waiting && !gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(gone) << "the viewer ended before it read the skin, status " << status;
    ASSERT_TRUE(waiting) << "the viewer never opened the skin";
    kill(child, SIGTERM);
    for (int i = 0; i < 1200 && !gone; ++i) {
        gone = waitpid(child, &status, WNOHANG) == child;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!gone) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(gone) << "still loading a minute after SIGTERM";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// A model without frames and skins that are damaged are refused in one line naming the file,
// with exit code 1, before anything is drawn; the usage is there for the asking.
TEST_F(Installed, ViewerRefusesModelsWithoutFramesAndDamagedSkins)
{
    const std::string ex = Examples();
    ASSERT_FALSE(ex.empty());
    const std::string md2 = gDir->file("refuse.md2"), empty = gDir->file("no-frames.md2");
    ASSERT_TRUE(WriteMd2(md2, SkinProbeModel()));
    std::vector<unsigned char> bytes = ReadBytes(md2);
    ASSERT_GT(bytes.size(), 68u);
    std::fill(bytes.begin() + 40, bytes.begin() + 44, 0); // numFrames
    ASSERT_TRUE(WriteBytes(empty, bytes));

    // A 30 kB PCX whose header claims 65535 x 65535 pixels, and a BMP cut short.
    std::vector<unsigned char> pcx(128, 0);
    pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[65] = 1;
    pcx[8] = pcx[10] = 0xFE, pcx[9] = pcx[11] = pcx[66] = pcx[67] = 0xFF; // 65535 wide and high
    pcx.resize(30000, 0xC1);
    pcx.push_back(0x0C);
    pcx.resize(pcx.size() + 768, 0);
    const std::string huge = gDir->file("huge.pcx"), bmp = gDir->file("whole.bmp"),
                      cut = gDir->file("cut.bmp");
    ASSERT_TRUE(WriteBytes(huge, pcx));
    const std::vector<unsigned char> skin = SkinProbePixels();
    ASSERT_TRUE(WritePng(gDir->file("whole.png"), skin.data(), 64, 64, 3));
    const Shell conv = Sh("convert " + Q(gDir->file("whole.png")) + " -type TrueColor bmp3:" + Q(bmp));
    ASSERT_EQ(conv.code, 0) << conv.out;
    std::vector<unsigned char> bmpBytes = ReadBytes(bmp);
    bmpBytes.resize(bmpBytes.size() * 2 / 3);
    ASSERT_TRUE(WriteBytes(cut, bmpBytes));

    const struct {
        std::string args;
        std::string says; // on the one line of output
    } refused[] = {
        {Q(empty), empty + "': the model has no frames"},
        {Q(md2) + " " + Q(huge), "\"" + huge + "\": the PCX image ends early"},
        {Q(md2) + " " + Q(cut), "\"" + cut + "\": the BMP image ends early"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.args);
        // Only what goes to stderr: the model's description goes to stdout.
        const Shell run = Sh("cd " + Q(gDir->path()) + " && { SDL_VIDEODRIVER=offscreen timeout 60 " +
                             Q(ex + "/md2_viewer") + " " + r.args + " --frames 1 2>&1 >/dev/null; }");
        EXPECT_EQ(run.code, 1) << run.out;
        EXPECT_NE(run.out.find(r.says), std::string::npos) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }

    const Shell help = Sh(Q(ex + "/md2_viewer") + " --help");
    EXPECT_EQ(help.code, 0) << help.out;
    EXPECT_EQ(help.out.rfind("usage: md2_viewer", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--font"), std::string::npos) << help.out;
    const Shell unknown = Sh(Q(ex + "/md2_viewer") + " --fnot x " + Q(md2));
    EXPECT_EQ(unknown.code, 2) << unknown.out;
    EXPECT_NE(unknown.out.find("'--fnot'"), std::string::npos) << unknown.out;
    EXPECT_NE(unknown.out.find("usage: md2_viewer"), std::string::npos) << unknown.out;
}

// Every example (a folder of examples/ with a program of its name) answers --help and -h with its
// usage on stdout, and refuses an option it does not know with the usage on stderr and exit 2,
// both before it opens a window: SDL is given a driver that does not exist.
TEST_F(Installed, ExamplesAnswerHelpAndRefuseUnknownOptions)
{
    const std::string ex = Examples();
    ASSERT_FALSE(ex.empty());
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(SourceDir() + "/examples"))
        if (fs::exists(entry.path() / (entry.path().filename().string() + ".cpp")))
            names.push_back(entry.path().filename().string());
    ASSERT_GE(names.size(), 3u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const std::string exe =
            "cd " + Q(gDir->path()) + " && SDL_VIDEODRIVER=no-such-driver " + Q(ex + "/" + name);
        for (const char *option : {" --help", " -h"}) {
            SCOPED_TRACE(option);
            const Shell out = Sh("{ " + exe + option + " 2>/dev/null; }");
            EXPECT_EQ(out.code, 0) << out.out;
            EXPECT_EQ(out.out.rfind("usage: " + name + " ", 0), 0u) << out.out;
            const Shell err = Sh("{ " + exe + option + " 2>&1 >/dev/null; }");
            EXPECT_EQ(err.out, "");
        }
        const Shell out = Sh("{ " + exe + " --no-such-option 2>/dev/null; }");
        EXPECT_EQ(out.code, 2);
        EXPECT_EQ(out.out, "");
        const Shell err = Sh("{ " + exe + " --no-such-option 2>&1 >/dev/null; }");
        EXPECT_EQ(err.out.rfind(name + ": unknown option '--no-such-option'\nusage: " + name + " ", 0), 0u)
            << err.out;
    }
}

namespace
{

// The fenced block that follows `after` in a Markdown text (its lines without the fences).
std::string Block(const std::string &md, const std::string &after)
{
    const size_t at = md.find(after);
    if (at == std::string::npos)
        return "";
    const size_t open = md.find("```", at);
    const size_t start = md.find('\n', open) + 1, end = md.find("\n```", start);
    return open == std::string::npos || end == std::string::npos ? "" : md.substr(start, end - start + 1);
}

} // namespace

// The API reference and the getting-started page are installed, and the page's program builds
// as it says, with CMake and with pkg-config, and runs from the example data without a display.
TEST_F(Installed, GettingStartedProgramBuildsBothWaysAndRuns)
{
    for (const char *doc :
         {"share/doc/qorVelmora/getting-started.md", "share/doc/qorVelmora/html/index.html",
          "share/doc/qorVelmora/html/tfont_8h.html", "share/doc/qorVelmora/html/classTMd2.html"})
        EXPECT_TRUE(fs::exists(P(doc))) << doc;
    const std::vector<unsigned char> bytes = ReadBytes(P("share/doc/qorVelmora/getting-started.md"));
    const std::string md(bytes.begin(), bytes.end());
    const std::string dir = gDir->file("hello"), home = gDir->file("home");
    fs::create_directories(dir);
    fs::create_directories(home);
    fs::create_directory_symlink(gPrefix, home + "/qor");
    const std::string program = Block(md, "## A first program"),
                      cmake = Block(md, "## Building it with CMake");
    const std::string pkgconfig = Block(md, "## Building it with pkg-config");
    ASSERT_NE(program.find("int main"), std::string::npos) << md;
    ASSERT_NE(cmake.find("find_package(qorVelmora"), std::string::npos) << md;
    ASSERT_NE(pkgconfig.find("pkg-config"), std::string::npos) << md;
    std::ofstream(dir + "/hello.cpp") << program;
    std::ofstream(dir + "/CMakeLists.txt") << cmake;
    const std::string md2 = gDir->file("hello.md2");
    ASSERT_TRUE(WriteMd2(md2, SkinProbeModel()));

    const Shell viaCMake =
        Sh("cd " + Q(dir) + " && HOME=" + Q(home) +
           " && cmake -S . -B build -DCMAKE_PREFIX_PATH=" + Q(gPrefix) + " && cmake --build build");
    ASSERT_EQ(viaCMake.code, 0) << viaCMake.out;
    const Shell viaPkgConfig = Sh("cd " + Q(dir) + " && export HOME=" + Q(home) + " && " + pkgconfig);
    ASSERT_EQ(viaPkgConfig.code, 0) << pkgconfig << "\n" << viaPkgConfig.out;
    for (const std::string &hello : {dir + "/build/hello", dir + "/hello"}) {
        const Shell run = Sh("cd " + Q(P("share/qorVelmora/examples")) +
                             " && env -u LD_LIBRARY_PATH SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null " +
                             Q(hello) + " " + Q(md2) + " 5");
        EXPECT_EQ(run.code, 0) << hello << "\n" << run.out;
        EXPECT_EQ(run.out.find("TFont:"), std::string::npos) << "the font is found: " << run.out;
    }
}

// The packages people install: cpack writes the show, the libraries and the development files
// as .deb packages with their own files and declared dependencies, and all of it as a tarball;
// lintian (where installed) finds no error, and the show starts from the extracted packages.
TEST(Packages, DebsAndTarballCarryTheirFilesAndTheShowStartsFromThem)
{
    ScratchDir dir("packages");
    const std::string out = dir.file("out");
    const Shell cpack = Sh("cd " + Q(BinaryDir()) + " && cpack -B " + Q(out));
    ASSERT_EQ(cpack.code, 0) << cpack.out;
    std::string arch = Sh("dpkg --print-architecture").out;
    arch.erase(arch.find_last_not_of(" \n") + 1);
    const std::string version = "1.0.0";
    auto deb = [&](const std::string &name) {
        return out + "/" + name + "_" + version + "_" + arch + ".deb";
    };

    struct Package {
        const char *name;
        std::vector<std::string> has, hasNot, depends;
    };
    const std::vector<Package> packages = {
        {"kaleidra",
         {"./usr/bin/kaleidra", "./usr/bin/kaleidra-windowed", "./usr/bin/capture",
          "./usr/lib/kaleidra/kaleidra", "./usr/share/kaleidra/cm.paq",
          "./usr/share/applications/kaleidra.desktop", "./usr/share/icons/hicolor/scalable/apps/kaleidra.svg",
          "./usr/share/doc/kaleidra/copyright"},
         {"./usr/include/", "libqorVelmora.so", "./usr/share/qorVelmora/"},
         {"libqorvelmora1 (= " + version + ")", "libsdl2-2.0-0", "libgl1-mesa-dri", "libavformat"}},
        {"libqorvelmora1",
         {"./usr/lib/libqorVelmora.so.1", "./usr/lib/libqor3DPacker.so.1",
          "./usr/share/doc/libqorvelmora1/copyright"},
         {"./usr/include/", "./usr/bin/", "./usr/lib/libqorVelmora.so ", "./usr/share/kaleidra/"},
         {"libopenal1", "libopenmpt0", "libsndfile1", "libmpg123-0"}},
        {"libqorvelmora-dev",
         {"./usr/include/qorVelmora/tvector.h", "./usr/include/qor3DPacker/qor3dpacker.h",
          "./usr/lib/cmake/qorVelmora/qorVelmoraConfig.cmake", "./usr/lib/pkgconfig/qorVelmora.pc",
          "./usr/lib/libqorVelmora.so -> libqorVelmora.so.1", "./usr/share/doc/libqorvelmora-dev/copyright"},
         {"./usr/bin/", "./usr/lib/libqorVelmora.so.1 ", "./usr/share/kaleidra/"},
         {"libqorvelmora1 (= " + version + ")"}},
    };
    std::string all;
    for (const Package &p : packages) {
        SCOPED_TRACE(p.name);
        const Shell list =
            Sh("dpkg-deb -c " + Q(deb(p.name)) + " | awk '{$1=$2=$3=$4=$5=\"\"; print substr($0, 6) \" \"}'");
        ASSERT_EQ(list.code, 0) << list.out;
        for (const std::string &f : p.has)
            EXPECT_NE(list.out.find(f), std::string::npos) << f << " missing from\n" << list.out;
        for (const std::string &f : p.hasNot)
            EXPECT_EQ(list.out.find(f), std::string::npos) << f << " should not be in\n" << list.out;
        const Shell fields = Sh("dpkg-deb -f " + Q(deb(p.name)) +
                                " Package Version Architecture Maintainer Depends Description");
        EXPECT_NE(fields.out.find(std::string("Package: ") + p.name + "\n"), std::string::npos) << fields.out;
        EXPECT_NE(fields.out.find("Version: " + version + "\n"), std::string::npos) << fields.out;
        EXPECT_NE(fields.out.find("Architecture: " + arch + "\n"), std::string::npos) << fields.out;
        EXPECT_NE(fields.out.find("Maintainer: "), std::string::npos) << fields.out;
        const size_t dep = fields.out.find("Depends: ");
        ASSERT_NE(dep, std::string::npos) << fields.out;
        const std::string depends = fields.out.substr(dep, fields.out.find('\n', dep) - dep);
        for (const std::string &d : p.depends)
            EXPECT_NE(depends.find(d), std::string::npos) << d << " not in " << depends;
        all += " " + Q(deb(p.name));
    }
    // Their dependencies resolve against the system's package lists (a dry run changes nothing).
    const Shell apt = Sh("apt-get install -s -q" + all);
    EXPECT_EQ(apt.code, 0) << apt.out;
    if (Sh("command -v lintian").code == 0) {
        const Shell lint = Sh("lintian --fail-on error --no-tag-display-limit" + all);
        EXPECT_EQ(lint.code, 0) << lint.out;
    }
    const Shell tar = Sh("tar tzf " + Q(out + "/kaleidra-" + version + "-Linux.tar.gz"));
    ASSERT_EQ(tar.code, 0) << tar.out;
    for (const char *f :
         {"/bin/kaleidra-windowed", "/lib/kaleidra/kaleidra-windowed", "/share/kaleidra/cm.paq",
          "/lib/libqorVelmora.so.1", "/include/qorVelmora/tvector.h"})
        EXPECT_NE(tar.out.find(std::string("kaleidra-") + version + "-Linux" + f), std::string::npos) << f;

    // The show's package with its libraries, unpacked anywhere: the launcher starts the show.
    const std::string root = dir.file("root"), runtime = dir.file("runtime"), log = dir.file("show.err");
    fs::create_directories(runtime);
    const Shell x = Sh("dpkg-deb -x " + Q(deb("kaleidra")) + " " + Q(root) + " && dpkg-deb -x " +
                       Q(deb("libqorvelmora1")) + " " + Q(root));
    ASSERT_EQ(x.code, 0) << x.out;
    const pid_t pid = StartReadOnly(root, Q(root + "/usr/bin/kaleidra-windowed"), runtime, log);
    const std::string why = WaitForShowLoop(pid, runtime, log);
    if (!why.empty()) {
        kill(pid, SIGKILL);
        Wait(pid);
        FAIL() << why;
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 128 + SIGTERM) << Slurp(log);
    EXPECT_TRUE(fs::is_empty(runtime)) << "left in the runtime directory";
}

// The page's offline sound render builds with only the installed headers and library and hears
// the example bell, with no audio device at all.
TEST_F(Installed, GettingStartedOfflineSoundRenderHearsTheBell)
{
    const std::vector<unsigned char> bytes = ReadBytes(P("share/doc/qorVelmora/getting-started.md"));
    const std::string md(bytes.begin(), bytes.end());
    const std::string program = Block(md, "## Sound without a device");
    ASSERT_NE(program.find("FSOUND_RenderLoopback"), std::string::npos) << md;
    const std::string dir = gDir->file("offline");
    fs::create_directories(dir);
    std::ofstream(dir + "/offline.cpp") << program;
    const Shell build =
        Sh("cd " + Q(dir) + " && c++ -std=c++17 -Wall -Wextra -Werror offline.cpp -o offline $(" +
           "PKG_CONFIG_PATH=" + Q(P("lib/pkgconfig")) + " pkg-config --cflags --libs qorVelmora) " +
           "-Wl,-rpath," + Q(P("lib")));
    ASSERT_EQ(build.code, 0) << program << "\n" << build.out;
    // ALSOFT_DRIVERS names a backend that does not exist, so no output device could open.
    const std::string run = "cd " + Q(P("share/qorVelmora/examples")) +
                            " && env -u LD_LIBRARY_PATH ALSOFT_DRIVERS=none " + Q(dir + "/offline");
    const Shell bell = Sh(run);
    ASSERT_EQ(bell.code, 0) << bell.out;
    int frames = 0, peak = 0;
    ASSERT_EQ(std::sscanf(bell.out.c_str(), "%d frames, peak %d", &frames, &peak), 2) << bell.out;
    EXPECT_EQ(frames, 44100);
    EXPECT_GT(peak, 1000) << bell.out;
    // A file that is not there is named, and the program fails.
    const Shell missing = Sh(run + " no-such.wav");
    EXPECT_NE(missing.code, 0) << missing.out;
    EXPECT_NE(missing.out.find("no-such.wav"), std::string::npos) << missing.out;
}
