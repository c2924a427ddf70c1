// fsound: the sound layer the engine and the demo call, with the FSOUND_/FMUSIC_ call shape they
// were written against, on OpenAL Soft (output, 3D placement, EFX reverb), libopenmpt (tracker
// modules), libmpg123 (MPEG audio streams) and libsndfile (samples, and streams of every other
// kind it reads: WAV, OGG, FLAC, ...). Songs and streams are decoded on the layer's own threads;
// callers make no per-frame calls. Every call may come from any thread.
//
//   FSOUND_Init(44100, 32, 0);                     // 0 when no audio device opens
//   FMUSIC_MODULE *song = FMUSIC_LoadSong("x.xm");  // null when not initialised or unreadable
//   FMUSIC_PlaySong(song);                          // a null handle does nothing
//   FSOUND_STREAM *s = FSOUND_Stream_OpenFile("x.ogg", FSOUND_LOOP_NORMAL);
//   FSOUND_Stream_Play(FSOUND_FREE, s);             // Stream_Stop pauses, Stream_Play resumes
//   FSOUND_SAMPLE *b = FSOUND_Sample_LoadWav(FSOUND_FREE, "bell.wav", FSOUND_HW3D);
//   int ch = FSOUND_3D_PlaySound(FSOUND_FREE, b, pos, vel);
//   ...
//   FSOUND_Close();                                 // matches the FSOUND_Init
//
// Several users (the engine's music and 3D sound, a program's own calls) share one open layer:
// each FSOUND_Init is matched by one FSOUND_Close, and the layer stays open, with everything in
// it, until the last FSOUND_Close, which stops and frees every song, stream, sample and channel.
//
// Every handle is null or zero on failure, every call given one does nothing and returns 0, and
// FSOUND_GetError tells why the last call failed. With no audio device everything degrades to
// silence; timing is never affected. 3D coordinates are left-handed: +x right, +y up, +z forward.
// Tests can render through OpenAL's loopback device instead of a real one (see the end).
#pragma once

struct FMUSIC_MODULE;
struct FSOUND_STREAM;
struct FSOUND_SAMPLE;

// "Any free channel / sample slot".
#define FSOUND_FREE (-1)

// Output kinds for FSOUND_SetOutput, chosen before FSOUND_Init.
enum {
    FSOUND_OUTPUT_STEREO = 1,  // plain stereo panning, for speakers
    FSOUND_OUTPUT_DEFAULT = 2, // whatever the device is configured for (the default)
    FSOUND_OUTPUT_HRTF = 3,    // binaural rendering, for headphones
};

// Mode bits of streams and samples. Sample and stream formats come from the file.
enum {
    FSOUND_LOOP_OFF = 1,
    FSOUND_LOOP_NORMAL = 2, // wins over FSOUND_LOOP_OFF when both are given
    FSOUND_LOOP_BIDI = 4,   // played as FSOUND_LOOP_NORMAL
    FSOUND_HW3D = 4096,     // a sample placed in 3D (mixed to mono); otherwise played beside the listener
};

// Driver capability bits from FSOUND_GetDriverCaps.
enum {
    FSOUND_CAPS_HARDWARE = 1, // the device places sounds in 3D itself (every OpenAL device)
    FSOUND_CAPS_EAX = 2,      // environment reverb (OpenAL's EFX)
    FSOUND_CAPS_GEOMETRY_OCCLUSIONS = 4,
    FSOUND_CAPS_GEOMETRY_REFLECTIONS = 8,
    FSOUND_CAPS_EAX2 = 16, // the extended reverb parameter set (EFX's EAX reverb)
};

// Mixer codes from FSOUND_GetMixer; OpenAL Soft mixes in floating point.
enum { FSOUND_MIXER_QUALITY_FPU = 5 };

// Error codes from FSOUND_GetError.
enum {
    FSOUND_ERR_NONE = 0,
    FSOUND_ERR_BUSY = 1,          // only allowed before FSOUND_Init
    FSOUND_ERR_UNINITIALIZED = 2, // needs FSOUND_Init
    FSOUND_ERR_INIT = 3,          // the output device did not open
    FSOUND_ERR_ALLOCATED = 4,
    FSOUND_ERR_PLAY = 5,
    FSOUND_ERR_OUTPUT_FORMAT = 6,
    FSOUND_ERR_COOPERATIVELEVEL = 7,
    FSOUND_ERR_CREATEBUFFER = 8,  // OpenAL refused a buffer or source
    FSOUND_ERR_FILE_NOTFOUND = 9, // missing, unreadable or not a regular file
    FSOUND_ERR_FILE_FORMAT = 10,  // not a WAV / MPEG audio file
    FSOUND_ERR_FILE_BAD = 11,     // the right kind of file, but damaged or without sound
    FSOUND_ERR_MEMORY = 12,       // too large to hold
    FSOUND_ERR_VERSION = 13,
    FSOUND_ERR_INVALID_MIXER = 14,
    FSOUND_ERR_INVALID_PARAM = 15, // a null, stale or out-of-range argument
    FSOUND_ERR_NO_EAX = 16,        // reverb asked of a device without EFX
    FSOUND_ERR_NO_EAX2 = 17,
    FSOUND_ERR_CHANNEL_ALLOC = 18, // every channel is busy
    FSOUND_ERR_RECORD = 19,
};

// --- Set-up -------------------------------------------------------------------------------------

// Always 3.2, the interface version the callers check for.
float FSOUND_GetVersion();
// Output kind and driver, before FSOUND_Init; both are kept across FSOUND_Close.
signed char FSOUND_SetOutput(int outputtype);
int FSOUND_GetOutput(); // the FSOUND_OUTPUT_ kind chosen (default FSOUND_OUTPUT_DEFAULT)
// Drivers are OpenAL's playback devices, the system default first.
int FSOUND_GetNumDrivers();
const char *FSOUND_GetDriverName(int id); // null for an index out of range
// FSOUND_CAPS_ bits of driver id; 0 (FSOUND_ERR_INVALID_PARAM) for a bad id or a null caps.
signed char FSOUND_GetDriverCaps(int id, unsigned int *caps);
// Chooses driver 0 to FSOUND_GetNumDrivers()-1; 0 for another (FSOUND_ERR_INVALID_PARAM) or
// once the layer is open (FSOUND_ERR_BUSY).
signed char FSOUND_SetDriver(int driver);
int FSOUND_GetDriver(); // the driver chosen (0 by default)
// Opens the selected driver with maxchannels channels for samples and streams, or, when the layer
// is open already, keeps its device, rate, output and driver and adds maxchannels channels for
// this user. Nonzero when the layer is open. Every call, failed or not, is one more user.
int FSOUND_Init(int mixrate, int maxchannels, unsigned int flags);
// One user fewer. The last one stops and frees every song, stream, sample and channel and closes
// the device; a call with no user left does nothing.
void FSOUND_Close();
int FSOUND_GetError(); // why the last call failed: an FSOUND_ERR_ code
// Why the last FSOUND_Init could not open an output device, in words for a message ("no audio
// output device was found", "the audio output device 'X' cannot be opened (ALSA: ...)"); empty
// after one that opened. Unless ALSOFT_LOGLEVEL is set, OpenAL Soft and ALSA are kept from
// printing their own lines about it, so this is the caller's to say.
const char *FSOUND_GetDeviceError();
int FSOUND_GetMixer(); // 0 before FSOUND_Init
// Sources the device mixes itself (0 before FSOUND_Init).
int FSOUND_GetNumHardwareChannels();

// --- Module music -------------------------------------------------------------------------------

// Loads a tracker module (MOD, S3M, XM, IT, ... through libopenmpt), which loops when played;
// null when the layer is not open or the file is missing, unreadable or no module.
FMUSIC_MODULE *FMUSIC_LoadSong(const char *name);
// Start and stop playback; TRUE (1) on success, FALSE (0) for a null handle or no device.
signed char FMUSIC_PlaySong(FMUSIC_MODULE *mod);
signed char FMUSIC_StopSong(FMUSIC_MODULE *mod); // stops playback
// Releases a song (stopping it first).
signed char FMUSIC_FreeSong(FMUSIC_MODULE *mod);
signed char FMUSIC_IsPlaying(FMUSIC_MODULE *mod); // 1 while playing, 0 otherwise or for a bad handle

// --- Streams ------------------------------------------------------------------------------------

// Opens a sound file for streaming from disk: MPEG audio (layer I to III; a file starting with
// an ID3v2 tag or a frame sync, or named .mp3) through libmpg123,
// anything else libsndfile reads (WAV, OGG Vorbis or Opus, FLAC, AIFF, ...; mono to 7.1) through
// libsndfile. mode: loop bits; a looping stream starts again at its end.
FSOUND_STREAM *FSOUND_Stream_OpenFile(const char *filename, unsigned int mode);
// The same for MPEG audio only: other sound files are refused as FSOUND_ERR_FILE_FORMAT.
FSOUND_STREAM *FSOUND_Stream_OpenMpeg(const char *filename, unsigned int mode);
// Plays on a free channel (or channel index 0 to maxchannels-1) and returns the channel handle,
// 0 on failure. After Stream_Stop it resumes where it stopped; after the end it starts again.
int FSOUND_Stream_Play(int channel, FSOUND_STREAM *stream);
// Halts the stream, keeping its place and its channel.
signed char FSOUND_Stream_Stop(FSOUND_STREAM *stream);
// Stops and frees the stream; its handle is invalid afterwards.
signed char FSOUND_Stream_Close(FSOUND_STREAM *stream);

// --- Samples and 3D sound -----------------------------------------------------------------------

// Loads a whole sound file through libsndfile; index must be FSOUND_FREE; mode: FSOUND_HW3D and
// loop bits.
FSOUND_SAMPLE *FSOUND_Sample_LoadWav(int index, const char *filename, unsigned int mode);
// Full volume up to min, quieter (inverse distance) up to max, constant beyond.
signed char FSOUND_Sample_SetMinMaxDistance(FSOUND_SAMPLE *sptr, float min, float max);
// Loop bits for the sample's next plays; 0 for a bad handle.
signed char FSOUND_Sample_SetLoopMode(FSOUND_SAMPLE *sptr, unsigned int loopmode);
// Stops the channels playing it, then frees it.
void FSOUND_Sample_Free(FSOUND_SAMPLE *sptr);

// pos and vel are three floats each (null leaves them as they were); the two directions need
// not be unit length. Takes effect at the next FSOUND_3D_Update.
void FSOUND_3D_Listener_SetAttributes(const float *pos, const float *vel, float fx, float fy, float fz,
                                      float tx, float ty, float tz);
void FSOUND_3D_Update(); // applies the listener set since the last update
// Plays a sample at pos with velocity vel (null: origin, at rest); returns the channel handle,
// 0 on failure.
int FSOUND_3D_PlaySound(int channel, FSOUND_SAMPLE *sptr, const float *pos, const float *vel);

// Channel state; each returns 0 for a stale or invalid channel handle.
signed char FSOUND_SetMute(int channel, signed char mute);
signed char FSOUND_GetMute(int channel);                       // 1 while muted
signed char FSOUND_SetPaused(int channel, signed char paused); // a paused stream keeps its place
signed char FSOUND_GetPaused(int channel);                     // 1 while paused
signed char FSOUND_IsPlaying(int channel);                     // 1 while sounding (not when paused)
signed char FSOUND_StopSound(int channel); // stops it (a stream halts in place, as paused)

// --- Reverb -------------------------------------------------------------------------------------

// How much of a channel goes to the reverb: 0 to 1, or -1 to follow its distance (the default
// for 3D samples; 2D samples and streams stay dry).
signed char FSOUND_Reverb_SetMix(int channel, float mix);
// Selects one of the 26 environments (0 generic ... 25 psychotic), OpenAL's EAX reverb preset of
// the same number, with the reverb level (0 to 1), the decay time in seconds (0.1 to 20) and
// the damping: the decay time of high frequencies as a fraction of it (0.1 to 2, lower is duller).
signed char FSOUND_Reverb_SetEnvironment(int env, float vol, float decay, float damp);
// The last environment selected; env is -1 when none is.
signed char FSOUND_Reverb_GetEnvironment(int *env, float *vol, float *decay, float *damp);

// --- Test hooks ---------------------------------------------------------------------------------

// Mix into OpenAL's loopback device (16-bit stereo) and pull the mixed frames. While the
// loopback is chosen, FSOUND_Init opens it instead of an output device. FSOUND_InitLoopback is
// FSOUND_Init on the loopback device (one more user; 0 when an output device is open instead).
// No thread feeds the songs and streams there: each render does, before every 1024 frames, so
// what it returns depends only on the calls made before it, never on timing.
void FSOUND_UseLoopback(int on);
int FSOUND_InitLoopback(int mixrate); // nonzero when the loopback layer is open
// Mixes the next frames (left, right, ...) into stereo, which holds 2 * frames values; returns
// frames, or 0 without an open loopback, for a null buffer or frames of 0 or less.
int FSOUND_RenderLoopback(short *stereo, int frames);
// Makes FSOUND_GetVersion report another version (0 restores 3.2), to test callers' checks.
void FSOUND_SetReportedVersion(float version);
