// fsound: the sound layer the engine and the demo call, with the FSOUND_/FMUSIC_ call shape they
// were written against, on OpenAL Soft (output, later 3D placement) and libopenmpt (tracker
// modules). Module playback runs on the layer's own thread; callers make no per-frame calls.
//
//   FSOUND_Init(44100, 32, 0);                    // 0 when no audio device opens
//   FMUSIC_MODULE *song = FMUSIC_LoadSong("x.xm"); // null when not initialised or unreadable
//   FMUSIC_PlaySong(song);                         // a null handle does nothing
//   ...
//   FMUSIC_StopSong(song);
//
// With no audio device everything degrades to silence; timing is never affected.
// Tests can render through OpenAL's loopback device instead of a real one.
#pragma once

struct FMUSIC_MODULE;

// Opens the default output device. Nonzero on success; a second call keeps the open device.
int FSOUND_Init(int mixrate, int maxchannels, unsigned int flags);
// Stops every song and closes the device.
void FSOUND_Close();

FMUSIC_MODULE *FMUSIC_LoadSong(const char *name);
// Start and stop playback; TRUE (1) on success, FALSE (0) for a null handle or no device.
signed char FMUSIC_PlaySong(FMUSIC_MODULE *mod);
signed char FMUSIC_StopSong(FMUSIC_MODULE *mod);
// Releases a song (stopping it first).
signed char FMUSIC_FreeSong(FMUSIC_MODULE *mod);
signed char FMUSIC_IsPlaying(FMUSIC_MODULE *mod);

// Test hooks: mix into OpenAL's loopback device and pull the mixed 16-bit stereo frames.
int FSOUND_InitLoopback(int mixrate);
int FSOUND_RenderLoopback(short *stereo, int frames);
