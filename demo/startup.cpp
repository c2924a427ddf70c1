/*
 * Prepares the show's data in two stages, one before the window and one with the GL context, and
 * handles the music around the loop. The first stage checks files, settings and the archive, then
 * unpacks what the second will read. The second loads textures, calls the scene set-ups in a fixed
 * order and deletes the unpacked files along the way. The archive password and sample count are
 * kept in file-level variables between the stages.
 */
#include "startup.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "assets.h"
#include "demo.h"
#include "musicplayer.h"
#include "qor3dpacker.h"
#include "rarextract.h"
#include "rundir.h"
#include "settings.h"
#include "ttexture.h"

namespace
{

const char *const ARCHIVE = "cm.paq";
const char *const COLORMAP = "colormap1024.raw";
const char *const MODULE_MEMBER = "xRamble.xm";
const char *const MODULE_FILE = "xRamble 08.xm";
#ifdef KALEIDRA_WEB
// The page plays the module as a recording fetched beside it; its archive holds the colour map alone.
const bool MODULE_IN_ARCHIVE = false;
#else
const bool MODULE_IN_ARCHIVE = true;
#endif
const char *const SKY_STEMS[] = {"data//textures//sky//001", "data//textures//sky//002",
                                 "data//textures//sky//003", "data//textures//sky//planet"};
const char *const GREY_STEMS[] = {"cloud1_grey", "cloud2_grey", "cloud3_grey", "data//textures//stone"};
const char *const OVERLAY_STEMS[] = {"prost", "data//particledings"};

std::string gPassword;
int gMultisampling = MULTISAMPLING_AUTO;

std::string Paq(const std::string &stem)
{
    return stem + ".paq";
}
std::string Tga(const std::string &stem)
{
    return stem + ".tga";
}

// A folder or an empty file counts as missing; a link is judged by its target.
bool Exists(const std::string &name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Runs before anything is unpacked, so the list is complete even if start-up ends halfway.
void RegisterTemporaryFiles()
{
    std::vector<std::string> names = {COLORMAP, "tris.md2", MODULE_FILE, Tga("tex")};
    for (const char *s : SKY_STEMS)
        names.push_back(Tga(s));
    for (int i = 0; i < TEXTURE_TABLE_SIZE; ++i)
        names.push_back(Tga(gTextureStems[i]));
    for (const char *s : GREY_STEMS)
        names.push_back(Tga(s));
    for (const char *s : OVERLAY_STEMS)
        names.push_back(Tga(s));
    for (int i = 0; i < GreetingCount(); ++i)
        names.push_back(Tga(std::string("data//textures//greets//") + GreetingName(i)));
    TrackTemporaryFiles(names);
}

// Files the start-up reads; checked before the window opens.
std::vector<std::string> RequiredFiles()
{
    std::vector<std::string> files = {SETTINGS_FILE,   ARCHIVE,     Paq("tex"),
                                      "sphere.paq",    "ogrem.paq", "data//config//sky//sky.cfg",
                                      "Height1024.raw"};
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
            // Buffered data may fail to reach the disk only at close, so that result counts too.
            // fclose stands first in the condition so that it runs even after a short write.
            ok = std::fclose(f) == 0 && ok;
            if (!ok)
                std::remove(target);
        }
    }
    // free accepts null, so a failed extraction takes the same path.
    std::free(buffer);
    return ok;
}

// The archive is checked whole before the window opens: both members must extract.
void CheckArchive()
{
    // The extracted copies are dropped here; ExtractMember extracts again when the file itself is
    // needed.
    for (const char *member : {COLORMAP, MODULE_MEMBER}) {
        // This compares pointers, which works because the list holds the very same constant.
        if (member == MODULE_MEMBER && !MODULE_IN_ARCHIVE)
            continue;
        void *buffer = nullptr;
        unsigned long size = 0;
        const int ok = RarExtract(&buffer, &size, member, ARCHIVE, gPassword.c_str());
        std::free(buffer);
        if (!ok)
            DataError(std::string("cannot extract '") + member + "' from '" + ARCHIVE +
                      "': " + RarLastError());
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
    // The two constant terms add up to about -57.18. If the kept draw leaves remainder 400, r is
    // 2.0 and the seed is -37.
    const double seed = std::trunc(10.0 * r + 36.0 * std::cos(16.0) + 30.0 * std::sin(4.0));
    // Going through int makes a negative seed wrap in a defined way, -37 becoming 4294967259;
    // converting a negative double straight to unsigned is undefined.
    DemoSeed(static_cast<unsigned int>(static_cast<int>(seed)));
    // The first value after the reseed is discarded; without this call every later draw would
    // shift by one.
    DemoRand();
}

} // namespace

bool PrepareBeforeWindow()
{
    // The file names used from here on are relative, so the working directory must be settled
    // first.
    if (!EnterWritableRunDirectory())
        return false;
    RegisterTemporaryFiles();
    for (const std::string &file : RequiredFiles()) {
        if (!Exists(file)) {
            std::fprintf(
                stderr,
                "kaleidra: data file '%s' is missing or empty; run the show from its data directory\n",
                file.c_str());
            return false;
        }
    }
    std::string error;
    // The error text tells an unreadable settings file from one that merely lacks the key, and
    // each gets its own message.
    gPassword = ReadSetting(SETTINGS_FILE, "archive_password", "", &error);
    if (!error.empty()) {
        std::fprintf(stderr, "kaleidra: cannot read '%s': %s\n", SETTINGS_FILE, error.c_str());
        return false;
    }
    if (gPassword.empty()) {
        std::fprintf(stderr, "kaleidra: '%s' has no archive_password setting\n", SETTINGS_FILE);
        return false;
    }
    if (!ReadMultisampling(SETTINGS_FILE, &gMultisampling, &error)) {
        std::fprintf(stderr, "kaleidra: %s\n", error.c_str());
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

// Gives MULTISAMPLING_AUTO until PrepareBeforeWindow has read the settings.
int SettingsMultisampling()
{
    return gMultisampling;
}

void PrepareWithContext()
{
    for (int i = 0; i < TEXTURE_TABLE_SIZE; ++i)
        gTextures[i] = LoadPackedTexture(gTextureStems[i]);
    // Filling the noise volume draws from the same generator that RandomDraws reads and reseeds,
    // so swapping the two would change both the noise and the seed.
    SphereSetUp();
    ModelSetUp();
    RandomDraws();
    KnotSetUp();
    LandscapeSetUp();
    // Steps that read the terrain detail image or the colour map must stay above these removals.
    std::remove(Tga("tex").c_str());
    std::remove(COLORMAP);
    StrobeSetUp();
    MetaballInit();
    // The sky images are kept longer than the terrain files; whatever reads them belongs above
    // this loop.
    for (const char *s : SKY_STEMS)
        DeleteTga(s);
    OverlaySetUp();
    // A failure here costs only the music, so it is reported and start-up goes on, unlike a failed
    // colour map.
    if (MODULE_IN_ARCHIVE && !ExtractMember(MODULE_MEMBER, MODULE_FILE))
        std::fprintf(stderr, "kaleidra: cannot write '%s'; the show runs without music\n", MODULE_FILE);
    WarmUpScenes();
}

void StartMusic()
{
    // A local array gives Load a modifiable string. It must spell the same name as MODULE_FILE,
    // which is what gets extracted and later removed.
    char name[] = "xRamble 08.xm";
    gMusicPlayer.Load(name);
    gMusicPlayer.Play();
}

void StopMusic()
{
    // Playback ends before the file is removed. If the module was never written, the removal
    // simply fails and nothing else depends on it.
    gMusicPlayer.Stop();
    std::remove(MODULE_FILE);
}
