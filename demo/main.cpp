// kaleidra: plays the show. KALEIDRA_SETUP_FULLSCREEN selects the build variant
// (32768 full screen, -32768 windowed).
#include <cstdio>
#include <cstring>

#include "demo.h"
#include "startup.h"

#ifndef KALEIDRA_SETUP_FULLSCREEN
// The sign alone picks the texts below, while the value itself goes on to SetUp().
#define KALEIDRA_SETUP_FULLSCREEN (-32768)
#endif

namespace
{

#if KALEIDRA_SETUP_FULLSCREEN > 0
const char *const NAME = "kaleidra";
const char *const WHERE = "full screen";
#else
const char *const NAME = "kaleidra-windowed";
// This size is repeated by hand in the SetUp() call, so change both together.
const char *const WHERE = "in an 800 x 600 window";
#endif

// The caller picks the stream: stdout for requested help, stderr after a bad argument.
void Usage(FILE *to)
{
    std::fprintf(to,
                 "usage: %s [--help]\n"
                 "Plays the kaleidra demo %s: two minutes of real-time scenes to a tracker module.\n"
                 "Keys: Escape (or closing the window) ends the show; nothing else is read.\n"
                 "Data: read from the current directory (the data set and kaleidra.ini); the installed\n"
                 "launcher starts it in its share/kaleidra directory, a build's data set is build/show.\n",
                 NAME, WHERE);
}

} // namespace

int main(int argc, char **argv)
{
    // Options are settled before anything looks at the data or opens a window.
    for (int i = 1; i < argc; ++i) {
        // strcmp gives 0 on a match, so this holds only when the argument is neither help
        // spelling; "--help x" therefore still ends with status 2.
        if (std::strcmp(argv[i], "--help") && std::strcmp(argv[i], "-h")) {
            std::fprintf(stderr, "%s: %s '%s'\n", NAME,
                         argv[i][0] == '-' ? "unknown option" : "unexpected argument", argv[i]);
            Usage(stderr);
            return 2;
        }
    }
    // Whatever passed the loop is a help option, so the count is enough.
    if (argc > 1) {
        Usage(stdout);
        return 0;
    }
    // Failing here returns before gApp is touched or music started, leaving neither to shut down.
    if (!PrepareBeforeWindow())
        return 1;

    gApp.Init(nullptr, WndProc);
    gApp.SetUp(800, 600, 32, KALEIDRA_SETUP_FULLSCREEN);
    gApp.SetMultisampling(SettingsMultisampling());
    gApp.Create();

    PrepareWithContext();
    StartMusic();

    gApp.Run(RenderFrame);

    // Reached only once Run() returns.
    gApp.Shutdown();
    StopMusic();
    return 0;
}
