#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "fsound.h"
#include "musicplayer.h"
#include "testsupport.h"

namespace {

// The mixer dithers, so silence may read as a least-significant bit or two.
constexpr int kSilence = 4;

// A one-pattern, four-channel tracker module: a looping square wave on every row of channel 1.
std::vector<unsigned char> TinyModule()
{
    std::vector<unsigned char> m(20 + 31 * 30 + 2 + 128 + 4 + 1024, 0);
    std::memcpy(m.data(), "test tone", 9);
    unsigned char *s = m.data() + 20; // sample 1
    std::memcpy(s, "square", 6);
    const int words = 32;
    s[22] = 0;
    s[23] = words;  // length in words, big-endian
    s[25] = 64;     // volume
    s[27] = 0;      // loop start
    s[29] = words;  // loop length in words
    for (int i = 1; i < 31; ++i)
        m[20 + i * 30 + 29] = 1; // unused samples: loop length 1, as trackers write them
    unsigned char *o = m.data() + 20 + 31 * 30;
    o[0] = 1;   // song length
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

int Peak(const std::vector<short> &pcm)
{
    int peak = 0;
    for (short v : pcm)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

// Pulls frames from the loopback device in small steps so the streaming thread keeps up.
std::vector<short> Render(int frames)
{
    std::vector<short> pcm;
    std::vector<short> chunk(512 * 2);
    for (int done = 0; done < frames; done += 512) {
        FSOUND_RenderLoopback(chunk.data(), 512);
        pcm.insert(pcm.end(), chunk.begin(), chunk.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return pcm;
}

class Sound : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FSOUND_InitLoopback(44100)); }
    static void TearDownTestSuite() { FSOUND_Close(); }
};

} // namespace

TEST_F(Sound, ModulePlaysAudiblyAndStopsSilent)
{
    ScratchDir dir("sound");
    ASSERT_TRUE(WriteBytes(dir.file("tone.mod"), TinyModule()));
    FMUSIC_MODULE *song = FMUSIC_LoadSong(dir.file("tone.mod").c_str());
    ASSERT_NE(song, nullptr);
    EXPECT_LE(Peak(Render(4096)), kSilence); // loaded, not yet playing
    ASSERT_EQ(FMUSIC_PlaySong(song), 1);
    EXPECT_EQ(FMUSIC_IsPlaying(song), 1);
    EXPECT_GT(Peak(Render(22050)), 1000);
    ASSERT_EQ(FMUSIC_StopSong(song), 1);
    EXPECT_EQ(FMUSIC_IsPlaying(song), 0);
    Render(4096); // what the mixer had already mixed
    EXPECT_LE(Peak(Render(4096)), kSilence);
    EXPECT_EQ(FMUSIC_FreeSong(song), 1);
}

TEST_F(Sound, NullAndUnreadableSongsDoNothing)
{
    EXPECT_EQ(FMUSIC_PlaySong(nullptr), 0);
    EXPECT_EQ(FMUSIC_StopSong(nullptr), 0);
    EXPECT_EQ(FMUSIC_LoadSong("no such module.xm"), nullptr);
    ScratchDir dir("sound-bad");
    ASSERT_TRUE(WriteBytes(dir.file("junk.xm"), std::vector<unsigned char>(300, 0x5A)));
    EXPECT_EQ(FMUSIC_LoadSong(dir.file("junk.xm").c_str()), nullptr);
}

TEST_F(Sound, PlayerWithAMissingModuleRunsSilently)
{
    MusicPlayer player;
    char name[] = "xRamble 08.xm (missing)";
    player.Load(name);
    EXPECT_EQ(player.m_Module, nullptr);
    player.Play();
    player.Stop();
    EXPECT_LE(Peak(Render(2048)), kSilence);
}

TEST(SoundWithoutDevice, NothingLoadsBeforeInit)
{
    FSOUND_Close();
    EXPECT_EQ(FMUSIC_LoadSong("anything.xm"), nullptr);
    EXPECT_EQ(FSOUND_RenderLoopback(nullptr, 16), 0);
}
