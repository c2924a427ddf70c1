// Helpers for suites that play through the sound layer into OpenAL Soft's loopback device
// (FSOUND_UseLoopback / FSOUND_InitLoopback): pulling mixed frames, their levels, and the data
// set's sound files. Linking them selects OpenAL Soft's null output unless ALSOFT_DRIVERS names
// another, so a suite never opens a real device.
//
//   using namespace loopback;
//   FSOUND_InitLoopback(RATE);
//   std::vector<short> pcm = Render(RATE);          // one second, interleaved stereo
//   EXPECT_LE(Peak(pcm), SILENCE);
#pragma once

#include "testsupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace loopback
{

// The mixer dithers, so silence may read as a least-significant bit or two.
constexpr int SILENCE = 4;
constexpr int RATE = 44100;
// Frames pulled per step of Render.
constexpr int CHUNK = 512;

// The sound files the data set holds for the engine.
const std::string SHOW_SOUND = ShowDir() + "/data/sound/";
const std::string STREAM = SHOW_SOUND + "theme.mp3";
const std::string BELL = SHOW_SOUND + "bell.wav";

// At least frames stereo frames from the loopback device, pulled in CHUNK steps.
std::vector<short> Render(int frames);

// Writes interleaved 16-bit pcm as a sound file of libsndfile's format (SF_FORMAT_WAV |
// SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ...); false when it cannot.
bool WriteSound(const std::string &path, int format, int channels, const std::vector<short> &pcm,
                int rate = RATE);

// frames frames of channels channels, silent but for a sine of hz at amplitude on channel
// (-1: every channel) from frame from to frame to.
std::vector<short> Tone(int frames, int channels, double hz, int amplitude, int channel = -1, int from = 0,
                        int to = -1, int rate = RATE);

// Largest absolute sample from index from on.
int Peak(const std::vector<short> &pcm, size_t from = 0);

// RMS of one channel (0 left, 1 right, -1 both) over frames [from, to).
double Rms(const std::vector<short> &pcm, int channel = -1, size_t from = 0, size_t to = SIZE_MAX);

// Fails the current test (naming what) unless the stereo render is heard, at least least RMS
// over both sides, from the side louder says: 0 left and 1 right (twice the other side), -1 the
// middle (the sides within 10 % of each other).
void ExpectHeardFrom(const std::vector<short> &pcm, int louder, double least, const std::string &what);

} // namespace loopback
