// The start-up on the generated data set: textures load, temporary files never outlive a run.
#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "assets.h"
#include "demo.h"
#include "rundir.h"
#include "startup.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

// exitCode holds the child's own status after a normal exit, or 128 plus the signal number after a
// fatal signal, so SIGTERM (15) gives 143.
struct RunResult {
    int exitCode = -1;
    std::string err;
};

// Forks, turns the child into the program running in dir, and collects its stderr through a log
// file. With killAfterSeconds at 0 the wait has no time limit. dir must be absolute, because the
// child opens the log after chdir while the parent reads it from its own directory.
RunResult RunProgram(const std::string &dir, int killAfterSeconds = 0)
{
    // The log lies beside dir, not in it, so it never shows up in the callers' ListTree
    // comparisons.
    const std::string log = dir + "/../" + fs::path(dir).filename().string() + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        // Statuses 97 to 99 mark a failed launch. _exit skips the exit handlers and stdio buffers
        // inherited from the test process.
        if (chdir(dir.c_str()) != 0)
            _exit(99);
        if (!freopen(log.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout))
            _exit(98);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        // Without the power to override file modes, so an unreadable file is one even for root.
        prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        // The bounding set limits what root regains at execl, so the drops must come before it.
        // Without root the calls fail, which is ignored because file modes apply then anyway.
        prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        const std::string exe = BinaryDir() + "/demo/kaleidra-windowed";
        execl(exe.c_str(), exe.c_str(), static_cast<char *>(nullptr));
        _exit(97);
    }
    if (killAfterSeconds > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(killAfterSeconds));
        // A child that has already ended stays a zombie until waitpid, so the pid cannot have been
        // reused, and its own exit status is what gets reported.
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

// Each case damages one file in its own ShowDirCopy and expects exit code 1, a single line on
// stderr and an unchanged tree.
TEST(StartUp, MissingOrDamagedDataIsNamedAndLeavesNothingBehind)
{
    // BLOCK: a folder (not empty) where the unpacked file goes; BINARY: control bytes and bytes
    // above 127 in place of the text; UNREADABLE: mode 000.
    enum Damage { REMOVE, CUT, BLOCK, BINARY, UNREADABLE };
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
        {"tex.tga", BLOCK, "tex.tga",
         "cannot write 'tex.tga' (unpacking 'tex.paq'): something that is not a file", "missing"},
        {"logo02.tga", BLOCK, "logo02.tga", "cannot write", "damaged"},
        {"kaleidra.ini", UNREADABLE, "kaleidra.ini", "cannot read", "archive_password"},
        {"sphere.paq", BINARY, "sphere.paq", "\\x1b", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ShowDirCopy show;
        const std::string path = show.file(c.file);
        if (c.damage == REMOVE) {
            ASSERT_TRUE(fs::remove(path)) << path;
        } else if (c.damage == CUT) {
            std::vector<unsigned char> bytes = ReadBytes(path);
            // Halving an empty file would change nothing, and the case would then test undamaged
            // data.
            ASSERT_FALSE(bytes.empty()) << path;
            bytes.resize(bytes.size() / 2);
            ASSERT_TRUE(WriteBytes(path, bytes));
        } else if (c.damage == BLOCK) {
            ASSERT_TRUE(fs::create_directory(path));
            // The entry inside keeps a plain remove of the directory from succeeding and clearing
            // the way for the unpacked file.
            ASSERT_TRUE(WriteBytes(path + "/keep", {1}));
        } else if (c.damage == BINARY) {
            // The table expects byte 0x1b to be reported as the four characters \x1b, not sent raw
            // to the terminal.
            ASSERT_TRUE(WriteBytes(path, {'o', 0x1b, '[', '2', 'J', 0x07, 0xff, 0x80, ' ', '1', '\n'}));
        } else {
            ASSERT_EQ(chmod(path.c_str(), 0), 0);
        }
        // Taken after the damage, so the removed, cut or added entry is part of the baseline.
        const std::set<std::string> before = ListTree(show.path());
        const RunResult r = RunProgram(show.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Whatever the file holds, the report is plain text.
        EXPECT_TRUE(std::all_of(r.err.begin(), r.err.end(), [](char ch) {
            // Bytes above 127 fail either way: they are negative where char is signed and not
            // below 0x7f where it is unsigned.
            return ch == '\n' || (ch >= 0x20 && ch < 0x7f);
        })) << r.err;
        // Searching for an empty string finds it at position 0, so without this guard such a case
        // would always fail.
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
    // Also shows that the program was still running after six seconds; an earlier end would give
    // its own status instead.
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
    EXPECT_EQ(ListTree(show.path()), before);
}

// From a read-only data directory the start-up works in a private mirror of it; a stop signal
// that comes as soon as the mirror shows, while it is still being filled or just after, takes it
// along. The data directory is read-only inside a mount namespace of the child's own.
TEST(StartUp, StopSignalWhileMirroringLeavesNoPrivateCopy)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a private mount namespace needs root";
    ScratchDir dir("rundir");
    const std::string data = dir.file("data"), runtime = dir.file("runtime");
    fs::create_directories(runtime);
    for (int d = 0; d < 20; ++d) { // enough entries that mirroring takes a while
        const std::string sub = data + "/d" + std::to_string(d);
        fs::create_directories(sub);
        for (int f = 0; f < 50; ++f)
            ASSERT_TRUE(WriteBytes(sub + "/f" + std::to_string(f), {1}));
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Making the tree private first keeps these mounts out of the parent's namespace. The bind
        // turns data into a mount point of its own, and only the remount makes it read-only, since
        // a first bind ignores that flag.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            _exit(90);
        // This has to follow the mounts: a working directory entered earlier would still refer to
        // the writable directory underneath.
        if (chdir(data.c_str()) != 0 || !freopen("/dev/null", "w", stderr))
            _exit(91);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        if (!EnterWritableRunDirectory() || std::string(PrivateRunDirectory()).empty())
            _exit(92);
        // pause returns whenever a handler returns, so the loop keeps the child alive until a
        // signal ends it.
        for (;;)
            pause();
    }
    bool shown = false;
    // Short sleeps let the signal land while the mirror is being filled; 60000 rounds of 200
    // microseconds give up after 12 seconds or more.
    for (int i = 0; i < 60000 && !shown; ++i) {
        shown = !fs::is_empty(runtime);
        int status;
        // WNOHANG yields 0 while the child runs. Getting pid back means it has ended, for instance
        // with 90 to 92 from a failed set-up step.
        ASSERT_NE(waitpid(pid, &status, WNOHANG), pid) << "the child ended early: " << status;
        if (!shown)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(shown);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child must die of the signal itself; cleaning up and then exiting normally would not
    // pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(fs::is_empty(runtime)) << "left in the runtime directory";
}

// In-process, the way the program runs, ended by Escape on the third frame.
TEST(StartUp, TableLoadsAndEscapeLeavesNoTemporaryFile)
{
    ShowDirCopy show;
    CurrentDir cwd(show.path());
    const std::set<std::string> before = ListTree(".");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The order matters: files are unpacked here, Create supplies the GL context, and
    // PrepareWithContext then fills the texture table and removes the unpacked images.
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
    // Being static, the counter can be used in the lambda without a capture.
    static int frames = 0;
    gApp.Run([] {
        RenderFrame();
        if (++frames == 3)
            gApp.PostMessage(WM_KEYDOWN, VK_ESCAPE);
    });
    // Exactly three means no further frame was drawn once Escape had been posted.
    EXPECT_EQ(frames, 3);
    gApp.Shutdown();
    StopMusic();
    // Compared only after StopMusic, as the unpacked music file was still present after
    // PrepareWithContext.
    EXPECT_EQ(ListTree("."), before);
}
