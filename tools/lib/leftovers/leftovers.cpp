#include "leftovers.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int ATTEMPTS = 20;

int OpenForLock(const std::string &path, bool directory)
{
    return open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
}

// True when `fd` still stands for `path` (a sweeping run may have removed it before we locked).
bool StillNamed(int fd, const std::string &path)
{
    struct stat byFd, byName;
    return fstat(fd, &byFd) == 0 && lstat(path.c_str(), &byName) == 0 && byFd.st_dev == byName.st_dev &&
           byFd.st_ino == byName.st_ino;
}

// True when `name` is prefix + six of mkstemp's characters + suffix, as the tools make them.
bool MadeFrom(const std::string &name, const std::string &prefix, const std::string &suffix)
{
    if (name.size() != prefix.size() + 6 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (size_t i = prefix.size(); i < prefix.size() + 6; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace

bool OwnedPath::Create(std::string *templ, int suffixLength, bool directory)
{
    Release();
    const std::string pattern = *templ;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::string name = pattern;
        if (directory) {
            if (!mkdtemp(&name[0]))
                return false;
        } else {
            const int fd = mkstemps(&name[0], suffixLength);
            if (fd < 0)
                return false;
            close(fd);
        }
        const int fd = OpenForLock(name, directory);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, name)) {
            m_Fd = fd;
            *templ = name;
            return true;
        }
        // Taken for a leftover and removed by another run in the instant before the lock: again.
        if (fd >= 0)
            close(fd);
    }
    errno = EAGAIN;
    return false;
}

void OwnedPath::Release()
{
    if (m_Fd >= 0)
        close(m_Fd);
    m_Fd = -1;
}

int RemoveOrphans(const std::string &dir, const std::string &prefix, const std::string &suffix)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (MadeFrom(name, prefix, suffix))
                names.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    int removed = 0;
    for (const std::string &path : names) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            continue;
        const int fd = OpenForLock(path, S_ISDIR(st.st_mode));
        if (fd < 0)
            continue;
        // Held while removing, so its owner cannot be a run that has only just made it.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, path)) {
            std::error_code ec;
            if (std::filesystem::remove_all(path, ec) > 0 && !ec)
                ++removed;
        }
        close(fd);
    }
    return removed;
}
