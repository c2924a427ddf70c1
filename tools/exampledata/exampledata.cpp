// exampledata: lays out the data the engine's examples read, from the generated show directory.
//
//   exampledata SHOWDIR OUTDIR
//
// The show keeps its images packed and its colour map in a password-protected archive; the
// examples use the engine's loaders directly, which read plain files. So: every file of SHOWDIR
// except the packed ones is copied, the terrain detail texture and the sky images are unpacked
// to ".tga", and the colour map is extracted from the archive with the show's own password.
// OUTDIR is written afresh each time (its old content is replaced).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qor3dpacker.h"
#include "rarextract.h"
#include "settings.h"

namespace fs = std::filesystem;

namespace {

bool Unpack(const fs::path &paq, const fs::path &tga)
{
    qor3DPacker packer;
    std::string from = paq.string(), to = tga.string();
    packer.Decompress(&from[0], &to[0]);
    if (packer.LastStatus() == E_PACK_DONE)
        return true;
    std::fprintf(stderr, "exampledata: cannot unpack '%s' (status %d)\n", from.c_str(), packer.LastStatus());
    return false;
}

bool ExtractColourMap(const fs::path &show, const fs::path &out)
{
    const std::string password = ReadSetting((show / "kaleidra.ini").string(), "archive_password", "");
    void *data = nullptr;
    unsigned long size = 0;
    const std::string archive = (show / "cm.paq").string();
    if (!RarExtract(&data, &size, "colormap1024.raw", archive.c_str(), password.c_str())) {
        std::fprintf(stderr, "exampledata: cannot extract the colour map from '%s': %s\n", archive.c_str(),
                     RarLastError());
        return false;
    }
    FILE *f = std::fopen((out / "colormap1024.raw").c_str(), "wb");
    const bool ok = f && std::fwrite(data, 1, size, f) == size;
    if (f && std::fclose(f) != 0)
        return false;
    std::free(data);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: exampledata SHOWDIR OUTDIR\n");
        return 2;
    }
    const fs::path show = argv[1], out = argv[2];
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "exampledata: cannot create '%s': %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    for (const auto &e : fs::recursive_directory_iterator(show)) {
        const fs::path rel = fs::relative(e.path(), show);
        if (e.is_directory()) {
            fs::create_directories(out / rel);
        } else if (e.path().extension() != ".paq" && rel.filename().string()[0] != '.') {
            fs::copy_file(e.path(), out / rel, ec);
            if (ec) {
                std::fprintf(stderr, "exampledata: cannot copy '%s': %s\n", e.path().c_str(), ec.message().c_str());
                return 1;
            }
        }
    }
    bool ok = Unpack(show / "tex.paq", out / "tex.tga") && ExtractColourMap(show, out);
    for (const char *sky : {"001", "002", "003", "planet"})
        ok = ok && Unpack(show / "data/textures/sky" / (std::string(sky) + ".paq"),
                          out / "data/textures/sky" / (std::string(sky) + ".tga"));
    return ok ? 0 : 1;
}
