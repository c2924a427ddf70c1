/*
 * Writes captured frames as numbered PNG files and the sound as one growing WAV file in the same
 * folder. Open creates the WAV with a header that claims no data, WriteVideo and WriteAudio then
 * add pictures and samples independently of each other, and Finish goes back to fill in the real
 * sizes. m_Samples carries the sound's length from WriteAudio to Finish; without Finish the header
 * still says zero bytes.
 */
#include "framesequence.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "images/images.h"

namespace
{

const char *const WAV_NAME = "audio.wav";
constexpr uint32_t WAV_HEADER_BYTES = 44;
// The RIFF size field counts the data plus 36 header bytes in 32 bits, so the data has to stop
// short of 4 GiB.
constexpr uint64_t WAV_MAX_DATA = 0xFFFFFFFFull - WAV_HEADER_BYTES;

void Put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t *p, uint32_t v)
{
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

} // namespace

FrameSequenceWriter::~FrameSequenceWriter()
{
    if (m_Wav)
        std::fclose(m_Wav);
}

// The seek to 0 lets one method serve Open and Finish; afterwards the file position is 44, just
// where the samples begin, so Open needs no further seek.
bool FrameSequenceWriter::WavHeader(uint32_t dataBytes)
{
    uint8_t h[WAV_HEADER_BYTES];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, dataBytes + WAV_HEADER_BYTES - 8);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16); // format chunk size
    Put16(h + 20, 1);  // PCM
    Put16(h + 22, 2);  // channels
    Put32(h + 24, CAPTURE_SAMPLE_RATE);
    Put32(h + 28, CAPTURE_SAMPLE_RATE * 2 * 2); // bytes per second
    Put16(h + 32, 4);                           // bytes per sample frame
    Put16(h + 34, 16);                          // bits
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
    return std::fseek(m_Wav, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, m_Wav) == sizeof h;
}

bool FrameSequenceWriter::Open(const std::string &folder, const std::string &name,
                               const CaptureSettings &settings, std::string *error)
{
    m_Settings = settings;
    m_Folder = folder;
    m_Name = name;
    m_Frames = 0;
    m_Samples = 0;
    m_Wav = std::fopen((folder + "/" + WAV_NAME).c_str(), "wb");
    if (!m_Wav || !WavHeader(0)) {
        *error = "cannot write '" + name + "/" + WAV_NAME + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool FrameSequenceWriter::WriteVideo(const uint8_t *bgraBottomUp, std::string *error)
{
    const double started = ThreadCpuSeconds();
    const PictureLayout &l = m_Settings.layout;
    m_Rgb.resize(static_cast<size_t>(l.width) * l.height * 3);
    ComposeRgb(l, bgraBottomUp, m_Rgb.data());
    m_Conversion += ThreadCpuSeconds() - started;
    char file[32];
    std::snprintf(file, sizeof file, "/frame-%06lld.png", static_cast<long long>(m_Frames));
    if (!WritePng(m_Folder + file, m_Rgb.data(), l.width, l.height, 3)) {
        *error = "cannot write '" + m_Name + file + "'";
        return false;
    }
    ++m_Frames;
    return true;
}

bool FrameSequenceWriter::WriteAudio(const float *stereo, int samples, std::string *error)
{
    if (samples <= 0)
        return true;
    // Counted in 64 bits, 4 bytes per stereo sample, before anything is written, so Finish can
    // narrow the total to 32 bits without loss.
    if ((m_Samples + samples) * 4 > WAV_MAX_DATA) {
        *error = "the sound of '" + m_Name + "' does not fit a WAV file";
        return false;
    }
    m_Pcm.resize(static_cast<size_t>(samples) * 2);
    for (size_t i = 0; i < m_Pcm.size(); ++i) {
        // Clamping first keeps loud samples from wrapping: 1.5 becomes 1.0 and then 32767, -1.5
        // becomes -32767.
        const float v = std::max(-1.0f, std::min(1.0f, stereo[i]));
        m_Pcm[i] = static_cast<int16_t>(std::lrint(v * 32767.0f));
    }
    // WAV is little-endian, as this machine is.
    if (std::fwrite(m_Pcm.data(), sizeof(int16_t), m_Pcm.size(), m_Wav) != m_Pcm.size()) {
        *error = "cannot write '" + m_Name + "/" + WAV_NAME + "': " + std::strerror(errno);
        return false;
    }
    m_Samples += static_cast<uint64_t>(samples);
    return true;
}

bool FrameSequenceWriter::Finish(std::string *error)
{
    const bool ok = WavHeader(static_cast<uint32_t>(m_Samples * 4)) && std::fflush(m_Wav) == 0;
    // fclose can change errno, so the code of a failed header or flush is saved first; the file is
    // closed either way.
    const int code = errno;
    const bool closed = std::fclose(m_Wav) == 0;
    m_Wav = nullptr;
    if (!ok || !closed) {
        *error = "cannot write '" + m_Name + "/" + WAV_NAME + "': " + std::strerror(ok ? errno : code);
        return false;
    }
    return true;
}
