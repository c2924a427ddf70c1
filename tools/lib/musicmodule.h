// The show's music: composes the tracker module from the score in content/ and returns the XM
// file's bytes (empty, with a message on stderr, when the score cannot be read).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> BuildMusicModule(const std::string &contentDir);
