// A scratch folder for fuzz targets whose readers open files by name. FuzzScratch("sky") makes
// /tmp/sky_fuzz_<pid> on its first call and returns its path; the folder goes when the program
// ends normally (libFuzzer's time limit, a replay), and folders of earlier runs whose process is
// gone (killed, or ended by a crash report) are removed when the next run starts.
//
//   static const std::string &dir = FuzzScratch("sky");
//   chdir(dir.c_str());   // or build paths below it
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzscratch
{

inline std::string &Path()
{
    static std::string path;
    return path;
}

inline void RemoveAtExit()
{
    std::error_code ec;
    if (!Path().empty())
        std::filesystem::remove_all(Path(), ec);
}

// Removes /tmp/<prefix><pid> folders whose process no longer runs.
inline void RemoveLeftovers(const std::string &prefix)
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/tmp", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size())
            continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (kill(pid, 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry.path(), ec);
    }
}

} // namespace fuzzscratch

inline const std::string &FuzzScratch(const char *name)
{
    std::string &path = fuzzscratch::Path();
    if (path.empty()) {
        const std::string prefix = std::string(name) + "_fuzz_";
        fuzzscratch::RemoveLeftovers(prefix);
        path = "/tmp/" + prefix + std::to_string(getpid());
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            std::abort();
        std::atexit(fuzzscratch::RemoveAtExit);
    }
    return path;
}
