#include "startup.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "demo.h"
#include "musicplayer.h"
#include "qor3dpacker.h"
#include "rarextract.h"
#include "rundir.h"
#include "settings.h"
#include "ttexture.h"

namespace {

const char *const ARCHIVE = "cm.paq";
const char *const COLORMAP = "colormap1024.raw";
const char *const MODULE_MEMBER = "xRamble.xm";
const char *const MODULE_FILE = "xRamble 08.xm";
const char *const SKY_STEMS[] = {"data//textures//sky//001", "data//textures//sky//002",
                                 "data//textures//sky//003", "data//textures//sky//planet"};
const char *const GREY_STEMS[] = {"cloud1_grey", "cloud2_grey", "cloud3_grey", "data//textures//stone"};
const char *const OVERLAY_STEMS[] = {"prost", "data//particledings"};

const char *const GREETINGS[] = {
#include "greetings.inc"
    nullptr, // keeps the array valid while the list is empty
};

std::string gPassword;
std::vector<std::string> gTemporary; // every name the start-up may write
std::vector<const char *> gTemporaryC; // the same, for the signal handler

std::string Paq(const std::string &stem) { return stem + ".paq"; }
std::string Tga(const std::string &stem) { return stem + ".tga"; }

bool Exists(const std::string &name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

[[noreturn]] void DataError(const std::string &text)
{
    std::fprintf(stderr, "kaleidra: %s\n", text.c_str());
    std::exit(1); // the exit handler removes what was written so far
}

void OnSignal(int sig)
{
    for (const char *name : gTemporaryC)
        unlink(name);
    qor3DPacker::RemovePendingFiles(); // a texture may be unpacking right now
    RemovePrivateRunDirectoryNow();
    _exit(128 + sig);
}

void RegisterTemporaryFiles()
{
    gTemporary = {COLORMAP, "tris.md2", MODULE_FILE, Tga("tex")};
    for (const char *s : SKY_STEMS)
        gTemporary.push_back(Tga(s));
    for (int i = 0; i < TEXTURE_TABLE_SIZE; ++i)
        gTemporary.push_back(Tga(gTextureStems[i]));
    for (const char *s : GREY_STEMS)
        gTemporary.push_back(Tga(s));
    for (const char *s : OVERLAY_STEMS)
        gTemporary.push_back(Tga(s));
    for (int i = 0; i < GreetingCount(); ++i)
        gTemporary.push_back(Tga(std::string("data//textures//greets//") + GreetingName(i)));
    // Absolute, so a clean-up from another directory still finds them and nothing else.
    char cwd[4096];
    const std::string here = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
    for (std::string &name : gTemporary)
        name = here + name;
    gTemporaryC.clear();
    for (const std::string &s : gTemporary)
        gTemporaryC.push_back(s.c_str());

    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(RemoveTemporaryFiles);
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGHUP, OnSignal);
    }
}

// Files the start-up reads; checked before the window opens.
std::vector<std::string> RequiredFiles()
{
    std::vector<std::string> files = {SETTINGS_FILE, ARCHIVE, Paq("tex"), "sphere.paq", "ogrem.paq",
                                      "data//config//sky//sky.cfg", "Height1024.raw"};
    for (const char *s : SKY_STEMS)
        files.push_back(Paq(s));
    for (int i = 0; i < TEXTURE_TABLE_SIZE; ++i)
        files.push_back(Paq(gTextureStems[i]));
    for (int i = 0; i < GreetingCount(); ++i)
        files.push_back(Paq(std::string("data//textures//greets//") + GreetingName(i)));
    for (const char *s : GREY_STEMS)
        files.push_back(Paq(s));
    for (const char *s : OVERLAY_STEMS)
        files.push_back(Paq(s));
    return files;
}

// Extracts one archive member to a file. The buffer comes from the reader's allocator.
bool ExtractMember(const char *member, const char *target)
{
    void *buffer = nullptr;
    unsigned long size = 0;
    bool ok = false;
    if (RarExtract(&buffer, &size, member, ARCHIVE, gPassword.c_str()) && buffer) {
        if (FILE *f = std::fopen(target, "wb")) {
            ok = std::fwrite(buffer, 1, size, f) == size;
            ok = std::fclose(f) == 0 && ok;
            if (!ok)
                std::remove(target);
        }
    }
    std::free(buffer);
    return ok;
}

// The archive is checked whole before the window opens: both members must extract.
void CheckArchive()
{
    for (const char *member : {COLORMAP, MODULE_MEMBER}) {
        void *buffer = nullptr;
        unsigned long size = 0;
        const int ok = RarExtract(&buffer, &size, member, ARCHIVE, gPassword.c_str());
        std::free(buffer);
        if (!ok)
            DataError(std::string("cannot extract '") + member + "' from '" + ARCHIVE + "': " + RarLastError());
    }
}

void RandomDraws()
{
    // Sixteen draws, the fifteenth kept, then a reseed that the rest of the show runs on.
    double r = 0.0;
    for (int i = 1; i <= 16; ++i) {
        const double v = (DemoRand() % 1000) * 0.005;
        if (i == 15)
            r = v;
    }
    const double seed = std::trunc(10.0 * r + 36.0 * std::cos(16.0) + 30.0 * std::sin(4.0));
    DemoSeed(static_cast<unsigned int>(static_cast<int>(seed)));
    DemoRand();
}

} // namespace

int GreetingCount() { return static_cast<int>(sizeof GREETINGS / sizeof GREETINGS[0]) - 1; }

const char *GreetingName(int index)
{
    return index >= 0 && index < GreetingCount() ? GREETINGS[index] : "";
}

void UnpackOrExit(const std::string &packed, const std::string &target)
{
    qor3DPacker packer;
    std::string source = packed, destination = target;
    packer.Decompress(&source[0], &destination[0]);
    switch (packer.LastStatus()) {
    case E_PACK_DONE:
        return;
    case E_PACK_NOSOURCE:
        DataError("data file '" + packed + "' is missing or cannot be read");
    case E_PACK_NOMEMORY:
        DataError("not enough memory to unpack '" + packed + "'");
    case E_PACK_NODESTINATION:
        DataError("cannot write '" + target + "' (unpacking '" + packed +
                  "'): the disk is full or the place is not writable");
    default:
        DataError("data file '" + packed + "' is damaged; it cannot be unpacked");
    }
}

void UnpackToTga(const std::string &stem) { UnpackOrExit(Paq(stem), Tga(stem)); }

long LoadTga(const std::string &stem)
{
    TTexture texture;
    std::string tga = Tga(stem);
    return texture.Load(&tga[0], 2, 2, 1);
}

void DeleteTga(const std::string &stem) { std::remove(Tga(stem).c_str()); }

long LoadPackedTexture(const std::string &stem)
{
    UnpackToTga(stem);
    const long name = LoadTga(stem);
    DeleteTga(stem);
    return name;
}

void RemoveTemporaryFiles()
{
    for (const std::string &name : gTemporary)
        std::remove(name.c_str());
}

bool PrepareBeforeWindow()
{
    if (!EnterWritableRunDirectory())
        return false;
    RegisterTemporaryFiles();
    for (const std::string &file : RequiredFiles()) {
        if (!Exists(file)) {
            std::fprintf(stderr, "kaleidra: data file '%s' is missing or empty; run the show from its data directory\n",
                         file.c_str());
            return false;
        }
    }
    gPassword = ReadSetting(SETTINGS_FILE, "archive_password", "");
    if (gPassword.empty()) {
        std::fprintf(stderr, "kaleidra: '%s' has no archive_password setting\n", SETTINGS_FILE);
        return false;
    }
    CheckArchive();

    // Step 1: the colour map; step 3: terrain detail and sky images.
    if (!ExtractMember(COLORMAP, COLORMAP))
        DataError(std::string("cannot write '") + COLORMAP + "'");
    UnpackToTga("tex");
    for (const char *s : SKY_STEMS)
        UnpackToTga(s);
    return true;
}

void PrepareWithContext()
{
    for (int i = 0; i < TEXTURE_TABLE_SIZE; ++i)
        gTextures[i] = LoadPackedTexture(gTextureStems[i]);
    SphereSetUp();
    ModelSetUp();
    RandomDraws();
    KnotSetUp();
    LandscapeSetUp();
    std::remove(Tga("tex").c_str());
    std::remove(COLORMAP);
    StrobeSetUp();
    MetaballInit();
    for (const char *s : SKY_STEMS)
        DeleteTga(s);
    OverlaySetUp();
    if (!ExtractMember(MODULE_MEMBER, MODULE_FILE))
        std::fprintf(stderr, "kaleidra: cannot write '%s'; the show runs without music\n", MODULE_FILE);
}

void StartMusic()
{
    char name[] = "xRamble 08.xm";
    gMusicPlayer.Load(name);
    gMusicPlayer.Play();
}

void StopMusic()
{
    gMusicPlayer.Stop();
    std::remove(MODULE_FILE);
}
