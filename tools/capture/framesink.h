// Where captured frames and sound go: an MP4 file (Mp4Writer) or a numbered PNG sequence with a
// WAV file beside it (FrameSequenceWriter). One thread uses a sink at a time.
//
//   std::unique_ptr<FrameSink> sink = ...;
//   if (!sink->Open(path, name, settings, &error)) ...  // created; errors name `name`
//   sink->WriteVideo(bgra);                             // one picture per call, bottom row first
//   sink->WriteAudio(stereo, samples);                  // interleaved float, any count per call
//   sink->Finish(&error);                               // complete and closed
//
// A sink dropped without Finish leaves its output unfinished: the caller removes it.
#pragma once

#include <cstdint>
#include <string>

#include "picture.h"

constexpr int CAPTURE_SAMPLE_RATE = 44100;

struct CaptureSettings {
    PictureLayout layout; // frame size and the picture in it (given at picture size)
    int fps = 60;
    int crf = 18;                    // x264 constant quality: 18 is close to transparent
    const char *preset = "veryfast"; // leaves the CPU to the software renderer; CRF keeps quality
    int audioBitRate = 192000;
    const char *container = nullptr; // libavformat's muxer for a video file (ContainerFor)
};

class FrameSink
{
  public:
    virtual ~FrameSink() = default;
    virtual bool Open(const std::string &path, const std::string &name, const CaptureSettings &settings,
                      std::string *error) = 0;
    // The picture at its own size (layout.picWidth x picHeight), BGRA, bottom row first.
    virtual bool WriteVideo(const uint8_t *bgraBottomUp, std::string *error) = 0;
    virtual bool WriteAudio(const float *stereo, int samples, std::string *error) = 0;
    virtual bool Finish(std::string *error) = 0;
    // CPU seconds this thread spent turning pictures into the file's pixels so far.
    double ConversionSeconds() const { return m_Conversion; }

  protected:
    double m_Conversion = 0.0;
};

// CPU time of the calling thread, for the split of the capture's time.
double ThreadCpuSeconds();
