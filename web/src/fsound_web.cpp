// The sound layer's music calls for the page, on Web Audio (web/music.js, ShowMusic). The page
// carries the show's module rendered at build time (music.mp3) instead of the module itself, so a
// song is that recording: any name loads it, as the show loads only its own module.
// FSOUND_Init reports 0 when the page has no music to play (no file, no decoder, no output, or
// the browser did not start the audio), as the native layer does without an audio device: the
// show then plays silently on the wall clock.
#include <cmath>
#include <emscripten.h>

#include "fsound.h"
#include "fsound_web.h"

struct FMUSIC_MODULE {
    bool playing = false;
};

namespace
{

int gUsers = 0;
int gError = FSOUND_ERR_NONE;
double gSeek = 0.0;
bool gTap = false;

signed char Fail(int error)
{
    gError = error;
    return 0;
}

bool MusicReady()
{
    return EM_ASM_INT({ return typeof ShowMusic != 'undefined' && ShowMusic.ready() ? 1 : 0; }) != 0;
}

} // namespace

void WebMusicSeek(double seconds)
{
    gSeek = seconds;
}

void WebMusicKeepTap(bool on)
{
    gTap = on;
}

double WebMusicPosition()
{
    return EM_ASM_DOUBLE({ return typeof ShowMusic != 'undefined' ? ShowMusic.position() : NaN; });
}

int FSOUND_Init(int, int, unsigned int)
{
    ++gUsers;
    if (!MusicReady())
        return Fail(FSOUND_ERR_INIT);
    gError = FSOUND_ERR_NONE;
    return 1;
}

// The last user releases the output, as the native layer closes its device.
void FSOUND_Close()
{
    if (gUsers == 0)
        return;
    if (--gUsers == 0)
        EM_ASM({
            if (typeof ShowMusic != 'undefined')
                ShowMusic.close();
        });
}

int FSOUND_GetError()
{
    return gError;
}

// A page without music plays silently by design: there is nothing to tell.
const char *FSOUND_GetDeviceError()
{
    return "";
}

FMUSIC_MODULE *FMUSIC_LoadSong(const char *name)
{
    if (gUsers == 0 || !MusicReady())
        return Fail(FSOUND_ERR_UNINITIALIZED), nullptr;
    if (!name || !*name)
        return Fail(FSOUND_ERR_FILE_NOTFOUND), nullptr;
    return new FMUSIC_MODULE;
}

signed char FMUSIC_PlaySong(FMUSIC_MODULE *m)
{
    if (!m)
        return Fail(FSOUND_ERR_INVALID_PARAM);
    if (!EM_ASM_INT({ return ShowMusic.play($0, $1 != 0) ? 1 : 0; }, gSeek, gTap ? 1 : 0))
        return Fail(FSOUND_ERR_PLAY);
    m->playing = true;
    return 1;
}

signed char FMUSIC_StopSong(FMUSIC_MODULE *m)
{
    if (!m)
        return Fail(FSOUND_ERR_INVALID_PARAM);
    if (m->playing)
        EM_ASM({ ShowMusic.stop(); });
    m->playing = false;
    return 1;
}

signed char FMUSIC_FreeSong(FMUSIC_MODULE *m)
{
    if (!m)
        return Fail(FSOUND_ERR_INVALID_PARAM);
    FMUSIC_StopSong(m);
    delete m;
    return 1;
}

signed char FMUSIC_IsPlaying(FMUSIC_MODULE *m)
{
    return m && m->playing && EM_ASM_INT({ return ShowMusic.playing() ? 1 : 0; }) ? 1 : 0;
}
