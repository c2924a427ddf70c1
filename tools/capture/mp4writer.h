// Mp4Writer: a video file (MP4, M4V, QuickTime or Matroska, as its name asks) with one H.264
// video stream (libx264, yuv420p) and one AAC stereo stream at 44100 Hz, through libavformat / libavcodec,
// with libswscale turning the GL's bottom-up rows into YUV (BT.601 below 720 lines, BT.709 from there, tagged
// as converted). A 16:9 frame gets black bars beside the picture. Used as a FrameSink (framesink.h).
#pragma once

#include <cstdint>
#include <string>

#include "framesink.h"

// The container a file name asks for (libavformat's muxer name): "mp4" for .mp4, "ipod" for
// .m4v, "mov" for .mov, "matroska" for .mkv, in any case; null for any other name.
const char *ContainerFor(const std::string &name);
// The endings ContainerFor knows, for messages: ".mp4, .m4v, .mov or .mkv".
extern const char *const CONTAINER_ENDINGS;

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct AVAudioFifo;
struct SwsContext;
struct SwrContext;

class Mp4Writer : public FrameSink
{
  public:
    Mp4Writer() = default;
    Mp4Writer(const Mp4Writer &) = delete;
    Mp4Writer &operator=(const Mp4Writer &) = delete;
    ~Mp4Writer() override;

    bool Open(const std::string &path, const std::string &name, const CaptureSettings &settings,
              std::string *error) override;
    bool WriteVideo(const uint8_t *bgraBottomUp, std::string *error) override;
    bool WriteAudio(const float *stereo, int samples, std::string *error) override;
    bool Finish(std::string *error) override;

    int64_t VideoFrames() const { return m_VideoFrames; }
    int64_t AudioSamples() const { return m_AudioQueued; }

  private:
    bool SendVideo(AVFrame *frame, std::string *error);
    bool SendAudio(AVFrame *frame, std::string *error);
    bool Drain(AVCodecContext *codec, AVStream *stream, std::string *error);
    bool EncodeQueuedAudio(bool flush, std::string *error);
    void Release();

    CaptureSettings m_Settings;
    std::string m_Name; // the file as errors name it
    AVFormatContext *m_Format = nullptr;
    AVCodecContext *m_Video = nullptr, *m_Audio = nullptr;
    AVStream *m_VideoStream = nullptr, *m_AudioStream = nullptr;
    AVFrame *m_Yuv = nullptr, *m_Pcm = nullptr;
    AVPacket *m_Packet = nullptr;
    AVAudioFifo *m_Fifo = nullptr;
    SwsContext *m_Sws = nullptr;
    SwrContext *m_Swr = nullptr;
    int64_t m_VideoFrames = 0;
    int64_t m_AudioQueued = 0, m_AudioSent = 0;
    bool m_HeaderWritten = false;
};
