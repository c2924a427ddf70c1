// The demo's music: one tracker module played from just before the loop until after it.
#pragma once

struct FMUSIC_MODULE;

class MusicPlayer
{
  public:
    void Load(char *file);
    void Play();
    void Stop(); // also frees the song and gives the sound layer back

    FMUSIC_MODULE *m_Module = nullptr; // null when the module could not be loaded
};

extern MusicPlayer gMusicPlayer;
