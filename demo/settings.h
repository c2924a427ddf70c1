// The demo's settings file "kaleidra.ini" in the show directory: "key = value" lines, '#' comments.
// The data-set builder writes it from content/kaleidra.ini; the demo reads it at start-up.
#pragma once

#include <string>

constexpr const char *SETTINGS_FILE = "kaleidra.ini";

// Value of key in the file, or fallback when the file or the key is missing. With `error`, a file
// that cannot be opened or read also leaves the system's reason there ("" when all went well).
std::string ReadSetting(const std::string &file, const std::string &key, const std::string &fallback,
                        std::string *error = nullptr);
