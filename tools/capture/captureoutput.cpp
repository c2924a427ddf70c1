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
    if (m_Existed && !folder && S_ISDIR(m_Existing.st_mode)) {
        *error = "cannot write '" + given + "': it is a directory";
        return false;
    }
    if (m_Existed && folder && !S_ISDIR(m_Existing.st_mode)) {
        *error = "cannot write '" + given + "': it is not a folder";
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
