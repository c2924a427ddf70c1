// TDescriptionFile: the line reader behind the engine's font and GUI description files. Internal
// to the engine (not part of its public headers).
//
// Lines end at a newline (a CR before it is dropped) and keep at most 255 characters; the rest
// of a longer line is skipped. Numbers convert as atoi / atof do, except that values beyond the
// target type's range are clamped instead of being undefined.
//
//   TDescriptionFile f("data//gui//button.gui");
//   std::string line;
//   if (f.IsOpen() && f.Next(&line)) left = TDescriptionFile::ToFloat(line);
#pragma once

#include <cstdio>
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

  private:
    FILE *m_File;
    int m_Lines;
};
