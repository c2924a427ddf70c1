// The landscape environment on real files and a real GL context: the configuration file, the
// fog state it leaves, the sky it draws, and damaged files. The sanitizer suite (build-asan/) runs
// it against the instrumented engine, so damaged files are checked for stray reads there.
#include <GL/gl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "glfeedback.h"
#include "images/images.h"
#include "qorassert.h"
#include "testsupport.h"
#include "tlandscapeenvironment.h"
#include "tparticle.h"
#include "tskysystem.h"
#include "ttimer.h"

namespace fs = std::filesystem;

namespace
{

// A complete fog block with the given flag lines; density 0.25, end 900, start 100, colour
// (0.5, 0.25, 0.75).
std::vector<std::string> FogLines(const std::string &particles, const std::string &sky)
{
    return {"USE_FOG", particles, sky, "0.25", "900", "100", "0.5", "0.25", "0.75"};
}

// The fog as GL itself holds it, kept apart from the environment's own members so that a test can
// check both what was parsed and what reached the context.
struct FogState {
    bool enabled;
    GLint mode;
    float density, start, end, color[4];
};

// Reads the current context, so it reports whatever the last Init, Render or ResetFog left there.
FogState ReadFog()
{
    FogState s;
    s.enabled = glIsEnabled(GL_FOG);
    glGetIntegerv(GL_FOG_MODE, &s.mode);
    glGetFloatv(GL_FOG_DENSITY, &s.density);
    glGetFloatv(GL_FOG_START, &s.start);
    glGetFloatv(GL_FOG_END, &s.end);
    glGetFloatv(GL_FOG_COLOR, s.color);
    return s;
}

// A fog state no environment call makes, to see what Init and Render change.
void ResetFog()
{
    // Each value differs from what the test files configure: exponential instead of linear,
    // density 0.875 instead of 0.25 or 0.5. Fog starts enabled, so a test can also see whether it
    // gets switched off.
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, 0.875f);
    glFogf(GL_FOG_START, 3);
    glFogf(GL_FOG_END, 4);
    const GLfloat grey[4] = {0.125f, 0.125f, 0.125f, 1};
    glFogfv(GL_FOG_COLOR, grey);
}

// Each test runs inside its own scratch directory, because the environment opens its files by
// paths relative to the working directory. SetUp lays out the data tree with one working sky, and
// a test then adds its own environment files with Write.
class Environment : public GLTest
{
  protected:
    void SetUp() override
    {
        // The directory must exist before it can become the current one, and the relative paths
        // below need it to be current.
        dir = std::make_unique<ScratchDir>("environment");
        cwd = std::make_unique<CurrentDir>(dir->path());
        fs::create_directories("data/config/environment");
        fs::create_directories("data/config/sky");
        fs::create_directories("data/textures/sky");
        // One opaque white layer that does not drift.
        std::vector<unsigned char> white(8 * 8 * 4, 255);
        // A failed fatal assertion in SetUp keeps the test body from running, so no test goes on
        // without its sky texture.
        ASSERT_TRUE(WriteTga("data/textures/sky/envlayer.tga", white.data(), 8, 8, 4));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // an environment reads it.
        std::ofstream("data/config/sky/sky.cfg") << SKY;
        timer.Init();
        timer.Update();
        ResetFog();
    }
    void TearDown() override
    {
        // Fog belongs to the context and not to the environment object, so destroying the
        // environment does not undo it.
        glDisable(GL_FOG);
        // Released in the reverse order of SetUp: first the hold on the working directory, then
        // the directory itself.
        cwd.reset();
        dir.reset();
    }
    void Write(const std::string &name, const std::string &text)
    {
        // Binary mode keeps CR LF endings and damaged bytes exactly as the test gives them, and a
        // std::string is written whole even when it holds zero bytes.
        std::ofstream("data/config/environment/" + name, std::ios::binary) << text;
    }

    // Names the texture that SetUp writes, so the two must change together. Tests that load this
    // sky expect a layer count of 1.
    static constexpr const char *SKY = "1\nenvlayer.tga\n256\n256\n256\n0\n0\nbox\n";
    std::unique_ptr<ScratchDir> dir;
    std::unique_ptr<CurrentDir> cwd;
    TTimer timer;
    // Collects assertion reports for the whole test. Most faults in a file must leave it empty,
    // since they are reported on stderr; the null file name is the case that has to show up here.
    AssertRecorder asserts;
};

} // namespace

// Init with NO_FOG must leave the context alone, so the enabled exponential fog from ResetFog is
// still there afterwards. Switching it off is left to Render, which the tests below check.
TEST_F(Environment, WithoutFogTheSkyLoadsAndNoFogCallIsMade)
{
    // A carriage return left at the end of a line would spoil the keyword and the sky file name,
    // so both endings must give the same environment.
    for (const char *end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        ResetFog();
        Write("sky.env", Join({"NO_FOG", "USE_SKYSYSTEM", "sky.cfg"}, end));
        TLandscapeEnvironment env(&timer);
        env.Init("sky.env");
        EXPECT_FALSE(env.m_UseFog);
        EXPECT_FALSE(env.m_FogWithParticles);
        EXPECT_FALSE(env.m_FogWithSky);
        EXPECT_TRUE(env.m_UseSkySystem);
        EXPECT_EQ(env.m_pSkySystem->m_LayerCount, 1);
        const FogState fog = ReadFog();
        EXPECT_TRUE(fog.enabled);
        EXPECT_EQ(fog.mode, GL_EXP);
        EXPECT_FLOAT_EQ(fog.density, 0.875f);
    }
}

TEST_F(Environment, FogIsEnabledLinearWithTheConfiguredValues)
{
    // Flag keywords have to match exactly. The lower-case flag and the one with a trailing space
    // both count as off, just as NO does, and neither upsets the reading of the numbers that
    // follow.
    const struct {
        const char *particles, *sky, *end;
        bool withParticles, withSky;
    } cases[] = {
        {"USE_FOG_WITH_PARTICLES", "USE_FOG_WITH_SKY", "\n", true, true},
        {"USE_FOG_WITH_PARTICLES", "USE_FOG_WITH_SKY", "\r\n", true, true},
        {"use_fog_with_particles", "USE_FOG_WITH_SKY ", "\n", false, false},
        {"NO", "USE_FOG_WITH_SKY", "\r\n", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.particles) + " / " + c.sky);
        ResetFog();
        // ResetFog leaves fog enabled, so it is switched off here; finding it on later shows that
        // Init enabled it.
        glDisable(GL_FOG);
        std::vector<std::string> lines = FogLines(c.particles, c.sky);
        lines.push_back("NO_SKY");
        Write("fog.env", Join(lines, c.end));
        TLandscapeEnvironment env(&timer);
        env.Init("fog.env");
        EXPECT_TRUE(env.m_UseFog);
        EXPECT_EQ(env.m_FogWithParticles, c.withParticles);
        EXPECT_EQ(env.m_FogWithSky, c.withSky);
        EXPECT_FALSE(env.m_UseSkySystem);
        EXPECT_FLOAT_EQ(env.m_FogDensity, 0.25f);
        // The file gives the end before the start. With 900 and 100 a mix-up of the two would show
        // here and in the GL values below.
        EXPECT_FLOAT_EQ(env.m_FogEnd, 900);
        EXPECT_FLOAT_EQ(env.m_FogStart, 100);
        const FogState fog = ReadFog();
        EXPECT_TRUE(fog.enabled);
        EXPECT_EQ(fog.mode, GL_LINEAR);
        EXPECT_FLOAT_EQ(fog.density, 0.25f);
        EXPECT_FLOAT_EQ(fog.start, 100);
        EXPECT_FLOAT_EQ(fog.end, 900);
        EXPECT_FLOAT_EQ(fog.color[0], 0.5f);
        EXPECT_FLOAT_EQ(fog.color[1], 0.25f);
        EXPECT_FLOAT_EQ(fog.color[2], 0.75f);
        // The file holds three colour components; the alpha of 1 is added by the environment.
        EXPECT_FLOAT_EQ(fog.color[3], 1);
    }
}

TEST_F(Environment, RenderLeavesTheConfiguredFogWhateverTheParticleFlagSays)
{
    std::vector<std::string> fogged = FogLines("USE_FOG_WITH_PARTICLES", "NO");
    fogged.push_back("NO_SKY");
    Write("fog.env", Join(fogged));
    Write("clear.env", "NO_FOG\nNO_SKY\n");
    const IVector3D a(1, 2, 3), b(4, 5, 6);
    for (const char *file : {"fog.env", "clear.env"})
        for (bool particles : {false, true})
            for (bool withParticles : {false, true}) {
                SCOPED_TRACE(std::string(file) + (particles ? " particles" : "") +
                             (withParticles ? " fogged" : " clear"));
                ResetFog();
                TLandscapeEnvironment env(&timer);
                env.Init(file);
                env.UseParticles(particles);
                // The setter overrides the flag from the file: fog.env asks for fogged particles,
                // and the loop still tries both values.
                env.UseFogWithParticles(withParticles);
                EXPECT_EQ(env.m_FogWithParticles, withParticles);
                env.Render(&a, &b);
                const FogState fog = ReadFog();
                // ResetFog enabled fog before Init, and Init leaves it alone for clear.env, so for
                // that file it is Render that has to turn it off.
                EXPECT_EQ(fog.enabled, env.m_UseFog);
                // Without fog Render also sets the density to 0 instead of leaving the 0.875 from
                // ResetFog.
                EXPECT_FLOAT_EQ(fog.density, env.m_UseFog ? 0.25f : 0.0f);
                if (env.m_UseFog) {
                    EXPECT_EQ(fog.mode, GL_LINEAR);
                }
            }
}

TEST_F(Environment, SkyIsDrawnFoggedOnlyWhenAskedAndTheCallersStateComesBack)
{
    // Red fog that is complete one unit from the eye: a fogged sky is red, a clear one white.
    Write("sky.env",
          Join({"USE_FOG", "NO", "NO", "0.5", "1", "0.5", "1", "0", "0", "USE_SKYSYSTEM", "sky.cfg"}));
    const IVector3D a(0, 0, 0);
    for (bool fogSky : {false, true}) {
        SCOPED_TRACE(fogSky ? "fogged sky" : "clear sky");
        TLandscapeEnvironment env(&timer);
        env.Init("sky.env");
        env.UseFogWithSky(fogSky);
        EXPECT_EQ(env.m_FogWithSky, fogSky);

        glViewport(0, 0, 800, 600);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity(); // looking down -z, no rotation
        // Depth test, texturing and colour are set to known values before Render so that the
        // checks after it can tell whether they were put back.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glColor3f(0.25f, 0.5f, 0.75f);
        // Black is neither expected result: if no sky were drawn, the red channel would be 0 and
        // both branches below would fail.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        env.Render(&a, &a);

        unsigned char px[4] = {0, 0, 0, 0};
        // The middle of the 800 x 600 viewport, so the pixel lies on the view axis.
        glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        // The file sets end 1 and start 0.5, so the linear factor (1 - z) / (1 - 0.5) reaches 0 at
        // distance 1 and only the red fog colour is left. Red is high in both cases; green and
        // blue tell them apart. The limits 240 and 16 leave room for rounding.
        if (fogSky) {
            EXPECT_GT(px[0], 240);
            EXPECT_LT(px[1], 16);
            EXPECT_LT(px[2], 16);
        } else {
            EXPECT_GT(px[0], 240);
            EXPECT_GT(px[1], 240);
            EXPECT_GT(px[2], 240);
        }
        // The caller's matrices, matrix mode, enables and colour are as they were.
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        GLfloat projection[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        // The glOrtho call above gives 2 / (1 - -1) = 1 for the x scale and -2 / (1 - -1) = -1 for
        // the z scale. A sky projection left in place would change these.
        EXPECT_FLOAT_EQ(projection[0], 1);
        EXPECT_FLOAT_EQ(projection[10], -1);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        GLfloat color[4];
        glGetFloatv(GL_CURRENT_COLOR, color);
        EXPECT_FLOAT_EQ(color[1], 0.5f);
        // And the fog is the configured one again.
        EXPECT_TRUE(glIsEnabled(GL_FOG));
    }
}

TEST_F(Environment, MissingShortAndDamagedFiles)
{
    // The formula gives 0, 131, 6 for the first three bytes, so the very first line already holds
    // bytes that are not text.
    std::string garbage;
    for (int i = 0; i < 2000; ++i)
        garbage += static_cast<char>((i * 131 + i / 7) % 256);
    // A sky file whose name is the first 255 characters of a 300-character line.
    const std::string longSky(300, 's');
    // The file exists only under the shortened name, so the 300-character case can load its sky
    // only if the name is cut at exactly 255 characters.
    std::ofstream("data/config/sky/" + longSky.substr(0, 255)) << SKY;

    std::vector<std::string> shortSky = FogLines("NO", "NO");
    shortSky.push_back("USE_SKYSYSTEM");

    // The last fields are what Init must leave behind. A fault inside the fog block, or before it,
    // leaves fog and sky both off. A fault after a complete fog block keeps the fog and loses only
    // the sky.
    const struct {
        const char *what;
        bool present;
        std::string text;
        const char *report; // expected in the one report line, or null for silence
        bool fog, sky;
        int layers;
        // Left at 0 it skips the comparison, so the report cases that keep their fog are not
        // checked for density.
        float density = 0; // checked where fog is on
    } cases[] = {
        {"missing", false, "", "cannot open the file", false, false, 0},
        {"empty", true, "", "the file is empty", false, false, 0},
        {"fog block ends early", true, "USE_FOG\nUSE_FOG_WITH_PARTICLES\n0.5\n",
         "ends inside the fog settings", false, false, 0},
        {"sky without a name", true, Join(shortSky), "USE_SKYSYSTEM without a sky file name", true, false, 0},
        {"garbage", true, garbage, "line 1 is not text", false, false, 0},
        {"garbage after the fog", true, Join(FogLines("NO", "NO")) + "\x01\x02USE_SKYSYSTEM\nsky.cfg\n",
         "line 10 is not text ('\\x01\\x02USE_SKYSYSTEM')", true, false, 0},
        {"control byte and backslash after the fog", true, Join(FogLines("NO", "NO")) + "\x01\\x01\n",
         "line 10 is not text ('\\x01\\x5cx01')", true, false, 0},
        // Tabs are text: between a keyword and a remark, or a number and its name.
        {"tab after the first keyword", true, "NO_FOG\tuntil the storm\nUSE_SKYSYSTEM\nsky.cfg\n", nullptr,
         false, true, 1},
        {"tabs between fields", true,
         Join({"USE_FOG", "USE_FOG_WITH_PARTICLES", "NO", "0.25\tdensity", "900\tend", "100\tstart",
               "0.5\tred", "0.25\tgreen", "0.75\tblue", "USE_SKYSYSTEM", "sky.cfg"}),
         nullptr, true, true, 1, 0.25f},
        {"tab after the sky keyword", true, Join(FogLines("NO", "NO")) + "NO_SKY\tnot yet\n", nullptr, true,
         false, 0, 0.25f},
        {"300-character fog line", true, "USE_FOG" + std::string(293, ' ') + "\nUSE_SKYSYSTEM\nsky.cfg\n",
         nullptr, false, true, 1},
        {"300-character sky name", true, "NO_FOG\nUSE_SKYSYSTEM\n" + longSky + "\n", nullptr, false, true, 1},
    };
    // "USE_FOG" and 293 spaces make a 300-character line that is not the exact keyword, so fog
    // stays off. The sky keyword must still be found on the next line, which means that an
    // overlong line has to be consumed whole and not read on as a second one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ResetFog();
        // Without this the file of the previous round would still be there for a case that wants
        // none; removing a file that does not exist is no error.
        fs::remove("data/config/environment/case.env");
        if (c.present)
            Write("case.env", c.text);
        TLandscapeEnvironment env(&timer);
        testing::internal::CaptureStderr();
        env.Init("case.env");
        // Only the environment's own lines count; other output on stderr is left out.
        const std::vector<std::string> reports =
            LinesStartingWith(testing::internal::GetCapturedStderr(), "TLandscapeEnvironment:");
        if (c.report) {
            // Fatal, because the checks below read the first element.
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_NE(reports[0].find("\"data//config//environment//case.env\""), std::string::npos)
                << reports[0];
            // Odd bytes appear in a report as \x and two hex digits. A backslash is escaped too,
            // as \x5c, so a real byte 1 and the four typed characters \x01 cannot be confused.
            EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
        } else {
            EXPECT_TRUE(reports.empty());
        }
        EXPECT_EQ(env.m_UseFog, c.fog);
        if (c.density > 0) {
            EXPECT_EQ(env.m_FogDensity, c.density);
        }
        EXPECT_EQ(env.m_UseSkySystem, c.sky);
        // The sky object exists even when no sky was loaded, and then it has 0 layers.
        EXPECT_EQ(env.m_pSkySystem->m_LayerCount, c.layers);
        const IVector3D a(0, 0, 0);
        // Render has to cope with whatever a failed Init left. It also switches off the fog from
        // ResetFog in the cases where the file gave none.
        env.Render(&a, &a);
        EXPECT_EQ(glIsEnabled(GL_FOG) == GL_TRUE, c.fog);
    }
    EXPECT_TRUE(asserts.empty());
}

// A sky file that is not there is named by the sky; the environment then has no sky to draw.
TEST_F(Environment, AMissingSkyFileIsNamedAndNoSkyIsDrawn)
{
    Write("nosky.env", "NO_FOG\nUSE_SKYSYSTEM\nnone.cfg\n");
    TLandscapeEnvironment env(&timer);
    testing::internal::CaptureStderr();
    env.Init("nosky.env");
    const std::vector<std::string> reports =
        LinesStartingWith(testing::internal::GetCapturedStderr(), "TSkySystem:");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("\"data//config//sky//none.cfg\": cannot open the file"), std::string::npos)
        << reports[0];
    // The file asked for a sky, but the flag is cleared when the sky cannot be loaded, and Render
    // then draws nothing.
    EXPECT_FALSE(env.m_UseSkySystem);
    const IVector3D a(0, 0, 0);
    EXPECT_TRUE(RecordFeedback([&] { env.Render(&a, &a); }).empty());
    EXPECT_TRUE(asserts.empty());
}

// Init again with another file leaves nothing of the first: neither its flags and fog values nor
// its sky; and the same file twice gives the same environment, not twice its layers.
TEST_F(Environment, InitAgainStartsFromNothing)
{
    Write("full.env",
          Join(FogLines("USE_FOG_WITH_PARTICLES", "USE_FOG_WITH_SKY")) + "USE_SKYSYSTEM\nsky.cfg\n");
    Write("clear.env", "NO_FOG\nNO_SKY\n");
    const IVector3D a(0, 0, 0);
    TLandscapeEnvironment env(&timer);
    env.Init("full.env");
    env.Init("clear.env");
    // All four flags were on after full.env, so one left over makes the whole expression true.
    EXPECT_FALSE(env.m_UseFog || env.m_FogWithParticles || env.m_FogWithSky || env.m_UseSkySystem);
    EXPECT_EQ(env.m_FogDensity, 0.0f);
    EXPECT_EQ(env.m_FogStart, 0.0f);
    EXPECT_EQ(env.m_FogEnd, 0.0f);
    // The first file's colour adds up to 0.5 + 0.25 + 0.75 = 1.5, so any component left over from
    // it shows in the sum.
    EXPECT_EQ(env.m_FogColor[0] + env.m_FogColor[1] + env.m_FogColor[2], 0.0f);
    EXPECT_TRUE(RecordFeedback([&] { env.Render(&a, &a); }).empty());
    // The first Init enabled fog and the second makes no fog call, so it is the Render just above
    // that turned it off.
    EXPECT_FALSE(glIsEnabled(GL_FOG));

    // The first round goes from the clear file to the full one, the second loads the full file
    // over itself. A sky that kept its old layers would count 2 in the second round.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        env.Init("full.env");
        EXPECT_TRUE(env.m_UseFog && env.m_FogWithParticles && env.m_FogWithSky && env.m_UseSkySystem);
        EXPECT_FLOAT_EQ(env.m_FogDensity, 0.25f);
        EXPECT_EQ(env.m_pSkySystem->m_LayerCount, 1);
        EXPECT_FALSE(OnlyPolygons(RecordFeedback([&] { env.Render(&a, &a); })).empty());
        const FogState fog = ReadFog();
        EXPECT_TRUE(fog.enabled);
        EXPECT_FLOAT_EQ(fog.density, 0.25f);
    }
    EXPECT_TRUE(asserts.empty());
}

TEST_F(Environment, CopiesShareTheirPartsAndEachIsFreedOnce)
{
    Write("sky.env", "NO_FOG\nUSE_SKYSYSTEM\nsky.cfg\n");
    // Held by pointer so that the original can be destroyed while a copy lives on.
    auto first = std::make_unique<TLandscapeEnvironment>(&timer);
    first->Init("sky.env");
    // Starts with parts of its own, which the assignment below replaces with the shared ones.
    TLandscapeEnvironment assigned(&timer);
    {
        TLandscapeEnvironment copy(*first);
        EXPECT_EQ(copy.m_pSkySystem, first->m_pSkySystem);
        EXPECT_EQ(copy.m_pParticle, first->m_pParticle);
        assigned = copy;
    }
    // The inner copy is already gone, so after this the assigned environment is the only holder of
    // the shared parts. Parts freed too early would be used by the lines below.
    first.reset();
    // The last holder still has a working sky.
    EXPECT_EQ(assigned.m_pSkySystem->m_LayerCount, 1);
    const IVector3D a(0, 0, 0);
    assigned.Render(&a, &a);
    EXPECT_TRUE(asserts.empty());
}

TEST_F(Environment, ANullFileNameIsReported)
{
    TLandscapeEnvironment env(&timer);
    env.Init(nullptr);
    // The null name is reported as an assertion, and Init then carries on to a defined result with
    // fog and sky off.
    asserts.Expect({{"szFilename != NULL", "src/tlandscapeenvironment.cpp"}});
    EXPECT_FALSE(env.m_UseFog);
    EXPECT_FALSE(env.m_UseSkySystem);
}

// The generated data set's environment: fog over the terrain, kept off the sky, and the show's sky.
TEST_F(Environment, GeneratedEnvironmentLoads)
{
    const std::string show = ShowDir();
    // The stamp file marks a generated data set; without one the test is skipped, not failed.
    if (!FileExists(show + "/.stamp"))
        GTEST_SKIP() << "no generated data set in " << show;
    // Takes over from the scratch directory for this test body. It is declared before the
    // environment and so outlives it, and it ends before TearDown runs.
    CurrentDir inShow(show);
    TLandscapeEnvironment env(&timer);
    testing::internal::CaptureStderr(); // the sky's layers are packed until the demo unpacks them
    env.Init("landscape.cfg");
    // Ends the capture; the text is dropped on purpose.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(env.m_UseFog);
    EXPECT_TRUE(env.m_FogWithParticles);
    EXPECT_FALSE(env.m_FogWithSky);
    EXPECT_TRUE(env.m_UseSkySystem);
    EXPECT_EQ(env.m_pSkySystem->m_LayerCount, 3);
    // Linear fog divides by end - start, so equal values have no defined result and swapped ones
    // would turn the fog around.
    EXPECT_LT(env.m_FogStart, env.m_FogEnd);
    const FogState fog = ReadFog();
    EXPECT_TRUE(fog.enabled);
    EXPECT_EQ(fog.mode, GL_LINEAR);
    EXPECT_FLOAT_EQ(fog.end, env.m_FogEnd);
}
