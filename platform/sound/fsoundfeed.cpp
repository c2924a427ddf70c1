// Songs (libopenmpt) and streams (libmpg123 for MPEG audio, libsndfile for the rest), each fed to
// an OpenAL source: by its own thread on an output device, by the renders on the loopback device.
#include "fsound.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "fsoundlayer.h"

using namespace fsoundlayer;

// How often a feed thread looks for played buffers: well inside one buffer's 46 ms.
static const std::chrono::milliseconds kFeedPause(5);

namespace fsoundlayer
{

// --- Feeds ---------------------------------------------------------------------------------------

static bool Fill(Feed *f, ALuint buffer)
{
    short pcm[FRAMES * MAX_STREAM_CHANNELS];
    const size_t got = f->Decode(pcm, FRAMES);
    if (got == 0)
        return false;
    alBufferData(buffer, f->format, pcm, static_cast<ALsizei>(got * f->channels * sizeof(short)), f->rate);
    alSourceQueueBuffers(f->source, 1, &buffer);
    return true;
}

// Fills the buffers the source has played again, and restarts a source that ran dry.
static void Refill(Feed *f)
{
    ALint processed = 0;
    alGetSourcei(f->source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && f->running) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(f->source, 1, &buffer);
        if (!Fill(f, buffer)) {
            f->drained = true;
            f->running = false;
        }
    }
    ALint state = 0, queued = 0;
    alGetSourcei(f->source, AL_SOURCE_STATE, &state);
    alGetSourcei(f->source, AL_BUFFERS_QUEUED, &queued);
    if (f->running && state != AL_PLAYING && queued > 0)
        alSourcePlay(f->source);
}

static void RunFeed(Feed *f)
{
    while (f->running) {
        Refill(f);
        std::this_thread::sleep_for(kFeedPause);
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
    if (!gLoopback)
        f->thread = std::thread(RunFeed, f);
}

void RefillFeeds()
{
    for (FMUSIC_MODULE *m : Held().songs)
        if (m->running)
            Refill(m);
    for (FSOUND_STREAM *s : Held().streams)
        if (s->running)
            Refill(s);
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
    f->drained = queued < BUFFERS;
    alSourcePlay(f->source);
    StartFeed(f);
    return true;
}

void FreeSong(FMUSIC_MODULE *m)
{
    ClearQueue(m);
    alDeleteSources(1, &m->source);
    alDeleteBuffers(BUFFERS, m->buffers);
    openmpt_module_destroy(m->module);
    delete m;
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
        if (!s->Rewind())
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
    alDeleteBuffers(BUFFERS, s->buffers);
    delete s;
}

} // namespace fsoundlayer

FSOUND_STREAM::~FSOUND_STREAM()
{
    if (decoder)
        mpg123_delete(decoder);
    if (file)
        sf_close(file);
}

size_t FSOUND_STREAM::Read(short *pcm, size_t want)
{
    if (file) {
        const sf_count_t frames = sf_readf_short(file, pcm, static_cast<sf_count_t>(want / channels));
        return frames > 0 ? static_cast<size_t>(frames) * channels : 0;
    }
    // A call may end on a frame boundary with nothing decoded; a few in a row are not the end.
    for (int tries = 0; tries < 64; ++tries) {
        size_t done = 0;
        const int rc =
            mpg123_read(decoder, reinterpret_cast<unsigned char *>(pcm), want * sizeof(short), &done);
        if (done > 0)
            return done / sizeof(short);
        if (rc == MPG123_OK)
            continue;
        long r = 0;
        int c = 0, e = 0;
        // One stream feeds one source, so the format cannot change on the way.
        if (rc == MPG123_NEW_FORMAT && mpg123_getformat(decoder, &r, &c, &e) == MPG123_OK && r == rate &&
            c == channels)
            continue;
        break; // the end, or damage the decoder cannot skip
    }
    return 0;
}

bool FSOUND_STREAM::Rewind()
{
    if (file)
        return sf_seek(file, 0, SEEK_SET) == 0;
    return mpg123_seek(decoder, 0, SEEK_SET) >= 0;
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
    // At the end a looping stream starts again, unless the whole file gave nothing.
    bool rewound = false;
    while (got < want) {
        const size_t n = Read(pcm + got, want - got);
        if (n > 0) {
            got += n;
            rewound = false;
            continue;
        }
        if (!loop || rewound || !Rewind())
            break;
        rewound = true;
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
    if (size > MAX_MODULE_BYTES)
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
    // libopenmpt dithers its 16-bit output from a randomly seeded generator: without it, the same
    // calls give the same samples (the loopback renders rely on that).
    openmpt_module_ctl_set_integer(module, "dither", 0);
    FMUSIC_MODULE *m = new FMUSIC_MODULE;
    m->module = module;
    m->rate = gMixRate;
    alGenSources(1, &m->source);
    alGenBuffers(BUFFERS, m->buffers);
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
    if (!m || !Held().songs.count(m))
        return 0;
    ALint state = AL_STOPPED, queued = 0;
    alGetSourcei(m->source, AL_SOURCE_STATE, &state);
    alGetSourcei(m->source, AL_BUFFERS_QUEUED, &queued);
    // A source that ran dry for a moment is about to be started again by its feed.
    return state == AL_PLAYING || (m->running && queued > 0) ? 1 : 0;
}

signed char FMUSIC_FreeSong(FMUSIC_MODULE *m)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!m || !Held().songs.count(m))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    Held().songs.erase(m);
    FreeSong(m);
    return 1;
}

// --- Streams -------------------------------------------------------------------------------------

// The OpenAL format for 16-bit PCM of this many channels; 0 when there is none.
static ALenum FormatOf(int channels)
{
    switch (channels) {
    case 1:
        return AL_FORMAT_MONO16;
    case 2:
        return AL_FORMAT_STEREO16;
    case 4:
        return alGetEnumValue("AL_FORMAT_QUAD16");
    case 6:
        return alGetEnumValue("AL_FORMAT_51CHN16");
    case 7:
        return alGetEnumValue("AL_FORMAT_61CHN16");
    case 8:
        return alGetEnumValue("AL_FORMAT_71CHN16");
    default:
        return 0;
    }
}

static int UseMpeg(FSOUND_STREAM *s, const char *filename)
{
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });
    s->decoder = mpg123_new(nullptr, nullptr);
    if (!s->decoder)
        return FSOUND_ERR_MEMORY;
    mpg123_param(s->decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Only 16-bit output at the file's own rate and channel count: OpenAL takes it as it is.
    mpg123_format_none(s->decoder);
    const long *rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(s->decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(s->decoder, filename) != MPG123_OK)
        return FSOUND_ERR_FILE_NOTFOUND;
    if (mpg123_getformat(s->decoder, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        (channels != 1 && channels != 2) || encoding != MPG123_ENC_SIGNED_16)
        return FSOUND_ERR_FILE_FORMAT;
    s->rate = static_cast<int>(rate);
    s->channels = channels;
    return FSOUND_ERR_NONE;
}

static int UseSndfile(FSOUND_STREAM *s, SNDFILE *file, const SF_INFO &info)
{
    s->file = file;
    if (!FormatOf(info.channels) || info.samplerate < 1 || info.samplerate > 384000)
        return FSOUND_ERR_FILE_FORMAT;
    s->rate = info.samplerate;
    s->channels = info.channels;
    return FSOUND_ERR_NONE;
}

// True when the file may be MPEG audio: an ID3v2 tag or a frame sync at its start, or an .mp3
// name. libmpg123 finds false frames in anything else (PCM of a WAV that libsndfile refused
// plays as full-scale noise), so nothing else reaches it.
static bool LooksLikeMpeg(const char *filename)
{
    const size_t length = std::strlen(filename);
    if (length >= 4 && strcasecmp(filename + length - 4, ".mp3") == 0)
        return true;
    unsigned char head[4] = {};
    FILE *f = std::fopen(filename, "rb");
    if (!f)
        return false;
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got >= 3 && std::memcmp(head, "ID3", 3) == 0)
        return true;
    // Sync, a layer (not the reserved 00), a bitrate index other than the invalid 1111.
    return got == 4 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x06) != 0 &&
           (head[2] & 0xF0) != 0xF0;
}

// Opens filename for streaming: MPEG audio through libmpg123 and, when anyFormat, whatever else
// libsndfile reads. Expects the lock held.
static FSOUND_STREAM *OpenStream(const char *filename, unsigned int mode, bool anyFormat)
{
    if (!gContext)
        return Fail(FSOUND_ERR_UNINITIALIZED), nullptr;
    if (const int e = CheckFile(filename))
        return Fail(e), nullptr;
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE *file = sf_open(filename, SFM_READ, &info);
    if (file && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        sf_close(file); // libmpg123 skips damage and handles the tags itself
        file = nullptr;
    }
    if (file && !anyFormat) {
        sf_close(file); // a sound file of another kind, which libmpg123 might mistake for noise
        return Fail(FSOUND_ERR_FILE_FORMAT), nullptr;
    }
    if (!file && !LooksLikeMpeg(filename))
        return Fail(RefusedBySndfile()), nullptr;
    std::unique_ptr<FSOUND_STREAM> s(new FSOUND_STREAM);
    if (const int e = file ? UseSndfile(s.get(), file, info) : UseMpeg(s.get(), filename))
        return Fail(e), nullptr;
    s->format = FormatOf(s->channels);
    s->loop = (mode & (FSOUND_LOOP_NORMAL | FSOUND_LOOP_BIDI)) != 0;
    // A file that decodes to nothing is refused now, not found silent later.
    // Decoded into a buffer of its own: Decode plays what is pending first.
    std::vector<short> first(static_cast<size_t>(FRAMES) * s->channels);
    const bool loop = s->loop;
    s->loop = false;
    const size_t got = s->Decode(first.data(), FRAMES);
    s->loop = loop;
    first.resize(got * s->channels);
    s->pending.swap(first);
    s->pendingAt = 0;
    if (got == 0)
        return Fail(FSOUND_ERR_FILE_BAD), nullptr;
    alGetError();
    alGenBuffers(BUFFERS, s->buffers);
    if (alGetError() != AL_NO_ERROR)
        return Fail(FSOUND_ERR_CREATEBUFFER), nullptr;
    Held().streams.insert(s.get());
    return s.release();
}

FSOUND_STREAM *FSOUND_Stream_OpenMpeg(const char *filename, unsigned int mode)
{
    std::lock_guard<std::mutex> lock(gMutex);
    return OpenStream(filename, mode, false);
}

FSOUND_STREAM *FSOUND_Stream_OpenFile(const char *filename, unsigned int mode)
{
    std::lock_guard<std::mutex> lock(gMutex);
    return OpenStream(filename, mode, true);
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
