#include "musicplayer.h"

#include "fsound.h"

MusicPlayer gMusicPlayer;

void MusicPlayer::Load(char *file)
{
    FSOUND_Init(44100, 32, 0);
    m_Module = FMUSIC_LoadSong(file);
}

// A null handle passes through; the layer does nothing with it, so the show runs silently.
void MusicPlayer::Play() { FMUSIC_PlaySong(m_Module); }

void MusicPlayer::Stop() { FMUSIC_StopSong(m_Module); }
