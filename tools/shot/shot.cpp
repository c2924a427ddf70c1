// shot: renders the show on a virtual clock, offscreen, and writes the frames at the given
// show times as PNG files. Run it in the show's data directory. --wanted-only rasterises only
// those frames (the others still run every scene), which draws the same pictures sooner.
//
//   shot [--fps N] [--size WxH] [--dir SHOWDIR] [--out OUTDIR] [--no-data] [--wanted-only] TIME...
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "images/images.h"
#include "showrunner/showrunner.h"

static const char *const USAGE =
    "usage: shot [--fps N] [--size WxH] [--dir SHOWDIR] [--out OUTDIR] [--no-data] [--wanted-only] TIME...\n"
    "Renders the show offscreen on a virtual clock and writes the frames at the given show times\n"
    "(seconds, 0 to 118.5) as PNG files. Needs no display.\n"
    "  --fps N          frames a show second (default 60)\n"
    "  --size WxH       picture size (default 800x600)\n"
    "  --dir SHOWDIR    the show's data directory (default the current directory)\n"
    "  --out OUTDIR     where the pictures go (default the current directory)\n"
    "  --no-data        skip the start-up steps that read the data set\n"
    "  --wanted-only    draw only the wanted frames; the others still advance every scene\n";

// Returns the exit status for a bad command line, so main can report and leave in one statement.
static int Usage()
{
    std::fputs(USAGE, stderr);
    return 2;
}

int main(int argc, char **argv)
{
    ShowRunOptions options;
    std::string dir, outDir = ".";
    std::vector<float> times;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A missing value is caught once for all four options, so the branches below can step to
        // the next argument without checking for the end.
        const bool takesValue = a == "--fps" || a == "--size" || a == "--dir" || a == "--out";
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (takesValue && i + 1 >= argc) {
            std::fprintf(stderr, "shot: %s needs a value\n", a.c_str());
            return Usage();
        } else if (a == "--fps")
            options.fps = std::atoi(argv[++i]);
        else if (a == "--size") {
            // Catches anything after the height: "800x600" converts two items and passes,
            // "800x600a" converts three and "800x" only one, and both are refused.
            char tail = 0;
            if (std::sscanf(argv[++i], "%dx%d%c", &options.width, &options.height, &tail) != 2 ||
                options.width < 16 || options.height < 16 || options.width > 8192 || options.height > 8192) {
                std::fprintf(stderr, "shot: '%s' is not a size like 800x600\n", argv[i]);
                return Usage();
            }
        } else if (a == "--dir")
            dir = argv[++i];
        else if (a == "--out")
            outDir = argv[++i];
        else if (a == "--no-data")
            options.prepare = false;
        else if (a == "--wanted-only")
            options.drawWantedOnly = true;
        else if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1])) &&
                 a[1] != '.') {
            // A dash followed by a digit or a point does not get here. "-5" is read as a time
            // instead, so the user is told about the range rather than about an unknown option.
            std::fprintf(stderr, "shot: unknown option '%s'\n", a.c_str());
            return Usage();
        } else {
            char *end = nullptr;
            const float t = std::strtof(a.c_str(), &end);
            // The first test refuses text with no number in it, the second anything left over
            // after the number, such as "5s".
            if (end == a.c_str() || *end != '\0' || t < 0.0f || t > 118.5f) {
                std::fprintf(stderr, "shot: '%s' is not a show time between 0 and 118.5\n", a.c_str());
                return Usage();
            }
            times.push_back(t);
        }
    }
    // atoi gives 0 for text that is not a number, so "--fps abc" ends here as well.
    if (times.empty() || options.fps <= 0)
        return Usage();
    // Must come before the chdir below. A relative output folder is meant from where the user
    // started; resolved later, it would point into the show directory.
    if (outDir[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            outDir = std::string(cwd) + "/" + outDir;
    }
    // From here on relative paths are looked up in the show directory.
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "shot: cannot enter the show directory '%s'\n", dir.c_str());
        return 1;
    }
    std::vector<ShowCapture> frames;
    if (!RunShowVirtual(times, options, &frames))
        return 1;
    // A picture that cannot be written does not stop the rest. Each failure is reported by name,
    // and a single one is enough to make the exit status 1.
    int failures = 0;
    for (const ShowCapture &f : frames) {
        char name[64];
        // Zero-padded to seven characters, point included, so the names sort in show order: 5.25
        // gives "/frame-005.250.png" and 118.5 gives "/frame-118.500.png". The leading slash joins
        // the name to the output folder.
        std::snprintf(name, sizeof name, "/frame-%07.3f.png", f.time);
        const std::string path = outDir + name;
        if (WritePng(path, f.rgb.data(), f.width, f.height, 3))
            std::printf("%s\n", path.c_str());
        else {
            std::fprintf(stderr, "shot: cannot write '%s'\n", path.c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
