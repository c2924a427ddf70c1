/*
 * Makes one MPEG stream and three WAV samples and hands them to a ShowWriter. The stream goes from
 * the module's bytes through RenderOpening to 16-bit samples and through EncodeMpeg to the file;
 * Bell, Hum and Wind compute their samples from formulas, and WaveFile adds the header. An empty
 * vector from the first two means failure, with the reason in error. Rendering and encoding are
 * finished before the first file is written, so a bad module leaves existing sound files alone.
 * The writer must have been prepared beforehand.
 */
#include "sounddata.h"

#include <lame/lame.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace
{

constexpr int STREAM_RATE = 44100;
constexpr double STREAM_SECONDS = 8.0; // well inside the intro, which runs 16 s
// Counted back from the end, so the fade takes up the last 1.5 of the 8 seconds.
constexpr double STREAM_FADE = 1.5;
constexpr int STREAM_KBPS = 96;
constexpr int SAMPLE_RATE = 22050;
constexpr double PI = 3.14159265358979323846;

// Clamps before scaling, because a value beyond the range of short would turn into a loud click of
// the wrong sign. The scale is symmetric: -1 gives -32767, and 0.5 gives 16383.5, which rounds to
// 16384.
short ToPcm(double v)
{
    return static_cast<short>(std::lround(std::max(-1.0, std::min(1.0, v)) * 32767.0));
}

// Low byte first whatever the machine's own byte order, so 0x1234 is stored as 34 12.
void Put16(std::vector<uint8_t> &b, unsigned v)
{
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<uint8_t> &b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A canonical 16-bit PCM RIFF WAVE file.
std::vector<uint8_t> WaveFile(const std::vector<short> &pcm, int channels, int rate)
{
    // Counts bytes over all channels, since pcm holds the channels interleaved.
    const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    std::vector<uint8_t> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The size of everything after this field: 4 bytes of "WAVE", 24 of format chunk and 8 of data
    // chunk header, then the samples. The bell's 17640 samples make 35280 data bytes, so 35316 is
    // stored here.
    Put32(b, 36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, 16);
    Put16(b, 1); // PCM
    Put16(b, static_cast<unsigned>(channels));
    Put32(b, static_cast<uint32_t>(rate));
    // Bytes per second, followed by bytes per frame: 88200 and 4 for stereo at 22050 Hz.
    Put32(b, static_cast<uint32_t>(rate * channels * 2));
    Put16(b, static_cast<unsigned>(channels * 2));
    Put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, data);
    for (short s : pcm)
        Put16(b, static_cast<uint16_t>(s));
    return b;
}

// Inharmonic partials with their own decays: a small struck bell, 0.8 s.
std::vector<short> Bell()
{
    // Each row is a frequency in Hz, an amplitude and a decay rate per second. The higher partials
    // die away sooner, so the tone mellows as it rings.
    const double partials[][3] = {
        {523.25, 1.0, 1.2}, {1267.0, 0.5, 3.0}, {1819.0, 0.3, 5.0}, {2651.0, 0.2, 8.0}};
    const int n = static_cast<int>(0.8 * SAMPLE_RATE);
    std::vector<short> pcm(n);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / SAMPLE_RATE;
        const double attack = std::min(1.0, t / 0.002);
        // The lowest partial is still at exp(-0.96), about 0.38, when the sample ends. The last 20
        // ms are therefore ramped down to exactly zero to avoid a click.
        const double release = std::min(1.0, double(n - 1 - i) / (0.02 * SAMPLE_RATE));
        double v = 0.0;
        for (const auto &p : partials)
            v += p[1] * std::exp(-p[2] * t) * std::sin(2.0 * PI * p[0] * t);
        // The amplitudes add up to 2.0, so 0.45 keeps the peak within 0.9 and nothing is clipped.
        pcm[i] = ToPcm(0.45 * v * attack * release);
    }
    return pcm;
}

// An engine hum of whole cycles in exactly one second, so it loops without a click.
std::vector<short> Hum()
{
    // The frequencies below, the 4 Hz wobble included, must stay whole numbers of Hz. At 110.5 Hz
    // the last cycle would be cut in half and the loop would click.
    const int n = SAMPLE_RATE;
    std::vector<short> pcm(n);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / SAMPLE_RATE;
        const double wobble = 1.0 + 0.15 * std::sin(2.0 * PI * 4.0 * t);
        const double v = std::sin(2.0 * PI * 110.0 * t) + 0.5 * std::sin(2.0 * PI * 220.0 * t) +
                         0.3 * std::sin(2.0 * PI * 330.0 * t) + 0.15 * std::sin(2.0 * PI * 550.0 * t);
        // The peak is at most 0.35 * 1.95 * 1.15, about 0.78, so there is no clipping.
        pcm[i] = ToPcm(0.35 * v * wobble);
    }
    return pcm;
}

// Low-passed noise swelling and fading, drifting from left to right: 0.6 s of stereo.
std::vector<short> Wind()
{
    const int n = static_cast<int>(0.6 * SAMPLE_RATE);
    std::vector<short> pcm(size_t(n) * 2);
    // A fixed seed gives the same noise in every run.
    uint32_t seed = 0x5eed2026u;
    double low = 0.0;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Uses the upper 24 bits, as the low bits of such a generator repeat after short periods.
        // The result runs from -1 to just under 1.
        const double white = double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
        // A one-pole low-pass: each step moves 8% of the way towards the new noise value.
        low += 0.08 * (white - low);
        const double x = double(i) / (n - 1);
        const double swell = std::sin(PI * x);
        // Both channels carry the same noise. The left gain falls from 1.0 to 0.3 while the right
        // one rises from 0.3 to 1.0, meeting at 0.65 halfway; the swell is zero at both ends.
        pcm[size_t(i) * 2] = ToPcm(2.2 * low * swell * (1.0 - 0.7 * x));
        pcm[size_t(i) * 2 + 1] = ToPcm(2.2 * low * swell * (0.3 + 0.7 * x));
    }
    return pcm;
}

// The opening of the music as 16-bit stereo, faded out at the end; rendered without dither so
// every run gives the same samples.
std::vector<short> RenderOpening(const std::vector<uint8_t> &module, std::string *error)
{
    openmpt_module *mod =
        openmpt_module_create_from_memory2(module.data(), module.size(), openmpt_log_func_silent, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!mod) {
        *error = "the music module cannot be rendered";
        return {};
    }
    const size_t frames = static_cast<size_t>(STREAM_SECONDS * STREAM_RATE);
    // Zero-filled, so a module that ends early is followed by silence and the result keeps its
    // full 352800 frames.
    std::vector<float> mix(frames * 2, 0.0f);
    size_t done = 0;
    while (done < frames) {
        const size_t n = openmpt_module_read_interleaved_float_stereo(
            mod, STREAM_RATE, std::min<size_t>(4096, frames - done), mix.data() + done * 2);
        if (n == 0)
            break;
        done += n;
    }
    openmpt_module_destroy(mod);
    std::vector<short> pcm(frames * 2);
    const double fadeStart = (STREAM_SECONDS - STREAM_FADE) * STREAM_RATE;
    for (size_t i = 0; i < frames; ++i) {
        // The fade starts at frame 286650 and lasts 66150 frames. Frame 319725 lies halfway, with
        // a gain of 33075 / 66150 = 0.5.
        const double gain = i < fadeStart ? 1.0 : std::max(0.0, (frames - double(i)) / (frames - fadeStart));
        pcm[i * 2] = ToPcm(mix[i * 2] * gain);
        pcm[i * 2 + 1] = ToPcm(mix[i * 2 + 1] * gain);
    }
    return pcm;
}

// Constant bit rate, no VBR tag frame: nothing in the file depends on the run.
std::vector<uint8_t> EncodeMpeg(std::vector<short> pcm, std::string *error)
{
    lame_global_flags *lame = lame_init();
    if (!lame) {
        *error = "LAME cannot start";
        return {};
    }
    lame_set_in_samplerate(lame, STREAM_RATE);
    lame_set_out_samplerate(lame, STREAM_RATE);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_brate(lame, STREAM_KBPS);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 0);
    std::vector<uint8_t> out;
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        *error = "LAME refuses the stream settings";
        return {};
    }
    const int frames = static_cast<int>(pcm.size() / 2);
    // LAME's worst case for one call: 1.25 bytes a frame plus 7200. The whole stream is encoded in
    // a single call, so the buffer is sized for all of it.
    std::vector<uint8_t> buf(size_t(frames) * 5 / 4 + 7200);
    const int n =
        lame_encode_buffer_interleaved(lame, pcm.data(), frames, buf.data(), static_cast<int>(buf.size()));
    if (n >= 0)
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    // LAME holds back samples until a frame is full, so without the flush the end of the stream
    // would be missing. After a failed encode it is skipped and tail is marked as failed too.
    const int tail = n >= 0 ? lame_encode_flush(lame, buf.data(), static_cast<int>(buf.size())) : -1;
    if (tail >= 0)
        out.insert(out.end(), buf.begin(), buf.begin() + tail);
    lame_close(lame);
    if (n < 0 || tail < 0) {
        *error = "LAME failed to encode the stream";
        return {};
    }
    return out;
}

} // namespace

bool WriteSoundData(ShowWriter &writer, const std::vector<uint8_t> &module, std::string *error)
{
    std::error_code ec;
    // ShowWriter::Prepare does not create this folder, and WriteFile needs it to exist for its
    // rename.
    std::filesystem::create_directories(writer.Path(SOUND_DIR), ec);
    if (ec) {
        *error = writer.Path(SOUND_DIR) + ": cannot create the folder: " + ec.message();
        return false;
    }
    const std::vector<short> opening = RenderOpening(module, error);
    if (opening.empty())
        return false;
    const std::vector<uint8_t> mpeg = EncodeMpeg(opening, error);
    if (mpeg.empty())
        return false;
    // Stops at the first failed write; files written before it stay.
    if (!writer.WriteFile(SOUND_STREAM, mpeg, error) ||
        !writer.WriteFile(SOUND_BELL, WaveFile(Bell(), 1, SAMPLE_RATE), error) ||
        !writer.WriteFile(SOUND_HUM, WaveFile(Hum(), 1, SAMPLE_RATE), error) ||
        !writer.WriteFile(SOUND_WIND, WaveFile(Wind(), 2, SAMPLE_RATE), error))
        return false;
    std::printf("mkdata: %s (%zu bytes) and three samples\n", SOUND_STREAM, mpeg.size());
    return true;
}
