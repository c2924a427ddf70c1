// Every program people run answers --help and -h with its usage on stdout and exit 0, and refuses
// an option it does not know with the same usage on stderr and exit 2, before it reads any data
// or opens a window. (The examples are checked where they are built, in install_test.)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "testsupport.h"

namespace
{

struct Outcome {
    int code = -1;
    std::string out, err;
};

std::string Slurp(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the program in an empty directory, so a program that went on to its data would fail.
Outcome Start(const ScratchDir &dir, const std::string &program, const std::string &args)
{
    const std::string out = dir.file(".out"), err = dir.file(".err");
    const std::string command = "cd '" + dir.path() + "' && '" + program + "' " + args + " > '" + out +
                                "' 2> '" + err + "' < /dev/null";
    const int status = std::system(command.c_str());
    Outcome r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

struct Program {
    std::string path; // under the build directory
    std::string name; // as the usage names it
    std::string says; // something its usage must tell
};

const std::vector<Program> PROGRAMS = {
    {"demo/kaleidra", "kaleidra", "Escape"},       {"demo/kaleidra-windowed", "kaleidra-windowed", "Escape"},
    {"tools/capture", "capture", "--supersample"}, {"tools/shot", "shot", "--wanted-only"},
    {"tools/qorpack", "qorpack", "verify"},        {"tools/mkdata", "mkdata", "--preview"},
    {"tools/mkmusic", "mkmusic", "score.txt"},
};

} // namespace

TEST(Help, EveryProgramAnswersHelpAndRefusesAnUnknownOption)
{
    for (const Program &p : PROGRAMS) {
        SCOPED_TRACE(p.path);
        const std::string exe = BinaryDir() + "/" + p.path;
        ScratchDir dir("help");
        const std::string usage = "usage: " + p.name + " ";

        std::string help;
        for (const char *option : {"--help", "-h"}) {
            SCOPED_TRACE(option);
            const Outcome r = Start(dir, exe, option);
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
            EXPECT_NE(r.out.find(p.says), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
            help = r.out;
        }

        const Outcome bad = Start(dir, exe, "--no-such-option");
        EXPECT_EQ(bad.code, 2) << bad.err;
        EXPECT_EQ(bad.out, "");
        // One line naming what was refused, then the whole usage --help gives.
        EXPECT_EQ(bad.err, p.name + ": unknown option '--no-such-option'\n" + help);

        // Neither answer left anything behind where it ran.
        const std::set<std::string> left = ListTree(dir.path());
        EXPECT_TRUE(left.empty()) << Join({left.begin(), left.end()});
    }
}

// The show takes no arguments at all: a stray word is refused like an unknown option, even
// after --help, rather than played over.
TEST(Help, TheShowRefusesAnyOtherArgument)
{
    ScratchDir dir("help");
    struct Case {
        const char *args, *says;
    };
    for (const Case &c : {Case{"play", "unexpected argument 'play'"}, Case{"--help extra", "'extra'"},
                          Case{"-x", "unknown option '-x'"}}) {
        SCOPED_TRACE(c.args);
        const Outcome r = Start(dir, BinaryDir() + "/demo/kaleidra-windowed", c.args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(std::string("kaleidra-windowed: "), 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\nusage: kaleidra-windowed [--help]\n"), std::string::npos) << r.err;
    }
}
