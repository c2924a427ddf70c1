// The show's music: composes the tracker module from the score in content/ and returns the XM
// file's bytes (empty, with a message on stderr, when the score cannot be read).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the score lives below the content directory.
constexpr const char *MUSIC_SCORE_FILE = "music/score.txt";

struct IMusicSection {
    std::string name;
    double target = 0.0; // start time the score asks for, seconds
    double start = 0.0;  // start time as composed (whole 48 kHz samples per tick, as libopenmpt counts)
    double bpm = 0.0;    // mean tick rate over the section
    int firstOrder = 0;
    int bars = 0;
};

struct IMusicModule {
    std::vector<uint8_t> bytes; // empty on failure
    std::string error;          // "FILE:LINE: what is wrong" on failure
    int channels = 0, patterns = 0, orders = 0;
    std::vector<std::string> instruments;
    std::vector<IMusicSection> sections;
    double seconds = 0.0; // composed length
};

// Composes from score text; source names the text in error messages.
IMusicModule ComposeMusicModule(const std::string &scoreText, const std::string &source);

// Reads contentDir/music/score.txt and composes it.
IMusicModule ComposeMusicFromContent(const std::string &contentDir);

std::vector<uint8_t> BuildMusicModule(const std::string &contentDir);
