// font_sheet: text drawn from a font sheet of your own, in two sizes.
//
//   font_sheet --sheet FILE.png [--frames N] [--shot FILE.png]
//
// The sheet is a picture of 16 x 16 character cells, code 16 r + c in row r and column c counted
// from the top left, in any image kind the engine reads (PNG, TGA, BMP, ...): its alpha is the
// coverage, or, without alpha, its brightness (light characters on black). The engine reads a
// font from a small description file that names the sheet; this example writes two of them (one
// 32 pixels high with a gradient, one 16 pixels high in plain white) into a private folder under
// $TMPDIR, removed at the end. Escape quits.
#include <GL/gl.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include <qorVelmora/tfont.h>

#include "../common/exampleapp.h"

namespace
{

const char *const USAGE =
    "usage: font_sheet --sheet FILE.png [--frames N] [--shot FILE.png]\n"
    "Text from a font sheet of your own (16 x 16 character cells, any image kind) in two sizes.\n"
    "  --sheet FILE  the font sheet\n"
    "  --frames N    draw N frames, then quit\n"
    "  --shot FILE   write the last frame as a PNG picture (with --frames)\n"
    "Escape quits\n";

// A font description: the sheet, the colour, the size and spacing in pixels, and either a
// gradient with its middle colour or plain text.
bool WriteDescription(const std::string &file, const std::string &sheet, const char *colour, int size,
                      int spacing, const char *gradient)
{
    std::ofstream f(file);
    f << sheet << "\n" << colour << "\n" << size << "\n" << spacing << "\n" << gradient << "\n";
    return static_cast<bool>(f);
}

} // namespace

int main(int argc, char **argv)
{
    if (const int code = ExampleApp::Options(argc, argv, "font_sheet", USAGE, {"--sheet"}); code >= 0)
        return code;
    std::string sheet;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--sheet")
            sheet = argv[i + 1];
    char full[PATH_MAX];
    if (sheet.empty() || !realpath(sheet.c_str(), full)) {
        std::fprintf(stderr, "font_sheet: %s\n%s",
                     sheet.empty() ? "--sheet names no file" : ("cannot find '" + sheet + "'").c_str(),
                     USAGE);
        return sheet.empty() ? 2 : 1;
    }
    if (std::string(full).size() > 255) { // the description's limit for the sheet's name
        std::fprintf(stderr, "font_sheet: the sheet's path is longer than 255 characters\n");
        return 1;
    }
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/font_sheet-XXXXXX";
    if (!mkdtemp(&folder[0])) {
        std::perror("font_sheet: cannot make a private folder");
        return 1;
    }
    const std::string large = folder + "/large.fnt", small = folder + "/small.fnt";
    const bool written =
        WriteDescription(large, full, "1.0\n0.85\n0.3", 32, -12, "USE_GRADIENT\n0.9\n0.3\n0.1") &&
        WriteDescription(small, full, "1.0\n1.0\n1.0", 16, -7, "NO_GRADIENT");

    int code = 1;
    ExampleApp app;
    if (written && app.Open("font_sheet", 800, 600, argc, argv)) {
        TFont font; // the engine's log "TFont - Debug.txt" goes to the current folder
        IFontDescriptor big = {}, plain = {};
        font.Init(large.c_str(), &big); // a sheet that cannot be read is named on stderr
        font.Init(small.c_str(), &plain);
        while (app.Frame()) {
            glClearColor(0.05f, 0.05f, 0.12f, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // TFont sets its own projection and blending; texturing is the caller's to switch on.
            // Positions are on the font's 640 x 480 screen, whatever the window's size.
            glEnable(GL_TEXTURE_2D);
            font.Render(&big, "Your own font sheet", 40, 120);   // 32 pixels high
            font.Render(&plain, "Your own font sheet", 40, 260); // 16 pixels high
            app.Present();
        }
        font.Release();
        code = app.ExitCode();
    } else if (!written) {
        std::fprintf(stderr, "font_sheet: cannot write the font descriptions in '%s'\n", folder.c_str());
    }
    std::remove(large.c_str());
    std::remove(small.c_str());
    rmdir(folder.c_str());
    return code;
}
