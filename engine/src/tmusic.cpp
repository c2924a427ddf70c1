#include "tmusic.h"

#include <cstdio>

#include "fsound.h"
#include "tsound3d.h"

// Streams loop until stopped, as background music does.
static const unsigned int STREAM_MODE = 43;

void TMusic::Init(EMusicDataType type)
{
    m_Type = type;
    if (m_Type != E_MUSIC_MPEG)
        return;
    FSOUND_SetOutput(FSOUND_OUTPUT_DEFAULT);
    FSOUND_Init(44100, 16, 0);
}

void TMusic::Load(const char *file)
{
    if (m_Type != E_MUSIC_MPEG)
        return;
    m_Stream = FSOUND_Stream_OpenMpeg(file, STREAM_MODE);
    // Without a sound output the music is silently absent; a bad file is worth one line.
    if (!m_Stream && FSOUND_GetError() != FSOUND_ERR_UNINITIALIZED)
        std::fprintf(stderr, "TMusic: cannot play '%s': %s\n", file ? file : "(null)",
                     TSound3D::ErrorText(FSOUND_GetError()));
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
    if (m_Type == E_MUSIC_MPEG)
        FSOUND_Close();
}
