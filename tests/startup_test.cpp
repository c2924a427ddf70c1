// The start-up on the generated data set: textures load, temporary files never outlive a run.
#include <GL/gl.h>
#include <algorithm>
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
#include "assets.h"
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
    enum Damage { REMOVE, CUT, BLOCK }; // BLOCK: a folder (not empty) where the unpacked file goes
    struct Case {
        std::string file;
        Damage damage;
        std::string named;   // the message names this file
        std::string says;    // and says this
        std::string notSays; // but not this
    };
    const std::string greeting = std::string("data//textures//greets//") + GreetingName(GreetingCount() - 1) + ".paq";
    const std::string greetingName = fs::path(greeting).filename().string();
    const Case cases[] = {
        {"ogrem.paq", REMOVE, "ogrem.paq", "missing", ""},
        {greeting, REMOVE, greetingName, "missing", ""},
        {"kaleidra.ini", REMOVE, "kaleidra.ini", "missing", ""},
        {"cm.paq", CUT, "cm.paq", "", ""},
        {"logo02.paq", CUT, "logo02.paq", "damaged", "missing"},
        {"ogrem.paq", CUT, "ogrem.paq", "damaged", "missing"},
        {"tex.tga", BLOCK, "tex.tga", "cannot write", "missing"},
        {"logo02.tga", BLOCK, "logo02.tga", "cannot write", "damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ShowDirCopy show;
        const std::string path = show.file(c.file);
        if (c.damage == REMOVE) {
            ASSERT_TRUE(fs::remove(path)) << path;
        } else if (c.damage == CUT) {
            std::vector<unsigned char> bytes = ReadBytes(path);
            ASSERT_FALSE(bytes.empty()) << path;
            bytes.resize(bytes.size() / 2);
            ASSERT_TRUE(WriteBytes(path, bytes));
        } else {
            ASSERT_TRUE(fs::create_directory(path));
            ASSERT_TRUE(WriteBytes(path + "/keep", {1}));
        }
        const std::set<std::string> before = ListTree(show.path());
        const RunResult r = RunProgram(show.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (!c.notSays.empty()) {
            EXPECT_EQ(r.err.find(c.notSays), std::string::npos) << r.err;
        }
        EXPECT_EQ(ListTree(show.path()), before);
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
