#include "captureoutput.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

constexpr int LINK_DEPTH = 40;
const char *const PARTIAL_SUFFIX = ".part";

// The path a name stands for with symbolic links followed (also to a target not there yet), so
// that the rename replaces the target and not the link. Empty for a loop of links.
std::string FollowLinks(std::string path)
{
    for (int depth = 0; depth < LINK_DEPTH; ++depth) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target)
            return std::string();
        const std::string link(target, static_cast<size_t>(n));
        path = link[0] == '/' ? link : (fs::path(path).parent_path() / link).string();
    }
    return std::string();
}

// What an existing name that is neither a regular file nor a folder stands for, in words.
const char *Kind(mode_t mode)
{
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISDIR(mode))
        return "a directory";
    return "not a regular file";
}

// Why an existing target may not be replaced, or empty if it may.
std::string Refusal(const struct stat &existing, bool folder)
{
    if (folder)
        return S_ISDIR(existing.st_mode) ? ""
                                         : std::string("it is ") + Kind(existing.st_mode) + ", not a folder";
    if (S_ISDIR(existing.st_mode))
        return "it is a directory";
    if (!S_ISREG(existing.st_mode))
        return std::string("it is ") + Kind(existing.st_mode) + "; only a regular file is replaced";
    return "";
}

mode_t DefaultMode(bool folder)
{
    const mode_t mask = umask(0);
    umask(mask);
    return (folder ? 0777 : 0666) & ~mask;
}

} // namespace

bool CaptureOutput::Prepare(const std::string &given, bool folder, std::string *error)
{
    m_Folder = folder;
    std::error_code ec;
    fs::path path = fs::absolute(given, ec);
    if (!path.has_filename())
        path = path.parent_path(); // "frames/" names the folder "frames"
    m_Target = FollowLinks(path.string());
    if (m_Target.empty()) {
        *error = "cannot write '" + given + "': " + std::strerror(ELOOP);
        return false;
    }
    m_Existed = stat(m_Target.c_str(), &m_Existing) == 0;
    // A device, pipe or socket (/dev/null above all) is never replaced by the result.
    const std::string refusal = m_Existed ? Refusal(m_Existing, folder) : "";
    if (!refusal.empty()) {
        *error = "cannot write '" + given + "': " + refusal;
        return false;
    }
    if (m_Existed && folder && !fs::is_empty(m_Target, ec)) {
        *error = "cannot write '" + given + "': the folder is not empty";
        return false;
    }
    const fs::path target(m_Target);
    // ".x.mp4.XXXXXX.part" for a file; mkdtemp wants the X's last: ".frames.part-XXXXXX".
    const std::string parent = target.parent_path().string(), name = "." + target.filename().string();
    const std::string prefix = folder ? name + PARTIAL_SUFFIX + "-" : name + ".";
    const std::string suffix = folder ? "" : PARTIAL_SUFFIX;
    RemoveOrphans(parent, prefix, suffix);
    std::string templ = parent + "/" + prefix + "XXXXXX" + suffix;
    if (!m_Owner.Create(&templ, static_cast<int>(suffix.size()), folder)) {
        *error = "cannot write '" + given + "': " + std::strerror(errno);
        return false;
    }
    m_Partial = templ;
    return true;
}

bool CaptureOutput::Commit(std::string *error)
{
    // The name may have been taken by something else while the show ran.
    struct stat now;
    const std::string refusal = stat(m_Target.c_str(), &now) == 0 ? Refusal(now, m_Folder) : "";
    if (!refusal.empty()) {
        *error = "cannot write '" + m_Target + "': " + refusal;
        Discard();
        return false;
    }
    bool ok = chmod(m_Partial.c_str(), m_Existed ? m_Existing.st_mode & 07777 : DefaultMode(m_Folder)) == 0;
    // Only root can give a file away; for everyone else it is theirs already.
    if (m_Existed && lchown(m_Partial.c_str(), m_Existing.st_uid, m_Existing.st_gid) != 0) {
    }
    ok = ok && std::rename(m_Partial.c_str(), m_Target.c_str()) == 0;
    if (!ok) {
        *error = "cannot write '" + m_Target + "': " + std::strerror(errno);
        Discard();
        return false;
    }
    m_Partial.clear();
    m_Owner.Release();
    return true;
}

void CaptureOutput::Discard()
{
    if (m_Partial.empty())
        return;
    std::error_code ec;
    fs::remove_all(m_Partial, ec);
}
