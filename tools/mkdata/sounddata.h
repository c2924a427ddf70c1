// The sound files of the data set, for the engine's music and 3D sound (examples and tests):
// the opening of the show's music as an MPEG audio stream, and a few synthesised WAV samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "showwriter.h"

// Where they go below the show directory.
constexpr const char *SOUND_DIR = "data/sound";
constexpr const char *SOUND_STREAM = "data/sound/theme.mp3";
// Mono: a struck bell (fades out), an engine hum (loops seamlessly); stereo: a gust of wind.
constexpr const char *SOUND_BELL = "data/sound/bell.wav";
constexpr const char *SOUND_HUM = "data/sound/hum.wav";
constexpr const char *SOUND_WIND = "data/sound/wind.wav";

// Renders the opening of the module (the XM file's bytes), encodes it and writes the samples.
bool WriteSoundData(ShowWriter &writer, const std::vector<uint8_t> &module, std::string *error);
