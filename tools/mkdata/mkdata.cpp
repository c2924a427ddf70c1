// mkdata: generates the show's whole data set (images, terrain, text mesh, sky configuration,
// settings, model and archive) from code and the content folder, deterministically.
//
//   mkdata --content DIR --out SHOWDIR [--preview DIR]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "creature/creature.h"
#include "guidata.h"
#include "images/images.h"
#include "music/music.h"
#include "particledata.h"
#include "rar/rar.h"
#include "settings.h"
#include "showcontent.h"
#include "showwriter.h"
#include "sounddata.h"

namespace
{

// A fixed seed keeps the terrain the same on every run.
constexpr uint32_t TERRAIN_SEED = 20260;
constexpr int SPHERE_SEGMENTS = 64;
constexpr int SPHERE_BANDS = 40;

// Three cloud layers over the sky tent, highest first; the last line selects the box style.
const char *const SKY_CONFIG = "3\n"
                               "001.tga\n256\n256\n256\n0.004\n0.002\n"
                               "002.tga\n232\n226\n256\n0.009\n-0.004\n"
                               "003.tga\n256\n242\n230\n0.016\n0.007\n"
                               "E_SKYBOX\n";

const char *const USAGE =
    "usage: mkdata --content DIR --out SHOWDIR [--preview DIR]\n"
    "Generates the show's data set from code and the content folder, the same on every run.\n"
    "  --content DIR    the hand-written content (the repository's content/)\n"
    "  --out SHOWDIR    where the data set goes (a build's is build/show)\n"
    "  --preview DIR    also every image as PNG, with a contact sheet, for review\n";

int Usage()
{
    // Goes to stderr with exit status 2, which tells a bad command line apart from the status 1 of
    // Fail; --help prints the same text to stdout and ends with 0.
    std::fputs(USAGE, stderr);
    return 2;
}

int Fail(const std::string &message)
{
    std::fprintf(stderr, "mkdata: %s\n", message.c_str());
    return 1;
}

// Starts when it is constructed and has no reset, so each printed time counts from the start of
// the work, not from the previous step. The steady clock is unaffected by changes to the system
// time.
class Stopwatch
{
  public:
    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
    }

  private:
    std::chrono::steady_clock::time_point m_Start = std::chrono::steady_clock::now();
};

ShowImage GreyPreview(const std::string &stem, const std::vector<uint8_t> &grey, int side)
{
    // Repeats each grey byte as red, green and blue. The grey data must hold side x side bytes, as
    // the size is taken from the vector and not checked against side.
    ShowImage s{stem, side, side, 3, std::vector<uint8_t>(grey.size() * 3)};
    for (size_t i = 0; i < grey.size(); ++i)
        s.pixels[i * 3] = s.pixels[i * 3 + 1] = s.pixels[i * 3 + 2] = grey[i];
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    std::string content, out, preview;
    // An option takes the next argument as its value whatever it looks like, and a repeated option
    // overwrites the earlier value.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (a == "--content" && i + 1 < argc)
            content = argv[++i];
        else if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--preview" && i + 1 < argc)
            preview = argv[++i];
        else {
            // A known option gets here when it is the last argument and has no value; then the
            // usage text alone is printed, without calling the option unknown.
            if (a != "--content" && a != "--out" && a != "--preview")
                std::fprintf(stderr, "mkdata: unknown option '%s'\n", a.c_str());
            return Usage();
        }
    }
    if (content.empty() || out.empty())
        return Usage();

    const Stopwatch clock;
    std::string error;
    ShowTexts texts;
    // The content is read and checked before the writer is prepared, so a mistake in it stops the
    // run before the show folder is touched.
    if (!ReadShowTexts(content, &texts, &error))
        return Fail(error);
    const std::string settings = content + "/" + SETTINGS_FILE;
    // The empty default makes a missing setting and an empty one end in the same error. The
    // password comes from the very file that is copied into the show below, so the archive and the
    // shipped settings agree.
    const std::string password = ReadSetting(settings, "archive_password", "");
    if (password.empty())
        return Fail(settings + ": no archive_password setting");

    ShowWriter writer(out);
    if (!writer.Prepare(&error))
        return Fail(error);
    // The model writes its review renders as it goes, so the folder must exist first.
    if (!preview.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(preview, ec);
        if (ec)
            return Fail(preview + ": cannot create the folder: " + ec.message());
    }
    std::printf("mkdata: writing the show into %s\n", out.c_str());

    // The chain stops at the first failure, so error still holds the message that belongs to it.
    if (!writer.CopyFile(settings, SETTINGS_FILE, &error) ||
        !writer.CopyFile(content + "/greetings.txt", "greetings.txt", &error) ||
        !writer.WriteText("data//config//sky//sky.cfg", SKY_CONFIG, &error))
        return Fail(error);
    if (!WriteParticleData(writer, &error))
        return Fail(error);

    // Filled in by the mesh builder as it makes the text; the counts serve the progress line
    // below.
    TextMeshInfo mesh;
    if (!writer.WriteText("sphere.paq", BuildSphereMeshText(SPHERE_SEGMENTS, SPHERE_BANDS, &mesh), &error))
        return Fail(error);
    std::printf("mkdata: sphere.paq: %d objects, %d vertices, %d triangles\n", mesh.objects, mesh.vertices,
                mesh.triangles);

    std::printf("mkdata: terrain...\n");
    // Pushes the line out before the slow step, as stdout may be buffered when it is not a
    // terminal.
    std::fflush(stdout);
    // Gives two maps: the heights are written at once, while the colours wait for the archive and
    // the preview.
    const Terrain terrain = GenerateTerrain(TERRAIN_SEED);
    if (!writer.WriteFile("Height1024.raw", terrain.height, &error))
        return Fail(error);
    std::printf("mkdata: terrain done (%.1f s)\n", clock.Seconds());

    std::printf("mkdata: images...\n");
    std::fflush(stdout);
    std::vector<ShowImage> images;
    // The images are all drawn before the first is written, and they stay in memory for the
    // preview at the end.
    if (!GenerateShowImages(texts, &images, &error))
        return Fail(error);
    std::printf("mkdata: %zu images drawn (%.1f s)\n", images.size(), clock.Seconds());
    for (const ShowImage &im : images)
        if (!writer.WriteImage(im, &error))
            return Fail(error);
    // A name dropped from the list must not leave its old logo behind.
    std::vector<std::string> keep;
    // A greeting 'abc' keeps 'abc.paq'. ReadShowTexts has already limited the names to characters
    // that suit a file name.
    for (const std::string &g : texts.greetings)
        keep.push_back(g + ".paq");
    writer.RemoveStale("data/textures/greets", ".paq", keep);
    std::printf("mkdata: images packed (%.1f s)\n", clock.Seconds());

    if (!WriteFontAndGuiData(writer, &error))
        return Fail(error);

    // Takes folder names instead of the writer and returns no message, hence the general error
    // text. An empty preview means that none was asked for.
    if (!GenerateModelFiles(out, preview))
        return Fail("the model could not be generated");

    // The colour map and the music travel together in the password-protected archive.
    std::printf("mkdata: music and archive...\n");
    std::fflush(stdout);
    // An empty result signals failure. The same bytes go into the archive and then to
    // WriteSoundData.
    const std::vector<uint8_t> music = BuildMusicModule(content);
    if (music.empty())
        return Fail("the music module could not be composed from " + content);
    const std::vector<RarMember> members = {{"colormap1024.raw", terrain.colour}, {"xRamble.xm", music}};
    if (!WriteRarArchive(writer.Path("cm.paq"), members, password, &error))
        return Fail(error);
    std::printf("mkdata: cm.paq written (%.1f s)\n", clock.Seconds());
    if (!WriteSoundData(writer, music, &error))
        return Fail(error);

    if (!preview.empty()) {
        std::vector<ShowImage> all = images;
        // The height map has one byte per sample and must be widened to three channels first; the
        // colour map already has three and is passed as it is.
        all.push_back(GreyPreview("Height1024", terrain.height, TERRAIN_SIDE));
        all.push_back(ShowImage{"colormap1024", TERRAIN_SIDE, TERRAIN_SIDE, 3, terrain.colour});
        if (!WritePreview(preview, all, &error))
            return Fail(error);
        std::printf("mkdata: preview in %s\n", preview.c_str());
    }
    std::printf("mkdata: done in %.1f s\n", clock.Seconds());
    return 0;
}
