// Channels, WAV samples (libsndfile), 3D placement and EFX reverb.
#include "fsound.h"

#include <AL/efx-presets.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fsoundlayer.h"

using namespace fsoundlayer;

// The environments in their numbering, as OpenAL's EAX-compatible presets.
static const EFXEAXREVERBPROPERTIES PRESETS[26] = {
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

// The serial last given out. It is not reset by FSOUND_Close, so a handle from before a close does
// not match a channel opened afterwards.
static int gSerial = 0;

namespace fsoundlayer
{

// --- Channels ------------------------------------------------------------------------------------

int HandleOf(int index)
{
    // Packs the channel's serial above its index: serial 3 at index 5 gives 3 * 2^INDEX_BITS + 5.
    // The index must be valid. TakeChannel changes the serial on each use, so the handle names one
    // use of a channel, not the channel itself.
    return (Held().channels[index].serial << INDEX_BITS) | index;
}

// Undoes HandleOf and returns null for a handle whose channel has since been taken for another
// sound. The pointer is for use under gMutex only, as the list may grow later.
Channel *ChannelOf(int handle)
{
    if (handle <= 0)
        return nullptr;
    const size_t index = static_cast<size_t>(handle & ((1 << INDEX_BITS) - 1));
    // The range test comes first because the index bits of a made-up handle can exceed the list.
    if (index >= Held().channels.size() || Held().channels[index].serial != (handle >> INDEX_BITS))
        return nullptr;
    return &Held().channels[index];
}

static ALint StateOf(const Channel &c)
{
    // The answer if the query fails, so a source that cannot be asked counts as stopped.
    ALint state = AL_STOPPED;
    alGetSourcei(c.source, AL_SOURCE_STATE, &state);
    return state;
}

static bool IsFree(const Channel &c)
{
    // A halted stream or a paused sound makes no noise but keeps its place, so its channel is not
    // up for reuse. A sample that played to its end is free without anyone releasing it.
    if (c.stream || c.paused)
        return false;
    const ALint state = StateOf(c);
    return state != AL_PLAYING && state != AL_PAUSED;
}

// Sets how much of the source reaches the reverb. 0 disconnects it, above 0 is a fixed level, and
// a negative mix lets OpenAL derive the level from distance. Does nothing without EFX.
void SetSend(const Channel &c, float mix)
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
    // Automatic gain would scale a fixed level by distance as well, so it is on only for a
    // negative mix.
    alSourcei(c.source, AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, mix < 0.0f ? AL_TRUE : AL_FALSE);
    alSource3i(c.source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(gEfx.slot), 0,
               static_cast<ALint>(filter));
}

// Picks the channel for channel (FSOUND_FREE or an index), stops what it held and resets it.
int TakeChannel(int channel)
{
    // Returns an index, not a handle, or -1 with the error set. Callers pass it to HandleOf after
    // this call, since the serial changes here.
    int index = -1;
    if (channel == FSOUND_FREE) {
        // Takes the lowest free channel; the loop ends as soon as index is set.
        for (size_t i = 0; i < Held().channels.size() && index < 0; ++i)
            if (IsFree(Held().channels[i]))
                index = static_cast<int>(i);
        if (index < 0)
            return Fail(FSOUND_ERR_CHANNEL_ALLOC), -1;
    } else if (channel >= 0 && static_cast<size_t>(channel) < Held().channels.size()) {
        // Asking for a channel by index cuts off a sample playing there, but never a stream, which
        // has to be closed by its owner.
        if (Held().channels[channel].stream)
            return Fail(FSOUND_ERR_CHANNEL_ALLOC), -1;
        index = channel;
    } else {
        return Fail(FSOUND_ERR_INVALID_PARAM), -1;
    }
    Channel &c = Held().channels[index];
    // Stop first: OpenAL refuses to change the buffer of a source that is playing or paused.
    alSourceStop(c.source);
    alSourcei(c.source, AL_BUFFER, 0);
    alSourcef(c.source, AL_GAIN, 1.0f);
    alSourcei(c.source, AL_LOOPING, AL_FALSE);
    // Position 0 relative to the listener puts the sound at the ears wherever the listener goes,
    // which suits 2D samples. FSOUND_3D_PlaySound turns this off for 3D ones.
    alSourcei(c.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(c.source, AL_POSITION, 0, 0, 0);
    alSource3f(c.source, AL_VELOCITY, 0, 0, 0);
    alSourcef(c.source, AL_REFERENCE_DISTANCE, 1.0f);
    alSourcef(c.source, AL_MAX_DISTANCE, 1000000000.0f);
    // Every sound starts dry, so a reverb level set on the previous one does not carry over.
    SetSend(c, 0.0f);
    c.muted = c.paused = false;
    c.sample = nullptr;
    c.stream = nullptr;
    // Cycles through 1 to M, where M is 2^(30 - INDEX_BITS) - 1: from 0 it gives 1, and from M it
    // gives M % M + 1 = 1. Serial 0 is never handed out, and a shifted serial plus its index stays
    // below 2^30, so handles are always positive.
    gSerial = gSerial % ((1 << (30 - INDEX_BITS)) - 1) + 1;
    c.serial = gSerial;
    return index;
}

} // namespace fsoundlayer

// --- Samples and 3D sound ------------------------------------------------------------------------

FSOUND_SAMPLE *FSOUND_Sample_LoadWav(int index, const char *filename, unsigned int mode)
{
    // Decodes the whole file to 16-bit samples, mixes it down if needed and copies it into one
    // OpenAL buffer. The lock is held throughout, so other calls wait while a large file loads.
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gContext)
        return Fail(FSOUND_ERR_UNINITIALIZED), nullptr;
    if (index != FSOUND_FREE)
        return Fail(FSOUND_ERR_INVALID_PARAM), nullptr;
    if (const int e = CheckFile(filename))
        return Fail(e), nullptr;
    SF_INFO info;
    // libsndfile wants the format field to be zero when a file is opened for reading.
    std::memset(&info, 0, sizeof info);
    SNDFILE *file = sf_open(filename, SFM_READ, &info);
    if (!file)
        return Fail(RefusedBySndfile()), nullptr;
    // Checked before any arithmetic with these numbers, which come from the file; the division
    // below also relies on channels not being 0.
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1 || info.samplerate > 384000 ||
        info.frames <= 0) {
        sf_close(file);
        return Fail(FSOUND_ERR_FILE_BAD), nullptr;
    }
    // Divides the limit instead of multiplying the frame count, which could overflow for a huge
    // count in the header.
    if (info.frames > MAX_SAMPLE_VALUES / info.channels) {
        sf_close(file);
        return Fail(FSOUND_ERR_MEMORY), nullptr;
    }
    std::vector<short> pcm(static_cast<size_t>(info.frames) * info.channels);
    // The header may promise more frames than the file delivers. The count returned is the one
    // that holds, and the buffer is cut to it so no silence is added at the end.
    const sf_count_t frames = sf_readf_short(file, pcm.data(), info.frames);
    sf_close(file);
    if (frames <= 0)
        return Fail(FSOUND_ERR_FILE_BAD), nullptr;
    pcm.resize(static_cast<size_t>(frames) * info.channels);
    // OpenAL places only mono sounds in 3D; a 2D sample keeps stereo.
    const bool is3D = (mode & FSOUND_HW3D) != 0;
    int channels = info.channels;
    // Only mono and stereo buffers are made here, so more than two channels become mono even for a
    // 2D sample.
    if (channels > 2 || (is3D && channels > 1)) {
        std::vector<short> mono(static_cast<size_t>(frames));
        for (size_t i = 0; i < mono.size(); ++i) {
            // Wider than short, because eight channels at 32767 add up to 262136. A stereo frame
            // of 1000 and -500 becomes 250; dividing by the channel count keeps the average within
            // range.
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
    // Drops older errors, so the check below reflects only making and filling this buffer.
    alGetError();
    alGenBuffers(1, &s->buffer);
    // The size is in bytes, so the number of values is multiplied by two. OpenAL copies the data,
    // and pcm can go when the function returns.
    alBufferData(s->buffer, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.data(),
                 static_cast<ALsizei>(pcm.size() * sizeof(short)), info.samplerate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &s->buffer);
        delete s;
        return Fail(FSOUND_ERR_CREATEBUFFER), nullptr;
    }
    // Membership in this set is what makes a handle valid. The other calls look the pointer up
    // here before following it.
    Held().samples.insert(s);
    return s;
}

signed char FSOUND_Sample_SetMinMaxDistance(FSOUND_SAMPLE *s, float min, float max)
{
    std::lock_guard<std::mutex> lock(gMutex);
    // Written as negated comparisons so that NaN is refused too. A minimum of 0 is not allowed.
    if (!s || !Held().samples.count(s) || !(min > 0.0f) || !(max >= min))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    // Read when a sample is started, so sounds already playing keep their distances.
    s->minDistance = min;
    s->maxDistance = max;
    return 1;
}

signed char FSOUND_Sample_SetLoopMode(FSOUND_SAMPLE *s, unsigned int loopmode)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!s || !Held().samples.count(s))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    // Both loop kinds mean a plain forward loop. Channels already playing the sample are not
    // changed.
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
    // OpenAL will not delete a buffer that a source still holds, so each channel using it is
    // stopped and emptied first. Finished channels count too, since they keep the buffer until
    // they are retaken.
    for (Channel &c : Held().channels)
        if (c.sample == s) {
            alSourceStop(c.source);
            alSourcei(c.source, AL_BUFFER, 0);
            c.sample = nullptr;
            // Without this a channel paused on the freed sample would never look free to IsFree.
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
    // Without a context the stored listener is left alone, and OpenLocked replaces it with the
    // default when it opens.
    if (gContext)
        ApplyListener();
}

int FSOUND_3D_PlaySound(int channel, FSOUND_SAMPLE *s, const float *pos, const float *vel)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gContext)
        return Fail(FSOUND_ERR_UNINITIALIZED);
    // Checked before TakeChannel, so a bad handle does not stop whatever plays on the channel
    // asked for.
    if (!s || !Held().samples.count(s))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    const int index = TakeChannel(channel);
    if (index < 0)
        return 0;
    Channel &c = Held().channels[index];
    // Recorded so FSOUND_Sample_Free can find the channels that hold this buffer.
    c.sample = s;
    alSourcei(c.source, AL_BUFFER, static_cast<ALint>(s->buffer));
    alSourcei(c.source, AL_LOOPING, s->loop ? AL_TRUE : AL_FALSE);
    if (s->is3D) {
        // A 3D sample gets a place in the world. Without pos it sits at the world's origin, as
        // TakeChannel left it, not at the listener.
        alSourcei(c.source, AL_SOURCE_RELATIVE, AL_FALSE);
        if (pos)
            alSource3f(c.source, AL_POSITION, pos[0], pos[1], -pos[2]);
        if (vel)
            alSource3f(c.source, AL_VELOCITY, vel[0], vel[1], -vel[2]);
        alSourcef(c.source, AL_REFERENCE_DISTANCE, s->minDistance);
        alSourcef(c.source, AL_MAX_DISTANCE, s->maxDistance);
        // Reverb by distance is the default for 3D samples; FSOUND_Reverb_SetMix can change it
        // once the handle is known.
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
    // Mute only sets the gain to 0, so the sound moves on in time and still counts as playing.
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
    // Asking for the state it already has succeeds without touching the source or stream.
    if (want == c->paused)
        return 1;
    c->paused = want;
    // A stream goes through its own halt and resume, as its data is fed in while it plays; a
    // sample's source can be paused directly.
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
    // Asks the source itself, so it turns 0 when a sample ends, is paused or is stopped.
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
        // Marks the halt as a pause, so FSOUND_SetPaused(channel, 0) picks the stream up where it
        // stopped.
        c->paused = true;
    } else {
        alSourceStop(c->source);
        // The channel is now free for reuse. The handle still resolves until TakeChannel gives the
        // channel a new serial.
        c->paused = false;
    }
    return 1;
}

// --- Reverb --------------------------------------------------------------------------------------

signed char FSOUND_Reverb_SetMix(int channel, float mix)
{
    std::lock_guard<std::mutex> lock(gMutex);
    const Channel *c = ChannelOf(channel);
    // NaN fails both comparisons and is refused with the values out of range.
    if (!c || !(mix >= -1.0f && mix <= 1.0f))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    if (!gEfx.ready)
        return Fail(FSOUND_ERR_NO_EAX);
    // Any negative mix means follow the distance: -0.3 acts exactly like -1.
    SetSend(*c, mix < 0.0f ? -1.0f : mix);
    return 1;
}

signed char FSOUND_Reverb_SetEnvironment(int env, float vol, float decay, float damp)
{
    // Fills the shared effect from the preset, with the caller's decay and damping in place of the
    // preset's, then loads it into the one slot all channels send to. A change is therefore heard
    // on every sound with a reverb send.
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gContext)
        return Fail(FSOUND_ERR_UNINITIALIZED);
    // Clamping would not remove a NaN reliably, so values that are not finite are refused before
    // they reach the effect. env must be checked here because it indexes PRESETS.
    if (env < 0 || env >= 26 || !std::isfinite(vol) || !std::isfinite(decay) || !std::isfinite(damp))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    if (!gEfx.ready)
        return Fail(FSOUND_ERR_NO_EAX);
    const EFXEAXREVERBPROPERTIES &p = PRESETS[env];
    const ALuint e = gEfx.effect;
    gEfx.Effectf(e, AL_EAXREVERB_DENSITY, p.flDensity);
    gEfx.Effectf(e, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
    gEfx.Effectf(e, AL_EAXREVERB_GAIN, p.flGain);
    gEfx.Effectf(e, AL_EAXREVERB_GAINHF, p.flGainHF);
    gEfx.Effectf(e, AL_EAXREVERB_GAINLF, p.flGainLF);
    // Held to the range EFX accepts, outside which OpenAL would refuse the value and keep the
    // previous one. A decay of 50 becomes 20.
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
    // The level goes on the slot, not the effect, so it scales the preset's own gain rather than
    // replacing it.
    gEfx.Slotf(gEfx.slot, AL_EFFECTSLOT_GAIN, std::min(std::max(vol, 0.0f), 1.0f));
    // Kept as passed, before clamping: after a decay of 50, FSOUND_Reverb_GetEnvironment reports
    // 50 although 20 is in use.
    gEnvironment.env = env;
    gEnvironment.volume = vol;
    gEnvironment.decay = decay;
    gEnvironment.damping = damp;
    return 1;
}

signed char FSOUND_Reverb_GetEnvironment(int *env, float *vol, float *decay, float *damp)
{
    std::lock_guard<std::mutex> lock(gMutex);
    // Null pointers are skipped, so a caller can ask for single values. The others are written
    // even when no environment is selected, in which case the result is 0.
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
