// The start-up on the generated data set: textures load, temporary files never outlive a run.
#include <GL/gl.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "demo.h"
#include "startup.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string err;
};

RunResult RunProgram(const std::string &dir, int killAfterSeconds = 0)
{
    const std::string log = dir + "/../" + fs::path(dir).filename().string() + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(99);
        if (!freopen(log.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout))
            _exit(98);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        const std::string exe = std::string(KALEIDRA_BINARY_DIR) + "/demo/kaleidra-windowed";
        execl(exe.c_str(), exe.c_str(), static_cast<char *>(nullptr));
        _exit(97);
    }
    if (killAfterSeconds > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(killAfterSeconds));
        kill(pid, SIGTERM);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::vector<unsigned char> bytes = ReadBytes(log);
    r.err.assign(bytes.begin(), bytes.end());
    fs::remove(log);
    return r;
}

} // namespace

TEST(StartUp, MissingOrDamagedDataIsNamedAndLeavesNothingBehind)
{
    struct Case {
        std::string file;
        bool remove; // else cut it short
    };
    const std::string greeting = std::string("data//textures//greets//") + GreetingName(GreetingCount() - 1) + ".paq";
    const Case cases[] = {
        {"ogrem.paq", true},
        {greeting, true},
        {"kaleidra.ini", true},
        {"cm.paq", false},
        {"logo02.paq", false},
    };
    for (const Case &c : cases) {
        ShowDirCopy show;
        const std::string path = show.file(c.file);
        ASSERT_TRUE(fs::exists(path)) << path;
        if (c.remove) {
            fs::remove(path);
        } else {
            std::vector<unsigned char> bytes = ReadBytes(path);
            bytes.resize(bytes.size() / 2);
            ASSERT_TRUE(WriteBytes(path, bytes));
        }
        const std::set<std::string> before = ListTree(show.path());
        const RunResult r = RunProgram(show.path());
        EXPECT_NE(r.exitCode, 0) << c.file;
        EXPECT_NE(r.err.find(c.file == "cm.paq" ? "cm.paq" : fs::path(c.file).filename().string()),
                  std::string::npos)
            << c.file << ": " << r.err;
        EXPECT_EQ(ListTree(show.path()), before) << c.file;
    }
}

TEST(StartUp, TerminatedRunRemovesItsTemporaryFiles)
{
    ShowDirCopy show;
    const std::set<std::string> before = ListTree(show.path());
    const RunResult r = RunProgram(show.path(), 6);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
    EXPECT_EQ(ListTree(show.path()), before);
}

// In-process, the way the program runs, ended by Escape on the third frame.
TEST(StartUp, TableLoadsAndEscapeLeavesNoTemporaryFile)
{
    ShowDirCopy show;
    CurrentDir cwd(show.path());
    const std::set<std::string> before = ListTree(".");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(PrepareBeforeWindow());
    EXPECT_TRUE(fs::exists("colormap1024.raw"));
    EXPECT_TRUE(fs::exists("tex.tga"));
    gApp.Init(nullptr, WndProc);
    gApp.SetUp(800, 600, 32, -32768);
    gApp.Create();
    PrepareWithContext();
    for (int i = 0; i < TEXTURE_TABLE_SIZE; ++i)
        EXPECT_TRUE(gTextures[i] > 0 && glIsTexture(static_cast<GLuint>(gTextures[i]))) << gTextureStems[i];
    EXPECT_TRUE(fs::exists("xRamble 08.xm"));
    EXPECT_FALSE(fs::exists("colormap1024.raw"));
    EXPECT_FALSE(fs::exists("tex.tga"));
    StartMusic();
    static int frames = 0;
    gApp.Run([] {
        RenderFrame();
        if (++frames == 3)
            gApp.PostMessage(WM_KEYDOWN, VK_ESCAPE);
    });
    EXPECT_EQ(frames, 3);
    gApp.Shutdown();
    StopMusic();
    EXPECT_EQ(ListTree("."), before);
}
