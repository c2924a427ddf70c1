/*
 * Pulls mixed audio out of the sound library's loopback device, measures it, and makes test tones
 * that can be saved as sound files. Render returns interleaved stereo, the layout that Rms and
 * ExpectHeardFrom assume; Peak looks at raw samples whatever the layout. Tone's result goes to
 * WriteSound with the same channel count and rate.
 */
#include "loopbackaudio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sndfile.h>

#include "fsound.h"

namespace
{

// Set before the library first reads its settings; a child process that chose another output
// (the no-device case) keeps it.
[[maybe_unused]] const int gNullOutput = setenv("ALSOFT_DRIVERS", "null", 0);

} // namespace

namespace loopback
{

// The length rounds up to whole chunks: asking for 1000 frames gives two chunks, 1024 frames or
// 2048 samples.
std::vector<short> Render(int frames)
{
    std::vector<short> pcm;
    std::vector<short> chunk(CHUNK * 2);
    for (int done = 0; done < frames; done += CHUNK) {
        FSOUND_RenderLoopback(chunk.data(), CHUNK);
        pcm.insert(pcm.end(), chunk.begin(), chunk.end());
    }
    return pcm;
}

bool WriteSound(const std::string &path, int format, int channels, const std::vector<short> &pcm, int rate)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    // pcm.size() counts samples but libsndfile counts frames, so channels must not be zero.
    const sf_count_t frames = static_cast<sf_count_t>(pcm.size() / channels);
    const bool ok = sf_writef_short(file, pcm.data(), frames) == frames;
    // The file is closed even after a short write, and a failing close also counts as failure.
    return sf_close(file) == 0 && ok;
}

std::vector<short> Tone(int frames, int channels, double hz, int amplitude, int channel, int from, int to,
                        int rate)
{
    std::vector<short> pcm(static_cast<size_t>(frames) * channels, 0);
    if (to < 0)
        to = frames;
    // The phase counts from frame 0, so a tone starting at a later frame may begin mid-wave. to
    // must not exceed frames.
    for (int f = from; f < to; ++f) {
        const short v = static_cast<short>(amplitude * std::sin(2.0 * M_PI * hz * f / rate));
        for (int c = 0; c < channels; ++c)
            if (channel < 0 || channel == c)
                pcm[static_cast<size_t>(f) * channels + c] = v;
    }
    return pcm;
}

int Peak(const std::vector<short> &pcm, size_t from)
{
    int peak = 0;
    for (size_t i = from; i < pcm.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
    return peak;
}

double Rms(const std::vector<short> &pcm, int channel, size_t from, size_t to)
{
    // Clamps the SIZE_MAX default. Here from and to count stereo frames, whereas Peak's from
    // counts samples.
    to = std::min(to, pcm.size() / 2);
    double sum = 0.0;
    size_t n = 0;
    for (size_t f = from; f < to; ++f)
        for (int c = 0; c < 2; ++c)
            if (channel < 0 || channel == c) {
                sum += double(pcm[f * 2 + c]) * pcm[f * 2 + c];
                ++n;
            }
    return n ? std::sqrt(sum / n) : 0.0;
}

void ExpectHeardFrom(const std::vector<short> &pcm, int louder, double least, const std::string &what)
{
    const double left = Rms(pcm, 0), right = Rms(pcm, 1);
    EXPECT_GT(left + right, least) << what;
    if (louder == 1)
        EXPECT_GT(right, 2.0 * left) << what;
    else if (louder == 0)
        EXPECT_GT(left, 2.0 * right) << what;
    else
        EXPECT_NEAR(left / right, 1.0, 0.1) << what;
}

} // namespace loopback
