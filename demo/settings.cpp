/*
 * Looks up values in a text file of "key = value" lines, reading it afresh on each call.
 * ReadMultisampling builds on ReadSetting and turns the text into a sample count.
 */
#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

// Stripping \r as well lets files with Windows line ends work. A blank string gives an empty one.
static std::string Trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

std::string ReadSetting(const std::string &file, const std::string &key, const std::string &fallback,
                        std::string *error)
{
    if (error)
        error->clear();
    // Read whole first, so a file that opens but cannot be read (a folder, an I/O error) is told
    // apart from one without the key.
    FILE *f = std::fopen(file.c_str(), "rb");
    if (!f) {
        if (error)
            *error = std::strerror(errno);
        return fallback;
    }
    std::string text;
    char buffer[4096];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, f))
        text.append(buffer, n);
    // errno is saved before fclose can change it.
    const int readError = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (readError) {
        if (error)
            *error = std::strerror(readError);
        return fallback;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = Trim(line);
        // A # counts only at the start of a line; after a value it belongs to the value.
        if (t.empty() || t[0] == '#')
            continue;
        const size_t eq = t.find('=');
        // The first match wins, and only the first = splits, so "a = b=c" gives "b=c".
        if (eq != std::string::npos && Trim(t.substr(0, eq)) == key)
            return Trim(t.substr(eq + 1));
    }
    return fallback;
}

bool ReadMultisampling(const std::string &file, int *samples, std::string *error)
{
    // No error is requested, so an unreadable file counts as "auto".
    const std::string value = ReadSetting(file, "multisampling", "auto");
    if (value == "auto") {
        *samples = MULTISAMPLING_AUTO;
        return true;
    }
    if (value == "on" || value == "off") {
        *samples = value == "on" ? 4 : 0;
        return true;
    }
    // Two digits at most keep std::stoi in range: "16" passes, "17" and "016" do not.
    if (!value.empty() && value.size() <= 2 && value.find_first_not_of("0123456789") == std::string::npos &&
        std::stoi(value) <= MULTISAMPLING_MAX) {
        *samples = std::stoi(value) < 2 ? 0 : std::stoi(value);
        return true;
    }
    *error = "'" + file + "': multisampling is '" + value +
             "'; use auto, on, off or a sample count from 0 to " + std::to_string(MULTISAMPLING_MAX);
    return false;
}
