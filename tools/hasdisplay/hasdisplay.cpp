// hasdisplay: exits 0 when the show could open a window on a display here, 1 otherwise.
// ./run asks it whether to play or to capture. SDL falls back to its offscreen driver when
// nothing else works; that counts only when asked for by name (SDL_VIDEODRIVER=offscreen).
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: hasdisplay\n");
        return 2;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return 1;
    const char *driver = SDL_GetCurrentVideoDriver();
    const bool fallback =
        driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    const bool asked = std::getenv("SDL_VIDEODRIVER") && *std::getenv("SDL_VIDEODRIVER");
    const bool ok = SDL_GetNumVideoDisplays() > 0 && (!fallback || asked);
    SDL_Quit();
    return ok ? 0 : 1;
}
