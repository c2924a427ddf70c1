#include "tmusic.h"

#include <cstdio>

#include "fsound.h"
#include "tsound3d.h"

// Streams loop until stopped, as background music does.
static const unsigned int STREAM_MODE = 43;

void TMusic::Init(EMusicDataType type)
{
    m_Type = type;
    if (m_Type != E_MUSIC_MPEG || m_HoldsLayer)
        return;
    // Ignored when a TSound3D has the layer open already: the music plays on its output.
    FSOUND_SetOutput(FSOUND_OUTPUT_DEFAULT);
    FSOUND_Init(44100, 16, 0);
    m_HoldsLayer = true;
}

void TMusic::Load(const char *file)
{
    if (m_Type != E_MUSIC_MPEG)
        return;
    if (m_Stream)
        FSOUND_Stream_Close(m_Stream); // replaced, not left open behind the new one
    m_Stream = FSOUND_Stream_OpenFile(file, STREAM_MODE);
    if (m_Stream)
        return;
    // Without a sound output the music is silently absent; a bad file is worth one line.
    const int error = FSOUND_GetError();
    const char *name = file ? file : "(null)";
    if (error == FSOUND_ERR_FILE_FORMAT)
        std::fprintf(stderr,
                     "TMusic: cannot play '%s': not a sound file it reads (MP3, WAV, OGG, FLAC and the "
                     "other kinds libsndfile reads)\n",
                     name);
    else if (error != FSOUND_ERR_UNINITIALIZED)
        std::fprintf(stderr, "TMusic: cannot play '%s': %s\n", name, TSound3D::ErrorText(error));
}

void TMusic::Play()
{
    if (m_Type == E_MUSIC_MPEG)
        FSOUND_Stream_Play(FSOUND_FREE, m_Stream);
}

void TMusic::Pause()
{
    if (m_Type == E_MUSIC_MPEG)
        FSOUND_Stream_Stop(m_Stream);
}

void TMusic::Stop()
{
    if (m_Type != E_MUSIC_MPEG)
        return;
    FSOUND_Stream_Close(m_Stream);
    m_Stream = nullptr; // closed: a later Play must not reach a freed stream
}

void TMusic::Release()
{
    if (!m_HoldsLayer)
        return;
    // The layer may stay open for a TSound3D: the music must not play on without its owner.
    if (m_Stream)
        FSOUND_Stream_Close(m_Stream);
    m_Stream = nullptr;
    FSOUND_Close();
    m_HoldsLayer = false;
}
