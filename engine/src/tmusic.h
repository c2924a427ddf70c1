// TMusic: one compressed audio stream (MPEG layer I to III) played as music through the sound
// layer, which decodes it on its own thread. Only E_MUSIC_MPEG acts; with any other type every
// call does nothing.
//
//   TMusic music;
//   music.Init(E_MUSIC_MPEG);   // opens the sound output
//   music.Load("song.mp3");     // a file that cannot be played is reported on stderr, once
//   music.Play();
//   music.Pause();              // Play resumes where it paused
//   music.Stop();               // closes the stream: Load again before the next Play
//   music.Release();            // closes the sound output
#pragma once

struct FSOUND_STREAM;

enum EMusicDataType {
    E_MUSIC_NONE = 0,
    E_MUSIC_MODULE = 1, // tracker modules: the demo plays them itself, TMusic leaves them alone
    E_MUSIC_MPEG = 2,
};

class TMusic
{
  public:
    TMusic() = default;
    ~TMusic() = default; // stops and closes nothing
    TMusic(const TMusic &) = default;
    TMusic &operator=(const TMusic &) = default;

    void Init(EMusicDataType type);
    void Load(const char *file);
    void Play();
    void Pause();
    void Stop();
    void Release();

    EMusicDataType m_Type = E_MUSIC_NONE;
    FSOUND_STREAM *m_Stream = nullptr; // null when nothing is loaded
};
