// kaleidra: plays the show. KALEIDRA_SETUP_FULLSCREEN selects the build variant
// (32768 full screen, -32768 windowed).
#include <cstdio>

#include "demo.h"
#include "startup.h"

#ifndef KALEIDRA_SETUP_FULLSCREEN
#define KALEIDRA_SETUP_FULLSCREEN (-32768)
#endif

int main(int, char **)
{
    if (!PrepareBeforeWindow())
        return 1;

    gApp.Init(nullptr, WndProc);
    gApp.SetUp(800, 600, 32, KALEIDRA_SETUP_FULLSCREEN);
    gApp.SetMultisampling(SettingsMultisampling());
    gApp.Create();

    PrepareWithContext();
    StartMusic();

    gApp.Run(RenderFrame);

    gApp.Shutdown();
    StopMusic();
    return 0;
}
