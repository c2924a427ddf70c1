// scripts/check-format on a scratch repository: it flags the C++ files changed since the branch
// left main (committed, uncommitted or new) that do not follow .clang-format, leaves untouched
// files alone, and the command it prints makes the check pass.
#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "testsupport.h"

namespace
{

const char *const STYLE = "BasedOnStyle: LLVM\nIndentWidth: 4\nColumnLimit: 110\nBreakBeforeBraces: Linux\n"
                          "AllowShortFunctionsOnASingleLine: Inline\n";
const char *const TIDY = "int Twice(int x)\n{\n    return 2 * x;\n}\n";
const std::string IDENTITY = "export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t "
                             "GIT_COMMITTER_EMAIL=t@t; ";
const char *const UNTIDY = "int Twice( int x ) { return 2*x; }\n";

struct Result {
    int status;
    std::string output;
};

// Runs a shell command line, stdout and stderr together.
Result Shell(const std::string &command)
{
    Result r{-1, ""};
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    std::array<char, 512> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0)
        r.output.append(buffer.data(), n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

void Write(const std::string &path, const std::string &text)
{
    ASSERT_TRUE(WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()))) << path;
}

// A repository whose main holds the style, one tidy and one untidy file, with a branch checked out.
class FormatCheck : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Two commits on main, so the latest one (which a branch that has not left main is
        // checked against) holds only the tidy file.
        Write(m_Dir.file(".clang-format"), STYLE);
        Write(m_Dir.file("old.cpp"), UNTIDY); // on main already: not this branch's change
        ASSERT_EQ(Git("init -q -b main && git add -A && git commit -q -m base"), 0);
        Write(m_Dir.file("tidy.cpp"), TIDY);
        ASSERT_EQ(Git("add -A && git commit -q -m tidy && git checkout -q -b work"), 0);
    }

    int Git(const std::string &args)
    {
        return Shell("cd '" + m_Dir.path() + "' && " + IDENTITY + "git " + args).status;
    }

    Result Check()
    {
        return Shell("env -u KALEIDRA_FORMAT_BASE '" + SourceDir() + "/scripts/check-format' '" +
                     m_Dir.path() + "'");
    }

    ScratchDir m_Dir{"formatcheck"};
};

TEST_F(FormatCheck, OnlyChangedFilesAreCheckedAndTheFixCommandWorks)
{
    const Result clean = Check();
    EXPECT_EQ(clean.status, 0) << clean.output;

    struct Case {
        const char *what;
        const char *setUp; // shell commands in the repository, run after the file is written
        const char *file;
    };
    const Case cases[] = {
        {"a new file, not added", "true", "fresh.cpp"},
        {"an uncommitted change", "true", "tidy.cpp"},
        {"a change committed on the branch", "git add -A && git commit -q -m c", "tidy.cpp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Write(m_Dir.file(c.file), UNTIDY);
        ASSERT_EQ(Shell("cd '" + m_Dir.path() + "' && " + IDENTITY + c.setUp).status, 0);
        const Result bad = Check();
        EXPECT_EQ(bad.status, 1) << bad.output;
        EXPECT_NE(bad.output.find(c.file), std::string::npos) << bad.output;
        EXPECT_EQ(bad.output.find("old.cpp"), std::string::npos) << "an unchanged file is not the branch's\n"
                                                                 << bad.output;
        const size_t fix = bad.output.find("fix with: ");
        ASSERT_NE(fix, std::string::npos) << bad.output;
        const std::string command = bad.output.substr(fix + 10, bad.output.find('\n', fix) - fix - 10);
        ASSERT_EQ(Shell(command).status, 0) << command;
        const Result fixed = Check();
        EXPECT_EQ(fixed.status, 0) << fixed.output;
        Git("add -A && git commit -q -m fixed");
    }
}

TEST_F(FormatCheck, OnMainTheLatestCommitIsChecked)
{
    ASSERT_EQ(Git("checkout -q main"), 0);
    Write(m_Dir.file("late.cpp"), UNTIDY);
    ASSERT_EQ(Git("add -A && git commit -q -m late"), 0);
    const Result r = Check();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("late.cpp"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("old.cpp"), std::string::npos) << r.output;
}

} // namespace
