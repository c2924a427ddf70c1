// The particle system's configuration reader and container registry, on real files and a real
// GL context for the textures. The sanitizer suite (build-asan/) runs it against the instrumented
// engine, so the shared particle arrays, the type records and the line buffers are checked for
// double frees, leaks and stray reads there.
#include <GL/gl.h>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "images/images.h"
#include "qorassert.h"
#include "testsupport.h"
#include "tparticle.h"
#include "ttexture.h"
#include "ttimer.h"

namespace fs = std::filesystem;

namespace
{

// Tests write configuration files, let the particle reader parse them and compare the stored
// record with the text written, or register containers and check what the registry holds. Both
// lists are read through static accessors and outlive any one object, so the fixture calls Release
// before and after each test. Paths are relative, so a scratch directory is made current before
// anything is written. Type numbers start at 1 while this table starts at 0, which is why lookups
// here use type - 1.
const char *const TYPE_NAMES[6] = {"bitmapped_explosions", "bubbles", "rain", "smoke", "snow", "sparks"};

// Particles passes this address to its base class, so the timer has static storage and outlives
// every fixture object.
TTimer gTimer;

// Opens the protected reader and Remove to the tests.
struct Particles : TParticle {
    Particles() : TParticle(&gTimer) {}
    using TParticle::Init;
    using TParticle::Remove;
};

// Lines 4 to 15 read n + 0.25 and line 16 reads 16, so each value names the line it came from.
std::vector<std::string> CommonLines(const std::string &texture, const std::string &first = "E_SIN",
                                     const std::string &second = "E_COS")
{
    std::vector<std::string> lines = {texture, first, second};
    // A quarter is exact in binary, so the text "7.25" becomes exactly 7.25f and no rounding can
    // hide a value taken from the wrong line.
    for (int n = 4; n <= 15; ++n)
        lines.push_back(std::to_string(n) + ".25");
    lines.push_back("16");
    return lines;
}

// The type must be 1 to 6, since it indexes the table unchecked. Type 2 gives
// data/config/particles/bubbles/bubbles.cfg.
std::string ConfigPath(int type)
{
    return std::string("data/config/particles/") + TYPE_NAMES[type - 1] + "/" + TYPE_NAMES[type - 1] + ".cfg";
}

// Writes a square four-channel image with every byte 200; only its side length matters to the
// tests. A failed ASSERT_TRUE returns from this function alone, so the caller carries on with the
// failure recorded.
void WriteTexture(const std::string &path, int side)
{
    std::vector<unsigned char> rgba(size_t(side) * side * 4, 200);
    ASSERT_TRUE(WriteTga(path, rgba.data(), side, side, 4)) << path;
}

// Needs a current GL context and leaves the texture bound. The width starts at 0, so a query that
// writes nothing reads as "no image".
GLint TextureWidth(long texture)
{
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width;
}

class ParticleFiles : public GLTest
{
  protected:
    // The order matters: the scratch directory must exist before it can be made current, and the
    // folders below are created relative to it. The final Release drops entries an earlier test in
    // the same process may have left in the shared lists.
    void SetUp() override
    {
        dir = std::make_unique<ScratchDir>("particles");
        cwd = std::make_unique<CurrentDir>(dir->path());
        for (const char *t : TYPE_NAMES)
            fs::create_directories(std::string("data/config/particles/") + t);
        fs::create_directories("data/textures/particles");
        particles.Release();
    }
    // Undoes SetUp in reverse, so the current-directory object is gone before the scratch
    // directory it was built on.
    void TearDown() override
    {
        particles.Release();
        cwd.reset();
        dir.reset();
    }
    void Write(int type, const std::string &text)
    {
        // Binary mode keeps "\r\n" and control bytes exactly as given. The stream is a temporary,
        // closed at the end of the statement, so the text is on disk before the reader opens the
        // file.
        std::ofstream(ConfigPath(type), std::ios::binary) << text;
    }
    // Reads one file into an empty default list and returns its record.
    const IParticleDefaultInfo &ReadOne(int type, const std::string &text)
    {
        // Emptying the list first puts the new record at index 0. It also means the reference
        // returned by an earlier call must not be used after this one.
        particles.Release();
        Write(type, text);
        particles.Init((std::string(TYPE_NAMES[type - 1]) + ".cfg").c_str(), type);
        // EXPECT is used because the fatal ASSERT macros need a function that returns void.
        EXPECT_EQ(TParticle::GetDefaultCount(), 1);
        return *TParticle::GetDefault(0);
    }

    std::unique_ptr<ScratchDir> dir;
    std::unique_ptr<CurrentDir> cwd;
    Particles particles;
    AssertRecorder asserts;
};

} // namespace

TEST_F(ParticleFiles, EveryLineLandsInItsField)
{
    // Bubbles and smoke read the same seven type lines in their own orders; explosions take
    // line 17 as second and 18 as first.
    const std::vector<std::string> sevenLines = {"TRUE", "1", "2", "3", "4", "5", "6"};
    const std::vector<std::string> explosionLines = {"7", "8"};
    for (int type = 1; type <= 6; ++type) {
        SCOPED_TRACE(TYPE_NAMES[type - 1]);
        // Two different keywords, neither of them the default E_SIN, show up a swap of the first
        // and second functions.
        std::vector<std::string> lines = CommonLines("none.tga", "E_COS", "E_TAN");
        // Mixing a named vector with a temporary makes the whole conditional a temporary copy;
        // binding it to a const reference keeps it alive to the end of the loop body. Types 3, 5
        // and 6 get no extra lines.
        const std::vector<std::string> &extra =
            type == 1 ? explosionLines : (type == 2 || type == 4 ? sevenLines : std::vector<std::string>());
        lines.insert(lines.end(), extra.begin(), extra.end());
        lines.push_back("99"); // more lines than the type reads are ignored
        const IParticleDefaultInfo &info = ReadOne(type, Join(lines));

        EXPECT_EQ(info.firstKind, 2);
        EXPECT_EQ(info.secondKind, 3);
        ASSERT_NE(info.firstFunction, nullptr);
        ASSERT_NE(info.secondFunction, nullptr);
        EXPECT_DOUBLE_EQ(info.firstFunction(0.3), std::cos(0.3));
        EXPECT_DOUBLE_EQ(info.secondFunction(0.3), std::tan(0.3));
        for (int i = 0; i < 12; ++i) {
            const IVector3D &v = info.values[i / 3];
            const float got = i % 3 == 0 ? v.x : (i % 3 == 1 ? v.y : v.z);
            EXPECT_FLOAT_EQ(got, 4 + i + 0.25f) << "value " << i;
        }
        EXPECT_EQ(info.intValue, 16);

        switch (type) {
        case 1: {
            const auto *d = static_cast<const IParticleBitmappedExplosionsDefaultInfo *>(info.extra);
            ASSERT_NE(d, nullptr);
            EXPECT_FLOAT_EQ(d->second, 7);
            EXPECT_FLOAT_EQ(d->first, 8);
            break;
        }
        case 2: {
            const auto *d = static_cast<const IParticleBubblesDefaultInfo *>(info.extra);
            ASSERT_NE(d, nullptr);
            EXPECT_TRUE(d->flag);
            EXPECT_FLOAT_EQ(d->second, 1);
            EXPECT_FLOAT_EQ(d->vector.x, 2);
            EXPECT_FLOAT_EQ(d->vector.y, 3);
            EXPECT_FLOAT_EQ(d->vector.z, 4);
            EXPECT_FLOAT_EQ(d->third, 5);
            EXPECT_FLOAT_EQ(d->first, 6);
            // The seven type lines are used up by the other fields, so this one has no line and
            // must be zero. The surplus "99" must not land here either.
            EXPECT_FLOAT_EQ(d->fourth, 0);
            break;
        }
        case 3:
            EXPECT_NE(info.extra, nullptr); // an empty record, still made
            break;
        case 4: {
            const auto *d = static_cast<const IParticleSmokeDefaultInfo *>(info.extra);
            ASSERT_NE(d, nullptr);
            EXPECT_TRUE(d->flag);
            EXPECT_FLOAT_EQ(d->second, 1);
            EXPECT_FLOAT_EQ(d->first, 2);
            EXPECT_FLOAT_EQ(d->vector.x, 3);
            EXPECT_FLOAT_EQ(d->vector.y, 4);
            EXPECT_FLOAT_EQ(d->vector.z, 5);
            EXPECT_FLOAT_EQ(d->third, 6);
            break;
        }
        default:
            EXPECT_EQ(info.extra, nullptr); // snow and sparks have no record
        }
    }
}

TEST_F(ParticleFiles, KeywordLinesMatchExactly)
{
    using Function = double (*)(double);
    // The standard functions are overloaded; assigning them to this pointer type selects the
    // double versions, so the table can hold them.
    const Function none = nullptr, sine = std::sin, cosine = std::cos, tangent = std::tan;
    const struct {
        const char *line; // the keyword line's text before its "\n"
        int kind;
        Function function;
    } cases[] = {
        {"E_SIN", 1, sine},   {"E_COS", 2, cosine}, {"E_TAN", 3, tangent}, {"E_RAND", 4, none},
        {"E_SIN\r", 1, sine}, // CR LF ending
        {"e_sin", 0, none},   {"E_Sin", 0, none},   {"E_SIN ", 0, none},   {" E_SIN", 0, none},
        {"E_SINE", 0, none},  {"E_SIN\t", 0, none}, {"", 0, none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("line \"") + c.line + "\"");
        // The same text goes into both keyword lines, so one case checks the reading of each.
        const IParticleDefaultInfo &info = ReadOne(6, Join(CommonLines("none.tga", c.line, c.line)));
        EXPECT_EQ(info.firstKind, c.kind);
        EXPECT_EQ(info.secondKind, c.kind);
        // A kind above zero does not promise a function: E_RAND is kind 4 with null pointers.
        // Unknown words give kind 0 and null pointers as well.
        if (c.function) {
            ASSERT_NE(info.firstFunction, nullptr);
            ASSERT_NE(info.secondFunction, nullptr);
            EXPECT_DOUBLE_EQ(info.firstFunction(0.7), c.function(0.7));
            EXPECT_DOUBLE_EQ(info.secondFunction(0.7), c.function(0.7));
        } else {
            EXPECT_EQ(info.firstFunction, nullptr);
            EXPECT_EQ(info.secondFunction, nullptr);
        }
        EXPECT_FLOAT_EQ(info.values[0].x, 4.25f); // the line count stays right after it
    }
}

TEST_F(ParticleFiles, FlagIsTrueOnlyForTRUE)
{
    const struct {
        const char *line;
        bool flag;
    } cases[] = {
        {"TRUE", true},   {"TRUE\r", true}, {"true", false}, {"True", false}, {"TRUE ", false},
        {" TRUE", false}, {"TRUEX", false}, {"1", false},    {"", false},
    };
    for (int type : {TParticle::E_BUBBLES, TParticle::E_SMOKE})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(TYPE_NAMES[type - 1]) + " flag line \"" + c.line + "\"");
            std::vector<std::string> lines = CommonLines("none.tga");
            lines.push_back(c.line);
            for (int n = 18; n <= 23; ++n)
                lines.push_back(std::to_string(n));
            const IParticleDefaultInfo &info = ReadOne(type, Join(lines));
            // The record class follows from the type the file was read as. A static_cast is not
            // checked at run time, so the two branches must match the types in the loop.
            const bool flag = type == TParticle::E_BUBBLES
                                  ? static_cast<IParticleBubblesDefaultInfo *>(info.extra)->flag
                                  : static_cast<IParticleSmokeDefaultInfo *>(info.extra)->flag;
            EXPECT_EQ(flag, c.flag);
            // Line 18 is second for both types: the flag line took exactly one line.
            const float second = type == TParticle::E_BUBBLES
                                     ? static_cast<IParticleBubblesDefaultInfo *>(info.extra)->second
                                     : static_cast<IParticleSmokeDefaultInfo *>(info.extra)->second;
            EXPECT_FLOAT_EQ(second, 18);
        }
}

// Leading blanks are skipped and reading stops at the first character that does not fit: "
// -1.5e2xyz" gives -150 and "42.9" read as an integer gives 42. Text with no number gives 0. The
// last two cases exceed the largest float, about 3.4e38, and the largest int, 2147483647.
TEST_F(ParticleFiles, NumbersAreReadLikeAtofAndAtoi)
{
    const struct {
        const char *value, *integer;
        float number;
        int whole;
    } cases[] = {
        {" -1.5e2xyz", " -7 apples", -150.0f, -7},
        {"abc", "abc", 0.0f, 0},
        {"+.5", "42.9", 0.5f, 42},
        {"1e3", "+12", 1000.0f, 12},
        {"3.25\r", "8\r", 3.25f, 8},
        // Beyond the types' range: the nearest value they hold, not what a cast would wrap to.
        {"1e39", "99999999999", INFINITY, INT_MAX},
        {"-1e39", "-99999999999", -INFINITY, INT_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<std::string> lines = CommonLines("none.tga");
        lines[3] = c.value;    // values[0].x
        lines[14] = c.value;   // values[3].z
        lines[15] = c.integer; // intValue
        const IParticleDefaultInfo &info = ReadOne(5, Join(lines));
        EXPECT_FLOAT_EQ(info.values[0].x, c.number);
        EXPECT_FLOAT_EQ(info.values[3].z, c.number);
        // The line after the altered one must keep its own value, so odd text in a number line may
        // not shift those that follow.
        EXPECT_FLOAT_EQ(info.values[0].y, 5.25f);
        EXPECT_EQ(info.intValue, c.whole);
    }
}

TEST_F(ParticleFiles, InitReadsTheSixFilesInOrderAndAppendsOnEveryCall)
{
    for (int type = 1; type <= 6; ++type) {
        std::vector<std::string> lines = CommonLines("none.tga");
        // Each file carries its own integer, 100 to 600, so the loop below can tell which file a
        // record came from.
        lines[15] = std::to_string(type * 100);
        Write(type, Join(lines, "\r\n"));
    }
    particles.Init();
    ASSERT_EQ(TParticle::GetDefaultCount(), 6);
    particles.Init();
    ASSERT_EQ(TParticle::GetDefaultCount(), 12);
    // The second Init appends after the first six instead of replacing them. Index 8 gives type 8
    // % 6 + 1 = 3 and must therefore hold 300.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const int type = i % 6 + 1;
        const IParticleDefaultInfo *info = TParticle::GetDefault(i);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->intValue, type * 100);
        EXPECT_EQ(info->firstKind, 1);
        EXPECT_EQ(info->extra != nullptr, type <= 4);
    }
    // An index outside the list, on either side, yields null rather than a neighbouring entry.
    EXPECT_EQ(TParticle::GetDefault(12), nullptr);
    EXPECT_EQ(TParticle::GetDefault(-1), nullptr);
    particles.Release();
    EXPECT_EQ(TParticle::GetDefaultCount(), 0);
}

// An explosion line "pt_boom.tga" joins onto the folder name as particlespt_boom.tga, one level
// up, while "//pt_sheet.tga" brings its own separator. The bubbles case asks for a lower-case name
// although the file on disk has capitals, and its pixels must still be found.
TEST_F(ParticleFiles, TexturePathWithAndWithoutSeparator)
{
    // Explosion names follow "particles" directly; the others get the separator.
    const struct {
        int type;
        const char *line;
        const char *loaded; // path the loader must have been given
        const char *file;   // where the image is on disk
    } cases[] = {
        {6, "pt_spark.tga", "data//textures//particles//pt_spark.tga",
         "data/textures/particles/pt_spark.tga"},
        {1, "pt_boom.tga", "data//textures//particlespt_boom.tga", "data/textures/particlespt_boom.tga"},
        {1, "//pt_sheet.tga", "data//textures//particles//pt_sheet.tga",
         "data/textures/particles/pt_sheet.tga"},
        {2, "PT_Bubble.TGA", "data//textures//particles//pt_bubble.tga",
         "data/textures/particles/PT_Bubble.TGA"},
    };
    // The side doubles with each case, 4, 8, 16 and 32, so the measured width tells which image
    // was loaded.
    int side = 4;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        WriteTexture(c.file, side);
        const IParticleDefaultInfo &info = ReadOne(c.type, Join(CommonLines(c.line)));
        ASSERT_NE(info.texture, 0);
        // The cache hands back the first texture made for a name, so this is the reader's load.
        TTexture loader;
        // Load takes a writable character pointer, so the name is copied into a string of its own
        // first.
        std::string loaded = c.loaded;
        EXPECT_EQ(loader.Load(&loaded[0], 2, 2, 1), info.texture);
        EXPECT_EQ(TextureWidth(info.texture), side);
        side *= 2;
    }
}

TEST_F(ParticleFiles, MissingShortAndDamagedFiles)
{
    // The bytes come from a fixed formula, so a failure repeats with the same input. The largest
    // product, 2999 * 7919, still fits an int.
    std::string garbage;
    for (int i = 0; i < 3000; ++i)
        garbage += static_cast<char>((i * 7919 + i / 13) % 256);
    const std::string longName(300, 'q');
    // The keyword line is "E_SIN" and 295 spaces, 300 characters in all. Cut to 255 it still ends
    // in spaces, so it must not match and the kind is 0.
    std::vector<std::string> longLines =
        CommonLines(longName + ".tga", "E_SIN" + std::string(295, ' '), "E_COS");
    // Also 300 characters. The cut removes only far decimals, so the value stays near 2.5777777.
    longLines[3] = "2.5" + std::string(297, '7');

    const struct {
        const char *what;
        int type;
        bool present;
        std::string text;
        const char *report; // expected in the one report line, or null for silence
        std::function<void(const IParticleDefaultInfo &)> check;
    } cases[] = {
        {"missing sparks", 6, false, "", "sparks.cfg\": cannot open the file",
         [](const IParticleDefaultInfo &i) {
             EXPECT_EQ(i.texture, 0);
             EXPECT_EQ(i.firstKind, 0);
             EXPECT_EQ(i.firstFunction, nullptr);
             EXPECT_EQ(i.intValue, 0);
             EXPECT_FLOAT_EQ(i.values[3].z, 0);
             EXPECT_EQ(i.extra, nullptr);
         }},
        {"missing bubbles", 2, false, "", "bubbles.cfg\": cannot open the file",
         [](const IParticleDefaultInfo &i) {
             const auto *d = static_cast<const IParticleBubblesDefaultInfo *>(i.extra);
             // A file that cannot be opened still gets its type record, with zeroed fields, so
             // code that casts extra for this type has something to read.
             ASSERT_NE(d, nullptr);
             EXPECT_FALSE(d->flag);
             EXPECT_FLOAT_EQ(d->first, 0);
             EXPECT_FLOAT_EQ(d->vector.z, 0);
         }},
        {"short smoke", 4, true, "none.tga\nE_SIN\nE_COS\n1\n2", "smoke.cfg\": 5 of 23 lines",
         [](const IParticleDefaultInfo &i) {
             // The text ends in "2" without a newline, and that line still counts: 5 of 23, where
             // 23 is 16 shared lines plus 7 for smoke. Fields past the end stay zero.
             EXPECT_EQ(i.firstKind, 1);
             EXPECT_EQ(i.secondKind, 2);
             EXPECT_FLOAT_EQ(i.values[0].x, 1);
             EXPECT_FLOAT_EQ(i.values[0].y, 2);
             EXPECT_FLOAT_EQ(i.values[0].z, 0);
             EXPECT_EQ(i.intValue, 0);
             const auto *d = static_cast<const IParticleSmokeDefaultInfo *>(i.extra);
             ASSERT_NE(d, nullptr);
             EXPECT_FALSE(d->flag);
             EXPECT_FLOAT_EQ(d->third, 0);
         }},
        {"empty rain", 3, true, "", "rain.cfg\": 0 of 16 lines",
         [](const IParticleDefaultInfo &i) {
             EXPECT_EQ(i.texture, 0); // no name, nothing loaded
             EXPECT_EQ(i.firstKind, 0);
         }},
        {"explosions missing their own lines", 1, true, Join(CommonLines("none.tga")),
         "bitmapped_explosions.cfg\": 16 of 18 lines",
         [](const IParticleDefaultInfo &i) {
             EXPECT_EQ(i.intValue, 16);
             const auto *d = static_cast<const IParticleBitmappedExplosionsDefaultInfo *>(i.extra);
             ASSERT_NE(d, nullptr);
             EXPECT_FLOAT_EQ(d->first, 0);
             EXPECT_FLOAT_EQ(d->second, 0);
         }},
        {"binary garbage", 2, true, garbage, nullptr,
         [](const IParticleDefaultInfo &i) {
             EXPECT_GE(i.firstKind, 0);
             EXPECT_LE(i.firstKind, 4);
             EXPECT_NE(i.extra, nullptr);
         }},
        {"300-character lines", 5, true, Join(longLines), nullptr,
         [&longName](const IParticleDefaultInfo &i) {
             // 255 characters are kept and the rest of the line is skipped, not read as the next.
             TTexture loader;
             // The name is 300 letters before ".tga", so the 255 characters kept are all letters
             // and the extension is lost.
             std::string kept = "data//textures//particles//" + longName.substr(0, 255);
             EXPECT_EQ(loader.Load(&kept[0], 2, 2, 1), i.texture);
             EXPECT_EQ(i.firstKind, 0);
             EXPECT_EQ(i.secondKind, 2);
             EXPECT_NEAR(i.values[0].x, 2.5777777f, 1e-6);
             EXPECT_FLOAT_EQ(i.values[0].y, 5.25f);
             EXPECT_EQ(i.intValue, 16);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        particles.Release();
        // Types occur in more than one case, so a file left by an earlier one has to go. Removing
        // a file that is not there is no error.
        fs::remove(ConfigPath(c.type));
        if (c.present)
            Write(c.type, c.text);
        // Each capture must be ended by GetCapturedStderr before the next begins, so the pair
        // surrounds just the reader call.
        testing::internal::CaptureStderr();
        particles.Init((std::string(TYPE_NAMES[c.type - 1]) + ".cfg").c_str(), c.type);
        const std::vector<std::string> reports =
            LinesStartingWith(testing::internal::GetCapturedStderr(), "TParticle:");
        // The entry is appended whatever happened, so type - 1 keeps its meaning.
        ASSERT_EQ(TParticle::GetDefaultCount(), 1);
        // The garbage case has no expected report and is not checked for silence, since its line
        // count depends on where newline bytes happen to fall. Only the long-line case must stay
        // silent.
        if (c.report) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_NE(
                reports[0].find(std::string("\"data//config//particles//") + TYPE_NAMES[c.type - 1] + "//"),
                std::string::npos)
                << reports[0];
            EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
        } else if (c.type == 5) {
            EXPECT_TRUE(reports.empty()); // long lines are not a short file
        }
        c.check(*TParticle::GetDefault(0));
    }
    // Bad or missing data is reported on the error stream, not through asserts, which are kept for
    // misuse by the calling code.
    EXPECT_TRUE(asserts.empty());
}

TEST_F(ParticleFiles, ProgrammingErrorsAreReportedAndTheListKeepsItsMeaning)
{
    // Execution goes on after each failed check, so the five bad calls can run in a row. They give
    // the five expectations below in call order, starting with this null timer.
    TParticle withoutTimer(nullptr);
    particles.Init(nullptr, 2);
    particles.Init("x.cfg", 0);
    particles.Add(nullptr);
    particles.Remove(nullptr);
    const std::string file = "src/tparticle.cpp";
    asserts.Expect({{"p != NULL", file},
                    {"fn != NULL", file},
                    {"type != NULL", file},
                    {"p != NULL", file},
                    {"p != NULL", file}});
    // Both reader calls still appended one zeroed record each; nothing was registered.
    ASSERT_EQ(TParticle::GetDefaultCount(), 2);
    // The first call named type 2, so its record has an extra part even with no file name. Type 0
    // matches no type and gets none.
    EXPECT_NE(TParticle::GetDefault(0)->extra, nullptr);
    EXPECT_EQ(TParticle::GetDefault(0)->intValue, 0);
    EXPECT_EQ(TParticle::GetDefault(1)->extra, nullptr);
    EXPECT_EQ(TParticle::GetContainerCount(), 0);
}

TEST(ParticleContainer, EqualityIsPositionAndTypeOnly)
{
    IParticleContainer a;
    a.position = IVector3D(1, 2, 3);
    a.type = TParticle::E_SNOW;
    a.count = 1;
    a.velocity = IVector3D(0, 0, 0);
    a.rate = 1;
    const struct {
        IVector3D position;
        int type;
        bool equal;
    } cases[] = {
        {IVector3D(1, 2, 3), TParticle::E_SNOW, true},
        {IVector3D(1, 2, 3), TParticle::E_RAIN, false},
        {IVector3D(1.0001f, 2, 3), TParticle::E_SNOW, false},
        {IVector3D(1, 2.5f, 3), TParticle::E_SNOW, false},
        {IVector3D(1, 2, -3), TParticle::E_SNOW, false},
    };
    // Comparison is exact, with no tolerance: 1.0001 against 1 already makes two containers
    // different. Both operand orders are tried, and "!= 0" turns the operator's result into a bool
    // for the check.
    for (const auto &c : cases) {
        IParticleContainer b; // every other field differs, the array too
        b.position = c.position;
        b.type = c.type;
        b.count = 99;
        b.velocity = IVector3D(5, 5, 5);
        b.rate = -4;
        b.particles->resize(3);
        EXPECT_EQ((a == b) != 0, c.equal);
        EXPECT_EQ((b == a) != 0, c.equal);
    }
}

// The registered copy works on the caller's particles, not on a copy of them: what either side
// writes the other sees, and when the registry lets go (Release or Remove) the caller's
// particles are untouched, as the registry's are when the caller's record goes first.
TEST_F(ParticleFiles, RegisteredContainerSharesTheCallersParticles)
{
    const struct {
        const char *what;
        bool callerFirst;
        bool removeInstead;
    } cases[] = {
        {"caller, then Release", true, false},
        {"Release, then caller", false, false},
        {"caller, then Remove", true, true},
        {"Remove, then caller", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        particles.Release();
        // Held by a pointer so that the caller's record can be destroyed in the middle of the
        // test, before or after the registry's copy.
        auto caller = std::make_unique<IParticleContainer>();
        caller->type = TParticle::E_MANUAL;
        caller->position = IVector3D(0, 0, 0);
        caller->particles->resize(2);
        (*caller->particles)[0].life = 7;
        particles.Add(caller.get());
        IParticleContainer *stored = TParticle::GetContainer(0);
        ASSERT_NE(stored, nullptr);
        ASSERT_EQ(stored->particles->size(), 2u);
        EXPECT_EQ((*stored->particles)[0].life, 7);
        (*stored->particles)[1].life = 9; // the registry's side writes, the caller reads
        // Growing the vector may move its elements, so the caller sees the new size only if both
        // sides share the vector object itself, not just a pointer to its elements.
        stored->particles->push_back(IParticle{});
        EXPECT_EQ((*caller->particles)[1].life, 9);
        EXPECT_EQ(caller->particles->size(), 3u);

        if (c.callerFirst) {
            caller.reset();
            stored = TParticle::GetContainer(0);
            EXPECT_EQ(stored->particles->size(), 3u);
            EXPECT_EQ((*stored->particles)[0].life, 7);
        }
        // Remove is given the registry's own entry, because it goes by address; the caller's
        // record, though equal, would be refused.
        if (c.removeInstead)
            particles.Remove(TParticle::GetContainer(0));
        else
            particles.Release();
        EXPECT_EQ(TParticle::GetContainerCount(), 0);
        if (!c.callerFirst) {
            ASSERT_EQ(caller->particles->size(), 3u);
            EXPECT_EQ((*caller->particles)[1].life, 9);
        }
    }
    EXPECT_TRUE(asserts.empty());
}

TEST_F(ParticleFiles, RemoveErasesOneEntryAndIgnoresForeignPointers)
{
    for (int i = 0; i < 4; ++i) {
        // This record dies at the end of each pass, so the entries checked later must be the
        // registry's own copies.
        IParticleContainer c;
        c.type = TParticle::E_MANUAL;
        c.position = IVector3D(float(i), 0, 0);
        particles.Add(&c);
    }
    // Index 1 holds x = 1. The entries behind it must close up in their old order, leaving 0, 2
    // and 3.
    particles.Remove(TParticle::GetContainer(1));
    ASSERT_EQ(TParticle::GetContainerCount(), 3);
    const float order[] = {0, 2, 3};
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(TParticle::GetContainer(i)->position.x, order[i]);
    EXPECT_TRUE(asserts.empty());

    IParticleContainer outside;
    outside.type = TParticle::E_MANUAL;
    outside.position = IVector3D(2, 0, 0); // equal to an entry, but not one
    IParticleContainer *first = TParticle::GetContainer(0);
    // Equality of position and type is not enough to remove an entry, and neither is an address
    // within the list's memory: it must be the start of an existing entry.
    IParticleContainer *foreign[] = {
        &outside,
        first + 3,                                                                   // one past the end
        reinterpret_cast<IParticleContainer *>(reinterpret_cast<char *>(first) + 4), // inside an entry
    };
    for (IParticleContainer *p : foreign) {
        // Clearing before each call makes the count of one belong to this pointer alone.
        asserts.clear();
        particles.Remove(p);
        ASSERT_EQ(asserts.size(), 1u);
        EXPECT_EQ(asserts[0].file, "src/tparticle.cpp");
        EXPECT_EQ(TParticle::GetContainerCount(), 3);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(TParticle::GetContainer(i)->position.x, order[i]);
}

TEST_F(ParticleFiles, AddWithoutDefaultsRegistersWithoutReadingPastTheList)
{
    // An empty list, then one holding only types 1 and 2: types past it have no record to read.
    for (int loaded : {0, 2}) {
        particles.Release();
        testing::internal::CaptureStderr();
        // The file does not exist, but Init still appends a record for it, which gives a default
        // list of exactly the wanted length.
        for (int type = 1; type <= loaded; ++type)
            particles.Init("absent.cfg", type);
        // With two records loaded, types 3 to 7 would index beyond the list. They must be
        // registered all the same, so the count is 7 in both rounds.
        for (int type = 1; type <= 7; ++type) {
            IParticleContainer c;
            c.type = type;
            c.position = IVector3D(0, 0, float(type));
            particles.Add(&c);
        }
        // The text is dropped, since missing files are expected here, but the call is still needed
        // to end the capture.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(TParticle::GetContainerCount(), 7);
        // Drawing must also cope with containers whose type has no default record. One vector
        // serves for both arguments.
        IVector3D a(0, 0, 0);
        particles.Render(&a, &a);
    }
    EXPECT_TRUE(asserts.empty());
}

// The generated data set: six complete files whose sprites load with pixels.
TEST_F(ParticleFiles, GeneratedDataSetLoadsCompletely)
{
    const std::string show = ShowDir();
    // Without the data set the test is skipped and returns here, rather than failing.
    if (!FileExists(show + "/.stamp"))
        GTEST_SKIP() << "no generated data set in " << show;
    // A local object, so it ends before TearDown dismantles the scratch directory.
    CurrentDir inShow(show);
    testing::internal::CaptureStderr();
    particles.Init();
    const std::string errors = testing::internal::GetCapturedStderr();
    // Nothing at all may be written to the error stream, a stricter check than filtering for the
    // reader's own lines.
    EXPECT_EQ(errors, "");
    ASSERT_EQ(TParticle::GetDefaultCount(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(TYPE_NAMES[i]);
        const IParticleDefaultInfo *info = TParticle::GetDefault(i);
        // A width above zero shows that the texture has an image, not merely a number.
        EXPECT_GT(TextureWidth(info->texture), 0);
        EXPECT_GE(info->firstKind, 1);
        EXPECT_GE(info->secondKind, 1);
        EXPECT_GT(info->intValue, 0);
        EXPECT_GT(info->values[3].x, 0); // a size
    }
    const auto *explosion =
        static_cast<const IParticleBitmappedExplosionsDefaultInfo *>(TParticle::GetDefault(0)->extra);
    // Four frames across 256 pixels make each frame 64 pixels wide.
    EXPECT_EQ(TextureWidth(TParticle::GetDefault(0)->texture), 256); // the 4 x 4 frame sheet
    EXPECT_FLOAT_EQ(explosion->first, 16);
}
