#include "settings.h"

#include <fstream>

static std::string Trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

std::string ReadSetting(const std::string &file, const std::string &key, const std::string &fallback)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = Trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        const size_t eq = t.find('=');
        if (eq != std::string::npos && Trim(t.substr(0, eq)) == key)
            return Trim(t.substr(eq + 1));
    }
    return fallback;
}
