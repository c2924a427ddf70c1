#include "rundir.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// The stop signals the start-up cleans up after (assets.cpp installs its own handler later).
const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

std::string gMirror;
// Everything the mirror holds, children before parents, as C strings for the signal handler.
std::vector<std::string> gEntries;
std::vector<const char *> gEntriesC;
std::vector<char> gIsDir;

bool Writable(const std::string &dir)
{
    return access(dir.c_str(), W_OK | X_OK) == 0;
}

// The entries of a directory as full paths, without "." and ".."; empty when it cannot be read.
std::vector<std::string> Entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return names;
}

bool IsDirectory(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when every directory below `dir` (and `dir` itself) can be written.
bool TreeWritable(const std::string &dir)
{
    if (!Writable(dir))
        return false;
    for (const std::string &path : Entries(dir))
        if (IsDirectory(path) && !TreeWritable(path))
            return false;
    return true;
}

// Mirrors `from` into the existing directory `to`: directories are made, files linked.
bool Mirror(const std::string &from, const std::string &to)
{
    for (const std::string &src : Entries(from)) {
        const std::string dst = to + src.substr(from.size());
        struct stat st;
        if (stat(src.c_str(), &st) != 0)
            continue;
        gEntries.push_back(dst);
        gIsDir.push_back(S_ISDIR(st.st_mode));
        if (S_ISDIR(st.st_mode) ? mkdir(dst.c_str(), 0700) != 0 || !Mirror(src, dst)
                                : symlink(src.c_str(), dst.c_str()) != 0)
            return false;
    }
    return true;
}

std::string PrivateBase()
{
    for (const char *var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char *v = std::getenv(var);
        struct stat st;
        if (v && *v == '/' && stat(v, &st) == 0 && S_ISDIR(st.st_mode) && Writable(v))
            return v;
    }
    return "/tmp";
}

// Removes what is left in a directory of the mirror that the list does not know (files the
// start-up wrote), so the directory itself can go.
void RemoveUnlisted(const std::string &dir)
{
    for (const std::string &path : Entries(dir)) {
        if (IsDirectory(path)) {
            RemoveUnlisted(path);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
}

// Until the start-up installs its handler, a stop signal takes the mirror along.
void OnStopSignal(int sig)
{
    RemovePrivateRunDirectoryNow();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void RemoveAtExit()
{
    if (gMirror.empty())
        return;
    RemoveUnlisted(gMirror);
    rmdir(gMirror.c_str());
    gMirror.clear();
}

} // namespace

bool EnterWritableRunDirectory()
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
        std::fprintf(stderr, "kaleidra: cannot tell the current directory: %s\n", std::strerror(errno));
        return false;
    }
    const std::string data = cwd;
    if (TreeWritable(data))
        return true;

    // A stop signal waits until the mirror is made and its list complete, so the handler
    // installed below (or the clean-up at exit) finds every entry to remove.
    sigset_t stops, old;
    sigemptyset(&stops);
    for (int sig : STOP_SIGNALS)
        sigaddset(&stops, sig);
    sigprocmask(SIG_BLOCK, &stops, &old);
    struct Unblock {
        sigset_t mask;
        ~Unblock() { sigprocmask(SIG_SETMASK, &mask, nullptr); }
    } unblock{old};

    std::string name = PrivateBase() + "/kaleidra-XXXXXX";
    if (!mkdtemp(&name[0])) {
        std::fprintf(stderr,
                     "kaleidra: '%s' is read-only and no private run directory can be made in '%s': %s\n",
                     cwd, PrivateBase().c_str(), std::strerror(errno));
        return false;
    }
    gMirror = name;
    std::atexit(RemoveAtExit);
    const bool mirrored = Mirror(data, gMirror);
    // Parents were listed before their children; the handler removes them in reverse.
    gEntriesC.clear();
    for (const std::string &e : gEntries)
        gEntriesC.push_back(e.c_str());
    for (int sig : STOP_SIGNALS) {
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        sigfillset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    if (!mirrored || chdir(gMirror.c_str()) != 0) {
        std::fprintf(stderr, "kaleidra: cannot mirror the read-only data directory '%s' into '%s'\n", cwd,
                     gMirror.c_str());
        return false;
    }
    return true;
}

const char *PrivateRunDirectory()
{
    return gMirror.c_str();
}

void RemovePrivateRunDirectoryNow()
{
    if (gMirror.empty())
        return;
    for (size_t i = gEntriesC.size(); i-- > 0;) {
        if (gIsDir[i])
            rmdir(gEntriesC[i]);
        else
            unlink(gEntriesC[i]);
    }
    rmdir(gMirror.c_str());
}
