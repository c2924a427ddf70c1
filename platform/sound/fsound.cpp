#include "fsound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Four buffers of 2048 frames: about 190 ms queued at 44.1 kHz, enough to ride out a slow frame.
static const int kBuffers = 4;
static const int kFrames = 2048;
static const float kVersion = 3.2f;
static const int kMaxChannels = 256;
// Channel handles carry a serial above the index, so a handle kept past its sound goes stale.
static const int kIndexBits = 12;
// Samples are held whole in memory; anything larger is refused rather than risked.
static const long long kMaxSampleValues = 32ll << 20;
static const long long kMaxModuleBytes = 64ll << 20;

// A decoder feeding an OpenAL source through queued buffers, refilled on its own thread.
struct Feed {
    virtual ~Feed() = default;
    // Decodes up to frames frames of 16-bit PCM; 0 at the end.
    virtual size_t Decode(short *pcm, size_t frames) = 0;

    ALuint source = 0;
    ALuint buffers[kBuffers] = {};
    ALenum format = AL_FORMAT_STEREO16;
    int channels = 2;
    int rate = 44100;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> drained{false};
};

struct FMUSIC_MODULE : Feed {
    size_t Decode(short *pcm, size_t frames) override
    {
        return openmpt_module_read_interleaved_stereo(module, rate, frames, pcm);
    }
    openmpt_module *module = nullptr;
};

struct FSOUND_STREAM : Feed {
    size_t Decode(short *pcm, size_t frames) override;
    mpg123_handle *decoder = nullptr;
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

// The environments in their numbering, as OpenAL's EAX-compatible presets.
static const EFXEAXREVERBPROPERTIES kPresets[26] = {
    EFX_REVERB_PRESET_GENERIC,    EFX_REVERB_PRESET_PADDEDCELL,    EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM,   EFX_REVERB_PRESET_LIVINGROOM,    EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM, EFX_REVERB_PRESET_CONCERTHALL,   EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA,      EFX_REVERB_PRESET_HANGAR,        EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,    EFX_REVERB_PRESET_STONECORRIDOR, EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST,     EFX_REVERB_PRESET_CITY,          EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,     EFX_REVERB_PRESET_PLAIN,         EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE,  EFX_REVERB_PRESET_UNDERWATER,    EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,      EFX_REVERB_PRESET_PSYCHOTIC,
};

static ALCdevice *gDevice = nullptr;
static ALCcontext *gContext = nullptr;
static int gMixRate = 44100;
static bool gLoopback = false;
static bool gUseLoopback = false;
static int gOutput = FSOUND_OUTPUT_DEFAULT;
static int gDriver = 0;

// What the layer holds, built on first use so that callers' static objects may use the layer
// before this file's statics exist, and never destroyed, as a song may still play during exit.
struct Registry {
    std::vector<std::string> drivers;
    std::set<FMUSIC_MODULE *> songs;
    std::set<FSOUND_STREAM *> streams;
    std::set<FSOUND_SAMPLE *> samples;
    std::vector<Channel> channels;
};

static Registry &Held()
{
    static Registry *registry = new Registry;
    return *registry;
}

static int gSerial = 0;
static Listener gListener;
static Efx gEfx;
static Environment gEnvironment;
static std::atomic<int> gError{FSOUND_ERR_NONE};
static float gReportedVersion = 0.0f;
static std::mutex gMutex;

static LPALCRENDERSAMPLESSOFT pRenderSamples = nullptr;

static int Fail(int error)
{
    gError = error;
    return 0;
}

// --- Feeds ---------------------------------------------------------------------------------------

static bool Fill(Feed *f, ALuint buffer)
{
    short pcm[kFrames * 2];
    const size_t got = f->Decode(pcm, kFrames);
    if (got == 0)
        return false;
    alBufferData(buffer, f->format, pcm, static_cast<ALsizei>(got * f->channels * sizeof(short)), f->rate);
    alSourceQueueBuffers(f->source, 1, &buffer);
    return true;
}

static void RunFeed(Feed *f)
{
    while (f->running) {
        ALint processed = 0;
        alGetSourcei(f->source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0 && f->running) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(f->source, 1, &buffer);
            if (!Fill(f, buffer)) {
                f->drained = true;
                f->running = false;
                break;
            }
        }
        ALint state = 0, queued = 0;
        alGetSourcei(f->source, AL_SOURCE_STATE, &state);
        alGetSourcei(f->source, AL_BUFFERS_QUEUED, &queued);
        if (f->running && state != AL_PLAYING && queued > 0)
            alSourcePlay(f->source); // restart after an underrun
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

static void StopFeed(Feed *f)
{
    f->running = false;
    if (f->thread.joinable())
        f->thread.join();
}

static void StartFeed(Feed *f)
{
    StopFeed(f);
    if (f->drained)
        return;
    f->running = true;
    f->thread = std::thread(RunFeed, f);
}

// Stops the source and drops its queue; the decoder keeps its place.
static void ClearQueue(Feed *f)
{
    StopFeed(f);
    alSourceStop(f->source);
    alSourcei(f->source, AL_BUFFER, 0);
}

// Queues every buffer and starts playing; false when the decoder gave nothing.
static bool Prime(Feed *f)
{
    int queued = 0;
    for (ALuint b : f->buffers)
        queued += Fill(f, b) ? 1 : 0;
    if (queued == 0)
        return false;
    f->drained = queued < kBuffers;
    alSourcePlay(f->source);
    StartFeed(f);
    return true;
}

size_t FSOUND_STREAM::Decode(short *pcm, size_t frames)
{
    const size_t want = frames * static_cast<size_t>(channels);
    size_t got = 0;
    if (pendingAt < pending.size()) {
        const size_t n = std::min(want, pending.size() - pendingAt);
        std::memcpy(pcm, pending.data() + pendingAt, n * sizeof(short));
        pendingAt += n;
        got = n;
    }
    bool rewound = false;
    while (got < want) {
        size_t done = 0;
        const int rc = mpg123_read(decoder, reinterpret_cast<unsigned char *>(pcm + got),
                                   (want - got) * sizeof(short), &done);
        got += done / sizeof(short);
        if (done > 0)
            rewound = false;
        if (rc == MPG123_OK || (rc == MPG123_NEW_FORMAT && done > 0))
            continue;
        if (rc == MPG123_NEW_FORMAT) {
            long r = 0;
            int c = 0, e = 0;
            // One stream feeds one source, so the format cannot change on the way.
            if (mpg123_getformat(decoder, &r, &c, &e) == MPG123_OK && r == rate && c == channels)
                continue;
            break;
        }
        // The end, or damage the decoder cannot skip: loop if asked and the file gave anything.
        if (rc == MPG123_DONE && loop && !rewound && mpg123_seek(decoder, 0, SEEK_SET) >= 0) {
            rewound = true;
            continue;
        }
        break;
    }
    return got / static_cast<size_t>(channels);
}

// --- Channels ------------------------------------------------------------------------------------

static int HandleOf(int index)
{
    return (Held().channels[index].serial << kIndexBits) | index;
}

static Channel *ChannelOf(int handle)
{
    if (handle <= 0)
        return nullptr;
    const size_t index = static_cast<size_t>(handle & ((1 << kIndexBits) - 1));
    if (index >= Held().channels.size() || Held().channels[index].serial != (handle >> kIndexBits))
        return nullptr;
    return &Held().channels[index];
}

static ALint StateOf(const Channel &c)
{
    ALint state = AL_STOPPED;
    alGetSourcei(c.source, AL_SOURCE_STATE, &state);
    return state;
}

static bool IsFree(const Channel &c)
{
    if (c.stream || c.paused)
        return false;
    const ALint state = StateOf(c);
    return state != AL_PLAYING && state != AL_PAUSED;
}

static void SetSend(const Channel &c, float mix)
{
    if (!gEfx.ready)
        return;
    if (mix == 0.0f) {
        alSource3i(c.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        return;
    }
    ALuint filter = AL_FILTER_NULL;
    if (mix > 0.0f) {
        // The source copies the filter's settings when it is attached, so one filter serves all.
        gEfx.Filterf(gEfx.filter, AL_LOWPASS_GAIN, std::min(mix, 1.0f));
        gEfx.Filterf(gEfx.filter, AL_LOWPASS_GAINHF, 1.0f);
        filter = gEfx.filter;
    }
    alSourcei(c.source, AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, mix < 0.0f ? AL_TRUE : AL_FALSE);
    alSource3i(c.source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(gEfx.slot), 0,
               static_cast<ALint>(filter));
}

// Picks the channel for channel (FSOUND_FREE or an index), stops what it held and resets it.
static int TakeChannel(int channel)
{
    int index = -1;
    if (channel == FSOUND_FREE) {
        for (size_t i = 0; i < Held().channels.size() && index < 0; ++i)
            if (IsFree(Held().channels[i]))
                index = static_cast<int>(i);
        if (index < 0)
            return Fail(FSOUND_ERR_CHANNEL_ALLOC), -1;
    } else if (channel >= 0 && static_cast<size_t>(channel) < Held().channels.size()) {
        if (Held().channels[channel].stream)
            return Fail(FSOUND_ERR_CHANNEL_ALLOC), -1;
        index = channel;
    } else {
        return Fail(FSOUND_ERR_INVALID_PARAM), -1;
    }
    Channel &c = Held().channels[index];
    alSourceStop(c.source);
    alSourcei(c.source, AL_BUFFER, 0);
    alSourcef(c.source, AL_GAIN, 1.0f);
    alSourcei(c.source, AL_LOOPING, AL_FALSE);
    alSourcei(c.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(c.source, AL_POSITION, 0, 0, 0);
    alSource3f(c.source, AL_VELOCITY, 0, 0, 0);
    alSourcef(c.source, AL_REFERENCE_DISTANCE, 1.0f);
    alSourcef(c.source, AL_MAX_DISTANCE, 1000000000.0f);
    SetSend(c, 0.0f);
    c.muted = c.paused = false;
    c.sample = nullptr;
    c.stream = nullptr;
    gSerial = gSerial % ((1 << (30 - kIndexBits)) - 1) + 1;
    c.serial = gSerial;
    return index;
}

// --- Streams -------------------------------------------------------------------------------------

static void HaltStream(FSOUND_STREAM *s)
{
    StopFeed(s);
    alSourcePause(s->source);
}

static bool ResumeStream(FSOUND_STREAM *s)
{
    ALint state = AL_STOPPED, queued = 0;
    alGetSourcei(s->source, AL_SOURCE_STATE, &state);
    alGetSourcei(s->source, AL_BUFFERS_QUEUED, &queued);
    if (state == AL_PLAYING) {
        // Playing already: playing again would restart the queue and repeat a moment.
        if (!s->running && !s->drained)
            StartFeed(s);
        return true;
    }
    if (s->drained && (state == AL_STOPPED || queued == 0)) {
        // Played to its end: start again from the beginning.
        ClearQueue(s);
        if (mpg123_seek(s->decoder, 0, SEEK_SET) < 0)
            return false;
        s->pendingAt = s->pending.size();
        s->drained = false;
        return Prime(s);
    }
    alSourcePlay(s->source);
    StartFeed(s);
    return true;
}

static void FreeStream(FSOUND_STREAM *s)
{
    StopFeed(s);
    if (s->channel >= 0) {
        Channel &c = Held().channels[s->channel];
        alSourceStop(c.source);
        alSourcei(c.source, AL_BUFFER, 0);
        c.stream = nullptr;
        c.paused = false;
    }
    alDeleteBuffers(kBuffers, s->buffers);
    mpg123_delete(s->decoder);
    delete s;
}

// --- Files ---------------------------------------------------------------------------------------

// FSOUND_ERR_NONE for a readable regular file, else why not.
static int CheckFile(const char *name, long long *size = nullptr)
{
    struct stat st;
    if (!name || !*name || stat(name, &st) != 0 || !S_ISREG(st.st_mode) || access(name, R_OK) != 0)
        return FSOUND_ERR_FILE_NOTFOUND;
    if (size)
        *size = st.st_size;
    return FSOUND_ERR_NONE;
}

static bool ReadWhole(const char *name, long long size, std::vector<char> *data)
{
    FILE *f = std::fopen(name, "rb");
    if (!f)
        return false;
    data->resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < data->size()) {
        const size_t n = std::fread(data->data() + got, 1, data->size() - got, f);
        if (n == 0)
            break;
        got += n;
    }
    const bool ok = !std::ferror(f);
    std::fclose(f);
    data->resize(got);
    return ok;
}

// --- Set-up --------------------------------------------------------------------------------------

static void ListDrivers()
{
    Held().drivers.clear();
    const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
    const ALCchar *list = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    const ALCchar *def =
        alcGetString(nullptr, all ? ALC_DEFAULT_ALL_DEVICES_SPECIFIER : ALC_DEFAULT_DEVICE_SPECIFIER);
    for (const ALCchar *p = list; p && *p; p += std::strlen(p) + 1) {
        if (def && std::strcmp(p, def) == 0)
            Held().drivers.insert(Held().drivers.begin(), p);
        else
            Held().drivers.push_back(p);
    }
}

static void LoadEfx()
{
    gEfx = Efx();
    if (alcIsExtensionPresent(gDevice, "ALC_EXT_EFX") != ALC_TRUE)
        return;
#define QOR_EFX(field, name) gEfx.field = reinterpret_cast<decltype(gEfx.field)>(alGetProcAddress(name))
    QOR_EFX(GenEffects, "alGenEffects");
    QOR_EFX(DeleteEffects, "alDeleteEffects");
    QOR_EFX(Effecti, "alEffecti");
    QOR_EFX(Effectf, "alEffectf");
    QOR_EFX(Effectfv, "alEffectfv");
    QOR_EFX(GenSlots, "alGenAuxiliaryEffectSlots");
    QOR_EFX(DeleteSlots, "alDeleteAuxiliaryEffectSlots");
    QOR_EFX(Sloti, "alAuxiliaryEffectSloti");
    QOR_EFX(Slotf, "alAuxiliaryEffectSlotf");
    QOR_EFX(GenFilters, "alGenFilters");
    QOR_EFX(DeleteFilters, "alDeleteFilters");
    QOR_EFX(Filteri, "alFilteri");
    QOR_EFX(Filterf, "alFilterf");
#undef QOR_EFX
    if (!gEfx.GenEffects || !gEfx.DeleteEffects || !gEfx.Effecti || !gEfx.Effectf || !gEfx.Effectfv ||
        !gEfx.GenSlots || !gEfx.DeleteSlots || !gEfx.Sloti || !gEfx.Slotf || !gEfx.GenFilters ||
        !gEfx.DeleteFilters || !gEfx.Filteri || !gEfx.Filterf)
        return;
    alGetError();
    gEfx.GenSlots(1, &gEfx.slot);
    gEfx.GenEffects(1, &gEfx.effect);
    gEfx.GenFilters(1, &gEfx.filter);
    gEfx.Effecti(gEfx.effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    gEfx.Filteri(gEfx.filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    gEfx.ready = alGetError() == AL_NO_ERROR;
}

static void UnloadEfx()
{
    if (gEfx.GenSlots) {
        gEfx.Sloti(gEfx.slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        gEfx.DeleteSlots(1, &gEfx.slot);
        gEfx.DeleteEffects(1, &gEfx.effect);
        gEfx.DeleteFilters(1, &gEfx.filter);
    }
    gEfx = Efx();
    gEnvironment = Environment();
}

static void ApplyListener()
{
    const Listener &l = gListener;
    // The callers' space is left-handed, OpenAL's right-handed: flip z on the way in.
    alListener3f(AL_POSITION, l.pos[0], l.pos[1], -l.pos[2]);
    alListener3f(AL_VELOCITY, l.vel[0], l.vel[1], -l.vel[2]);
    const ALfloat orientation[6] = {l.forward[0], l.forward[1], -l.forward[2], l.top[0], l.top[1], -l.top[2]};
    alListenerfv(AL_ORIENTATION, orientation);
}

static ALCdevice *OpenLoopback()
{
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    pRenderSamples =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!openLoopback || !pRenderSamples)
        return nullptr;
    return openLoopback(nullptr);
}

static int OpenLocked(int mixrate, int maxchannels, bool loopback)
{
    gMixRate = mixrate > 0 ? mixrate : 44100;
    std::vector<ALCint> attributes = {ALC_FREQUENCY, gMixRate};
    if (gOutput != FSOUND_OUTPUT_DEFAULT)
        attributes.insert(attributes.end(),
                          {ALC_HRTF_SOFT, gOutput == FSOUND_OUTPUT_HRTF ? ALC_TRUE : ALC_FALSE});
    ALCdevice *device = nullptr;
    if (loopback) {
        device = OpenLoopback();
        attributes.insert(attributes.end(),
                          {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT});
    } else {
        if (Held().drivers.empty())
            ListDrivers();
        const bool named = gDriver > 0 && static_cast<size_t>(gDriver) < Held().drivers.size();
        device = alcOpenDevice(named ? Held().drivers[gDriver].c_str() : nullptr);
    }
    attributes.push_back(0);
    if (!device)
        return Fail(FSOUND_ERR_INIT);
    ALCcontext *context = alcCreateContext(device, attributes.data());
    if (!context || !alcMakeContextCurrent(context)) {
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return Fail(FSOUND_ERR_INIT);
    }
    gDevice = device;
    gContext = context;
    gLoopback = loopback;
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    gListener = Listener();
    ApplyListener();
    LoadEfx();
    const int count = std::min(std::max(maxchannels, 1), kMaxChannels);
    alGetError();
    for (int i = 0; i < count; ++i) {
        Channel c;
        alGenSources(1, &c.source);
        if (alGetError() != AL_NO_ERROR)
            break; // the device has fewer sources: play with what there is
        Held().channels.push_back(c);
    }
    gError = FSOUND_ERR_NONE;
    return 1;
}

float FSOUND_GetVersion()
{
    return gReportedVersion != 0.0f ? gReportedVersion : kVersion;
}

void FSOUND_SetReportedVersion(float version)
{
    gReportedVersion = version;
}

signed char FSOUND_SetOutput(int outputtype)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gContext)
        return Fail(FSOUND_ERR_BUSY);
    if (outputtype < FSOUND_OUTPUT_STEREO || outputtype > FSOUND_OUTPUT_HRTF)
        return Fail(FSOUND_ERR_INVALID_PARAM);
    gOutput = outputtype;
    return 1;
}

int FSOUND_GetOutput()
{
    return gOutput;
}

int FSOUND_GetNumDrivers()
{
    std::lock_guard<std::mutex> lock(gMutex);
    ListDrivers();
    return static_cast<int>(Held().drivers.size());
}

const char *FSOUND_GetDriverName(int id)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (Held().drivers.empty())
        ListDrivers();
    if (id < 0 || static_cast<size_t>(id) >= Held().drivers.size())
        return Fail(FSOUND_ERR_INVALID_PARAM), nullptr;
    return Held().drivers[id].c_str();
}

signed char FSOUND_GetDriverCaps(int id, unsigned int *caps)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (Held().drivers.empty())
        ListDrivers();
    if (!caps || id < 0 || static_cast<size_t>(id) >= Held().drivers.size())
        return Fail(FSOUND_ERR_INVALID_PARAM);
    *caps = FSOUND_CAPS_HARDWARE;
    // Extensions are a property of an open device: ask the one in use, or open this one briefly.
    bool efx = false;
    if (gDevice) {
        efx = alcIsExtensionPresent(gDevice, "ALC_EXT_EFX") == ALC_TRUE;
    } else if (ALCdevice *device = alcOpenDevice(Held().drivers[id].c_str())) {
        efx = alcIsExtensionPresent(device, "ALC_EXT_EFX") == ALC_TRUE;
        alcCloseDevice(device);
    }
    if (efx)
        *caps |= FSOUND_CAPS_EAX | FSOUND_CAPS_EAX2;
    return 1;
}

signed char FSOUND_SetDriver(int driver)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gContext)
        return Fail(FSOUND_ERR_BUSY);
    if (Held().drivers.empty())
        ListDrivers();
    if (driver < 0 || static_cast<size_t>(driver) >= std::max<size_t>(Held().drivers.size(), 1))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    gDriver = driver;
    return 1;
}

int FSOUND_GetDriver()
{
    return gDriver;
}

int FSOUND_Init(int mixrate, int maxchannels, unsigned int)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gContext)
        return 1;
    return OpenLocked(mixrate, maxchannels, gUseLoopback);
}

void FSOUND_UseLoopback(int on)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gUseLoopback = on != 0;
}

int FSOUND_InitLoopback(int mixrate)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gContext)
        return gLoopback ? 1 : 0;
    gUseLoopback = true;
    return OpenLocked(mixrate, 32, true);
}

int FSOUND_RenderLoopback(short *stereo, int frames)
{
    if (!gLoopback || !gDevice || !pRenderSamples || !stereo || frames <= 0)
        return 0;
    pRenderSamples(gDevice, stereo, frames);
    return frames;
}

void FSOUND_Close()
{
    std::lock_guard<std::mutex> lock(gMutex);
    for (FMUSIC_MODULE *m : Held().songs) {
        ClearQueue(m);
        alDeleteSources(1, &m->source);
        alDeleteBuffers(kBuffers, m->buffers);
        openmpt_module_destroy(m->module);
        delete m;
    }
    Held().songs.clear();
    for (FSOUND_STREAM *s : Held().streams)
        FreeStream(s);
    Held().streams.clear();
    for (Channel &c : Held().channels) {
        alSourceStop(c.source);
        alSourcei(c.source, AL_BUFFER, 0);
        alSourcei(c.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
        if (gEfx.ready)
            alSource3i(c.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        alDeleteSources(1, &c.source);
    }
    Held().channels.clear();
    for (FSOUND_SAMPLE *s : Held().samples) {
        alDeleteBuffers(1, &s->buffer);
        delete s;
    }
    Held().samples.clear();
    if (gContext)
        UnloadEfx();
    if (gContext) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(gContext);
        alcCloseDevice(gDevice);
    }
    gContext = nullptr;
    gDevice = nullptr;
    gLoopback = false;
}

int FSOUND_GetError()
{
    return gError;
}

int FSOUND_GetMixer()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gContext ? FSOUND_MIXER_QUALITY_FPU : 0;
}

int FSOUND_GetNumHardwareChannels()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gDevice)
        return 0;
    ALCint mono = 0;
    alcGetIntegerv(gDevice, ALC_MONO_SOURCES, 1, &mono);
    return mono > 0 ? mono : static_cast<int>(Held().channels.size());
}

// --- Module music --------------------------------------------------------------------------------

FMUSIC_MODULE *FMUSIC_LoadSong(const char *name)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gContext)
        return Fail(FSOUND_ERR_UNINITIALIZED), nullptr;
    long long size = 0;
    if (const int e = CheckFile(name, &size))
        return Fail(e), nullptr;
    if (size > kMaxModuleBytes)
        return Fail(FSOUND_ERR_MEMORY), nullptr;
    std::vector<char> data;
    if (!ReadWhole(name, size, &data))
        return Fail(FSOUND_ERR_FILE_BAD), nullptr;
    openmpt_module *module =
        openmpt_module_create_from_memory2(data.data(), data.size(), openmpt_log_func_silent, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!module)
        return Fail(FSOUND_ERR_FILE_FORMAT), nullptr;
    openmpt_module_set_repeat_count(module, -1); // songs loop, as a tracker player does by default
    FMUSIC_MODULE *m = new FMUSIC_MODULE;
    m->module = module;
    m->rate = gMixRate;
    alGenSources(1, &m->source);
    alGenBuffers(kBuffers, m->buffers);
    alSourcei(m->source, AL_SOURCE_RELATIVE, AL_TRUE); // music is not placed in the 3D scene
    Held().songs.insert(m);
    return m;
}

signed char FMUSIC_PlaySong(FMUSIC_MODULE *m)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!m || !Held().songs.count(m))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    ClearQueue(m);
    m->drained = false;
    return Prime(m) ? 1 : Fail(FSOUND_ERR_PLAY);
}

signed char FMUSIC_StopSong(FMUSIC_MODULE *m)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!m || !Held().songs.count(m))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    ClearQueue(m);
    return 1;
}

signed char FMUSIC_IsPlaying(FMUSIC_MODULE *m)
{
    std::lock_guard<std::mutex> lock(gMutex);
    return m && Held().songs.count(m) && m->running ? 1 : 0;
}

signed char FMUSIC_FreeSong(FMUSIC_MODULE *m)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!m || !Held().songs.count(m))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    ClearQueue(m);
    alDeleteSources(1, &m->source);
    alDeleteBuffers(kBuffers, m->buffers);
    openmpt_module_destroy(m->module);
    Held().songs.erase(m);
    delete m;
    return 1;
}

// --- MPEG audio streams --------------------------------------------------------------------------

FSOUND_STREAM *FSOUND_Stream_OpenMpeg(const char *filename, unsigned int mode)
{
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gContext)
        return Fail(FSOUND_ERR_UNINITIALIZED), nullptr;
    if (const int e = CheckFile(filename))
        return Fail(e), nullptr;
    mpg123_handle *decoder = mpg123_new(nullptr, nullptr);
    if (!decoder)
        return Fail(FSOUND_ERR_MEMORY), nullptr;
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Only 16-bit output at the file's own rate and channel count: OpenAL takes it as it is.
    mpg123_format_none(decoder);
    const long *rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(decoder, filename) != MPG123_OK) {
        mpg123_delete(decoder);
        return Fail(FSOUND_ERR_FILE_NOTFOUND), nullptr;
    }
    if (mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        (channels != 1 && channels != 2) || encoding != MPG123_ENC_SIGNED_16) {
        mpg123_delete(decoder);
        return Fail(FSOUND_ERR_FILE_FORMAT), nullptr;
    }
    FSOUND_STREAM *s = new FSOUND_STREAM;
    s->decoder = decoder;
    s->rate = static_cast<int>(rate);
    s->channels = channels;
    s->format = channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    s->loop = (mode & (FSOUND_LOOP_NORMAL | FSOUND_LOOP_BIDI)) != 0;
    // A file that decodes to nothing is refused now, not found silent later.
    s->pending.resize(static_cast<size_t>(kFrames) * channels);
    const bool loop = s->loop;
    s->loop = false;
    const size_t got = s->Decode(s->pending.data(), kFrames);
    s->loop = loop;
    s->pending.resize(got * channels);
    s->pendingAt = 0;
    if (got == 0) {
        mpg123_delete(decoder);
        delete s;
        return Fail(FSOUND_ERR_FILE_BAD), nullptr;
    }
    alGetError();
    alGenBuffers(kBuffers, s->buffers);
    if (alGetError() != AL_NO_ERROR) {
        mpg123_delete(decoder);
        delete s;
        return Fail(FSOUND_ERR_CREATEBUFFER), nullptr;
    }
    Held().streams.insert(s);
    return s;
}

int FSOUND_Stream_Play(int channel, FSOUND_STREAM *s)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!s || !Held().streams.count(s))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    if (s->channel >= 0) {
        Channel &c = Held().channels[s->channel];
        c.paused = false;
        return ResumeStream(s) ? HandleOf(s->channel) : Fail(FSOUND_ERR_PLAY);
    }
    const int index = TakeChannel(channel);
    if (index < 0)
        return 0;
    Channel &c = Held().channels[index];
    c.stream = s;
    s->channel = index;
    s->source = c.source;
    if (!Prime(s))
        return Fail(FSOUND_ERR_PLAY);
    return HandleOf(index);
}

signed char FSOUND_Stream_Stop(FSOUND_STREAM *s)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!s || !Held().streams.count(s))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    if (s->channel >= 0) {
        HaltStream(s);
        Held().channels[s->channel].paused = true;
    }
    return 1;
}

signed char FSOUND_Stream_Close(FSOUND_STREAM *s)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!s || !Held().streams.count(s))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    Held().streams.erase(s);
    FreeStream(s);
    return 1;
}

// --- Samples and 3D sound ------------------------------------------------------------------------

FSOUND_SAMPLE *FSOUND_Sample_LoadWav(int index, const char *filename, unsigned int mode)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gContext)
        return Fail(FSOUND_ERR_UNINITIALIZED), nullptr;
    if (index != FSOUND_FREE)
        return Fail(FSOUND_ERR_INVALID_PARAM), nullptr;
    if (const int e = CheckFile(filename))
        return Fail(e), nullptr;
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE *file = sf_open(filename, SFM_READ, &info);
    if (!file) {
        const int e = sf_error(nullptr);
        return Fail(e == SF_ERR_UNRECOGNISED_FORMAT ? FSOUND_ERR_FILE_FORMAT : FSOUND_ERR_FILE_BAD), nullptr;
    }
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1 || info.samplerate > 384000 ||
        info.frames <= 0) {
        sf_close(file);
        return Fail(FSOUND_ERR_FILE_BAD), nullptr;
    }
    if (info.frames > kMaxSampleValues / info.channels) {
        sf_close(file);
        return Fail(FSOUND_ERR_MEMORY), nullptr;
    }
    std::vector<short> pcm(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t frames = sf_readf_short(file, pcm.data(), info.frames);
    sf_close(file);
    if (frames <= 0)
        return Fail(FSOUND_ERR_FILE_BAD), nullptr;
    pcm.resize(static_cast<size_t>(frames) * info.channels);
    // OpenAL places only mono sounds in 3D; a 2D sample keeps stereo.
    const bool is3D = (mode & FSOUND_HW3D) != 0;
    int channels = info.channels;
    if (channels > 2 || (is3D && channels > 1)) {
        std::vector<short> mono(static_cast<size_t>(frames));
        for (size_t i = 0; i < mono.size(); ++i) {
            long sum = 0;
            for (int k = 0; k < channels; ++k)
                sum += pcm[i * channels + k];
            mono[i] = static_cast<short>(sum / channels);
        }
        pcm.swap(mono);
        channels = 1;
    }
    FSOUND_SAMPLE *s = new FSOUND_SAMPLE;
    s->is3D = is3D;
    s->loop = (mode & (FSOUND_LOOP_NORMAL | FSOUND_LOOP_BIDI)) != 0;
    alGetError();
    alGenBuffers(1, &s->buffer);
    alBufferData(s->buffer, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.data(),
                 static_cast<ALsizei>(pcm.size() * sizeof(short)), info.samplerate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &s->buffer);
        delete s;
        return Fail(FSOUND_ERR_CREATEBUFFER), nullptr;
    }
    Held().samples.insert(s);
    return s;
}

signed char FSOUND_Sample_SetMinMaxDistance(FSOUND_SAMPLE *s, float min, float max)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!s || !Held().samples.count(s) || !(min > 0.0f) || !(max >= min))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    s->minDistance = min;
    s->maxDistance = max;
    return 1;
}

signed char FSOUND_Sample_SetLoopMode(FSOUND_SAMPLE *s, unsigned int loopmode)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!s || !Held().samples.count(s))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    s->loop = (loopmode & (FSOUND_LOOP_NORMAL | FSOUND_LOOP_BIDI)) != 0;
    return 1;
}

void FSOUND_Sample_Free(FSOUND_SAMPLE *s)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!s || !Held().samples.count(s)) {
        Fail(FSOUND_ERR_INVALID_PARAM);
        return;
    }
    for (Channel &c : Held().channels)
        if (c.sample == s) {
            alSourceStop(c.source);
            alSourcei(c.source, AL_BUFFER, 0);
            c.sample = nullptr;
            c.paused = false;
        }
    alDeleteBuffers(1, &s->buffer);
    Held().samples.erase(s);
    delete s;
}

void FSOUND_3D_Listener_SetAttributes(const float *pos, const float *vel, float fx, float fy, float fz,
                                      float tx, float ty, float tz)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (pos)
        std::copy(pos, pos + 3, gListener.pos);
    if (vel)
        std::copy(vel, vel + 3, gListener.vel);
    // A zero or degenerate frame would turn the mix into NaNs: keep the last good one.
    const float cx = fy * tz - fz * ty, cy = fz * tx - fx * tz, cz = fx * ty - fy * tx;
    if (std::isfinite(cx + cy + cz) && cx * cx + cy * cy + cz * cz > 1e-12f) {
        gListener.forward[0] = fx, gListener.forward[1] = fy, gListener.forward[2] = fz;
        gListener.top[0] = tx, gListener.top[1] = ty, gListener.top[2] = tz;
    }
}

void FSOUND_3D_Update()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gContext)
        ApplyListener();
}

int FSOUND_3D_PlaySound(int channel, FSOUND_SAMPLE *s, const float *pos, const float *vel)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gContext)
        return Fail(FSOUND_ERR_UNINITIALIZED);
    if (!s || !Held().samples.count(s))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    const int index = TakeChannel(channel);
    if (index < 0)
        return 0;
    Channel &c = Held().channels[index];
    c.sample = s;
    alSourcei(c.source, AL_BUFFER, static_cast<ALint>(s->buffer));
    alSourcei(c.source, AL_LOOPING, s->loop ? AL_TRUE : AL_FALSE);
    if (s->is3D) {
        alSourcei(c.source, AL_SOURCE_RELATIVE, AL_FALSE);
        if (pos)
            alSource3f(c.source, AL_POSITION, pos[0], pos[1], -pos[2]);
        if (vel)
            alSource3f(c.source, AL_VELOCITY, vel[0], vel[1], -vel[2]);
        alSourcef(c.source, AL_REFERENCE_DISTANCE, s->minDistance);
        alSourcef(c.source, AL_MAX_DISTANCE, s->maxDistance);
        SetSend(c, -1.0f);
    }
    alSourcePlay(c.source);
    return HandleOf(index);
}

signed char FSOUND_SetMute(int channel, signed char mute)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Channel *c = ChannelOf(channel);
    if (!c)
        return Fail(FSOUND_ERR_INVALID_PARAM);
    c->muted = mute != 0;
    alSourcef(c->source, AL_GAIN, c->muted ? 0.0f : 1.0f);
    return 1;
}

signed char FSOUND_GetMute(int channel)
{
    std::lock_guard<std::mutex> lock(gMutex);
    const Channel *c = ChannelOf(channel);
    return c && c->muted ? 1 : 0;
}

signed char FSOUND_SetPaused(int channel, signed char paused)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Channel *c = ChannelOf(channel);
    if (!c)
        return Fail(FSOUND_ERR_INVALID_PARAM);
    const bool want = paused != 0;
    if (want == c->paused)
        return 1;
    c->paused = want;
    if (c->stream) {
        if (want)
            HaltStream(c->stream);
        else
            ResumeStream(c->stream);
    } else if (want) {
        alSourcePause(c->source);
    } else if (StateOf(*c) == AL_PAUSED) {
        alSourcePlay(c->source);
    }
    return 1;
}

signed char FSOUND_GetPaused(int channel)
{
    std::lock_guard<std::mutex> lock(gMutex);
    const Channel *c = ChannelOf(channel);
    return c && c->paused ? 1 : 0;
}

signed char FSOUND_IsPlaying(int channel)
{
    std::lock_guard<std::mutex> lock(gMutex);
    const Channel *c = ChannelOf(channel);
    return c && StateOf(*c) == AL_PLAYING ? 1 : 0;
}

signed char FSOUND_StopSound(int channel)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Channel *c = ChannelOf(channel);
    if (!c)
        return Fail(FSOUND_ERR_INVALID_PARAM);
    if (c->stream) {
        HaltStream(c->stream);
        c->paused = true;
    } else {
        alSourceStop(c->source);
        c->paused = false;
    }
    return 1;
}

// --- Reverb --------------------------------------------------------------------------------------

signed char FSOUND_Reverb_SetMix(int channel, float mix)
{
    std::lock_guard<std::mutex> lock(gMutex);
    const Channel *c = ChannelOf(channel);
    if (!c || !(mix >= -1.0f && mix <= 1.0f))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    if (!gEfx.ready)
        return Fail(FSOUND_ERR_NO_EAX);
    SetSend(*c, mix < 0.0f ? -1.0f : mix);
    return 1;
}

signed char FSOUND_Reverb_SetEnvironment(int env, float vol, float decay, float damp)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gContext)
        return Fail(FSOUND_ERR_UNINITIALIZED);
    if (env < 0 || env >= 26 || !std::isfinite(vol) || !std::isfinite(decay) || !std::isfinite(damp))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    if (!gEfx.ready)
        return Fail(FSOUND_ERR_NO_EAX);
    const EFXEAXREVERBPROPERTIES &p = kPresets[env];
    const ALuint e = gEfx.effect;
    gEfx.Effectf(e, AL_EAXREVERB_DENSITY, p.flDensity);
    gEfx.Effectf(e, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
    gEfx.Effectf(e, AL_EAXREVERB_GAIN, p.flGain);
    gEfx.Effectf(e, AL_EAXREVERB_GAINHF, p.flGainHF);
    gEfx.Effectf(e, AL_EAXREVERB_GAINLF, p.flGainLF);
    gEfx.Effectf(e, AL_EAXREVERB_DECAY_TIME, std::min(std::max(decay, 0.1f), 20.0f));
    gEfx.Effectf(e, AL_EAXREVERB_DECAY_HFRATIO, std::min(std::max(damp, 0.1f), 2.0f));
    gEfx.Effectf(e, AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio);
    gEfx.Effectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
    gEfx.Effectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
    gEfx.Effectfv(e, AL_EAXREVERB_REFLECTIONS_PAN, p.flReflectionsPan);
    gEfx.Effectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
    gEfx.Effectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
    gEfx.Effectfv(e, AL_EAXREVERB_LATE_REVERB_PAN, p.flLateReverbPan);
    gEfx.Effectf(e, AL_EAXREVERB_ECHO_TIME, p.flEchoTime);
    gEfx.Effectf(e, AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth);
    gEfx.Effectf(e, AL_EAXREVERB_MODULATION_TIME, p.flModulationTime);
    gEfx.Effectf(e, AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth);
    gEfx.Effectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
    gEfx.Effectf(e, AL_EAXREVERB_HFREFERENCE, p.flHFReference);
    gEfx.Effectf(e, AL_EAXREVERB_LFREFERENCE, p.flLFReference);
    gEfx.Effectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
    gEfx.Effecti(e, AL_EAXREVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
    // The slot takes a copy of the effect, so it is attached again after every change.
    gEfx.Sloti(gEfx.slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(e));
    gEfx.Slotf(gEfx.slot, AL_EFFECTSLOT_GAIN, std::min(std::max(vol, 0.0f), 1.0f));
    gEnvironment.env = env;
    gEnvironment.volume = vol;
    gEnvironment.decay = decay;
    gEnvironment.damping = damp;
    return 1;
}

signed char FSOUND_Reverb_GetEnvironment(int *env, float *vol, float *decay, float *damp)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (env)
        *env = gEnvironment.env;
    if (vol)
        *vol = gEnvironment.volume;
    if (decay)
        *decay = gEnvironment.decay;
    if (damp)
        *damp = gEnvironment.damping;
    return gEnvironment.env >= 0 ? 1 : 0;
}
