// Runs the real windowed program headless over the whole show.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "testsupport.h"

namespace
{

// Peak resident set of a running process in kilobytes (VmHWM), or -1 once it has ended.
long PeakResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kb = -1;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

// Under the address sanitizer the start-up is slower and every allocation carries shadow and
// quarantine memory, so only the gross failures (a backlog of minutes, gigabytes) count there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SLOW_BUILD = true;
#else
constexpr bool SLOW_BUILD = false;
#endif

} // namespace

TEST(EndToEnd, WindowedProgramPlaysTheWholeShowAndLeavesNoTemporaryFile)
{
    ShowDirCopy copy;
    const std::string &show = copy.path();
    const std::set<std::string> before = ListTree(show);
    const std::string exe = BinaryDir() + "/demo/kaleidra-windowed";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(show.c_str()) != 0 || !freopen("/dev/null", "w", stdout))
            _exit(99);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        // The show draws flat out for its whole length; with the driver drawing on the
        // program's own thread it takes one core, and the suite's other tests keep the other.
        setenv("LP_NUM_THREADS", "0", 1);
        execl(exe.c_str(), exe.c_str(), static_cast<char *>(nullptr));
        _exit(98);
    }
    ASSERT_GT(pid, 0);
    // The peak resident set, read while the program runs (it is gone once the process ends).
    long peakKb = -1;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        peakKb = std::max(peakKb, PeakResidentKb(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The show ends on its own clock, not before its 118 seconds, and frames do not pile up
    // behind it: it ends in about its length, in bounded memory.
    EXPECT_GE(seconds, 118.0);
    EXPECT_LT(seconds, SLOW_BUILD ? 240.0 : 150.0);
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, (SLOW_BUILD ? 2048 : 512) * 1024) << "peak resident set " << peakKb / 1024 << " MB";
    EXPECT_EQ(ListTree(show), before);
}

TEST(EndToEnd, FullScreenBuildWithoutTheModeEndsWithTheErrorTextAndCode1)
{
    // The offscreen display has no 800 x 600 mode, so the full-screen build must refuse.
    ShowDirCopy copy;
    const std::string &show = copy.path();
    const std::set<std::string> before = ListTree(show);
    ScratchDir out("fullscreen");
    const std::string log = out.file("stderr.txt");
    const std::string cmd = "cd '" + show + "' && SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null '" +
                            BinaryDir() + "/demo/kaleidra' > /dev/null 2> '" + log + "'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<unsigned char> text = ReadBytes(log);
    EXPECT_NE(std::string(text.begin(), text.end()).find("Fullscreen with so many colors not supported"),
              std::string::npos);
    EXPECT_EQ(ListTree(show), before);
}
