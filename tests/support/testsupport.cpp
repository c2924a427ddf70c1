/*
 * Gives the test suites a shared hidden GL context, temporary directories and a changed working
 * directory that are undone by destructors, and small file, text and image helpers. GLTest obtains
 * the context through EnsureGLContext, which keeps the window and context in file-level variables
 * for later suites. ShowDirCopy builds on ScratchDir, so its copy goes away with that directory.
 */
#include "testsupport.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "images/images.h"

namespace fs = std::filesystem;

static SDL_Window *gTestWindow = nullptr;
static SDL_GLContext gTestContext = nullptr;

bool EnsureGLContext(int width, int height)
{
    // Later calls return here, so their width and height have no effect.
    if (gTestContext)
        return true;
    // Must come before SDL video starts, which reads it; the final 0 keeps a driver already chosen
    // in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "test: SDL video: %s\n", SDL_GetError());
        return false;
    }
    // SDL applies these attributes when the window and context are created, so they have to be set
    // first.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    gTestWindow = SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!gTestWindow) {
        std::fprintf(stderr, "test: window: %s\n", SDL_GetError());
        return false;
    }
    gTestContext = SDL_GL_CreateContext(gTestWindow);
    if (!gTestContext) {
        std::fprintf(stderr, "test: GL context: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_MakeCurrent(gTestWindow, gTestContext);
    return true;
}

void GLTest::SetUpTestSuite()
{
    ASSERT_TRUE(EnsureGLContext());
}
// The context stays alive because the next suite in the process reuses it.
void GLTest::TearDownTestSuite() {}

ScratchDir::ScratchDir(const std::string &tag)
{
    std::string base = BinaryDir() + "/test-scratch";
    fs::create_directories(base);
    std::string templ = base + "/" + tag + "-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, terminated buffer. If
    // it fails, m_Path stays empty and the destructor removes nothing.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        m_Path = buf.data();
}

ScratchDir::~ScratchDir()
{
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ec;
    if (!m_Path.empty())
        fs::remove_all(m_Path, ec);
}

ShowDirCopy::ShowDirCopy() : m_Dir("show")
{
    fs::copy(ShowDir(), m_Dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

CurrentDir::CurrentDir(const std::string &dir)
{
    // The working directory belongs to the whole process, so the old one is saved before it
    // changes.
    m_Old = fs::current_path().string();
    fs::current_path(dir);
}

CurrentDir::~CurrentDir()
{
    std::error_code ec;
    fs::current_path(m_Old, ec);
}

bool WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// a must not be empty and b must be at least as long. If each byte differs by 5, mse is 25 and the
// result is about 34.15 dB.
double PixelPsnr(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / a.size();
    return mse == 0 ? 100.0 : std::min(100.0, 10.0 * std::log10(255.0 * 255.0 / mse));
}

std::vector<unsigned char> ReadBytes(const std::string &path)
{
    // A file that cannot be opened gives an empty vector.
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string &path)
{
    return fs::exists(path);
}

std::string Join(const std::vector<std::string> &lines, const char *end)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + end;
    return s;
}

std::vector<std::string> LinesStartingWith(const std::string &text, const std::string &prefix)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts: in "ab\ncd" the second line ends at 5, start
        // becomes 6 and the loop stops.
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, prefix.size(), prefix) == 0)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::set<std::string> ListTree(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(e.path(), dir).string());
    return names;
}

void KeepArtifact(const std::string &name, const unsigned char *rgb, int width, int height)
{
    fs::create_directories(ArtifactDir());
    WritePng(ArtifactDir() + "/" + name + ".png", rgb, width, height, 3);
}
