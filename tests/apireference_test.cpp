// The API reference: every installed type, function and member has its sentence, and the docs
// build fails, naming it, on one that has none.
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "testsupport.h"

namespace
{

struct DoxygenRun {
    int code = -1;
    std::string out;
};

// Doxygen with the build's own configuration, the given settings appended (later ones win).
DoxygenRun Doxygen(const std::string &extra)
{
    const std::string doxyfile = BinaryDir() + "/Doxyfile.docs";
    DoxygenRun r;
    FILE *p =
        popen(("( cat '" + doxyfile + "'; printf '%b' '" + extra + "' ) | doxygen - 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string ReadText(const std::string &name)
{
    std::ifstream f(name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class ApiReference : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!std::ifstream(BinaryDir() + "/Doxyfile.docs"))
            GTEST_SKIP() << "no Doxygen in this build: the reference is not made";
    }
};

} // namespace

TEST_F(ApiReference, EveryInstalledMemberIsDocumented)
{
    ScratchDir dir("apiref");
    const DoxygenRun r = Doxygen("OUTPUT_DIRECTORY = " + dir.file("out") + "\\n");
    EXPECT_EQ(r.code, 0) << r.out;
    // Warnings count as errors in this configuration, and are printed as such.
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
}

// A public header with one sentence taken out: the build fails and names what lost it.
TEST_F(ApiReference, AnUndocumentedMemberFailsTheBuildAndIsNamed)
{
    struct Case {
        const char *header;  // in the repository
        const char *comment; // a comment line (or the end of one) taken out
        const char *named;   // what the warning names
    };
    const Case cases[] = {
        {"engine/src/math/tvector.h", "    // Euclidean length, 0 or more.\n", "Member Length("},
        {"engine/src/math/tray.h", " // start point", "Member origin "},
        {"engine/src/sky/tskyplanet.h", "// One sky image.\n", "Compound IPlanet "},
        {"platform/window/wintypes.h", " // BOOL true", "Member TRUE "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        ScratchDir dir("apiref");
        const std::string source = ReadText(SourceDir() + "/" + c.header);
        const size_t at = source.find(c.comment);
        ASSERT_NE(at, std::string::npos) << "the header no longer has: " << c.comment;
        std::string stripped = source;
        stripped.erase(at, std::string(c.comment).size());
        const std::string name = c.header;
        const std::string header = dir.file(name.substr(name.rfind('/') + 1));
        std::ofstream(header) << stripped;
        const DoxygenRun r =
            Doxygen("INPUT = " + header + "\\nOUTPUT_DIRECTORY = " + dir.file("out") + "\\n");
        EXPECT_NE(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("is not documented"), std::string::npos) << r.out;
        // The untouched header passes, so the failure is the missing sentence alone.
        std::ofstream(header) << source;
        const DoxygenRun whole =
            Doxygen("INPUT = " + header + "\\nOUTPUT_DIRECTORY = " + dir.file("out") + "\\n");
        EXPECT_EQ(whole.code, 0) << whole.out;
    }
}
