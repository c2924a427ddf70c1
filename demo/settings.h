// The demo's settings file "kaleidra.ini" in the show directory: "key = value" lines, '#' comments.
// The data-set builder writes it from content/kaleidra.ini; the demo reads it at start-up.
#pragma once

#include <string>

constexpr const char *SETTINGS_FILE = "kaleidra.ini";

// Sample count meaning "4 on a hardware renderer, none on a software one".
constexpr int MULTISAMPLING_AUTO = -1;
constexpr int MULTISAMPLING_MAX = 16;

// Value of key in the file, or fallback when the file or the key is missing. With `error`, a file
// that cannot be opened or read also leaves the system's reason there ("" when all went well).
std::string ReadSetting(const std::string &file, const std::string &key, const std::string &fallback,
                        std::string *error = nullptr);

// The "multisampling" setting: "auto" (also when missing), "on" (4 samples on any renderer),
// "off", or a sample count from 0 to MULTISAMPLING_MAX (0 and 1 are off). Gives the count or
// MULTISAMPLING_AUTO; false with one line in *error when the value is none of these.
bool ReadMultisampling(const std::string &file, int *samples, std::string *error);
