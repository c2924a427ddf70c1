// Mp4Writer: an MP4 file with one H.264 video stream (libx264, yuv420p) and one AAC stereo
// stream at 44100 Hz, through libavformat / libavcodec, with libswscale turning the GL's
// bottom-up RGB rows into YUV. One thread uses a writer at a time.
//
//   Mp4Writer w;
//   if (!w.Open(path, name, settings, &error)) ... // file created, header written; errors say `name`
//   w.WriteVideo(rgb);                          // one frame per call, bottom row first
//   w.WriteAudio(stereo, samples);              // interleaved float, any count per call
//   w.Finish(&error);                           // flush the encoders, write the index, close
//
// A writer that is dropped without Finish closes its file unfinished: the caller removes it.
#pragma once

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct AVAudioFifo;
struct SwsContext;
struct SwrContext;

constexpr int CAPTURE_SAMPLE_RATE = 44100;

struct Mp4Settings {
    int width = 800, height = 600;
    int fps = 60;
    int crf = 18;                // x264 constant quality: 18 is close to transparent
    const char *preset = "veryfast"; // leaves the CPU to the software renderer; CRF keeps quality
    int audioBitRate = 192000;
};

class Mp4Writer {
public:
    Mp4Writer() = default;
    Mp4Writer(const Mp4Writer &) = delete;
    Mp4Writer &operator=(const Mp4Writer &) = delete;
    ~Mp4Writer();

    bool Open(const std::string &path, const std::string &name, const Mp4Settings &settings, std::string *error);
    bool WriteVideo(const uint8_t *rgbBottomUp, std::string *error);
    bool WriteAudio(const float *stereo, int samples, std::string *error);
    bool Finish(std::string *error);

    int64_t VideoFrames() const { return m_VideoFrames; }
    int64_t AudioSamples() const { return m_AudioQueued; }

private:
    bool SendVideo(AVFrame *frame, std::string *error);
    bool SendAudio(AVFrame *frame, std::string *error);
    bool Drain(AVCodecContext *codec, AVStream *stream, std::string *error);
    bool EncodeQueuedAudio(bool flush, std::string *error);
    void Release();

    Mp4Settings m_Settings;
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
