// The engine's folders keep to what their README.md says: every include of another subsystem's
// header (or of the engine-private internal/ folder) is one that the including folder's README
// names under "May use:", so the subsystems depend on each other one way only.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport.h"

namespace fs = std::filesystem;

namespace
{

std::string Text(const fs::path &file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// owner is keyed by the bare file name because includes between folders are written without the
// folder. may has an entry for each scanned folder, files just for those that hold a .h or .cpp.
struct Engine {
    std::map<std::string, std::string> owner;         // header name -> subsystem folder
    std::map<std::string, std::set<std::string>> may; // subsystem -> what it may use
    std::map<std::string, std::vector<fs::path>> files;
};

Engine Read(const fs::path &src)
{
    Engine e;
    for (const auto &dir : fs::directory_iterator(src)) {
        const std::string sub = dir.path().filename().string();
        // internal gets no owner entries and is not checked itself. Violations() recognises it by
        // the "internal/" prefix of an include instead.
        if (!dir.is_directory() || sub == "internal")
            continue;
        for (const auto &f : fs::directory_iterator(dir.path())) {
            const std::string ext = f.path().extension().string();
            if (ext == ".h")
                e.owner[f.path().filename().string()] = sub;
            if (ext == ".h" || ext == ".cpp")
                e.files[sub].push_back(f.path());
        }
        const std::string readme = Text(dir.path() / "README.md");
        const size_t at = readme.find("May use:");
        // Creates an empty set even when the README lists nothing, since Violations() looks the
        // folder up with at(), which throws on a missing key.
        e.may[sub];
        if (at == std::string::npos)
            continue;
        std::string word;
        // Runs one step past the end, where a blank stands in for the character, so a word that
        // closes the text is still stored.
        for (size_t i = at; i <= readme.size(); ++i) {
            const char c = i < readme.size() ? readme[i] : ' ';
            // Words are runs of lower-case letters, up to the end of the README. "May use: math,
            // and ../internal/." yields ay, use, math, and, internal; the filler words matter only
            // if a folder bears such a name.
            if (c >= 'a' && c <= 'z') {
                word += c;
            } else if (!word.empty()) {
                e.may[sub].insert(word);
                word.clear();
            }
        }
    }
    return e;
}

// The includes that cross into a folder the including one may not use.
std::vector<std::string> Violations(const Engine &e)
{
    std::vector<std::string> out;
    const std::string include = "#include \"";
    for (const auto &[sub, files] : e.files)
        for (const fs::path &file : files) {
            const std::string text = Text(file);
            for (size_t at = text.find(include); at != std::string::npos; at = text.find(include, at + 1)) {
                const size_t from = at + include.size(), to = text.find('"', from);
                if (to == std::string::npos || to == from)
                    continue;
                const std::string name = text.substr(from, to - from);
                std::string used;
                if (name.rfind("internal/", 0) == 0)
                    used = "internal";
                else if (e.owner.count(name))
                    used = e.owner.at(name);
                // A name that no folder owns leaves used empty and passes, as does a header of the
                // including folder itself.
                if (!used.empty() && used != sub && !e.may.at(sub).count(used))
                    out.push_back(sub + "/" + file.filename().string() + " includes " + name);
            }
        }
    return out;
}

void Write(const fs::path &file, const std::string &text)
{
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // Read() runs.
    std::ofstream(file) << text;
}

TEST(EngineLayout, EveryIncludeAcrossFoldersIsOneTheReadmeAllows)
{
    const fs::path src = fs::path(SourceDir()) / "engine" / "src";
    const Engine e = Read(src);
    // Without a minimum, a nearly empty tree would pass with nothing checked.
    ASSERT_GE(e.files.size(), 10u) << "one folder per subsystem below " << src;
    for (const auto &[sub, files] : e.files)
        EXPECT_TRUE(fs::exists(src / sub / "README.md")) << sub << " says nowhere what it holds";
    for (const std::string &v : Violations(e))
        ADD_FAILURE() << v << ", which its README.md does not allow";
}

TEST(EngineLayout, TheCheckCatchesAnIncludeTheReadmeDoesNotAllow)
{
    // The process id keeps test runs that overlap out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("layout_test_" + std::to_string(::getpid()));
    Write(root / "math/README.md", "# math\nVectors. May use: core.\n");
    Write(root / "math/tvector.h", "#include \"qorassert.h\"\n");
    Write(root / "core/README.md", "# core\nAssertions. Uses no other subsystem.\n");
    Write(root / "core/qorassert.h", "#pragma once\n");
    Write(root / "sky/README.md", "# sky\nMay use: math, and ../internal/.\n");
    // One allowed subsystem, one allowed internal header, and an angle-bracket include that the
    // search for #include " does not match.
    Write(root / "sky/tsky.cpp",
          "#include \"tvector.h\"\n#include \"internal/reader.h\"\n#include <cmath>\n");
    EXPECT_TRUE(Violations(Read(root)).empty());

    Write(root / "core/qorassert.cpp", "#include \"tvector.h\"\n"); // core reaching up into math
    const std::vector<std::string> found = Violations(Read(root));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "core/qorassert.cpp includes tvector.h");
    fs::remove_all(root);
}

} // namespace
