// Internal to the sound layer: the types, state and helpers its sources share (fsound.cpp: the
// device, files and errors; fsoundfeed.cpp: songs and streams; fsoundchannel.cpp: channels,
// samples, 3D sound and reverb). Callers include fsound.h only.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <sndfile.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fsound.h"

namespace fsoundlayer
{

// Four buffers of 2048 frames: about 190 ms queued at 44.1 kHz, enough to ride out a slow frame.
constexpr int BUFFERS = 4;
constexpr int FRAMES = 2048;
constexpr int MAX_CHANNELS = 256;
// Channel handles carry a serial above the index, so a handle kept past its sound goes stale.
constexpr int INDEX_BITS = 12;
// Samples are held whole in memory; anything larger is refused rather than risked.
constexpr long long MAX_SAMPLE_VALUES = 32ll << 20;
constexpr long long MAX_MODULE_BYTES = 64ll << 20;

// Channels a stream may have: mono to 7.1, as OpenAL Soft takes them.
constexpr int MAX_STREAM_CHANNELS = 8;

// A decoder feeding an OpenAL source through queued buffers. With an output device its own thread
// refills them; on the loopback device each render does, so a render depends only on the calls
// made before it.
struct Feed {
    virtual ~Feed() = default;
    // Decodes up to frames frames of 16-bit PCM; 0 at the end.
    virtual size_t Decode(short *pcm, size_t frames) = 0;

    ALuint source = 0;
    ALuint buffers[BUFFERS] = {};
    ALenum format = AL_FORMAT_STEREO16;
    int channels = 2;
    int rate = 44100;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> drained{false};
};

} // namespace fsoundlayer

struct FMUSIC_MODULE : fsoundlayer::Feed {
    size_t Decode(short *pcm, size_t frames) override
    {
        return openmpt_module_read_interleaved_stereo(module, rate, frames, pcm);
    }
    openmpt_module *module = nullptr;
};

struct FSOUND_STREAM : fsoundlayer::Feed {
    ~FSOUND_STREAM() override;
    size_t Decode(short *pcm, size_t frames) override;
    // Up to want values from the decoder; 0 at the end of the file or at damage past repair.
    size_t Read(short *pcm, size_t want);
    bool Rewind();

    mpg123_handle *decoder = nullptr; // MPEG audio, or
    SNDFILE *file = nullptr;          // whatever libsndfile reads (WAV, OGG, FLAC, ...)
    bool loop = false;
    int channel = -1;           // index of the channel it plays on, -1 before the first play
    std::vector<short> pending; // decoded while checking the file, played first
    size_t pendingAt = 0;
};

struct FSOUND_SAMPLE {
    ALuint buffer = 0;
    bool is3D = false;
    bool loop = false;
    float minDistance = 1.0f;
    float maxDistance = 1000000000.0f;
};

namespace fsoundlayer
{

struct Channel {
    ALuint source = 0;
    int serial = 0;
    bool muted = false;
    bool paused = false;
    FSOUND_SAMPLE *sample = nullptr;
    FSOUND_STREAM *stream = nullptr;
};

struct Listener {
    float pos[3] = {0, 0, 0};
    float vel[3] = {0, 0, 0};
    float forward[3] = {0, 0, 1};
    float top[3] = {0, 1, 0};
};

struct Efx {
    LPALGENEFFECTS GenEffects = nullptr;
    LPALDELETEEFFECTS DeleteEffects = nullptr;
    LPALEFFECTI Effecti = nullptr;
    LPALEFFECTF Effectf = nullptr;
    LPALEFFECTFV Effectfv = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS GenSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS DeleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI Sloti = nullptr;
    LPALAUXILIARYEFFECTSLOTF Slotf = nullptr;
    LPALGENFILTERS GenFilters = nullptr;
    LPALDELETEFILTERS DeleteFilters = nullptr;
    LPALFILTERI Filteri = nullptr;
    LPALFILTERF Filterf = nullptr;
    ALuint slot = 0, effect = 0, filter = 0;
    bool ready = false;
};

struct Environment {
    int env = -1;
    float volume = 0, decay = 0, damping = 0;
};

// What the layer holds, built on first use so that callers' static objects may use the layer
// before this file's statics exist, and never destroyed, as a song may still play during exit.
struct Registry {
    std::vector<std::string> drivers;
    std::set<FMUSIC_MODULE *> songs;
    std::set<FSOUND_STREAM *> streams;
    std::set<FSOUND_SAMPLE *> samples;
    std::vector<Channel> channels;
    // The channels each FSOUND_Init not yet matched by FSOUND_Close asked for. Users cannot be
    // told apart, so a close takes back the latest request; the channels stay until the last.
    std::vector<int> users;
};
Registry &Held();

extern ALCdevice *gDevice;
extern ALCcontext *gContext; // null until FSOUND_Init succeeds
extern bool gLoopback;       // the open device is the loopback device: renders feed the streams
extern int gMixRate;
extern Listener gListener;
extern Efx gEfx;
extern Environment gEnvironment;
extern std::atomic<int> gError;
// Every public call holds it; the feed threads do not need it, as the calls that touch a feed's
// decoder stop its thread first.
extern std::mutex gMutex;

// Records why a call failed; returns 0, the failure value of most calls.
int Fail(int error);
// FSOUND_ERR_NONE for a readable regular file, else why not.
int CheckFile(const char *name, long long *size = nullptr);
// Why libsndfile refused the file it was just asked to open: not a kind it knows, or damaged.
int RefusedBySndfile();
bool ReadWhole(const char *name, long long size, std::vector<char> *data);
void ApplyListener();

// Feeds (fsoundfeed.cpp).
void StopFeed(Feed *f);
void ClearQueue(Feed *f);
bool Prime(Feed *f);
// One refill of every feed that is playing, for the loopback device's renders.
void RefillFeeds();
void HaltStream(FSOUND_STREAM *s);
bool ResumeStream(FSOUND_STREAM *s);
void FreeStream(FSOUND_STREAM *s);
void FreeSong(FMUSIC_MODULE *m);

// Channels (fsoundchannel.cpp).
int HandleOf(int index);
Channel *ChannelOf(int handle);
int TakeChannel(int channel);
void SetSend(const Channel &c, float mix);

} // namespace fsoundlayer
