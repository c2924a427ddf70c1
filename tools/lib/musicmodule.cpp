#include "musicmodule.h"

// Placeholder until the composer is in: an empty result makes mkdata use a placeholder.
std::vector<uint8_t> BuildMusicModule(const std::string &) { return {}; }
