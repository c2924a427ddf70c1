// The engine's sound classes on OpenAL Soft's loopback device with the real decoders: TSound3D
// (driver listing, set-up, samples in 3D, mute and pause, reverb, its debug log) and TMusic.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sndfile.h>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "fsound.h"
#include "loopbackaudio.h"
#include "qorassert.h"
#include "testsupport.h"
#include "tmusic.h"
#include "tsound3d.h"

namespace
{

using namespace loopback;

const std::string HUM = SHOW_SOUND + "hum.wav";

// Reads the log by a relative name, so it depends on the fixture having made the scratch directory
// the current one. The tests call it while the TSound3D still lives, so a line must have reached
// the file by the time the logging call returns. A log that cannot be opened gives an empty list.
std::vector<std::string> LogLines()
{
    std::ifstream in("TSound3D - Debug.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void SetName(ISound3DSample *s, const std::string &file)
{
    // The size is that of the array inside the record, so a longer name is cut to fit and the
    // result is still terminated.
    std::snprintf(s->m_FileName, sizeof s->m_FileName, "%s", file.c_str());
}

// Every test runs in a scratch directory, where the debug log goes, with the layer mixing into
// the loopback device and closed afterwards.
class EngineSound : public ::testing::Test
{
  protected:
    EngineSound() : m_Dir("enginesound"), m_Cwd(m_Dir.path()) {}
    void SetUp() override { FSOUND_UseLoopback(1); }
    void TearDown() override
    {
        // One close must be enough to bring the mixer to 0, so a test may leave at most one hold
        // on the layer behind. The reported version goes back to 0, which passes the version
        // check, so a version set by one test does not reach the next.
        FSOUND_Close(); // the hold of a TSound3D left unreleased
        EXPECT_EQ(FSOUND_GetMixer(), 0) << "the sound layer was left open";
        FSOUND_SetReportedVersion(0.0f);
    }

    // A TSound3D opened on the loopback device.
    static ISound3DDriver OpenDriver(TSound3D &sound)
    {
        // The rest of the record stays zero, which leaves the driver choice at number 0.
        ISound3DDriver d = {};
        d.m_OutputKind = 1;
        sound.Init(nullptr, &d);
        return d;
    }

    // Opens sound on the loopback device and loads the file into s.
    static void OpenAndLoad(TSound3D &sound, ISound3DSample *s, const std::string &file)
    {
        // The assertion at the end returns from this helper alone, not from the test, so callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE. Without that they would go on with a null
        // sample.
        OpenDriver(sound);
        SetName(s, file);
        sound.Load(s);
        ASSERT_NE(s->m_pSample, nullptr) << file;
    }

    // The order of these two matters: m_Cwd is built from the path of m_Dir, and being declared
    // later it is destroyed first, so the directory is no longer the current one when its owner
    // goes.
    ScratchDir m_Dir;
    CurrentDir m_Cwd;
};

} // namespace

// --- TSound3D: set-up and its log ----------------------------------------------------------------

TEST_F(EngineSound, DriverListingLogsEachDriverWithItsCapabilities)
{
    {
        // The inner block ends this object's life before the second one is made, which is what
        // lets the check at the end see a log started afresh.
        TSound3D sound;
        ISound3DDriver d = {};
        d.m_OutputKind = 1;
        sound.GetDriver(reinterpret_cast<void *>(0x1234), &d);
        EXPECT_EQ(sound.m_hWnd, reinterpret_cast<void *>(0x1234));
        ASSERT_GE(d.m_NumDrivers, 1);
        EXPECT_EQ(FSOUND_GetMixer(), 0); // the layer is closed again
        // The expected log grows in step with the drivers found: one line at construction, then
        // four for each driver. The number of drivers on the machine therefore does not matter, as
        // long as there is one.
        std::vector<std::string> expected = {"TSound3D - Constructor Called"};
        for (int i = 0; i < d.m_NumDrivers; ++i) {
            EXPECT_STREQ(d.m_DriverName[i], FSOUND_GetDriverName(i));
            expected.push_back("TSound3D::GetDriver() - Supported Driver " + std::to_string(i) + ") " +
                               d.m_DriverName[i]);
            // OpenAL devices place sounds themselves and offer EFX reverb: flags 1, 2 and 16.
            expected.push_back("           * Driver supports hardware 3D sound");
            expected.push_back("           * Driver supports EAX reverb");
            expected.push_back("  * Driver supports EAX 2.0 reverb");
        }
        // The three capabilities together are 1 + 2 + 16 = 19.
        EXPECT_EQ(d.m_Caps, 19u);
        EXPECT_EQ(LogLines(), expected);
    }
    // The last object closes the log, the next one starts it afresh.
    TSound3D again;
    // Exactly one line: the file was emptied when it was opened, not appended to.
    EXPECT_EQ(LogLines(), std::vector<std::string>{"TSound3D - Constructor Called"});
}

TEST_F(EngineSound, WrongVersionOrOutputKindIsLoggedAndNothingElseHappens)
{
    struct Case {
        float version;
        int kind;
        const char *what; // the end of both lines
    };
    // Each case is wrong in one respect only. The version rows use kinds 1 and 2, which are valid,
    // and the kind rows use version 0, which passes the version check. Kinds 0 and 4 are the
    // nearest values outside the valid 1 to 3.
    const Case cases[] = {
        {3.1f, 1, "Using a wrong version of the FMOD .dll"},
        {3.21f, 2, "Using a wrong version of the FMOD .dll"},
        {0.0f, 0, "Output device not supported"},
        {0.0f, 4, "Output device not supported"},
        {0.0f, -1, "Output device not supported"},
    };
    for (const Case &c : cases) {
        FSOUND_SetReportedVersion(c.version);
        // Starting from the default output lets the check further down notice an Init that selects
        // an output before it refuses.
        FSOUND_SetOutput(FSOUND_OUTPUT_DEFAULT);
        TSound3D sound;
        ISound3DDriver d = {};
        d.m_OutputKind = c.kind;
        // No listing could produce a count of -7, so finding it unchanged shows that GetDriver
        // left the record alone.
        d.m_NumDrivers = -7;
        sound.GetDriver(nullptr, &d);
        sound.Init(nullptr, &d);
        EXPECT_EQ(d.m_NumDrivers, -7) << c.what;
        EXPECT_EQ(FSOUND_GetMixer(), 0) << c.what; // nothing opened
        EXPECT_EQ(FSOUND_GetOutput(), FSOUND_OUTPUT_DEFAULT) << c.what;
        // The whole log is compared, so each refused call must write one line and no more. The
        // object of the previous case is gone by now, so its lines are gone too.
        EXPECT_EQ(LogLines(), (std::vector<std::string>{"TSound3D - Constructor Called",
                                                        std::string("TSound3D::GetDriver() - ") + c.what,
                                                        std::string("TSound3D::Init() - ") + c.what}))
            << c.kind;
    }
}

TEST_F(EngineSound, InitSelectsTheOutputOfEachKindAndLogsTheMixer)
{
    struct Case {
        int kind, output;
    };
    for (const Case &c :
         {Case{1, FSOUND_OUTPUT_DEFAULT}, Case{2, FSOUND_OUTPUT_STEREO}, Case{3, FSOUND_OUTPUT_HRTF}}) {
        TSound3D sound;
        ISound3DDriver d = {};
        d.m_OutputKind = c.kind;
        sound.Init(reinterpret_cast<void *>(0x99), &d);
        EXPECT_EQ(sound.m_hWnd, reinterpret_cast<void *>(0x99));
        EXPECT_EQ(FSOUND_GetOutput(), c.output) << c.kind;
        EXPECT_EQ(FSOUND_GetMixer(), FSOUND_MIXER_QUALITY_FPU) << c.kind;
        const int channels = FSOUND_GetNumHardwareChannels();
        EXPECT_GT(channels, 0);
        EXPECT_EQ(LogLines(), (std::vector<std::string>{
                                  "TSound3D - Constructor Called",
                                  "TSound3D::Init() - Mixer : TSOUND3D_MIXER_QUALITY_FPU",
                                  "TSound3D::Init() - Number Hardware Channels " + std::to_string(channels)}))
            << c.kind;
        // The layer has to be closed before the next kind is tried, because Init on an open output
        // keeps that output instead of switching to the one asked for.
        sound.Release();
        EXPECT_EQ(FSOUND_GetMixer(), 0);
    }
    // The last case selected the HRTF output; the default is put back for the tests that follow in
    // the same process.
    FSOUND_SetOutput(FSOUND_OUTPUT_DEFAULT);
}

TEST_F(EngineSound, ErrorTextsKeepTheirWordingAndUnknownCodesSaySo)
{
    EXPECT_STREQ(TSound3D::ErrorText(FSOUND_ERR_NONE), "No errors");
    // The space at the end belongs to the text that is compared.
    EXPECT_STREQ(TSound3D::ErrorText(FSOUND_ERR_MEMORY), "Not enough memory ");
    EXPECT_STREQ(TSound3D::ErrorText(FSOUND_ERR_RECORD), "Recording not supported on this device");
    // One code below the table and two beyond it must all give the fallback text instead of
    // reading outside the table.
    for (int code : {-1, 20, 1000})
        EXPECT_STREQ(TSound3D::ErrorText(code), "Unknown error") << code;
}

// --- TSound3D: samples ---------------------------------------------------------------------------

TEST_F(EngineSound, LoadedSampleLoopsAtItsPlaceWithDistancesFourToAHundred)
{
    TSound3D sound;
    ISound3DSample s;
    ASSERT_NO_FATAL_FAILURE(OpenAndLoad(sound, &s, BELL));
    EXPECT_EQ(LogLines().back(), "TSound3D::Load() - Loading " + BELL);

    // A zero record sounds at the listener; the bell rings on past its 0.8 s, as it loops.
    sound.Play(&s);
    ASSERT_NE(s.m_Channel, 0);
    // Play gives the channel its reverb, so the dry mix has to be set after each Play, once
    // m_Channel is known. With the reverb left in, the level and side measurements would include
    // its tail.
    FSOUND_Reverb_SetMix(s.m_Channel, 0.0f);
    const std::vector<short> centre = Render(RATE * 3 / 2);
    EXPECT_NEAR(Rms(centre, 0) / Rms(centre, 1), 1.0, 0.1);
    // The window from 0.9 to 1.1 s lies wholly after the bell's 0.8 s, so only a looping sample
    // can be heard in it.
    EXPECT_GT(Rms(centre, -1, RATE * 9 / 10, RATE * 11 / 10), 1000.0);
    sound.Pause(&s);

    // Placed by its record: to the right, and at 40 units, a tenth as loud as at 4.
    const double level = Rms(centre, -1, 0, RATE / 4);
    // The reference is the first quarter second at the listener's own place, and the cases below
    // measure the same stretch. The bell's level changes as it rings, so comparing different
    // stretches would mix that change with the effect of distance.
    struct Case {
        IVector3D where;
        double level;
        int louder; // 0 left, 1 right, -1 neither
    };
    // Loudness falls as 4 / distance between the two limits: at 40 units it is 4 / 40 = 0.1. At
    // 400 units the distance counts as 100, which gives 4 / 100 = 0.04 and not 0.01.
    for (const Case &c : {Case{IVector3D(8, 0, 0), 0.5, 1}, Case{IVector3D(-8, 0, 0), 0.5, 0},
                          Case{IVector3D(0, 0, 40), 0.1, -1}, Case{IVector3D(0, 0, 400), 0.04, -1}}) {
        // The new place is written to the record while the sample is paused, and the Play that
        // follows is what applies it.
        s.m_Position = c.where;
        sound.Play(&s);
        FSOUND_Reverb_SetMix(s.m_Channel, 0.0f);
        const std::vector<short> pcm = Render(RATE / 4);
        sound.Pause(&s);
        const double left = Rms(pcm, 0), right = Rms(pcm, 1);
        if (c.louder == 1)
            EXPECT_GT(right, 2.0 * left) << c.where.x;
        else if (c.louder == 0)
            EXPECT_GT(left, 2.0 * right) << c.where.x;
        else
            EXPECT_NEAR(Rms(pcm) / level, c.level, c.level * 0.1) << c.where.z;
    }
    sound.Release(&s);
    EXPECT_EQ(s.m_pSample, nullptr);
    sound.Release(&s); // a second release frees nothing
}

TEST_F(EngineSound, UpdateTurnsTheListenerThatPlayHearsFrom)
{
    TSound3D sound;
    ISound3DSample s;
    ASSERT_NO_FATAL_FAILURE(OpenAndLoad(sound, &s, HUM));
    // The sound stays at z = 8 while the listener moves. From z = 0 and from z = 16 it is 8 units
    // away both times, so the two cases differ in side and not in distance.
    s.m_Position = IVector3D(0, 0, 8);
    // Facing +x, the sound ahead on +z is on the left; walked past it, on the right.
    ISound3DListener turned;
    turned.m_Forward = IVector3D(1, 0, 0);
    struct Case {
        IVector3D position;
        int louder;
    };
    for (const Case &c : {Case{IVector3D(0, 0, 0), 0}, Case{IVector3D(0, 0, 16), 1}}) {
        turned.m_Position = c.position;
        // Update comes before Play here, so this covers a listener that was set while the sample
        // was not sounding.
        sound.Update(&turned);
        sound.Play(&s);
        FSOUND_Reverb_SetMix(s.m_Channel, 0.0f);
        const std::vector<short> pcm = Render(RATE / 4);
        sound.Pause(&s);
        if (c.louder == 0)
            EXPECT_GT(Rms(pcm, 0), 2.0 * Rms(pcm, 1));
        else
            EXPECT_GT(Rms(pcm, 1), 2.0 * Rms(pcm, 0));
    }
    sound.Release(&s);
}

TEST_F(EngineSound, UpdateMovesTheListenerOfASoundAlreadyPlaying)
{
    TSound3D sound;
    ISound3DSample s;
    ASSERT_NO_FATAL_FAILURE(OpenAndLoad(sound, &s, HUM));
    s.m_Position = IVector3D(0, 0, 8);
    // This is the only Play in the test, so the dry mix set next lasts through all the cases.
    sound.Play(&s); // ahead of the listener at the origin
    FSOUND_Reverb_SetMix(s.m_Channel, 0.0f);
    struct Case {
        const char *what;
        IVector3D position, forward, top;
        int louder; // 0 left, 1 right, -1 neither
    };
    // A listener facing +z with +y on top has +x on the right. Turned to +x, the right becomes -z,
    // so a sound towards +z is on the left; turning the top to -y swaps the sides again. In the
    // row beside it the sound is at (0, 0, 8) - (-8, 0, 8) = (8, 0, 0) from the listener, straight
    // to the right.
    const Case cases[] = {
        {"facing +x", IVector3D(0, 0, 0), IVector3D(1, 0, 0), IVector3D(0, 1, 0), 0},
        {"facing +x, walked past it", IVector3D(0, 0, 16), IVector3D(1, 0, 0), IVector3D(0, 1, 0), 1},
        {"facing +x upside down", IVector3D(0, 0, 0), IVector3D(1, 0, 0), IVector3D(0, -1, 0), 1},
        {"facing -x", IVector3D(0, 0, 0), IVector3D(-1, 0, 0), IVector3D(0, 1, 0), 1},
        {"beside it, facing +z", IVector3D(-8, 0, 8), IVector3D(0, 0, 1), IVector3D(0, 1, 0), 1},
        {"facing it", IVector3D(0, 0, 0), IVector3D(0, 0, 1), IVector3D(0, 1, 0), -1},
    };
    for (const Case &c : cases) {
        ISound3DListener ear;
        ear.m_Position = c.position;
        ear.m_Forward = c.forward;
        ear.m_Top = c.top;
        sound.Update(&ear); // no Play: the sound already playing moves
        // These two chunks are thrown away, so that the change from the previous placement is over
        // before measuring starts.
        Render(2 * CHUNK);
        const std::vector<short> pcm = Render(RATE / 4);
        ExpectHeardFrom(pcm, c.louder, 500.0, c.what);
    }
    sound.Release(&s);
    sound.Release();
}

TEST_F(EngineSound, MuteAndPauseToggleAndTwiceRestore)
{
    TSound3D sound;
    ISound3DSample s;
    ASSERT_NO_FATAL_FAILURE(OpenAndLoad(sound, &s, HUM));
    sound.Play(&s);
    FSOUND_Reverb_SetMix(s.m_Channel, 0.0f); // dry, so the reverb's tail does not blur silence
    EXPECT_GT(Rms(Render(8 * CHUNK)), 1000.0);
    using Toggle = void (TSound3D::*)(const ISound3DSample *);
    using Getter = signed char (*)(int);
    // Mute and Pause share one signature, so a single loop can check both, each with the getter
    // that reports its state on the channel.
    const std::pair<Toggle, Getter> toggles[] = {{&TSound3D::Mute, FSOUND_GetMute},
                                                 {&TSound3D::Pause, FSOUND_GetPaused}};
    // Each toggle has to be undone before the next one is tried. If Mute stayed on, the silence
    // measured for Pause would prove nothing.
    for (const auto &[toggle, get] : toggles) {
        (sound.*toggle)(&s);
        EXPECT_EQ(get(s.m_Channel), 1);
        // The chunks in which the sound dies away are dropped before silence is demanded.
        Render(2 * CHUNK);
        EXPECT_LE(Peak(Render(8 * CHUNK)), SILENCE);
        (sound.*toggle)(&s);
        EXPECT_EQ(get(s.m_Channel), 0);
        EXPECT_GT(Rms(Render(8 * CHUNK)), 1000.0);
    }
    sound.Release(&s);
}

TEST_F(EngineSound, PlayAddsTheReverbOfEnvironmentSevenWhichLengthensTheTail)
{
    TSound3D sound;
    ISound3DSample s;
    ASSERT_NO_FATAL_FAILURE(OpenAndLoad(sound, &s, BELL));
    // What is heard from 50 to 550 ms after the bell is paused, dry and then with the reverb.
    double tail[2] = {0, 0};
    // The dry pass comes first and changes the mix of its channel only after Play. The second pass
    // relies on Play to bring the reverb back by itself.
    for (int wet = 0; wet < 2; ++wet) {
        sound.Play(&s);
        if (!wet)
            FSOUND_Reverb_SetMix(s.m_Channel, 0.0f);
        Render(RATE / 2);
        sound.Pause(&s);
        // This renders 11/20 s = 550 ms, and the measurement skips the first 1/20 s = 50 ms, in
        // which the paused bell itself fades out. What remains in the wet pass is the reverb's
        // tail.
        const std::vector<short> after = Render(RATE * 11 / 20);
        tail[wet] = Rms(after, -1, RATE / 20);
    }
    EXPECT_LT(tail[0], 2.0);
    EXPECT_GT(tail[1], 50.0);
    int env = -1;
    float volume = 0, decay = 0, damping = 0;
    // Nothing in this test selects an environment, so the values read here are those that Play
    // set. Environment 7 with a decay of 3.961 is also what ChangeEnvironment gives for type 8.
    FSOUND_Reverb_GetEnvironment(&env, &volume, &decay, &damping);
    EXPECT_EQ(env, 7);
    EXPECT_FLOAT_EQ(decay, 3.961f);
    sound.Release(&s);
}

TEST_F(EngineSound, ChangeEnvironmentSelectsOnlyTheTypesOfItsTable)
{
    TSound3D sound;
    OpenDriver(sound);
    struct Case {
        int type, env;
        float volume, decay, damping;
    };
    // The environment is the type less one, so type 8 selects environment 7. The rows take both
    // ends of the range, 1 and 26, and the two neighbours of the excluded 14.
    const Case cases[] = {
        {1, 0, 0.5f, 1.493f, 0.5f},      {8, 7, 0.5f, 3.961f, 0.5f},       {13, 12, 0.361f, 1.493f, 0.0f},
        {15, 14, 0.25f, 1.752f, 0.776f}, {26, 25, 0.486f, 7.563f, 0.806f},
    };
    for (const Case &c : cases) {
        sound.ChangeEnvironment(c.type);
        // A start value of -1 matches no row, so a getter that wrote nothing would be noticed.
        int env = -1;
        float volume = 0, decay = 0, damping = 0;
        ASSERT_EQ(FSOUND_Reverb_GetEnvironment(&env, &volume, &decay, &damping), 1) << c.type;
        EXPECT_EQ(env, c.env) << c.type;
        EXPECT_FLOAT_EQ(volume, c.volume) << c.type;
        EXPECT_FLOAT_EQ(decay, c.decay) << c.type;
        EXPECT_FLOAT_EQ(damping, c.damping) << c.type;
        // Type 14 and types outside 1 to 26 leave that choice alone.
        for (int other : {14, 0, 27, -8}) {
            // The value -8 is tried because type 8 is valid: a lookup that dropped the sign would
            // select environment 7.
            sound.ChangeEnvironment(other);
            FSOUND_Reverb_GetEnvironment(&env, nullptr, nullptr, nullptr);
            EXPECT_EQ(env, c.env) << other;
        }
    }
}

TEST_F(EngineSound, SampleThatCannotLoadIsLoggedAndThenDoesNothing)
{
    TSound3D sound;
    OpenDriver(sound);
    ScratchDir dir("enginesound-bad");
    // A file that exists but has no known header, so the reason logged differs from that of a
    // missing file.
    ASSERT_TRUE(WriteBytes(dir.file("junk.wav"), std::vector<unsigned char>(300, 0x5A)));
    struct Case {
        std::string file;
        const char *reason;
    };
    // A name filling the whole record with no terminator is read up to the record's end.
    ISound3DSample unterminated;
    std::memset(unterminated.m_FileName, 'x', sizeof unterminated.m_FileName);
    // The last row is exactly as long as the record. If the name were read past its end, the extra
    // characters would show up in the message and in the log.
    const Case cases[] = {
        {dir.file("missing.wav"), "File not found"},
        {dir.file("junk.wav"), "Unknown file format"},
        {std::string(sizeof unterminated.m_FileName, 'x'), "File not found"},
    };
    for (const Case &c : cases) {
        ISound3DSample s;
        // The full record is copied whole, because SetName would put a terminator in its last
        // place and lose one character of the name.
        if (c.file[0] == 'x')
            s = unterminated;
        else
            SetName(&s, c.file);
        // A marker channel: Play, Mute, Pause and Release must leave it as it is when there is no
        // sample.
        s.m_Channel = 77;
        testing::internal::CaptureStderr();
        sound.Load(&s);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "TSound3D: \"" + c.file + "\": " + c.reason + "; the sample stays silent\n");
        EXPECT_EQ(s.m_pSample, nullptr);
        // One TSound3D serves all the cases, so the log keeps growing and only its last two lines
        // belong to the current file.
        const std::vector<std::string> log = LogLines();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "TSound3D::Load() - Loading " + c.file);
        EXPECT_EQ(log.back(), "TSound3D::Load() - Cannot load " + c.file + ": " + c.reason);
        sound.Play(&s);
        sound.Mute(&s);
        sound.Pause(&s);
        sound.Release(&s);
        EXPECT_EQ(s.m_Channel, 77);
        EXPECT_LE(Peak(Render(4 * CHUNK)), SILENCE);
    }
}

TEST_F(EngineSound, NullRecordsAreReportedAsTheEngineAssertionAndIgnoredOnContinue)
{
    AssertRecorder asserts;
    {
        // No device is opened first, so the null check must come before anything that needs one.
        TSound3D sound;
        sound.GetDriver(nullptr, nullptr);
        sound.Init(nullptr, nullptr);
        sound.Load(nullptr);
        sound.Play(nullptr);
        sound.Mute(nullptr);
        sound.Pause(nullptr);
        sound.Release(nullptr);
        sound.Update(nullptr);
    }
    // Eight calls were made with a null record, so eight equal reports are expected.
    asserts.Expect(std::vector<AssertReport>(8, {"p != NULL", "src\\TSound3D.cpp"}));
}

// Copies and assigned objects count for the shared debug log like any other object: it stays
// open, with everything written so far, until the last of them goes.
TEST_F(EngineSound, CopiesKeepTheSharedLogOpenUntilTheLastGoes)
{
    // Held by pointer so that it can be destroyed before the object assigned from its copy.
    auto first = std::make_unique<TSound3D>();
    TSound3D assigned;
    {
        // The count of objects goes 2, 3 with the copy, 2 after this block and 1 after the reset
        // below. If the copy were not counted, its end and the reset would bring the count from 2
        // to 0 and close the log that the last object still writes to.
        TSound3D copy(*first);
        assigned = copy;
    }
    first.reset();
    ISound3DSample s;
    SetName(&s, "nowhere.wav");
    assigned.Load(&s); // logged, though it cannot load
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    // The third line is already the load, so making the copy adds no constructor line of its own.
    EXPECT_EQ(lines[0], "TSound3D - Constructor Called");
    EXPECT_EQ(lines[1], "TSound3D - Constructor Called");
    EXPECT_EQ(lines[2], "TSound3D::Load() - Loading nowhere.wav");
}

// --- TMusic --------------------------------------------------------------------------------------

TEST_F(EngineSound, MusicPlaysPausesResumesAndStops)
{
    TMusic music;
    music.Init(E_MUSIC_MPEG);
    EXPECT_EQ(FSOUND_GetOutput(), FSOUND_OUTPUT_DEFAULT);
    ASSERT_EQ(FSOUND_GetMixer(), FSOUND_MIXER_QUALITY_FPU);
    music.Load(STREAM.c_str());
    ASSERT_NE(music.m_Stream, nullptr);
    // Kept to compare after the pause: the same pointer shows that Play resumed the stream instead
    // of opening another.
    FSOUND_STREAM *const stream = music.m_Stream;
    music.Play();
    EXPECT_GT(Rms(Render(RATE * 2), -1, RATE), 500.0);
    music.Pause();
    Render(2 * CHUNK);
    EXPECT_LE(Peak(Render(8 * CHUNK)), SILENCE);
    music.Play(); // the same stream, not loaded again
    EXPECT_EQ(music.m_Stream, stream);
    EXPECT_GT(Rms(Render(8 * CHUNK)), 500.0);
    // Stop closes the stream and clears the pointer, which is why the later Play stays silent. It
    // keeps the output open; that is given back by Release.
    music.Stop();
    EXPECT_EQ(music.m_Stream, nullptr);
    Render(2 * CHUNK);
    EXPECT_LE(Peak(Render(8 * CHUNK)), SILENCE);
    music.Play(); // nothing to play until loaded again
    EXPECT_LE(Peak(Render(8 * CHUNK)), SILENCE);
    music.Release();
    EXPECT_EQ(FSOUND_GetMixer(), 0);
}

TEST_F(EngineSound, MusicStartsAgainAfterTheEndOfTheStream)
{
    TMusic music;
    music.Init(E_MUSIC_MPEG);
    music.Load(STREAM.c_str());
    ASSERT_NE(music.m_Stream, nullptr);
    music.Play();
    // The stream lasts a little over 8 s and ends in a fade; a second later the opening plays again.
    const std::vector<short> pcm = Render(RATE * 19 / 2);
    EXPECT_LT(Rms(pcm, -1, RATE * 8, RATE * 81 / 10), 100.0);
    EXPECT_GT(Rms(pcm, -1, RATE * 9, RATE * 19 / 2), 500.0);
    music.Stop();
    music.Release();
}

TEST_F(EngineSound, MusicStreamsEveryKindOfSoundFileItReadsAndLoopsIt)
{
    struct Kind {
        const char *name;
        int format;
    };
    const Kind kinds[] = {
        {"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"tone.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    };
    // One second of tone: heard, then heard again after its end.
    const std::vector<short> tone = Tone(RATE, 2, 440.0, 8000);
    for (const Kind &k : kinds) {
        const std::string file = m_Dir.file(k.name);
        ASSERT_TRUE(WriteSound(file, k.format, 2, tone)) << k.name;
        // A new object for each kind, so the opening and closing of the output is checked every
        // time round.
        TMusic music;
        music.Init(E_MUSIC_MPEG);
        testing::internal::CaptureStderr();
        music.Load(file.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << k.name;
        ASSERT_NE(music.m_Stream, nullptr) << k.name;
        music.Play();
        // The windows run from 0.2 to 0.8 s and from 1.2 to 1.8 s. The tone lasts one second, so
        // only a loop can fill the second window, and the margins keep the seam and any codec
        // padding out of both.
        const std::vector<short> pcm = Render(RATE * 5 / 2);
        for (int second = 0; second < 2; ++second)
            EXPECT_GT(Rms(pcm, -1, RATE * second + RATE / 5, RATE * second + RATE * 4 / 5), 3000.0)
                << k.name << " in second " << second;
        music.Release(); // closes the stream as well
        EXPECT_EQ(music.m_Stream, nullptr);
        EXPECT_EQ(FSOUND_GetMixer(), 0) << k.name;
    }

    // Anything else is refused with one line saying what it takes.
    ASSERT_TRUE(WriteBytes(m_Dir.file("notes.txt"), std::vector<unsigned char>(500, 'a')));
    // An empty file has no first bytes to recognise a format by, and must still give the ordinary
    // refusal.
    ASSERT_TRUE(WriteBytes(m_Dir.file("empty.ogg"), {}));
    for (const char *name : {"notes.txt", "empty.ogg"}) {
        TMusic music;
        music.Init(E_MUSIC_MPEG);
        testing::internal::CaptureStderr();
        music.Load(m_Dir.file(name).c_str());
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            "TMusic: cannot play '" + m_Dir.file(name) +
                "': not a sound file it reads (MP3, WAV, OGG, FLAC and the other kinds libsndfile reads)\n");
        EXPECT_EQ(music.m_Stream, nullptr);
        music.Release();
    }
}

// A PCM WAV of 16-bit pcm whose header says what the caller asks, true or not.
std::vector<unsigned char> WavBytes(int channels, int rate, unsigned fmtSize, const std::vector<short> &pcm)
{
    std::vector<unsigned char> b;
    // Writes the lowest byte first, as RIFF requires: 44100, which is 0xAC44, in four bytes
    // becomes 44 AC 00 00.
    const auto put = [&b](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    const auto tag = [&b](const char *t) { b.insert(b.end(), t, t + 4); };
    const unsigned data = static_cast<unsigned>(pcm.size() * 2);
    const int block = channels * 2;
    tag("RIFF");
    // The RIFF size leaves out its own eight bytes: 4 for WAVE, 8 + 16 for the format chunk and 8
    // for the data chunk's head make 36, plus the samples.
    put(36 + data, 4);
    tag("WAVE");
    tag("fmt ");
    // Only the stated size changes with fmtSize. The 16 bytes of the format chunk follow in any
    // case, so a larger value makes the header claim more than the file holds.
    put(fmtSize, 4);
    put(1, 2); // PCM
    put(static_cast<unsigned>(channels), 2);
    put(static_cast<unsigned>(rate), 4);
    put(static_cast<unsigned>(rate * block), 4);
    put(static_cast<unsigned>(block), 2);
    put(16, 2);
    tag("data");
    put(data, 4);
    for (short v : pcm)
        put(static_cast<unsigned short>(v), 2);
    return b;
}

TEST_F(EngineSound, DamagedWavesAreRefusedAlikeByMusicAndSoundAndNeverPlayedAsMpeg)
{
    // Two seconds of quiet hiss, in which libmpg123 finds false frames: what it decodes from them
    // is full-scale noise.
    std::vector<short> tone(RATE * 2 * 2);
    // A fixed seed gives the same hiss on every run, and unsigned arithmetic makes the overflow in
    // the next step well defined. The remainder is 0 to 600, so the samples lie between -300 and
    // 300.
    unsigned seed = 12345;
    for (short &v : tone) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<short>(static_cast<int>((seed >> 16) % 601) - 300);
    }
    struct Damage {
        const char *name;
        std::vector<unsigned char> bytes;
    };
    // The last row has the same bytes as the first under another extension, so the refusal must
    // come from the content and not from the name.
    const Damage damages[] = {
        {"no channels.wav", WavBytes(0, RATE, 16, tone)},
        {"rate zero.wav", WavBytes(2, 0, 16, tone)},
        {"huge format chunk.wav", WavBytes(2, RATE, 0x7FFFFFF0u, tone)},
        {"no samples.wav", WavBytes(2, RATE, 16, {})},
        {"no bytes.wav", {}},
        {"damaged, named otherwise.snd", WavBytes(0, RATE, 16, tone)},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        const std::string file = m_Dir.file(d.name);
        ASSERT_TRUE(WriteBytes(file, d.bytes));

        TMusic music;
        music.Init(E_MUSIC_MPEG);
        testing::internal::CaptureStderr();
        music.Load(file.c_str());
        const std::string musicSaid = testing::internal::GetCapturedStderr();
        // Read straight after the load, because the later calls to the sound layer may replace the
        // last error.
        const int musicError = FSOUND_GetError();
        EXPECT_EQ(music.m_Stream, nullptr);
        music.Play();
        // A wave wrongly handed to the MPEG decoder would be loud here, so silence is checked as
        // well as the missing stream.
        EXPECT_LE(Peak(Render(8 * CHUNK)), SILENCE);
        EXPECT_EQ(LinesStartingWith(musicSaid, "TMusic: cannot play '" + file + "': ").size(), 1u)
            << musicSaid;
        // Together with the check before it this proves a single message: one line has the
        // expected beginning, and there is no second line of any kind.
        EXPECT_EQ(std::count(musicSaid.begin(), musicSaid.end(), '\n'), 1) << musicSaid;

        TSound3D sound;
        ISound3DSample s;
        OpenDriver(sound);
        SetName(&s, file);
        testing::internal::CaptureStderr();
        sound.Load(&s);
        const std::string soundSaid = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.m_pSample, nullptr);
        EXPECT_EQ(LinesStartingWith(soundSaid, "TSound3D: \"" + file + "\": ").size(), 1u) << soundSaid;
        EXPECT_EQ(std::count(soundSaid.begin(), soundSaid.end(), '\n'), 1) << soundSaid;

        // Refused for the same reason by both: not a kind of file they read, or a damaged one.
        EXPECT_TRUE(musicError == FSOUND_ERR_FILE_FORMAT || musicError == FSOUND_ERR_FILE_BAD) << musicError;
        // The last error now comes from the sample's load, and it is compared with the one saved
        // from the music's.
        EXPECT_EQ(FSOUND_GetError(), musicError);
        // Both objects hold the output, so both must release it before the next file is tried.
        sound.Release();
        music.Release();
    }
}

TEST_F(EngineSound, MpegIsKnownByItsTagOrFrameSyncOrItsName)
{
    // The data set's MP3 starts with a frame sync; a tagged copy starts with an ID3v2 tag.
    const std::vector<unsigned char> mp3 = ReadBytes(STREAM);
    ASSERT_GT(mp3.size(), 4u);
    ASSERT_EQ(mp3[0], 0xFF);
    // A ten-byte ID3v2 head: the letters, the version, the flags and a four-byte size. The size
    // uses seven bits of each byte, so 20 is written simply as 20, and it does not count the head
    // itself. The 20 zero bytes added next are the tag's padding, and the first frame follows at
    // byte 30.
    std::vector<unsigned char> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tagged.resize(tagged.size() + 20, 0);
    tagged.insert(tagged.end(), mp3.begin(), mp3.end());
    // These extensions say nothing about the format, so the two copies can be recognised only by
    // their first bytes.
    ASSERT_TRUE(WriteBytes(m_Dir.file("song.music"), mp3));
    ASSERT_TRUE(WriteBytes(m_Dir.file("tagged.music"), tagged));
    for (const std::string &file : {STREAM, m_Dir.file("song.music"), m_Dir.file("tagged.music")}) {
        SCOPED_TRACE(file);
        TMusic music;
        music.Init(E_MUSIC_MPEG);
        testing::internal::CaptureStderr();
        music.Load(file.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_NE(music.m_Stream, nullptr);
        music.Play();
        EXPECT_GT(Rms(Render(RATE * 2), -1, RATE), 500.0);
        music.Release();
    }
}

TEST_F(EngineSound, MusicAndSoundShareTheOutputInEitherOrderUntilEachReleasesIt)
{
    for (const bool musicFirst : {true, false}) {
        SCOPED_TRACE(musicFirst ? "music first" : "3D sound first");
        TMusic music;
        TSound3D sound;
        ISound3DSample hum;
        const auto startMusic = [&] {
            music.Init(E_MUSIC_MPEG);
            music.Load(STREAM.c_str());
            music.Play();
        };
        // As terrain_flyer does it: the driver list, then the chosen driver, then a sample.
        const auto startSound = [&] {
            ISound3DDriver d = {};
            d.m_OutputKind = 1;
            // GetDriver opens and closes the layer for its listing. When the music is already
            // playing, that close must not take away the music's hold, which the level check below
            // would show.
            sound.GetDriver(nullptr, &d);
            sound.Init(nullptr, &d);
            SetName(&hum, HUM);
            sound.Load(&hum);
        };
        if (musicFirst) {
            startMusic();
            startSound();
        } else {
            startSound();
            startMusic();
        }
        ASSERT_NE(music.m_Stream, nullptr);
        ASSERT_NE(hum.m_pSample, nullptr);
        EXPECT_GT(Rms(Render(RATE * 2), -1, RATE), 500.0) << "the music";

        // The 3D sound plays, placed, while the music is paused.
        music.Pause();
        hum.m_Position = IVector3D(8, 0, 0);
        sound.Play(&hum);
        FSOUND_Reverb_SetMix(hum.m_Channel, 0.0f);
        Render(2 * CHUNK);
        std::vector<short> pcm = Render(RATE / 4);
        EXPECT_GT(Rms(pcm, 1), 1000.0) << "the hum";
        EXPECT_GT(Rms(pcm, 1), 2.0 * Rms(pcm, 0)) << "the hum, on the right";

        // Whichever started first gives the output back; the other goes on.
        if (musicFirst) {
            music.Release();
            EXPECT_NE(FSOUND_GetMixer(), 0);
            pcm = Render(RATE / 4);
            EXPECT_GT(Rms(pcm, 1), 2.0 * Rms(pcm, 0)) << "the hum, after the music's release";
            // The sample is freed first, while the output is still open, and only then does the
            // object give up its hold.
            sound.Release(&hum);
            sound.Release();
        } else {
            sound.Release(&hum);
            sound.Release();
            EXPECT_NE(FSOUND_GetMixer(), 0);
            // The music was paused, not stopped, so its stream is still loaded and Play is enough
            // to resume it.
            music.Play();
            EXPECT_GT(Rms(Render(RATE / 2)), 500.0) << "the music, after the 3D sound's release";
            music.Release();
        }
        EXPECT_EQ(FSOUND_GetMixer(), 0);
    }
}

TEST_F(EngineSound, MusicInitTwiceHoldsTheOutputOnceAndReleaseClosesIt)
{
    TMusic music;
    music.Init(E_MUSIC_MPEG);
    // The second Init must not add another hold, since the single Release below has to bring the
    // mixer to 0.
    music.Init(E_MUSIC_MPEG);
    music.Load(STREAM.c_str());
    music.Play();
    EXPECT_GT(Rms(Render(RATE / 2), -1, RATE / 4), 500.0);
    music.Release();
    EXPECT_EQ(FSOUND_GetMixer(), 0) << "the output was left open";
    EXPECT_EQ(music.m_Stream, nullptr);

    // Beside a TSound3D, the music's one hold goes and the 3D sound's stays until its Release.
    TSound3D sound;
    // The holds go 1 for the music, 2 with the 3D sound, and still 2 after the music's second
    // Init. The music's Release leaves 1 and the sound's leaves 0. If the repeated Init counted,
    // the last check would find the output open.
    music.Init(E_MUSIC_MPEG);
    OpenDriver(sound);
    music.Init(E_MUSIC_MPEG);
    music.Release();
    EXPECT_NE(FSOUND_GetMixer(), 0) << "the 3D sound's hold";
    sound.Release();
    EXPECT_EQ(FSOUND_GetMixer(), 0) << "the output was left open";
}

TEST_F(EngineSound, InitOnAnOutputOpenAlreadyKeepsItAndSaysSoWhenItDiffers)
{
    TMusic music;
    music.Init(E_MUSIC_MPEG); // the device's default output, driver 0
    const std::string said =
        "TSound3D::Init() - The sound output is open already: its output and driver are kept";
    // Kind 1 asks for the default output that is already in use, so nothing is logged. Kind 3 asks
    // for HRTF, which differs, so the line appears once and the output stays as it was.
    for (const int kind : {1, 3}) {
        TSound3D sound;
        ISound3DDriver d = {};
        d.m_OutputKind = kind;
        sound.Init(nullptr, &d);
        const std::vector<std::string> log = LogLines();
        EXPECT_EQ(std::count(log.begin(), log.end(), said), kind == 3 ? 1 : 0) << kind;
        EXPECT_EQ(FSOUND_GetOutput(), FSOUND_OUTPUT_DEFAULT) << kind;
        sound.Release();
        EXPECT_NE(FSOUND_GetMixer(), 0) << "the music's hold remains";
    }
    music.Release();
}

TEST_F(EngineSound, MusicOfAnotherTypeOrAMissingFileDoesNothing)
{
    {
        TMusic music;
        music.Init(E_MUSIC_MODULE);
        EXPECT_EQ(FSOUND_GetMixer(), 0);
        // The test opens the layer itself, so that the load is refused because of the music's type
        // and not for want of an open output.
        ASSERT_TRUE(FSOUND_Init(RATE, 16, 0));
        music.Load(STREAM.c_str());
        EXPECT_EQ(music.m_Stream, nullptr);
        music.Play();
        EXPECT_LE(Peak(Render(8 * CHUNK)), SILENCE);
        music.Pause();
        music.Stop();
        music.Release();
        // This music took no hold in Init, so its Release must not give up the one taken by the
        // test.
        EXPECT_EQ(FSOUND_GetMixer(), FSOUND_MIXER_QUALITY_FPU); // Release left the layer open
    }
    TMusic music;
    music.Init(E_MUSIC_MPEG);
    testing::internal::CaptureStderr();
    music.Load("no such song.mp3");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(music.m_Stream, nullptr);
    EXPECT_EQ(err, "TMusic: cannot play 'no such song.mp3': File not found\n");
    music.Play();
    EXPECT_LE(Peak(Render(8 * CHUNK)), SILENCE);
    // This gives back the second music's own hold. The one the test took with FSOUND_Init is left
    // for the close in TearDown.
    music.Release();
}
