// TDescriptionFile: the line reader behind the engine's description and configuration files (font,
// GUI, sky, environment, particles). Internal to the engine: it lives below src/ so it is neither
// installed nor built on its own.
//
// Lines end at a newline (a CR before it is dropped) and keep at most 255 characters; the rest
// of a longer line is skipped. Numbers convert as atoi / atof do, except that values beyond the
// target type's range are clamped instead of being undefined.
//
//   TDescriptionFile f("data//gui//button.gui");
//   std::string line;
//   if (f.IsOpen() && f.Next(&line)) left = TDescriptionFile::ToFloat(line);
#pragma once

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

class TDescriptionFile
{
  public:
    explicit TDescriptionFile(const char *name);
    ~TDescriptionFile();
    TDescriptionFile(const TDescriptionFile &) = delete;
    TDescriptionFile &operator=(const TDescriptionFile &) = delete;

    bool IsOpen() const { return m_File != nullptr; }
    // The next line, false at the end of the file (or when it is not open).
    bool Next(std::string *line);
    // Lines handed out so far.
    int LinesRead() const { return m_Lines; }

    static int ToInt(const std::string &line);
    static float ToFloat(const std::string &line);
    // A decimal number truncated towards zero to an int.
    static int DecimalToInt(const std::string &line);
    // False when the line holds control characters (other than tab): not a text file.
    static bool IsText(const std::string &line);
    // The line as a message may quote it: printable ASCII as it is, other bytes as \xNN, and
    // at most 40 characters of it.
    static std::string Shown(const std::string &line);

  private:
    static constexpr size_t MAX_LINE = 255;
    FILE *m_File;
    int m_Lines;
};

inline TDescriptionFile::TDescriptionFile(const char *name)
    : m_File(name ? std::fopen(name, "r") : nullptr), m_Lines(0)
{
}

inline TDescriptionFile::~TDescriptionFile()
{
    if (m_File)
        std::fclose(m_File);
}

inline bool TDescriptionFile::Next(std::string *line)
{
    line->clear();
    if (!m_File)
        return false;
    int c = std::fgetc(m_File);
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = std::fgetc(m_File))
        if (line->size() < MAX_LINE + 1) // one more, so a kept CR at the limit can still be seen
            line->push_back(static_cast<char>(c));
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    if (line->size() > MAX_LINE)
        line->resize(MAX_LINE);
    ++m_Lines;
    return true;
}

inline int TDescriptionFile::ToInt(const std::string &line)
{
    const long v = std::strtol(line.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

inline float TDescriptionFile::ToFloat(const std::string &line)
{
    const double v = std::strtod(line.c_str(), nullptr);
    if (v > FLT_MAX)
        return INFINITY;
    if (v < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(v);
}

inline int TDescriptionFile::DecimalToInt(const std::string &line)
{
    const double v = std::strtod(line.c_str(), nullptr);
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(v);
}

inline bool TDescriptionFile::IsText(const std::string &line)
{
    for (const char ch : line) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    return true;
}

inline std::string TDescriptionFile::Shown(const std::string &line)
{
    constexpr size_t MAX_SHOWN = 40;
    std::string out;
    for (size_t i = 0; i < line.size() && i < MAX_SHOWN; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (line.size() > MAX_SHOWN)
        out += "...";
    return out;
}
