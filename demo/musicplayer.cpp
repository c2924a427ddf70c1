#include "musicplayer.h"

#include <cstdio>

#include "fsound.h"

MusicPlayer gMusicPlayer;

void MusicPlayer::Load(char *file)
{
    // Without a sound device the show goes on silently; the person running it is told why, once
    // (the browser edition's silent page has nothing to tell).
    if (!FSOUND_Init(44100, 32, 0) && FSOUND_GetError() == FSOUND_ERR_INIT && *FSOUND_GetDeviceError())
        std::fprintf(stderr, "kaleidra: the show plays without sound: %s\n", FSOUND_GetDeviceError());
    m_Module = FMUSIC_LoadSong(file);
}

// A null handle passes through; the layer does nothing with it, so the show runs silently.
void MusicPlayer::Play()
{
    FMUSIC_PlaySong(m_Module);
}

// The song is freed and the player's hold on the sound layer given back here as well, so the
// audio device is released before the process ends rather than left for the library's own
// exit-time clean-up to complain about. The song goes first: another user may keep the layer.
void MusicPlayer::Stop()
{
    FMUSIC_StopSong(m_Module);
    FMUSIC_FreeSong(m_Module);
    FSOUND_Close();
    m_Module = nullptr;
}
