// The generated data set: runs mkdata into scratch folders and checks what the demo's start-up
// reads there: the files and their sizes, every packed image, the text mesh, the sky
// configuration, the height map, and that two runs give identical bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "music/music.h"
#include "qor3dpacker.h"
#include "rarextract.h"
#include "settings.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace
{

const std::string CONTENT = SourceDir() + "/content";

int RunMkdata(const std::string &content, const std::string &out, std::string *output,
              const std::string &preview = std::string())
{
    const std::string log = out + ".log";
    std::string cmd = (BinaryDir() + "/tools/mkdata") + " --content '" + content + "' --out '" + out + "'";
    if (!preview.empty())
        cmd += " --preview '" + preview + "'";
    cmd += " > '" + log + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    if (output) {
        std::ifstream in(log);
        std::stringstream ss;
        ss << in.rdbuf();
        *output = ss.str();
    }
    fs::remove(log);
    return rc;
}

std::vector<std::string> GreetingNames(const std::string &file)
{
    std::ifstream in(file);
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            names.push_back(line);
    return names;
}

// All regular files below dir, as paths relative to it.
std::set<std::string> FilesBelow(const std::string &dir)
{
    std::set<std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files.insert(fs::relative(e.path(), dir).string());
    return files;
}

bool PowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

struct TgaInfo {
    int type = -1, width = 0, height = 0, bits = 0;
    size_t size = 0;
};

TgaInfo ReadTgaHeader(const std::vector<uint8_t> &b)
{
    TgaInfo t;
    t.size = b.size();
    if (b.size() < 18)
        return t;
    t.type = b[0] == 0 && b[1] == 0 ? b[2] : -1; // no image ID, no colour map
    t.width = b[12] | b[13] << 8;
    t.height = b[14] | b[15] << 8;
    t.bits = b[16];
    return t;
}

// Checks the data set the build made (build/show, regenerated whenever mkdata or content/
// change); without one, mkdata runs into a scratch folder first.
class DataSet : public ::testing::Test
{
  public:
    static void SetUpTestSuite()
    {
        gDir = new ScratchDir("data");
        gShow = ShowDir();
        gExit = 0;
        if (!FileExists(gShow + "/.stamp")) {
            gShow = gDir->file("show");
            gExit = RunMkdata(CONTENT, gShow, &gOutput);
        }
    }
    static void TearDownTestSuite()
    {
        delete gDir;
        gDir = nullptr;
    }

  protected:
    void SetUp() override { ASSERT_EQ(gExit, 0) << gOutput; }
    static std::string Show(const std::string &rel) { return gShow + "/" + rel; }

    static ScratchDir *gDir;
    static std::string gShow, gOutput;
    static int gExit;
};

ScratchDir *DataSet::gDir = nullptr;
std::string DataSet::gShow, DataSet::gOutput;
int DataSet::gExit = -1;

TEST_F(DataSet, StartupFilesArePresentWithTheirSizes)
{
    // Files the start-up opens that are not packed images; -1: any non-empty size.
    const std::pair<const char *, long> files[] = {
        {"Height1024.raw", 1024L * 1024L},
        {"sphere.paq", -1},
        {"data//config//sky//sky.cfg", -1},
        {"kaleidra.ini", -1},
        {"greetings.txt", -1},
        {"cm.paq", -1},
        {"ogrem.paq", -1},
        {"ogre.paq", -1},
    };
    for (const auto &[name, size] : files) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(FileExists(Show(name)));
        if (size >= 0)
            EXPECT_EQ(long(fs::file_size(Show(name))), size);
        else
            EXPECT_GT(fs::file_size(Show(name)), 0u);
    }
    EXPECT_EQ(ReadBytes(Show("kaleidra.ini")), ReadBytes(CONTENT + "/kaleidra.ini"));
    EXPECT_EQ(ReadBytes(Show("greetings.txt")), ReadBytes(CONTENT + "/greetings.txt"));
}

TEST_F(DataSet, EveryPackedImageUnpacksToATextureTheLoaderReads)
{
    std::vector<std::string> stems = {"circle_s",
                                      "circle_k",
                                      "circle_p",
                                      "cloud1",
                                      "cloud2",
                                      "cloud3",
                                      "metaball_distort",
                                      "logo01",
                                      "logo02",
                                      "logo03",
                                      "text",
                                      "textblur",
                                      "credits",
                                      "creditsblur",
                                      "circle",
                                      "knot",
                                      "cloud1_grey",
                                      "cloud2_grey",
                                      "cloud3_grey",
                                      "data//textures//stone",
                                      "prost",
                                      "data//particledings",
                                      "tex",
                                      "data//textures//sky//001",
                                      "data//textures//sky//002",
                                      "data//textures//sky//003",
                                      "data//textures//sky//planet"};
    const std::vector<std::string> greetings = GreetingNames(CONTENT + "/greetings.txt");
    ASSERT_EQ(greetings.size(), 39u);
    for (const std::string &g : greetings)
        stems.push_back("data//textures//greets//" + g);
    // The sky layers carry alpha for their blend; everything else is plain colour.
    const std::set<std::string> withAlpha = {"data//textures//sky//001", "data//textures//sky//002",
                                             "data//textures//sky//003"};
    for (const std::string &stem : stems) {
        SCOPED_TRACE(stem);
        const std::vector<uint8_t> packed = ReadBytes(Show(stem + ".paq"));
        ASSERT_FALSE(packed.empty());
        std::vector<uint8_t> tga;
        ASSERT_EQ(qor3DPacker::UnpackBuffer(packed, tga), E_PACK_DONE);
        const TgaInfo t = ReadTgaHeader(tga);
        EXPECT_EQ(t.type, 2);
        EXPECT_EQ(t.bits, withAlpha.count(stem) ? 32 : 24);
        EXPECT_TRUE(PowerOfTwo(t.width) && PowerOfTwo(t.height)) << t.width << " x " << t.height;
        EXPECT_EQ(t.size, 18u + size_t(t.width) * t.height * t.bits / 8);
        // Not blank: something is drawn.
        EXPECT_NE(std::count(tga.begin() + 18, tga.end(), 0), long(tga.size() - 18));
    }
    // The greeting folder holds exactly the listed logos (a running demo may add its unpacked
    // copies for a moment).
    std::set<std::string> expected;
    for (const std::string &g : greetings)
        expected.insert(g + ".paq");
    std::set<std::string> present;
    for (const auto &e : fs::directory_iterator(Show("data/textures/greets")))
        if (e.path().extension() == ".paq")
            present.insert(e.path().filename().string());
    EXPECT_EQ(present, expected);
}

TEST_F(DataSet, ImageMagickReadsTheUnpackedImages)
{
    if (std::system("command -v identify > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    const std::pair<const char *, const char *> cases[] = {{"logo01", "128 512 8 srgb"},
                                                           {"data//textures//sky//002", "512 512 8 srgba"},
                                                           {"knot", "128 128 8 srgb"}};
    for (const auto &[stem, expected] : cases) {
        SCOPED_TRACE(stem);
        std::vector<uint8_t> tga;
        ASSERT_EQ(qor3DPacker::UnpackBuffer(ReadBytes(Show(std::string(stem) + ".paq")), tga), E_PACK_DONE);
        const std::string file = gDir->file("probe.tga"), result = gDir->file("probe.txt");
        ASSERT_TRUE(WriteBytes(file, tga));
        const std::string cmd =
            "identify -format '%w %h %z %[channels]' '" + file + "' > '" + result + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        const std::vector<uint8_t> out = ReadBytes(result);
        EXPECT_EQ(std::string(out.begin(), out.end()), expected);
    }
}

// Reads the text mesh the way the demo does: objects until the end of the file, F face lines for
// the first object and F + 1 for every later one, quads split in two.
struct ParsedMesh {
    int objects = 0, quads = 0, tris = 0;
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<int, 3>> triangles;
    bool ok = true;
    std::string problem;
};

ParsedMesh ParseTextMesh(const std::string &path)
{
    ParsedMesh m;
    std::ifstream in(path);
    std::string name;
    while (in >> std::ws, !in.eof()) {
        int v = 0, f = 0;
        if (!(in >> name >> v >> f) || v <= 0 || f <= 0) {
            m.ok = false;
            m.problem = "bad header of object " + std::to_string(m.objects);
            return m;
        }
        const int base = int(m.vertices.size());
        for (int i = 0; i < v; ++i) {
            std::array<double, 3> p;
            if (!(in >> p[0] >> p[1] >> p[2])) {
                m.ok = false;
                m.problem = "short vertex list";
                return m;
            }
            m.vertices.push_back(p);
        }
        const int lines = m.objects == 0 ? f : f + 1;
        for (int i = 0; i < lines; ++i) {
            int ignored = 0, n = 0, a = 0, b = 0, c = 0, d = 0;
            if (!(in >> ignored >> n >> a >> b >> c) || (n == 4 && !(in >> d))) {
                m.ok = false;
                m.problem = "short face list";
                return m;
            }
            for (int idx : {a, b, c, n == 4 ? d : a})
                if (idx < 0 || idx >= v) {
                    m.ok = false;
                    m.problem = "index out of its object";
                }
            m.triangles.push_back({base + a, base + b, base + c});
            if (n == 4) {
                m.triangles.push_back({base + c, base + d, base + a});
                ++m.quads;
            } else {
                ++m.tris;
            }
        }
        ++m.objects;
    }
    return m;
}

TEST_F(DataSet, TextMeshIsAClosedOutwardFacingSphereInOneObject)
{
    const ParsedMesh m = ParseTextMesh(Show("sphere.paq"));
    ASSERT_TRUE(m.ok) << m.problem;
    EXPECT_EQ(m.objects, 1);
    EXPECT_EQ(m.vertices.size(), 2498u);
    EXPECT_EQ(m.triangles.size(), 4992u);
    EXPECT_GT(m.quads, 0);
    EXPECT_GT(m.tris, 0);

    // Weld by position and check that every edge is shared by exactly two triangles: the surface
    // is closed. No position may be written twice: split vertices get one-sided normals, and the
    // texture coordinates the demo takes from them tear into a seam.
    std::map<std::array<long, 3>, int> weld;
    std::vector<int> id(m.vertices.size());
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        const std::array<long, 3> key = {std::lround(m.vertices[i][0] * 1e4),
                                         std::lround(m.vertices[i][1] * 1e4),
                                         std::lround(m.vertices[i][2] * 1e4)};
        id[i] = weld.emplace(key, int(weld.size())).first->second;
    }
    std::map<std::pair<int, int>, int> edges;
    int outward = 0, degenerate = 0;
    for (const auto &t : m.triangles) {
        for (int k = 0; k < 3; ++k) {
            const int a = id[t[k]], b = id[t[(k + 1) % 3]];
            edges[{std::min(a, b), std::max(a, b)}]++;
        }
        // The reader's normal (A - B) x (B - C) points away from the centre.
        const auto &A = m.vertices[t[0]], &B = m.vertices[t[1]], &C = m.vertices[t[2]];
        const double u[3] = {A[0] - B[0], A[1] - B[1], A[2] - B[2]},
                     w[3] = {B[0] - C[0], B[1] - C[1], B[2] - C[2]};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const double dot =
            n[0] * (A[0] + B[0] + C[0]) + n[1] * (A[1] + B[1] + C[1]) + n[2] * (A[2] + B[2] + C[2]);
        outward += dot > 0;
        degenerate += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) < 1e-9;
    }
    EXPECT_EQ(weld.size(), m.vertices.size());
    EXPECT_EQ(outward, int(m.triangles.size()));
    EXPECT_EQ(degenerate, 0);
    int open = 0;
    for (const auto &[edge, count] : edges)
        open += count != 2;
    EXPECT_EQ(open, 0);
}

TEST_F(DataSet, SkyConfigurationNamesThreeLayersThatExist)
{
    std::ifstream in(Show("data//config//sky//sky.cfg"));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        ASSERT_LE(line.size(), 255u);
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1u + 3u * 6u + 1u);
    EXPECT_EQ(std::atoi(lines[0].c_str()), 3);
    for (int i = 0; i < 3; ++i) {
        const std::string tex = lines[1 + 6 * i];
        SCOPED_TRACE(tex);
        ASSERT_GT(tex.size(), 4u);
        EXPECT_EQ(tex.substr(tex.size() - 4), ".tga");
        // The demo unpacks X.paq to X.tga before the sky reads it.
        EXPECT_TRUE(FileExists(Show("data//textures//sky//" + tex.substr(0, tex.size() - 4) + ".paq")));
        for (int c = 0; c < 3; ++c) {
            const int tint = std::atoi(lines[2 + 6 * i + c].c_str());
            EXPECT_GE(tint, 1);
            EXPECT_LE(tint, 256);
        }
    }
    EXPECT_NE(lines.back(), "E_SKYDOME"); // the dome style draws nothing
}

TEST_F(DataSet, FontAndGuiDescriptionsNameTexturesThatExist)
{
    int named = 0;
    for (const char *dir : {"data/fonts", "data/gui"})
        for (const auto &e : fs::directory_iterator(Show(dir))) {
            const std::string ext = e.path().extension().string();
            if (ext != ".fnt" && ext != ".gui")
                continue;
            std::ifstream in(e.path());
            std::string line;
            while (std::getline(in, line))
                if (line.size() > 4 && line.substr(line.size() - 4) == ".tga") {
                    SCOPED_TRACE(e.path().string() + ": " + line);
                    ++named;
                    const TgaInfo t = ReadTgaHeader(ReadBytes(Show(line)));
                    EXPECT_EQ(t.type, 2);
                    EXPECT_TRUE(t.bits == 24 || t.bits == 32) << t.bits;
                    EXPECT_TRUE(PowerOfTwo(t.width) && PowerOfTwo(t.height)) << t.width << " x " << t.height;
                    EXPECT_EQ(t.size, 18u + size_t(t.width) * t.height * t.bits / 8);
                }
        }
    // Two fonts on one texture; background, panel, two buttons and a check box with two each.
    EXPECT_EQ(named, 2 + 1 + 1 + 4 + 2);
    const TgaInfo font = ReadTgaHeader(ReadBytes(Show("data//fonts//dejavumono.tga")));
    EXPECT_EQ(font.width, 512);
    EXPECT_EQ(font.height, 512);
    EXPECT_EQ(font.bits, 32);
}

TEST_F(DataSet, HeightMapIsSmoothAndVariedWhereTheCameraFlies)
{
    const std::vector<uint8_t> h = ReadBytes(Show("Height1024.raw"));
    ASSERT_EQ(h.size(), 1024u * 1024u);
    // The camera samples x 85..825, z 175..915 and sits 3 units over single samples, so steps
    // between neighbours must stay small there, while the area as a whole has real relief.
    int lo = 255, hi = 0, maxStep = 0;
    double sum = 0, sum2 = 0;
    long count = 0;
    for (int z = 175; z <= 915; ++z)
        for (int x = 85; x <= 825; ++x) {
            const int v = h[size_t(z) * 1024 + x];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            maxStep = std::max({maxStep, std::abs(v - h[size_t(z) * 1024 + x + 1]),
                                std::abs(v - h[size_t(z + 1) * 1024 + x])});
            sum += v;
            sum2 += double(v) * v;
            ++count;
        }
    const double mean = sum / count, stddev = std::sqrt(sum2 / count - mean * mean);
    EXPECT_GE(hi - lo, 120);
    EXPECT_GT(stddev, 20.0);
    EXPECT_LE(maxStep, 6);
}

// The flight from 61 to 82.4 s: its base path plus any jump offset (-15 to 24.8 on each axis)
// puts the camera over map cell (trunc x, trunc z) at half the height of the sample a row before
// plus 3. Wherever in that cell it is, the drawn ground is no higher than the cell's highest
// corner, which must stay clearly below the eye; and hills still rise near the path.
TEST_F(DataSet, FlightCameraStaysAboveTheGroundWithHillsAround)
{
    const std::vector<uint8_t> h = ReadBytes(Show("Height1024.raw"));
    ASSERT_EQ(h.size(), 1024u * 1024u);
    auto at = [&](int x, int z) { return int(h[size_t(z) * 1024 + x]); };
    std::vector<char> seen(h.size(), 0);
    float lowest = 1e9f;
    int lowX = 0, lowZ = 0;
    for (int step = 0; step <= 21400; ++step) {
        const float t = 61.0f + step * 0.001f;
        const float bx = 350.0f * std::sin(0.2f * t) + 450.0f, bz = 350.0f * std::cos(0.35f * t) + 540.0f;
        for (int z = int(bz - 15.0f); z <= int(bz + 24.8f); ++z)
            for (int x = int(bx - 15.0f); x <= int(bx + 24.8f); ++x) {
                if (seen[size_t(z) * 1024 + x]++)
                    continue;
                const float eye = 0.5f * at(x, z - 1) + 3.0f;
                const int ground = std::max({at(x, z), at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
                if (eye - 0.5f * ground < lowest) {
                    lowest = eye - 0.5f * ground;
                    lowX = x;
                    lowZ = z;
                }
            }
    }
    EXPECT_GE(lowest, 1.0f) << "lowest clearance at cell " << lowX << ", " << lowZ;

    // Every second of the flight, ground within 100 units of the path rises above the eye, on
    // the whole well above it.
    float rise = 0.0f;
    for (int second = 61; second <= 82; ++second) {
        const float bx = 350.0f * std::sin(0.2f * second) + 450.0f,
                    bz = 350.0f * std::cos(0.35f * second) + 540.0f;
        const float eye = 0.5f * at(int(bx), int(bz) - 1) + 3.0f;
        int highest = 0;
        for (int z = std::max(0, int(bz) - 100); z <= std::min(1023, int(bz) + 100); ++z)
            for (int x = std::max(0, int(bx) - 100); x <= std::min(1023, int(bx) + 100); ++x)
                if ((x - int(bx)) * (x - int(bx)) + (z - int(bz)) * (z - int(bz)) <= 100 * 100)
                    highest = std::max(highest, at(x, z));
        EXPECT_GE(0.5f * highest - eye, 3.0f) << "at " << second << " s";
        rise += 0.5f * highest - eye;
    }
    EXPECT_GE(rise / 22.0f, 20.0f);
}

std::vector<uint8_t> Extract(const std::string &archive, const char *member, const std::string &password)
{
    void *data = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> out;
    if (RarExtract(&data, &size, member, archive.c_str(), password.c_str()) && data)
        out.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
    std::free(data);
    return out;
}

TEST_F(DataSet, ArchiveHoldsTheColourMapAndTheMusicUnderThePassword)
{
    const std::string archive = Show("cm.paq");
    const std::string password = ReadSetting(Show("kaleidra.ini"), "archive_password", "");
    ASSERT_FALSE(password.empty());

    const std::vector<uint8_t> colour = Extract(archive, "colormap1024.raw", password);
    const std::vector<uint8_t> music = Extract(archive, "xRamble.xm", password);
    ASSERT_EQ(colour.size(), 3u * 1024u * 1024u) << RarLastError();
    EXPECT_EQ(music, BuildMusicModule(CONTENT));
    // Encrypted: without the password, or with another one, nothing comes out.
    EXPECT_TRUE(Extract(archive, "colormap1024.raw", "").empty());
    EXPECT_TRUE(Extract(archive, "xRamble.xm", password + "x").empty());

    // The colour map belongs to the height map: water where the ground is lowest, bluer than
    // it is red; the high ground is not.
    const std::vector<uint8_t> h = ReadBytes(Show("Height1024.raw"));
    ASSERT_EQ(h.size(), 1024u * 1024u);
    const int lowest = *std::min_element(h.begin(), h.end());
    long low = 0, lowBlue = 0, high = 0, highBlue = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        const bool blue = colour[i * 3 + 2] > colour[i * 3];
        if (h[i] <= lowest + 1) {
            ++low;
            lowBlue += blue;
        } else if (h[i] > 120) {
            ++high;
            highBlue += blue;
        }
    }
    ASSERT_GT(low, 1000);
    ASSERT_GT(high, 1000);
    EXPECT_GT(lowBlue, low * 9 / 10);
    EXPECT_LT(highBlue, high / 2);

    // An independent reader agrees.
    if (std::system("command -v unar > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "unar is not installed";
    const std::string dir = gDir->file("unar");
    const std::string cmd =
        "unar -q -f -D -p '" + password + "' -o '" + dir + "' '" + archive + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(ReadBytes(dir + "/colormap1024.raw") == colour);
    EXPECT_TRUE(ReadBytes(dir + "/xRamble.xm") == music);
}

TEST_F(DataSet, AnotherRunGivesIdenticalBytesAndNothingElse)
{
    const std::string second = gDir->file("again");
    // Leftovers of an older run (a dropped greeting, an interrupted run's scratch folder) go.
    fs::create_directories(second + "/data/textures/greets");
    fs::create_directories(second + "/.mkdata-1");
    ASSERT_TRUE(WriteBytes(second + "/data/textures/greets/Dropped.paq", {1, 2, 3}));
    ASSERT_TRUE(WriteBytes(second + "/.mkdata-1/raw0", {1, 2, 3}));
    std::string output;
    const std::string preview = gDir->file("preview/new");
    ASSERT_EQ(RunMkdata(CONTENT, second, &output, preview), 0) << output;
    const std::set<std::string> files = FilesBelow(second);
    EXPECT_EQ(files.count("data/textures/greets/Dropped.paq"), 0u);
    for (const std::string &f : files) {
        // Nothing of the writer's scratch work is left, and the colour map travels only inside
        // the archive.
        EXPECT_EQ(f.find(".mkdata"), std::string::npos) << f;
        EXPECT_NE(f, "colormap1024.raw");
        // The show folder may hold more (the demo's run leaves its stamp and logs), but every
        // file this run wrote is there with the same bytes.
        EXPECT_TRUE(ReadBytes(Show(f)) == ReadBytes(second + "/" + f)) << f;
    }
    EXPECT_GT(files.size(), 60u);

    // The review aid: a contact sheet and one PNG per packed image, named after its path (the
    // model and its skin have review renders of their own).
    EXPECT_TRUE(FileExists(preview + "/contact.png"));
    const std::set<std::string> notImages = {"sphere.paq", "cm.paq", "ogrem.paq", "ogre.paq"};
    for (const std::string &f : files)
        if (f.size() > 4 && f.substr(f.size() - 4) == ".paq" && !notImages.count(f)) {
            std::string flat = f.substr(0, f.size() - 4);
            std::replace(flat.begin(), flat.end(), '/', '_');
            EXPECT_TRUE(FileExists(preview + "/" + flat + ".png")) << flat;
        }
}

TEST(DataContent, MistakesInTheContentAreReportedByFileAndNothingIsWritten)
{
    struct Case {
        const char *file;
        std::string text;
        const char *expect; // part of the message
    };
    std::string greetings;
    for (int i = 0; i < 38; ++i)
        greetings += "Group" + std::to_string(i) + "\n";
    const Case cases[] = {
        {"greetings.txt", greetings, "has 38 names"},
        {"greetings.txt", greetings + "Group1\n", "listed twice"},
        {"greetings.txt", greetings + "Bad/Name\n", "not a usable file name"},
        {"credits.txt", "code: A\nmusic B\ngraphics: C\n", "role: name"},
        {"kaleidra.ini", "# no password here\n", "archive_password"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect);
        ScratchDir dir("content");
        const std::string content = dir.file("content");
        fs::copy(CONTENT, content, fs::copy_options::recursive);
        std::ofstream(content + "/" + c.file, std::ios::trunc) << c.text;
        std::string output;
        EXPECT_NE(RunMkdata(content, dir.file("show"), &output), 0);
        EXPECT_NE(output.find(c.file), std::string::npos) << output;
        EXPECT_NE(output.find(c.expect), std::string::npos) << output;
        EXPECT_FALSE(FileExists(dir.file("show")));
    }
}

} // namespace
