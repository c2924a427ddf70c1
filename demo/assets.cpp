/*
 * Turns packed files into loaded textures by way of temporary files on disk, and removes those
 * files however the process ends. Unpacking failures go through DataError, whose std::exit runs
 * the same removal that a normal end does. Signals take a separate route through OnSignal, which
 * works from a prebuilt list of C strings. Both routes know only the names last given to
 * TrackTemporaryFiles.
 */
#include "assets.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "qor3dpacker.h"
#include "rundir.h"
#include "ttexture.h"

namespace
{

const char *const GREETINGS[] = {
#include "greetings.inc"
    nullptr, // keeps the array valid while the list is empty
};

std::vector<std::string> gTemporary;   // every name the start-up may write, absolute
std::vector<const char *> gTemporaryC; // the same, for the signal handler
void (*gSignalCleanUp)() = nullptr;

std::string Paq(const std::string &stem)
{
    return stem + ".paq";
}
std::string Tga(const std::string &stem)
{
    return stem + ".tga";
}

void OnSignal(int sig)
{
    for (const char *name : gTemporaryC)
        unlink(name);
    qor3DPacker::RemovePendingFiles(); // a texture may be unpacking right now
    RemovePrivateRunDirectoryNow();
    if (gSignalCleanUp)
        gSignalCleanUp();
    // _exit skips the atexit handlers, so the removal has to be complete by here. SIGINT, number
    // 2, gives exit code 130.
    _exit(128 + sig);
}

} // namespace

void TrackTemporaryFiles(const std::vector<std::string> &names)
{
    // Absolute, so a clean-up from another directory still finds them and nothing else.
    char cwd[4096];
    // If getcwd fails, the prefix is empty and the names stay relative.
    const std::string here = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
    gTemporary.clear();
    for (const std::string &name : names)
        gTemporary.push_back(here + name);
    // The pointers are taken only once gTemporary is full: a later push_back could move the
    // strings and leave them dangling.
    gTemporaryC.clear();
    for (const std::string &s : gTemporary)
        gTemporaryC.push_back(s.c_str());

    // A later call replaces the list but does not register the handlers again.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(RemoveTemporaryFiles);
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGHUP, OnSignal);
    }
}

void SetSignalCleanUp(void (*cleanUp)())
{
    gSignalCleanUp = cleanUp;
}

void RemoveTemporaryFiles()
{
    // A file already gone just makes remove fail, which is ignored, so running this twice does no
    // harm.
    for (const std::string &name : gTemporary)
        std::remove(name.c_str());
}

void DataError(const std::string &text)
{
    std::fprintf(stderr, "kaleidra: %s\n", text.c_str());
    std::exit(1); // the exit handler removes what was written so far
}

int GreetingCount()
{
    // The closing nullptr is not counted: 40 entries give 39.
    return static_cast<int>(sizeof GREETINGS / sizeof GREETINGS[0]) - 1;
}

const char *GreetingName(int index)
{
    return index >= 0 && index < GreetingCount() ? GREETINGS[index] : "";
}

void UnpackOrExit(const std::string &packed, const std::string &target)
{
    qor3DPacker packer;
    std::string source = packed, destination = target;
    packer.Decompress(&source[0], &destination[0]);
    // Read straight after Decompress, before another library call can overwrite errno.
    const int error = errno; // the packer's reason for a file it could not write
    // The failing cases need no break, because DataError does not return.
    switch (packer.LastStatus()) {
    case E_PACK_DONE:
        return;
    case E_PACK_NOSOURCE:
        DataError("data file '" + packed + "' is missing or cannot be read");
    case E_PACK_NOMEMORY:
        DataError("not enough memory to unpack '" + packed + "'");
    case E_PACK_NODESTINATION:
        DataError("cannot write '" + target + "' (unpacking '" + packed +
                  "'): " + (error ? std::strerror(error) : "something that is not a file is in its place"));
    default:
        DataError("data file '" + packed + "' is damaged; it cannot be unpacked");
    }
}

void UnpackToTga(const std::string &stem)
{
    UnpackOrExit(Paq(stem), Tga(stem));
}

long LoadTga(const std::string &stem)
{
    TTexture texture;
    std::string tga = Tga(stem);
    return texture.Load(&tga[0], 2, 2, 1);
}

void DeleteTga(const std::string &stem)
{
    std::remove(Tga(stem).c_str());
}

long LoadPackedTexture(const std::string &stem)
{
    UnpackToTga(stem);
    const long name = LoadTga(stem);
    DeleteTga(stem);
    return name;
}
