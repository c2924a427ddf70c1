// FrameSequenceWriter: a folder with one PNG file per frame (frame-000000.png, ...) and the
// sound as "audio.wav" (16-bit stereo PCM at 44100 Hz), for video editors. A FrameSink.
#pragma once

#include <cstdio>
#include <vector>

#include "framesink.h"

class FrameSequenceWriter : public FrameSink
{
  public:
    FrameSequenceWriter() = default;
    FrameSequenceWriter(const FrameSequenceWriter &) = delete;
    FrameSequenceWriter &operator=(const FrameSequenceWriter &) = delete;
    ~FrameSequenceWriter() override;

    bool Open(const std::string &folder, const std::string &name, const CaptureSettings &settings,
              std::string *error) override;
    bool WriteVideo(const uint8_t *bgraBottomUp, std::string *error) override;
    bool WriteAudio(const float *stereo, int samples, std::string *error) override;
    bool Finish(std::string *error) override;

  private:
    bool WavHeader(uint32_t dataBytes);

    CaptureSettings m_Settings;
    std::string m_Folder, m_Name;
    std::FILE *m_Wav = nullptr;
    uint64_t m_Samples = 0;
    int64_t m_Frames = 0;
    std::vector<uint8_t> m_Rgb;
    std::vector<int16_t> m_Pcm;
};
