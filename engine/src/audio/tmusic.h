// TMusic: one audio stream played as music through the sound layer, which decodes it on its own
// thread: MPEG audio (MP3) and whatever else libsndfile reads (WAV, OGG, FLAC, ...). A file of
// any other kind is refused with one line on stderr. The stream loops: at its end it starts
// again, until paused or stopped. Only E_MUSIC_MPEG acts; with any other type every call does
// nothing.
//
//   TMusic music;
//   music.Init(E_MUSIC_MPEG);   // opens the sound output, or joins it if a TSound3D has it open
//   music.Load("song.ogg");     // a file that cannot be played is reported on stderr, once
//   music.Play();
//   music.Pause();              // Play resumes where it paused
//   music.Stop();               // closes the stream: Load again before the next Play
//   music.Release();            // closes the stream if still open and gives the output back
//
// The sound output is shared: a TSound3D may be set up before or after, and each keeps it open
// until its own Release. Copies share the stream; only the object that called Init gives the
// output back.
#pragma once

struct FSOUND_STREAM;

// What a TMusic plays.
enum EMusicDataType {
    E_MUSIC_NONE = 0,   // nothing: every call does nothing
    E_MUSIC_MODULE = 1, // tracker modules: the demo plays them itself, TMusic leaves them alone
    E_MUSIC_MPEG = 2,   // a stream: MPEG audio or any file libsndfile reads
};

class TMusic
{
  public:
    TMusic() = default;  // type E_MUSIC_NONE, nothing loaded
    ~TMusic() = default; // stops and closes nothing
    // Shares the other's type and stream; the copy does not hold the sound output.
    TMusic(const TMusic &other) : m_Type(other.m_Type), m_Stream(other.m_Stream) {}
    // Takes the other's type and stream; whether this object holds the output is unchanged.
    TMusic &operator=(const TMusic &other)
    {
        m_Type = other.m_Type;
        m_Stream = other.m_Stream;
        return *this;
    }

    // Sets the type; for E_MUSIC_MPEG opens the sound output (44100 Hz, the device's default
    // output), or joins it when it is open. A second Init does not open it again.
    void Init(EMusicDataType type);
    // Opens file as the stream, closing the one before; a file that cannot be played is reported
    // on stderr in one line (nothing is reported without a sound output) and leaves no stream.
    void Load(const char *file);
    // Plays the stream, or resumes it after Pause; does nothing without one.
    void Play();
    // Halts the stream where it is.
    void Pause();
    // Closes the stream: Load again before the next Play.
    void Stop();
    // Closes the stream and gives the output back, when this object's Init took it; otherwise
    // does nothing.
    void Release();

    EMusicDataType m_Type = E_MUSIC_NONE; // the type Init was given
    FSOUND_STREAM *m_Stream = nullptr;    // null when nothing is loaded

  private:
    bool m_HoldsLayer = false; // Init opened (or joined) the sound layer; Release gives it back
};
