// The sound layer on OpenAL Soft's loopback device with the real decoders: module songs, MPEG
// streams, WAV samples placed in 3D, channel state, reverb, bad files, and life without a device.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fsound.h"
#include "loopbackaudio.h"
#include "musicplayer.h"
#include "testsupport.h"
#include "tmusic.h"
#include "tsound3d.h"

namespace fs = std::filesystem;

namespace
{

using namespace loopback;

const std::string WIND = SHOW_SOUND + "wind.wav";

// A one-pattern, four-channel tracker module: a looping square wave on every row of channel 1.
std::vector<unsigned char> TinyModule()
{
    std::vector<unsigned char> m(20 + 31 * 30 + 2 + 128 + 4 + 1024, 0);
    std::memcpy(m.data(), "test tone", 9);
    unsigned char *s = m.data() + 20; // sample 1
    std::memcpy(s, "square", 6);
    const int words = 32;
    s[22] = 0;
    s[23] = words; // length in words, big-endian
    s[25] = 64;    // volume
    s[27] = 0;     // loop start
    s[29] = words; // loop length in words
    for (int i = 1; i < 31; ++i)
        m[20 + i * 30 + 29] = 1; // unused samples: loop length 1, as trackers write them
    unsigned char *o = m.data() + 20 + 31 * 30;
    o[0] = 1; // song length
    o[1] = 127;
    std::memcpy(o + 2 + 128, "M.K.", 4);
    unsigned char *pattern = o + 2 + 128 + 4;
    for (int row = 0; row < 64; row += 8) {
        unsigned char *cell = pattern + row * 16;
        const int period = 428; // C-3
        cell[0] = static_cast<unsigned char>((period >> 8) & 0x0F);
        cell[1] = static_cast<unsigned char>(period & 0xFF);
        cell[2] = 0x10; // sample 1
    }
    for (int i = 0; i < words * 2; ++i)
        m.push_back(static_cast<unsigned char>(i < words ? 100 : -100));
    return m;
}

// How far b is from a, relative to a's level, over count frames from the given offsets.
double Difference(const std::vector<short> &a, size_t aFrom, const std::vector<short> &b, size_t bFrom,
                  size_t count)
{
    double diff = 0.0, level = 0.0;
    for (size_t i = 0; i < count * 2; ++i) {
        const double x = a[aFrom * 2 + i], y = b[bFrom * 2 + i];
        diff += (x - y) * (x - y);
        level += x * x;
    }
    return std::sqrt(diff / std::max(level, 1.0));
}

// Every test opens the loopback device afresh and closes it again, so that nothing one test left
// playing or loaded reaches the next, whatever order they run in.
class Sound : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(FSOUND_GetMixer(), 0) << "the sound layer was left open before this test";
        FSOUND_UseLoopback(1);
        ASSERT_TRUE(FSOUND_InitLoopback(RATE));
    }
    void TearDown() override
    {
        FSOUND_Close();
        EXPECT_EQ(FSOUND_GetMixer(), 0) << "the sound layer was left open";
    }
};

// --- Child processes -----------------------------------------------------------------------------
// Some behaviour shows only in a fresh process: without any audio device, and at process exit,
// where OpenAL Soft complains about devices left open. The test program runs itself again with
// SOUND_TEST_CHILD naming a scenario; the scenario runs before main and exits normally.

struct ChildResult {
    int exitCode = -1;
    std::string err;
};

// With userLogLevel, the child runs as a user who asked OpenAL Soft for its error lines.
ChildResult RunChild(const std::string &scenario, const std::string &dir, const char *drivers,
                     bool userLogLevel = true)
{
    const std::string log = dir + "/child.err";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen(log.c_str(), "w", stderr))
            _exit(99);
        setenv("SOUND_TEST_CHILD", scenario.c_str(), 1);
        setenv("ALSOFT_DRIVERS", drivers, 1);
        if (userLogLevel)
            setenv("ALSOFT_LOGLEVEL", "1", 1); // errors only, which is OpenAL Soft's default
        else
            unsetenv("ALSOFT_LOGLEVEL");
        execl("/proc/self/exe", "sound_test", static_cast<char *>(nullptr));
        _exit(97);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::vector<unsigned char> bytes = ReadBytes(log);
    r.err.assign(bytes.begin(), bytes.end());
    return r;
}

// Each check that fails in a child makes it exit with a distinct code and a line on stderr.
int gChildFailures = 0;
void ChildCheck(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "child check failed: %s\n", what);
        ++gChildFailures;
    }
}

void NoDeviceScenario()
{
    // Nothing opens; every call answers with its failure value and the caller goes on.
    ChildCheck(FSOUND_GetNumDrivers() == 0, "no drivers listed");
    ChildCheck(FSOUND_GetDriverName(0) == nullptr, "no driver name");
    ChildCheck(FSOUND_Init(RATE, 32, 0) == 0, "init fails");
    ChildCheck(FSOUND_GetError() == FSOUND_ERR_INIT, "init error code");
    ChildCheck(std::string(FSOUND_GetDeviceError()) == "no audio output device was found", "why init failed");
    ChildCheck(FSOUND_GetMixer() == 0 && FSOUND_GetNumHardwareChannels() == 0, "no mixer, no channels");
    ChildCheck(FMUSIC_LoadSong("song.mod") == nullptr, "no song");
    ChildCheck(FSOUND_Stream_OpenMpeg(getenv("SOUND_TEST_STREAM"), 43) == nullptr, "no stream");
    ChildCheck(FSOUND_GetError() == FSOUND_ERR_UNINITIALIZED, "stream error code");
    ChildCheck(FSOUND_Stream_Play(FSOUND_FREE, nullptr) == 0, "no stream channel");
    ChildCheck(FSOUND_Sample_LoadWav(FSOUND_FREE, getenv("SOUND_TEST_SAMPLE"), FSOUND_HW3D) == nullptr,
               "no sample");
    ChildCheck(FSOUND_3D_PlaySound(FSOUND_FREE, nullptr, nullptr, nullptr) == 0, "no sample channel");
    ChildCheck(FSOUND_Reverb_SetEnvironment(7, 0.5f, 3.961f, 0.5f) == 0, "no reverb");
    ChildCheck(FSOUND_SetMute(4096, 1) == 0 && FSOUND_SetPaused(4096, 1) == 0, "no channel state");
    FSOUND_3D_Listener_SetAttributes(nullptr, nullptr, 0, 0, 1, 0, 1, 0);
    FSOUND_3D_Update();
    FSOUND_Close();

    // The engine classes on top log what failed and carry on.
    {
        TSound3D sound;
        ISound3DDriver d = {};
        d.m_OutputKind = 1;
        sound.GetDriver(nullptr, &d);
        ChildCheck(d.m_NumDrivers == 0, "TSound3D lists no driver");
        sound.Init(nullptr, &d);
        ISound3DSample s;
        std::snprintf(s.m_FileName, sizeof s.m_FileName, "%s", getenv("SOUND_TEST_SAMPLE"));
        sound.Load(&s);
        ChildCheck(s.m_pSample == nullptr, "TSound3D loads nothing");
        sound.Play(&s);
        sound.Mute(&s);
        sound.Pause(&s);
        sound.ChangeEnvironment(8);
        sound.Release(&s);
        sound.Release();
    }
    TMusic music;
    music.Init(E_MUSIC_MPEG);
    music.Load(getenv("SOUND_TEST_STREAM"));
    ChildCheck(music.m_Stream == nullptr, "TMusic loads nothing");
    music.Play();
    music.Pause();
    music.Stop();
    music.Release();
}

// The demo's player on the null output device: load, play, stop, then a normal exit.
void PlayerExitScenario()
{
    char name[] = "song.mod";
    gMusicPlayer.Load(name);
    ChildCheck(gMusicPlayer.m_Module != nullptr, "the song loads");
    gMusicPlayer.Play();
    ChildCheck(FMUSIC_IsPlaying(gMusicPlayer.m_Module) == 1, "the song plays");
    gMusicPlayer.Stop();
}

// The demo's player where ALSA has no device to offer.
void PlayerNoDeviceScenario()
{
    char name[] = "song.mod";
    gMusicPlayer.Load(name);
    ChildCheck(gMusicPlayer.m_Module == nullptr, "no song without a device");
    gMusicPlayer.Play();
    gMusicPlayer.Stop();
}

[[maybe_unused]] const int gChildScenario = [] {
    const char *scenario = std::getenv("SOUND_TEST_CHILD");
    if (!scenario)
        return 0;
    const std::string s = scenario;
    if (s == "no-device")
        NoDeviceScenario();
    else if (s == "player-exit")
        PlayerExitScenario();
    else if (s == "player-nodevice")
        PlayerNoDeviceScenario();
    else if (s == "left-open")
        FSOUND_Init(RATE, 32, 0); // and never closed
    else
        ChildCheck(false, "known scenario");
    std::exit(gChildFailures == 0 ? 0 : 1);
}();

} // namespace

// --- Module songs --------------------------------------------------------------------------------

TEST_F(Sound, ModulePlaysAudiblyAndStopsSilent)
{
    ScratchDir dir("sound");
    ASSERT_TRUE(WriteBytes(dir.file("tone.mod"), TinyModule()));
    FMUSIC_MODULE *song = FMUSIC_LoadSong(dir.file("tone.mod").c_str());
    ASSERT_NE(song, nullptr);
    EXPECT_LE(Peak(Render(4096)), SILENCE); // loaded, not yet playing
    ASSERT_EQ(FMUSIC_PlaySong(song), 1);
    EXPECT_EQ(FMUSIC_IsPlaying(song), 1);
    EXPECT_GT(Peak(Render(22050)), 1000);
    ASSERT_EQ(FMUSIC_StopSong(song), 1);
    EXPECT_EQ(FMUSIC_IsPlaying(song), 0);
    Render(4096); // what the mixer had already mixed
    EXPECT_LE(Peak(Render(4096)), SILENCE);
    EXPECT_EQ(FMUSIC_FreeSong(song), 1);
}

TEST_F(Sound, ModulePlayedPastItsEndStartsAgainAndReportsPlaying)
{
    ScratchDir dir("sound-repeat");
    ASSERT_TRUE(WriteBytes(dir.file("tone.mod"), TinyModule()));
    FMUSIC_MODULE *song = FMUSIC_LoadSong(dir.file("tone.mod").c_str());
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(FMUSIC_PlaySong(song), 1);
    // Its one pattern lasts 64 rows of 6 ticks at 125 beats a minute: 7.68 s.
    Render(9 * RATE);
    EXPECT_EQ(FMUSIC_IsPlaying(song), 1);
    EXPECT_GT(Rms(Render(RATE)), 1000.0);
    EXPECT_EQ(FMUSIC_IsPlaying(song), 1);
    EXPECT_EQ(FMUSIC_FreeSong(song), 1);
    EXPECT_EQ(FMUSIC_IsPlaying(song), 0);
}

TEST_F(Sound, NullAndUnreadableSongsDoNothing)
{
    EXPECT_EQ(FMUSIC_PlaySong(nullptr), 0);
    EXPECT_EQ(FMUSIC_StopSong(nullptr), 0);
    ScratchDir dir("sound-bad");
    ASSERT_TRUE(WriteBytes(dir.file("junk.xm"), std::vector<unsigned char>(300, 0x5A)));
    fs::create_directories(dir.file("folder.xm"));
    struct Case {
        std::string file;
        int error;
    };
    const Case cases[] = {
        {dir.file("no such module.xm"), FSOUND_ERR_FILE_NOTFOUND},
        {dir.file("folder.xm"), FSOUND_ERR_FILE_NOTFOUND}, // a directory opens but cannot be read
        {dir.file("junk.xm"), FSOUND_ERR_FILE_FORMAT},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FMUSIC_LoadSong(c.file.c_str()), nullptr) << c.file;
        EXPECT_EQ(FSOUND_GetError(), c.error) << c.file;
    }
}

TEST_F(Sound, PlayerWithAMissingOrUnreadableModuleRunsSilently)
{
    ScratchDir dir("sound-player");
    fs::create_directories(dir.file("xRamble 08.xm"));
    for (const std::string &file : {dir.file("missing.xm"), dir.file("xRamble 08.xm")}) {
        MusicPlayer player;
        std::vector<char> name(file.begin(), file.end());
        name.push_back('\0');
        player.Load(name.data());
        EXPECT_EQ(player.m_Module, nullptr) << file;
        player.Play();
        EXPECT_LE(Peak(Render(2048)), SILENCE) << file;
        player.Stop(); // gives back its hold; the suite's keeps the layer open
        EXPECT_NE(FSOUND_GetMixer(), 0) << file;
    }
}

TEST_F(Sound, PlayerStopFreesItsSongThoughAnotherUserKeepsTheLayerOpen)
{
    ScratchDir dir("sound-player-stop");
    ASSERT_TRUE(WriteBytes(dir.file("tone.mod"), TinyModule()));
    std::string file = dir.file("tone.mod");
    MusicPlayer player;
    player.Load(&file[0]);
    FMUSIC_MODULE *const song = player.m_Module;
    ASSERT_NE(song, nullptr);
    player.Play();
    EXPECT_GT(Peak(Render(RATE / 2)), 1000);
    player.Stop();
    EXPECT_NE(FSOUND_GetMixer(), 0); // the suite's hold
    EXPECT_EQ(FMUSIC_PlaySong(song), 0);
    EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_INVALID_PARAM);
}

TEST(SoundAtExit, ThePlayerClosesTheDeviceSoNothingIsLeftOpenAtExit)
{
    ScratchDir dir("sound-exit");
    ASSERT_TRUE(WriteBytes(dir.file("song.mod"), TinyModule()));
    // OpenAL Soft reports a device left open when the process ends; this shows it does here...
    const ChildResult open = RunChild("left-open", dir.path(), "null");
    EXPECT_EQ(open.exitCode, 0) << open.err;
    EXPECT_NE(open.err.find("device not closed"), std::string::npos) << open.err;
    // ...and the player's Stop leaves nothing for it to report.
    const ChildResult player = RunChild("player-exit", dir.path(), "null");
    EXPECT_EQ(player.exitCode, 0) << player.err;
    EXPECT_EQ(player.err.find("not closed"), std::string::npos) << player.err;
}

TEST(SoundWithoutDevice, EveryCallGivesItsFailureValueAndTheEngineGoesOn)
{
    ScratchDir dir("sound-nodevice");
    setenv("SOUND_TEST_STREAM", STREAM.c_str(), 1);
    setenv("SOUND_TEST_SAMPLE", BELL.c_str(), 1);
    const ChildResult r = RunChild("no-device", dir.path(), "none-such-backend");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<unsigned char> bytes = ReadBytes(dir.file("TSound3D - Debug.txt"));
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_EQ(log, "TSound3D - Constructor Called\n"
                   "TSound3D::Init() - Error initializing output device.\n"
                   "TSound3D::Init() - Number Hardware Channels 0\n"
                   "TSound3D::Load() - Loading " +
                       BELL +
                       "\n"
                       "TSound3D::Load() - Cannot load " +
                       BELL + ": This command failed because FSOUND_Init was not called\n");
}

TEST(SoundWithoutDevice, TheShowSaysOnceInItsOwnLineWhyItPlaysWithoutSound)
{
    ScratchDir dir("sound-noalsa");
    ASSERT_TRUE(WriteBytes(dir.file("song.mod"), TinyModule()));
    // An ALSA set-up that defines no device at all, whatever the machine has.
    ASSERT_TRUE(WriteBytes(dir.file("asound.conf"), {'\n'}));
    setenv("ALSA_CONFIG_PATH", dir.file("asound.conf").c_str(), 1);
    struct Unset {
        ~Unset() { unsetenv("ALSA_CONFIG_PATH"); }
    } unset;
    const std::string said = "kaleidra: the show plays without sound: the audio output device '";
    struct Case {
        bool userLogLevel;
        bool librariesSpeak;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.userLogLevel ? "ALSOFT_LOGLEVEL set by the user" : "no log level set");
        const ChildResult r = RunChild("player-nodevice", dir.path(), "alsa", c.userLogLevel);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> ours = LinesStartingWith(r.err, said);
        ASSERT_EQ(ours.size(), 1u) << r.err;
        EXPECT_NE(ours[0].find("' cannot be opened"), std::string::npos) << ours[0];
        // ALSA's reason is in it when ALSA's own lines are not.
        EXPECT_EQ(ours[0].find(" (ALSA: ") != std::string::npos, !c.librariesSpeak) << ours[0];
        EXPECT_EQ(r.err.find("ALSA lib") != std::string::npos, c.librariesSpeak) << r.err;
        EXPECT_EQ(r.err.find("AL lib") != std::string::npos, c.librariesSpeak) << r.err;
        if (!c.librariesSpeak)
            EXPECT_EQ(r.err, ours[0] + "\n") << "nothing but the one line";
    }
}

// --- MPEG streams --------------------------------------------------------------------------------

TEST_F(Sound, StreamPlaysAndResumesWhereItWasStopped)
{
    // Straight through for 2.5 s, as the reference.
    FSOUND_STREAM *first = FSOUND_Stream_OpenMpeg(STREAM.c_str(), FSOUND_LOOP_OFF);
    ASSERT_NE(first, nullptr) << FSOUND_GetError();
    ASSERT_NE(FSOUND_Stream_Play(FSOUND_FREE, first), 0);
    const std::vector<short> straight = Render(215 * CHUNK);
    EXPECT_EQ(FSOUND_Stream_Close(first), 1);
    EXPECT_GT(Rms(straight, -1, RATE, 2 * RATE), 500.0);

    // Again, stopped after 2 s for half a second.
    const size_t stopAt = 172 * CHUNK;
    FSOUND_STREAM *second = FSOUND_Stream_OpenMpeg(STREAM.c_str(), FSOUND_LOOP_OFF);
    ASSERT_NE(second, nullptr);
    const int channel = FSOUND_Stream_Play(FSOUND_FREE, second);
    ASSERT_NE(channel, 0);
    const std::vector<short> before = Render(static_cast<int>(stopAt));
    // A render depends only on the calls before it: the same sound both times, but for dither
    // (past the first stream's short fade as it stopped).
    int most = 0;
    for (size_t i = 2 * 128; i < before.size(); ++i)
        most = std::max(most, std::abs(before[i] - straight[i]));
    EXPECT_LE(most, SILENCE);
    ASSERT_EQ(FSOUND_Stream_Stop(second), 1);
    EXPECT_LE(Peak(Render(43 * CHUNK), CHUNK * 2), SILENCE); // after the mixer's short fade
    EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, second), channel);
    const std::vector<short> after = Render(43 * CHUNK);
    // It goes on where it stopped (past a short fade-in), not from the start.
    const size_t skip = 2 * CHUNK, count = 8192;
    EXPECT_LT(Difference(straight, stopAt + skip, after, skip, count), 0.05);
    EXPECT_GT(Difference(straight, skip, after, skip, count), 0.5);

    // Closed, it is silent and its handle is no longer taken.
    EXPECT_EQ(FSOUND_Stream_Close(second), 1);
    Render(2 * CHUNK);
    EXPECT_LE(Peak(Render(8 * CHUNK)), SILENCE);
    EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, second), 0);
    EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(FSOUND_IsPlaying(channel), 0);
}

TEST_F(Sound, MissingOrDamagedStreamsAreRefusedWithTheirReason)
{
    ScratchDir dir("sound-streams");
    const std::vector<unsigned char> good = ReadBytes(STREAM);
    ASSERT_GT(good.size(), 4096u);
    std::vector<unsigned char> noise(20000);
    uint32_t seed = 1;
    for (unsigned char &b : noise)
        b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    ASSERT_TRUE(WriteBytes(dir.file("empty.mp3"), {}));
    ASSERT_TRUE(WriteBytes(dir.file("noise.mp3"), noise));
    ASSERT_TRUE(WriteBytes(dir.file("zeros.mp3"), std::vector<unsigned char>(20000, 0)));
    ASSERT_TRUE(WriteBytes(dir.file("sample.mp3"), ReadBytes(BELL)));
    ASSERT_TRUE(
        WriteBytes(dir.file("header.mp3"), std::vector<unsigned char>(good.begin(), good.begin() + 4)));
    fs::create_directories(dir.file("folder.mp3"));
    struct Case {
        std::string file;
        int error;
    };
    const Case cases[] = {
        {dir.file("missing.mp3"), FSOUND_ERR_FILE_NOTFOUND},
        {dir.file("folder.mp3"), FSOUND_ERR_FILE_NOTFOUND},
        {dir.file("empty.mp3"), FSOUND_ERR_FILE_FORMAT},
        {dir.file("noise.mp3"), FSOUND_ERR_FILE_FORMAT},
        {dir.file("zeros.mp3"), FSOUND_ERR_FILE_FORMAT},
        {dir.file("sample.mp3"), FSOUND_ERR_FILE_FORMAT},
        {dir.file("header.mp3"), FSOUND_ERR_FILE_FORMAT},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FSOUND_Stream_OpenMpeg(c.file.c_str(), 43), nullptr) << c.file;
        EXPECT_EQ(FSOUND_GetError(), c.error) << c.file;
    }
    EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, nullptr), 0);
    EXPECT_EQ(FSOUND_Stream_Stop(nullptr), 0);
    EXPECT_EQ(FSOUND_Stream_Close(nullptr), 0);
    EXPECT_LE(Peak(Render(4096)), SILENCE);

    // Damage inside the file is skipped over: what is left still plays, and nothing reads astray.
    std::vector<unsigned char> hurt = good;
    for (size_t i = 3000; i < hurt.size(); i += 1777)
        hurt[i] ^= 0xA5;
    hurt.resize(hurt.size() * 2 / 3);
    ASSERT_TRUE(WriteBytes(dir.file("hurt.mp3"), hurt));
    FSOUND_STREAM *s = FSOUND_Stream_OpenMpeg(dir.file("hurt.mp3").c_str(), FSOUND_LOOP_OFF);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(FSOUND_Stream_Play(FSOUND_FREE, s), 0);
    EXPECT_GT(Rms(Render(2 * RATE), -1, RATE), 200.0);
    EXPECT_EQ(FSOUND_Stream_Close(s), 1);
}

// A stream of a short tone starts with its first sample and, with either loop flag, starts again
// at its end; without one it ends.
TEST_F(Sound, StreamsStartAtOnceAndLoopWithEitherLoopFlag)
{
    ScratchDir dir("sound-loops");
    const std::string file = dir.file("tone.wav");
    ASSERT_TRUE(WriteSound(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, Tone(RATE / 2, 2, 440.0, 8000)));
    struct Mode {
        const char *name;
        unsigned mode;
        bool loops;
    };
    const Mode modes[] = {
        {"off", FSOUND_LOOP_OFF, false},
        {"normal", FSOUND_LOOP_NORMAL, true},
        {"bidirectional", FSOUND_LOOP_BIDI, true},
        {"off and normal", FSOUND_LOOP_OFF | FSOUND_LOOP_NORMAL, true},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.name);
        FSOUND_STREAM *s = FSOUND_Stream_OpenFile(file.c_str(), m.mode);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(FSOUND_Stream_Play(FSOUND_FREE, s), 0);
        const std::vector<short> pcm = Render(RATE * 3 / 2);
        EXPECT_GT(Rms(pcm, -1, CHUNK / 2, 2 * CHUNK), 3000.0) << "the first moments";
        EXPECT_GT(Rms(pcm, -1, RATE / 10, RATE * 4 / 10), 3000.0) << "the first time through";
        if (m.loops)
            EXPECT_GT(Rms(pcm, -1, RATE * 6 / 10, RATE * 9 / 10), 3000.0) << "the second time through";
        else
            EXPECT_LE(Peak(std::vector<short>(pcm.begin() + RATE * 2 * 6 / 10, pcm.end())), SILENCE);
        EXPECT_EQ(FSOUND_Stream_Close(s), 1);
        Render(2 * CHUNK);
    }
}

// A 5.1 file plays its six channels, each from its place, mixed down to the stereo loopback
// device: the fronts and surrounds on their sides, the centre in the middle, for as long as the
// file lasts.
TEST_F(Sound, SurroundStreamsPlaySixChannelsFromTheirPlaces)
{
    ScratchDir dir("sound-surround");
    struct Speaker {
        int channel;
        int louder; // 0 left, 1 right, -1 the middle
        const char *name;
    };
    const Speaker speakers[] = {
        {0, 0, "front left"}, {1, 1, "front right"}, {2, -1, "centre"},
        {4, 0, "rear left"},  {5, 1, "rear right"},
    };
    for (const char *kind : {"wav", "flac"}) {
        for (const Speaker &sp : speakers) {
            SCOPED_TRACE(std::string(sp.name) + " of a " + kind);
            const std::string file = dir.file(std::string(sp.name) + "." + kind);
            const int format = std::string(kind) == "wav" ? SF_FORMAT_WAVEX | SF_FORMAT_PCM_16
                                                          : SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
            // Half a second of tone on one channel.
            ASSERT_TRUE(WriteSound(file, format, 6, Tone(RATE / 2, 6, 440.0, 12000, sp.channel)));
            FSOUND_STREAM *s = FSOUND_Stream_OpenFile(file.c_str(), FSOUND_LOOP_OFF);
            ASSERT_NE(s, nullptr);
            ASSERT_NE(FSOUND_Stream_Play(FSOUND_FREE, s), 0);
            const std::vector<short> pcm = Render(RATE);
            ExpectHeardFrom(std::vector<short>(pcm.begin() + RATE * 2 / 10, pcm.begin() + RATE * 2 * 4 / 10),
                            sp.louder, 2000.0, sp.name);
            EXPECT_LE(Peak(std::vector<short>(pcm.begin() + RATE * 2 * 6 / 10, pcm.end())), SILENCE)
                << "past the end of the file";
            EXPECT_EQ(FSOUND_Stream_Close(s), 1);
            Render(2 * CHUNK);
        }
    }
}

// The loopback device's output depends only on the calls made: two runs of the same calls on a
// freshly opened layer give the same samples, to the last bit.
TEST_F(Sound, TwoRendersOfTheSameCallsGiveTheSameSamples)
{
    ScratchDir dir("sound-repeatable");
    ASSERT_TRUE(WriteBytes(dir.file("tone.mod"), TinyModule()));
    FSOUND_Close(); // each run opens the layer itself
    const auto run = [&dir] {
        std::vector<short> pcm;
        if (!FSOUND_InitLoopback(RATE))
            return pcm;
        FMUSIC_MODULE *song = FMUSIC_LoadSong(dir.file("tone.mod").c_str());
        FSOUND_STREAM *stream = FSOUND_Stream_OpenMpeg(STREAM.c_str(), FSOUND_LOOP_NORMAL);
        FSOUND_SAMPLE *bell = FSOUND_Sample_LoadWav(FSOUND_FREE, BELL.c_str(), FSOUND_HW3D);
        const float where[3] = {3, 0, 2};
        FMUSIC_PlaySong(song);
        FSOUND_Stream_Play(FSOUND_FREE, stream);
        FSOUND_Reverb_SetEnvironment(7, 0.5f, 3.961f, 0.5f);
        pcm = Render(RATE / 3);
        const int bellChannel = FSOUND_3D_PlaySound(FSOUND_FREE, bell, where, nullptr);
        const std::vector<short> more = Render(RATE);
        pcm.insert(pcm.end(), more.begin(), more.end());
        FSOUND_Stream_Stop(stream);
        FSOUND_SetPaused(bellChannel, 1);
        const std::vector<short> last = Render(RATE / 3);
        pcm.insert(pcm.end(), last.begin(), last.end());
        FSOUND_Close();
        return pcm;
    };
    const std::vector<short> first = run();
    const std::vector<short> second = run();
    ASSERT_GT(first.size(), static_cast<size_t>(RATE));
    EXPECT_GT(Rms(first), 1000.0);
    ASSERT_EQ(first.size(), second.size());
    size_t differ = 0;
    for (size_t i = 0; i < first.size(); ++i)
        differ += first[i] != second[i];
    EXPECT_EQ(differ, 0u) << "samples that differ between the runs";
}

// --- Samples in 3D -------------------------------------------------------------------------------

// Plays the bell dry at pos and renders a quarter second.
std::vector<short> PlayBellAt(FSOUND_SAMPLE *bell, float x, float y, float z)
{
    const float pos[3] = {x, y, z};
    const int channel = FSOUND_3D_PlaySound(FSOUND_FREE, bell, pos, nullptr);
    EXPECT_NE(channel, 0);
    FSOUND_Reverb_SetMix(channel, 0.0f);
    const std::vector<short> pcm = Render(RATE / 4);
    FSOUND_StopSound(channel);
    Render(2 * CHUNK);
    return pcm;
}

TEST_F(Sound, SamplesAreHeardFromWhereTheyAreRelativeToTheListener)
{
    FSOUND_SAMPLE *bell = FSOUND_Sample_LoadWav(FSOUND_FREE, BELL.c_str(), FSOUND_HW3D);
    ASSERT_NE(bell, nullptr) << FSOUND_GetError();
    ASSERT_EQ(FSOUND_Sample_SetMinMaxDistance(bell, 4.0f, 100.0f), 1);
    struct Case {
        const char *what;
        float forward[3]; // the listener's facing, top is +y
        float pos[3];
        int louder; // 0 left, 1 right, -1 neither
    };
    const Case cases[] = {
        {"right of a listener facing +z", {0, 0, 1}, {8, 0, 0}, 1},
        {"left of a listener facing +z", {0, 0, 1}, {-8, 0, 0}, 0},
        {"ahead of a listener facing +z", {0, 0, 1}, {0, 0, 8}, -1},
        {"ahead of a listener facing +x", {1, 0, 0}, {8, 0, 0}, -1},
        {"+z, left of a listener facing +x", {1, 0, 0}, {0, 0, 8}, 0},
    };
    for (const Case &c : cases) {
        FSOUND_3D_Listener_SetAttributes(nullptr, nullptr, c.forward[0], c.forward[1], c.forward[2], 0, 1, 0);
        FSOUND_3D_Update();
        const std::vector<short> pcm = PlayBellAt(bell, c.pos[0], c.pos[1], c.pos[2]);
        ExpectHeardFrom(pcm, c.louder, 1000.0, c.what);
    }
    FSOUND_3D_Listener_SetAttributes(nullptr, nullptr, 0, 0, 1, 0, 1, 0);
    FSOUND_3D_Update();

    // Full level up to the minimum distance, inverse distance up to the maximum, then constant.
    const double near = Rms(PlayBellAt(bell, 0, 0, 2));
    struct Far {
        float distance;
        double level; // relative to near
    };
    for (const Far &f : {Far{4, 1.0}, Far{8, 0.5}, Far{32, 0.125}, Far{100, 0.04}, Far{400, 0.04}})
        EXPECT_NEAR(Rms(PlayBellAt(bell, 0, 0, f.distance)) / near, f.level, f.level * 0.1) << f.distance;
    FSOUND_Sample_Free(bell);
}

TEST_F(Sound, ChannelsMuteAndPauseAndTheirHandlesGoStale)
{
    FSOUND_SAMPLE *hum = FSOUND_Sample_LoadWav(FSOUND_FREE, (SHOW_SOUND + "hum.wav").c_str(), FSOUND_HW3D);
    ASSERT_NE(hum, nullptr);
    ASSERT_EQ(FSOUND_Sample_SetLoopMode(hum, FSOUND_LOOP_NORMAL), 1);
    const int channel = FSOUND_3D_PlaySound(FSOUND_FREE, hum, nullptr, nullptr);
    ASSERT_NE(channel, 0);
    FSOUND_Reverb_SetMix(channel, 0.0f);
    EXPECT_GT(Rms(Render(RATE / 2)), 1000.0); // still going after its one second, as it loops
    EXPECT_GT(Rms(Render(RATE)), 1000.0);

    using Setter = signed char (*)(int, signed char);
    using Getter = signed char (*)(int);
    const std::pair<Setter, Getter> states[] = {{FSOUND_SetMute, FSOUND_GetMute},
                                                {FSOUND_SetPaused, FSOUND_GetPaused}};
    for (const auto &[set, get] : states) {
        EXPECT_EQ(get(channel), 0);
        ASSERT_EQ(set(channel, 1), 1);
        EXPECT_EQ(get(channel), 1);
        Render(2 * CHUNK);
        EXPECT_LE(Peak(Render(4 * CHUNK)), SILENCE);
        ASSERT_EQ(set(channel, 0), 1);
        EXPECT_EQ(get(channel), 0);
        EXPECT_GT(Rms(Render(4 * CHUNK)), 1000.0);
    }

    // Freeing the sample stops its channel; the channel then goes to the next sound.
    FSOUND_Sample_Free(hum);
    Render(2 * CHUNK);
    EXPECT_LE(Peak(Render(4 * CHUNK)), SILENCE);
    FSOUND_SAMPLE *bell = FSOUND_Sample_LoadWav(FSOUND_FREE, BELL.c_str(), 0);
    ASSERT_NE(bell, nullptr);
    const int next = FSOUND_3D_PlaySound(channel & 0xFFF, bell, nullptr, nullptr);
    EXPECT_EQ(next & 0xFFF, channel & 0xFFF);
    EXPECT_NE(next, channel);
    EXPECT_EQ(FSOUND_SetMute(channel, 1), 0); // stale
    EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(FSOUND_GetMute(next), 0);
    FSOUND_Sample_Free(bell);
}

TEST_F(Sound, ReverbSelectsOneOfTheEnvironments)
{
    int env = 0;
    float volume = 0, decay = 0, damping = 0;
    ASSERT_EQ(FSOUND_Reverb_SetEnvironment(7, 0.5f, 3.961f, 0.5f), 1);
    ASSERT_EQ(FSOUND_Reverb_GetEnvironment(&env, &volume, &decay, &damping), 1);
    EXPECT_EQ(env, 7);
    EXPECT_FLOAT_EQ(volume, 0.5f);
    EXPECT_FLOAT_EQ(decay, 3.961f);
    EXPECT_FLOAT_EQ(damping, 0.5f);
    for (int bad : {-1, 26, 100}) {
        EXPECT_EQ(FSOUND_Reverb_SetEnvironment(bad, 1.0f, 1.0f, 1.0f), 0) << bad;
        EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_INVALID_PARAM);
    }
    FSOUND_Reverb_GetEnvironment(&env, nullptr, nullptr, nullptr);
    EXPECT_EQ(env, 7);
    EXPECT_EQ(FSOUND_Reverb_SetMix(0, -1.0f), 0); // no such channel
}

TEST_F(Sound, DamagedOrUnusableSamplesAreRefusedWithTheirReason)
{
    ScratchDir dir("sound-samples");
    const std::vector<unsigned char> good = ReadBytes(BELL);
    ASSERT_GT(good.size(), 44u);
    std::vector<unsigned char> noChannels = good, noData = good, cut = good;
    noChannels[22] = 0; // channel count
    noData.resize(44);
    noData[40] = noData[41] = noData[42] = noData[43] = 0;
    cut.resize(30);
    ASSERT_TRUE(WriteBytes(dir.file("nochannels.wav"), noChannels));
    ASSERT_TRUE(WriteBytes(dir.file("nodata.wav"), noData));
    ASSERT_TRUE(WriteBytes(dir.file("cut.wav"), cut));
    ASSERT_TRUE(WriteBytes(dir.file("junk.wav"), std::vector<unsigned char>(300, 0x5A)));
    fs::create_directories(dir.file("folder.wav"));
    struct Case {
        std::string file;
        int error;
    };
    const Case cases[] = {
        {dir.file("missing.wav"), FSOUND_ERR_FILE_NOTFOUND},
        {dir.file("folder.wav"), FSOUND_ERR_FILE_NOTFOUND},
        {dir.file("junk.wav"), FSOUND_ERR_FILE_FORMAT},
        {dir.file("cut.wav"), FSOUND_ERR_FILE_BAD},
        {dir.file("nochannels.wav"), FSOUND_ERR_FILE_BAD},
        {dir.file("nodata.wav"), FSOUND_ERR_FILE_BAD},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FSOUND_Sample_LoadWav(FSOUND_FREE, c.file.c_str(), FSOUND_HW3D), nullptr) << c.file;
        EXPECT_EQ(FSOUND_GetError(), c.error) << c.file;
    }
    EXPECT_EQ(FSOUND_Sample_LoadWav(3, BELL.c_str(), FSOUND_HW3D), nullptr); // numbered slots are not kept
    EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(FSOUND_Sample_SetMinMaxDistance(nullptr, 4.0f, 100.0f), 0);
    EXPECT_EQ(FSOUND_Sample_SetLoopMode(nullptr, 2), 0);
    FSOUND_Sample_Free(nullptr);

    // A stereo file loads both ways: as it is beside the listener, mixed to mono for 3D.
    for (unsigned mode : {0u, unsigned(FSOUND_HW3D)}) {
        FSOUND_SAMPLE *wind = FSOUND_Sample_LoadWav(FSOUND_FREE, WIND.c_str(), mode);
        ASSERT_NE(wind, nullptr) << mode;
        const int channel = FSOUND_3D_PlaySound(FSOUND_FREE, wind, nullptr, nullptr);
        FSOUND_Reverb_SetMix(channel, 0.0f);
        const std::vector<short> pcm = Render(RATE / 2);
        const double early = Rms(pcm, 0, RATE / 20, RATE / 5) / Rms(pcm, 1, RATE / 20, RATE / 5);
        if (mode == 0)
            EXPECT_GT(early, 1.5); // the gust starts on the left
        else
            EXPECT_NEAR(early, 1.0, 0.1);
        FSOUND_Sample_Free(wind);
    }
}

TEST_F(Sound, StereoSampleIn3DCarriesBothOfItsChannels)
{
    // A tone on the left in the first half, another on the right in the second.
    ScratchDir dir("sound-stereo");
    const int half = RATE / 4;
    std::vector<short> split = Tone(2 * half, 2, 440.0, 12000, 0, 0, half);
    const std::vector<short> right = Tone(2 * half, 2, 660.0, 12000, 1, half, 2 * half);
    for (size_t i = 0; i < split.size(); ++i)
        split[i] = static_cast<short>(split[i] + right[i]);
    ASSERT_TRUE(WriteSound(dir.file("split.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, split));
    FSOUND_SAMPLE *sample = FSOUND_Sample_LoadWav(FSOUND_FREE, dir.file("split.wav").c_str(), FSOUND_HW3D);
    ASSERT_NE(sample, nullptr);
    const int channel = FSOUND_3D_PlaySound(FSOUND_FREE, sample, nullptr, nullptr);
    ASSERT_NE(channel, 0);
    FSOUND_Reverb_SetMix(channel, 0.0f);
    const std::vector<short> pcm = Render(2 * half + CHUNK);
    const double first = Rms(pcm, -1, half / 10, half * 9 / 10);
    const double second = Rms(pcm, -1, half * 11 / 10, half * 19 / 10);
    EXPECT_GT(first, 1000.0);
    EXPECT_GT(second, 1000.0);
    EXPECT_NEAR(first / second, 1.0, 0.15);
    FSOUND_Sample_Free(sample);
}

TEST_F(Sound, SetUpCallsAnswerAsTheCallersExpect)
{
    EXPECT_FLOAT_EQ(FSOUND_GetVersion(), 3.2f);
    EXPECT_EQ(FSOUND_GetMixer(), FSOUND_MIXER_QUALITY_FPU);
    EXPECT_GT(FSOUND_GetNumHardwareChannels(), 0);
    // Output and driver are chosen before the device opens, not while it is open.
    EXPECT_EQ(FSOUND_SetOutput(FSOUND_OUTPUT_STEREO), 0);
    EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_BUSY);
    EXPECT_EQ(FSOUND_SetDriver(0), 0);
    EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_BUSY);

    const int drivers = FSOUND_GetNumDrivers();
    ASSERT_GE(drivers, 1);
    for (int i = 0; i < drivers; ++i) {
        ASSERT_NE(FSOUND_GetDriverName(i), nullptr) << i;
        EXPECT_GT(std::strlen(FSOUND_GetDriverName(i)), 0u) << i;
        unsigned caps = 0;
        ASSERT_EQ(FSOUND_GetDriverCaps(i, &caps), 1);
        EXPECT_EQ(caps, unsigned(FSOUND_CAPS_HARDWARE | FSOUND_CAPS_EAX | FSOUND_CAPS_EAX2)) << i;
    }
    EXPECT_EQ(FSOUND_GetDriverName(drivers), nullptr);
    unsigned caps = 0;
    EXPECT_EQ(FSOUND_GetDriverCaps(-1, &caps), 0);

    FSOUND_Close();
    EXPECT_EQ(FSOUND_GetMixer(), 0);
    EXPECT_EQ(FSOUND_GetNumHardwareChannels(), 0);
    for (int bad : {0, 4, -2}) {
        EXPECT_EQ(FSOUND_SetOutput(bad), 0) << bad;
        EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_INVALID_PARAM);
    }
    EXPECT_EQ(FSOUND_SetDriver(drivers), 0);
    FSOUND_UseLoopback(0); // the null output device of the test environment
    for (int output : {FSOUND_OUTPUT_STEREO, FSOUND_OUTPUT_HRTF, FSOUND_OUTPUT_DEFAULT}) {
        ASSERT_EQ(FSOUND_SetOutput(output), 1);
        EXPECT_EQ(FSOUND_GetOutput(), output);
        ASSERT_EQ(FSOUND_SetDriver(drivers - 1), 1);
        ASSERT_TRUE(FSOUND_Init(RATE, 8, 0)) << output;
        EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_NONE);
        FSOUND_Close();
    }
    FSOUND_SetDriver(0);
    FSOUND_UseLoopback(1);
    ASSERT_TRUE(FSOUND_InitLoopback(RATE));
}

// --- Users and threads ---------------------------------------------------------------------------

TEST(SoundUsers, EachInitIsOneUserWithItsOwnChannelsAndTheLastCloseCloses)
{
    FSOUND_UseLoopback(1);
    ASSERT_TRUE(FSOUND_Init(RATE, 2, 0));
    ASSERT_TRUE(FSOUND_Init(RATE, 3, 0)); // joins the open layer with three channels more
    FSOUND_SAMPLE *hum = FSOUND_Sample_LoadWav(FSOUND_FREE, (SHOW_SOUND + "hum.wav").c_str(), FSOUND_HW3D);
    ASSERT_NE(hum, nullptr);
    FSOUND_Sample_SetLoopMode(hum, FSOUND_LOOP_NORMAL);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(FSOUND_3D_PlaySound(FSOUND_FREE, hum, nullptr, nullptr), 0) << i;
    EXPECT_EQ(FSOUND_3D_PlaySound(FSOUND_FREE, hum, nullptr, nullptr), 0);
    EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_CHANNEL_ALLOC);

    FSOUND_Close(); // one user left: everything goes on
    EXPECT_NE(FSOUND_GetMixer(), 0);
    EXPECT_EQ(FSOUND_Sample_SetLoopMode(hum, FSOUND_LOOP_NORMAL), 1);
    EXPECT_GT(Rms(Render(RATE / 4)), 1000.0);
    FSOUND_Close(); // the last one
    EXPECT_EQ(FSOUND_GetMixer(), 0);
    EXPECT_EQ(FSOUND_Sample_SetLoopMode(hum, FSOUND_LOOP_NORMAL), 0);
    FSOUND_Close(); // nobody left: nothing to do
    EXPECT_EQ(FSOUND_GetMixer(), 0);
}

TEST(SoundThreads, TwoThreadsUseTheLayerAtOnce)
{
    FSOUND_UseLoopback(1);
    ASSERT_TRUE(FSOUND_InitLoopback(RATE));
    std::atomic<bool> done{false};
    std::atomic<long> rendered{0};
    // One thread renders and moves the listener while the other plays, stops, opens and closes.
    std::thread renderer([&] {
        std::vector<short> pcm(2 * CHUNK);
        for (float x = 0; !done; x += 0.1f) {
            rendered += FSOUND_RenderLoopback(pcm.data(), CHUNK);
            const float pos[3] = {x, 0, 0};
            FSOUND_3D_Listener_SetAttributes(pos, nullptr, 0, 0, 1, 0, 1, 0);
            FSOUND_3D_Update();
            FSOUND_GetOutput();
            FSOUND_GetDriver();
        }
    });
    // The calls below must meet the renderer at work: start once it has mixed something (a
    // loaded machine may not schedule it before the loop is over otherwise).
    for (int wait = 0; rendered == 0 && wait < 10000; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool started = rendered > 0;
    int failures = 0;
    for (int i = 0; started && i < 60; ++i) {
        FSOUND_Init(RATE, 4, 0); // one more user of the open layer
        FSOUND_STREAM *stream = FSOUND_Stream_OpenMpeg(STREAM.c_str(), FSOUND_LOOP_NORMAL);
        FSOUND_SAMPLE *bell = FSOUND_Sample_LoadWav(FSOUND_FREE, BELL.c_str(), FSOUND_HW3D);
        const int played = FSOUND_Stream_Play(FSOUND_FREE, stream);
        const int rung = FSOUND_3D_PlaySound(FSOUND_FREE, bell, nullptr, nullptr);
        failures += !stream || !bell || !played || !rung;
        failures += FSOUND_SetMute(rung, 1) != 1 || FSOUND_GetMute(rung) != 1;
        failures += FSOUND_Stream_Stop(stream) != 1 || FSOUND_Stream_Play(FSOUND_FREE, stream) != played;
        failures += FSOUND_Stream_Close(stream) != 1;
        FSOUND_Sample_Free(bell);
        FSOUND_Close();
        if (i % 20 == 19) {
            // The whole layer closes and opens again under the renderer's feet.
            FSOUND_Close();
            failures += FSOUND_InitLoopback(RATE) != 1;
        }
    }
    done = true;
    renderer.join();
    EXPECT_EQ(failures, 0);
    EXPECT_GT(rendered, 0);
    FSOUND_Close();
    EXPECT_EQ(FSOUND_GetMixer(), 0);
}

TEST(SoundThreads, CloseWhileStreamsAndSongsPlayOnTheirThreads)
{
    FSOUND_UseLoopback(0); // the null output device, where threads feed the sources
    ScratchDir dir("sound-close");
    ASSERT_TRUE(WriteBytes(dir.file("tone.mod"), TinyModule()));
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(FSOUND_Init(RATE, 8, 0));
        std::vector<FSOUND_STREAM *> streams;
        for (int i = 0; i < 3; ++i) {
            streams.push_back(FSOUND_Stream_OpenMpeg(STREAM.c_str(), FSOUND_LOOP_NORMAL));
            ASSERT_NE(FSOUND_Stream_Play(FSOUND_FREE, streams.back()), 0);
        }
        FMUSIC_MODULE *song = FMUSIC_LoadSong(dir.file("tone.mod").c_str());
        ASSERT_EQ(FMUSIC_PlaySong(song), 1);
        // This thread goes on using them while another closes the layer.
        std::thread closer([] { FSOUND_Close(); });
        for (int i = 0; i < 30; ++i) {
            for (FSOUND_STREAM *s : streams) {
                FSOUND_Stream_Stop(s);
                FSOUND_Stream_Play(FSOUND_FREE, s);
            }
            FMUSIC_IsPlaying(song);
        }
        closer.join();
        EXPECT_EQ(FSOUND_GetMixer(), 0);
        for (FSOUND_STREAM *s : streams)
            EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, s), 0);
        EXPECT_EQ(FMUSIC_IsPlaying(song), 0);
        EXPECT_EQ(FMUSIC_PlaySong(song), 0);
    }
    FSOUND_UseLoopback(1);
}
