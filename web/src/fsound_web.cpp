// The sound layer's music calls for the page. The page has no module player yet, so it reports
// what the native layer reports on a machine without an audio device: FSOUND_Init gives 0 and
// no song loads; the show then plays silently on its own clock.
#include "fsound.h"

int FSOUND_Init(int, int, unsigned int)
{
    return 0;
}

void FSOUND_Close() {}

FMUSIC_MODULE *FMUSIC_LoadSong(const char *)
{
    return nullptr;
}

signed char FMUSIC_PlaySong(FMUSIC_MODULE *)
{
    return 0;
}

signed char FMUSIC_StopSong(FMUSIC_MODULE *)
{
    return 0;
}

signed char FMUSIC_FreeSong(FMUSIC_MODULE *)
{
    return 0;
}
