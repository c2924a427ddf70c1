// exampledata: lays out the data the engine's examples read, from the generated show directory.
//
//   exampledata SHOWDIR OUTDIR
//
// The show keeps its images packed and its colour map in a password-protected archive; the
// examples use the engine's loaders directly, which read plain files. So: every file of SHOWDIR
// except the packed ones is copied, the terrain detail texture and the sky images are unpacked
// to ".tga", the colour map is extracted from the archive with the show's own password, the
// creature goes to models/ogre/ for md2_viewer, and the terrain flyer's GUI panel is described.
// OUTDIR is written afresh each time (its old content is replaced).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "qor3dpacker.h"
#include "rarextract.h"
#include "settings.h"

namespace fs = std::filesystem;

namespace
{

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

// The creature and its skin. The show's skin file holds the skin's top row first (the show's
// loader hands rows over in file order and MD2 counts t from the top) under a bottom-left
// origin; marked top-left, it is an ordinary TGA that image viewers and md2_viewer show upright.
bool WriteCreature(const fs::path &show, const fs::path &out)
{
    fs::create_directories(out / "models/ogre");
    const fs::path skin = out / "models/ogre/skin.tga";
    if (!Unpack(show / "ogrem.paq", out / "models/ogre/tris.md2") || !Unpack(show / "ogre.paq", skin))
        return false;
    std::fstream f(skin, std::ios::in | std::ios::out | std::ios::binary);
    char descriptor = 0;
    if (!f.seekg(17).get(descriptor) || !f.seekp(17).put(static_cast<char>(descriptor | 0x20)).flush()) {
        std::fprintf(stderr, "exampledata: cannot mark '%s' top-left\n", skin.c_str());
        return false;
    }
    return true;
}

// The flyer's own panel: a fog and a wire-frame check box and a quit button, drawn with the
// show's GUI images. Widget files hold left, top, height, width in unit-square screen units.
bool WriteFlyerGui(const fs::path &out)
{
    const char *blend = "1\n770\n771\n1.0\n1.0\n1.0\n1.0\n";
    const std::pair<const char *, std::string> files[] = {
        {"flyer_panel.gui", std::string("0.30\n0.03\n0.30\n0.27\n1\ndata//gui//panel.tga\n") + blend},
        {"flyer_fog.gui", std::string("0.72\n0.08\n0.05\n0.0375\ndata//gui//checkbox_off.tga\n"
                                      "data//gui//checkbox_on.tga\n") +
                              blend},
        {"flyer_wire.gui", std::string("0.72\n0.15\n0.05\n0.0375\ndata//gui//checkbox_off.tga\n"
                                       "data//gui//checkbox_on.tga\n") +
                               blend},
        {"flyer_quit.gui", std::string("0.72\n0.22\n0.07\n0.22\ndata//gui//quit.tga\n"
                                       "data//gui//quit_hover.tga\n") +
                               blend},
    };
    fs::create_directories(out / "data/gui");
    for (const auto &f : files) {
        FILE *file = std::fopen((out / "data/gui" / f.first).c_str(), "wb");
        const bool ok = file && std::fwrite(f.second.data(), 1, f.second.size(), file) == f.second.size();
        if (!file || std::fclose(file) != 0 || !ok) {
            std::fprintf(stderr, "exampledata: cannot write '%s'\n", f.first);
            return false;
        }
    }
    return true;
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
                std::fprintf(stderr, "exampledata: cannot copy '%s': %s\n", e.path().c_str(),
                             ec.message().c_str());
                return 1;
            }
        }
    }
    bool ok = Unpack(show / "tex.paq", out / "tex.tga") && ExtractColourMap(show, out) &&
              WriteFlyerGui(out) && WriteCreature(show, out);
    for (const char *sky : {"001", "002", "003", "planet"})
        ok = ok && Unpack(show / "data/textures/sky" / (std::string(sky) + ".paq"),
                          out / "data/textures/sky" / (std::string(sky) + ".tga"));
    return ok ? 0 : 1;
}
