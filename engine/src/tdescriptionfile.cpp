/*
 * Reads a text file byte by byte into length-limited lines and turns such lines into numbers; the
 * converters are static and keep no state, so they work on any string.
 */
#include "tdescriptionfile.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{

const size_t MAX_LINE = 255;

} // namespace

TDescriptionFile::TDescriptionFile(const char *name)
    : m_File(name ? std::fopen(name, "r") : nullptr), m_Lines(0)
{
}

TDescriptionFile::~TDescriptionFile()
{
    if (m_File)
        std::fclose(m_File);
}

bool TDescriptionFile::Next(std::string *line)
{
    line->clear();
    if (!m_File)
        return false;
    int c = std::fgetc(m_File);
    // Only an end of file before the first byte stops the reading: an empty line, or a last line
    // without a newline, is still handed out.
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = std::fgetc(m_File))
        if (line->size() < MAX_LINE + 1) // one more, so a kept CR at the limit can still be seen
            line->push_back(static_cast<char>(c));
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    // 255 characters plus a CR fill the buffer of 256 and lose just the CR above; 256 characters
    // without one are cut to 255 here.
    if (line->size() > MAX_LINE)
        line->resize(MAX_LINE);
    ++m_Lines;
    return true;
}

int TDescriptionFile::ToInt(const std::string &line)
{
    const long v = std::strtol(line.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

float TDescriptionFile::ToFloat(const std::string &line)
{
    const double v = std::strtod(line.c_str(), nullptr);
    if (v > FLT_MAX)
        return INFINITY;
    if (v < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(v);
}

int TDescriptionFile::DecimalToInt(const std::string &line)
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
