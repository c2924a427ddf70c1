// Runs the real windowed program headless over the whole show.
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/wait.h>

#include "testsupport.h"


TEST(EndToEnd, WindowedProgramPlaysTheWholeShowAndLeavesNoTemporaryFile)
{
    ShowDirCopy copy;
    const std::string &show = copy.path();
    const std::set<std::string> before = ListTree(show);
    const std::string cmd = "cd '" + show + "' && SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null '" +
                            std::string(KALEIDRA_BINARY_DIR) + "/demo/kaleidra-windowed' > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The show ends on its own clock, not before its 118 seconds.
    EXPECT_GE(seconds, 118.0);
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
                            std::string(KALEIDRA_BINARY_DIR) + "/demo/kaleidra' > /dev/null 2> '" + log + "'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<unsigned char> text = ReadBytes(log);
    EXPECT_NE(std::string(text.begin(), text.end()).find("Fullscreen with so many colors not supported"),
              std::string::npos);
    EXPECT_EQ(ListTree(show), before);
}
