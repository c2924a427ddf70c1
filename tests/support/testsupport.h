// Helpers shared by the test suites: a real offscreen GL context (Mesa through SDL's offscreen
// driver), scratch directories, small file helpers and PNG artifacts.
#pragma once

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

// Opens a hidden 800 x 600 window with a current compatibility GL context for the whole suite.
// Where the tests find the tree and the build. They are read from one generated source at run
// time rather than passed as compile definitions, so the compiler cache can share every test's
// objects between checkouts at different paths.
const std::string &SourceDir();   // the repository
const std::string &BinaryDir();   // the build directory
const std::string &ShowDir();     // the generated show data set
const std::string &ArtifactDir(); // pictures kept for a person to look at

class GLTest : public ::testing::Test
{
  public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
};

// Creates the context once per process (idempotent); false when none can be made.
bool EnsureGLContext(int width = 800, int height = 600);

// A fresh empty directory under the build tree, removed by the destructor.
class ScratchDir
{
  public:
    explicit ScratchDir(const std::string &tag);
    ~ScratchDir();
    const std::string &path() const { return m_Path; }
    std::string file(const std::string &name) const { return m_Path + "/" + name; }

  private:
    std::string m_Path;
};

// A private copy of the generated show directory, for tests that run the program or damage data:
// the program writes temporary files beside its data, so parallel tests must not share one.
class ShowDirCopy
{
  public:
    ShowDirCopy();
    const std::string &path() const { return m_Dir.path(); }
    std::string file(const std::string &name) const { return m_Dir.file(name); }

  private:
    ScratchDir m_Dir;
};

// Runs f with the current directory set to dir, then restores it.
class CurrentDir
{
  public:
    explicit CurrentDir(const std::string &dir);
    ~CurrentDir();

  private:
    std::string m_Old;
};

bool WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes);
std::vector<unsigned char> ReadBytes(const std::string &path);
// Peak signal-to-noise ratio of two equally long pixel buffers over every byte, in dB; 100 for
// identical ones.
double PixelPsnr(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b);
bool FileExists(const std::string &path);
// Every file and folder below dir, as paths relative to it.
std::set<std::string> ListTree(const std::string &dir);
// The lines of a text file, each followed by end.
std::string Join(const std::vector<std::string> &lines, const char *end = "\n");
// The lines of text (say, captured stderr) that start with prefix, without their line ends.
std::vector<std::string> LinesStartingWith(const std::string &text, const std::string &prefix);

// Writes an RGB (top row first) image as build/test-artifacts/<name>.png for a person to look at.
void KeepArtifact(const std::string &name, const unsigned char *rgb, int width, int height);
