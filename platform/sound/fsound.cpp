#include "fsound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <libopenmpt/libopenmpt.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// Four buffers of 2048 frames: about 190 ms queued at 44.1 kHz, enough to ride out a slow frame.
static const int kBuffers = 4;
static const int kFrames = 2048;

struct FMUSIC_MODULE {
    openmpt_module *module = nullptr;
    ALuint source = 0;
    ALuint buffers[kBuffers] = {};
    std::thread thread;
    std::atomic<bool> running{false};
};

static ALCdevice *gDevice = nullptr;
static ALCcontext *gContext = nullptr;
static int gMixRate = 44100;
static bool gLoopback = false;
static std::set<FMUSIC_MODULE *> gSongs;
static std::mutex gMutex;

static LPALCRENDERSAMPLESSOFT pRenderSamples = nullptr;

static bool Fill(FMUSIC_MODULE *m, ALuint buffer)
{
    short pcm[kFrames * 2];
    size_t got = openmpt_module_read_interleaved_stereo(m->module, gMixRate, kFrames, pcm);
    if (got == 0)
        return false;
    alBufferData(buffer, AL_FORMAT_STEREO16, pcm, static_cast<ALsizei>(got * 2 * sizeof(short)), gMixRate);
    alSourceQueueBuffers(m->source, 1, &buffer);
    return true;
}

static void Stream(FMUSIC_MODULE *m)
{
    while (m->running) {
        ALint processed = 0;
        alGetSourcei(m->source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0 && m->running) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m->source, 1, &buffer);
            if (!Fill(m, buffer)) {
                m->running = false;
                break;
            }
        }
        ALint state = 0, queued = 0;
        alGetSourcei(m->source, AL_SOURCE_STATE, &state);
        alGetSourcei(m->source, AL_BUFFERS_QUEUED, &queued);
        if (m->running && state != AL_PLAYING && queued > 0)
            alSourcePlay(m->source); // restart after an underrun
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

static void StopLocked(FMUSIC_MODULE *m)
{
    m->running = false;
    if (m->thread.joinable())
        m->thread.join();
    alSourceStop(m->source);
    alSourcei(m->source, AL_BUFFER, 0);
}

static int OpenContext(ALCdevice *device, const ALCint *attributes)
{
    if (!device)
        return 0;
    ALCcontext *context = alcCreateContext(device, attributes);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return 0;
    }
    gDevice = device;
    gContext = context;
    return 1;
}

int FSOUND_Init(int mixrate, int, unsigned int)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gContext)
        return 1;
    gMixRate = mixrate > 0 ? mixrate : 44100;
    gLoopback = false;
    const ALCint attributes[] = {ALC_FREQUENCY, gMixRate, 0};
    return OpenContext(alcOpenDevice(nullptr), attributes);
}

int FSOUND_InitLoopback(int mixrate)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gContext)
        return gLoopback ? 1 : 0;
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    pRenderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!openLoopback || !pRenderSamples)
        return 0;
    gMixRate = mixrate > 0 ? mixrate : 44100;
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT, ALC_FREQUENCY, gMixRate, 0};
    gLoopback = true;
    return OpenContext(openLoopback(nullptr), attributes);
}

int FSOUND_RenderLoopback(short *stereo, int frames)
{
    if (!gLoopback || !gDevice || !pRenderSamples || frames <= 0)
        return 0;
    pRenderSamples(gDevice, stereo, frames);
    return frames;
}

void FSOUND_Close()
{
    std::lock_guard<std::mutex> lock(gMutex);
    for (FMUSIC_MODULE *m : gSongs) {
        StopLocked(m);
        alDeleteSources(1, &m->source);
        alDeleteBuffers(kBuffers, m->buffers);
        openmpt_module_destroy(m->module);
        delete m;
    }
    gSongs.clear();
    if (gContext) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(gContext);
        alcCloseDevice(gDevice);
    }
    gContext = nullptr;
    gDevice = nullptr;
}

FMUSIC_MODULE *FMUSIC_LoadSong(const char *name)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gContext || !name)
        return nullptr;
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return nullptr;
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    openmpt_module *module = openmpt_module_create_from_memory2(data.data(), data.size(), openmpt_log_func_silent,
                                                                nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                nullptr);
    if (!module)
        return nullptr;
    openmpt_module_set_repeat_count(module, -1); // songs loop, as a tracker player does by default
    FMUSIC_MODULE *m = new FMUSIC_MODULE;
    m->module = module;
    alGenSources(1, &m->source);
    alGenBuffers(kBuffers, m->buffers);
    alSourcei(m->source, AL_SOURCE_RELATIVE, AL_TRUE); // music is not placed in the 3D scene
    gSongs.insert(m);
    return m;
}

signed char FMUSIC_PlaySong(FMUSIC_MODULE *m)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!m || !gSongs.count(m))
        return 0;
    StopLocked(m);
    int queued = 0;
    for (ALuint b : m->buffers)
        queued += Fill(m, b) ? 1 : 0;
    if (queued == 0)
        return 0;
    alSourcePlay(m->source);
    m->running = true;
    m->thread = std::thread(Stream, m);
    return 1;
}

signed char FMUSIC_StopSong(FMUSIC_MODULE *m)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!m || !gSongs.count(m))
        return 0;
    StopLocked(m);
    return 1;
}

signed char FMUSIC_IsPlaying(FMUSIC_MODULE *m)
{
    std::lock_guard<std::mutex> lock(gMutex);
    return m && gSongs.count(m) && m->running ? 1 : 0;
}

signed char FMUSIC_FreeSong(FMUSIC_MODULE *m)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!m || !gSongs.count(m))
        return 0;
    StopLocked(m);
    alDeleteSources(1, &m->source);
    alDeleteBuffers(kBuffers, m->buffers);
    openmpt_module_destroy(m->module);
    gSongs.erase(m);
    delete m;
    return 1;
}
