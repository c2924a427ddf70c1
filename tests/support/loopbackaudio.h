// Helpers for suites that play through the sound layer into OpenAL Soft's loopback device
// (FSOUND_UseLoopback / FSOUND_InitLoopback): pulling mixed frames, their levels, and the data
// set's sound files. Linking them selects OpenAL Soft's null output unless ALSOFT_DRIVERS names
// another, so a suite never opens a real device.
//
//   using namespace loopback;
//   FSOUND_InitLoopback(kRate);
//   std::vector<short> pcm = Render(kRate);          // one second, interleaved stereo
//   EXPECT_LE(Peak(pcm), kSilence);
#pragma once

#include "testsupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace loopback
{

// The mixer dithers, so silence may read as a least-significant bit or two.
constexpr int kSilence = 4;
constexpr int kRate = 44100;
// Frames pulled per step of Render.
constexpr int kChunk = 512;

// The sound files the data set holds for the engine.
const std::string kShowSound = ShowDir() + "/data/sound/";
const std::string kStream = kShowSound + "theme.mp3";
const std::string kBell = kShowSound + "bell.wav";

// At least frames stereo frames from the loopback device, pulled in kChunk steps.
std::vector<short> Render(int frames);

// Writes interleaved 16-bit pcm as a sound file of libsndfile's format (SF_FORMAT_WAV |
// SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ...); false when it cannot.
bool WriteSound(const std::string &path, int format, int channels, const std::vector<short> &pcm,
                int rate = kRate);

// frames frames of channels channels, silent but for a sine of hz at amplitude on channel
// (-1: every channel) from frame from to frame to.
std::vector<short> Tone(int frames, int channels, double hz, int amplitude, int channel = -1, int from = 0,
                        int to = -1, int rate = kRate);

// Largest absolute sample from index from on.
int Peak(const std::vector<short> &pcm, size_t from = 0);

// RMS of one channel (0 left, 1 right, -1 both) over frames [from, to).
double Rms(const std::vector<short> &pcm, int channel = -1, size_t from = 0, size_t to = SIZE_MAX);

} // namespace loopback
