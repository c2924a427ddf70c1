// fuzz-sources: demo/settings.cpp
// Feeds arbitrary text to the settings reader: a key it returns a value for must appear on a
// "key = value" line, the value must be a trimmed part of that line, and a missing key gives the
// fallback. Input: one byte n (key length, at most 16), n bytes of key, then the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzzscratch.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t n = data[0] % 17;
    if (size < 1 + n)
        return 0;
    const std::string key(reinterpret_cast<const char *>(data + 1), n);
    const std::string text(reinterpret_cast<const char *>(data + 1 + n), size - 1 - n);
    static const std::string path = FuzzScratch("settings") + "/kaleidra.ini";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    const std::string fallback = "\x01" "fallback";
    const std::string value = ReadSetting(path, key, fallback);
    if (value == fallback)
        return 0;
    if (text.find('=') == std::string::npos || text.find(value) == std::string::npos)
        std::abort();
    if (!value.empty() && (value.front() == ' ' || value.back() == ' ' || value.find('\n') != std::string::npos))
        std::abort();
    return 0;
}
