// Songs (libopenmpt) and MPEG streams (libmpg123), each fed to an OpenAL source by its own thread.
#include "fsound.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "fsoundlayer.h"

using namespace fsoundlayer;

namespace fsoundlayer {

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

void StopFeed(Feed *f)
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
void ClearQueue(Feed *f)
{
    StopFeed(f);
    alSourceStop(f->source);
    alSourcei(f->source, AL_BUFFER, 0);
}

// Queues every buffer and starts playing; false when the decoder gave nothing.
bool Prime(Feed *f)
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

// --- Streams -------------------------------------------------------------------------------------

void HaltStream(FSOUND_STREAM *s)
{
    StopFeed(s);
    alSourcePause(s->source);
}

bool ResumeStream(FSOUND_STREAM *s)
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

void FreeStream(FSOUND_STREAM *s)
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

} // namespace fsoundlayer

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
