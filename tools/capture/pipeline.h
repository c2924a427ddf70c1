// The capture's encoder thread: frames read back by the renderer travel to it through a small
// pool of buffers; it brings each picture to size, hands it to the sink (MP4 or PNG sequence)
// with the music for that frame, rendered by libopenmpt in step with the frames.
//
//   Pipeline p(settings, firstFrame, std::make_unique<Mp4Writer>());
//   p.Start(path, name, &error);          // the sink's file is open
//   p.SetModule(bytes);                   // the show's music, before the first frame
//   Job j{frame, p.TakeBuffer()}; ...read into j.pixels...; p.Push(std::move(j));
//   p.Close(keep, &error);                // finished (keep) or dropped
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framesink.h"

struct openmpt_module;

struct Job {
    int64_t frame = 0;                 // index on the show's frame grid
    std::vector<unsigned char> pixels; // BGRA at the render size, bottom row first
};

// Samples that belong to the show before frame k: sample j plays at show time j / 44100.
int64_t SampleBefore(int64_t frame, int fps);

class Pipeline
{
  public:
    Pipeline(const CaptureSettings &settings, int64_t firstFrame, std::unique_ptr<FrameSink> sink);
    ~Pipeline();

    bool Start(const std::string &path, const std::string &name, std::string *error);
    void SetModule(std::vector<char> bytes);
    // A free buffer to read a frame into; empty when the sink has failed.
    std::vector<unsigned char> TakeBuffer();
    void Push(Job job);
    bool Failed();
    bool Close(bool keep, std::string *error);

    int64_t FramesWritten() const { return m_Written; }
    // Measured when the sink finishes: CPU seconds of the encoding threads (x264's workers
    // included), of the conversion to the file's pixels, and of the whole process.
    double EncoderCpuSeconds() const { return m_EncoderCpu; }
    double ConversionCpuSeconds() const { return m_ConversionCpu; }
    double ProcessCpu() const { return m_ProcessCpu; }

  private:
    void Fail(const std::string &error);
    void Music(int64_t count, std::vector<float> *pcm);
    bool StartMusic(std::string *error);
    void Encode(const std::string &path, const std::string &name);

    const CaptureSettings m_Settings;
    const int64_t m_First;
    std::unique_ptr<FrameSink> m_Sink;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Job> m_Jobs;
    std::vector<std::vector<unsigned char>> m_Free;
    std::vector<char> m_Module;
    openmpt_module *m_Player = nullptr;
    bool m_Opened = false, m_Failed = false, m_Closing = false, m_Keep = false;
    std::string m_Error;
    std::atomic<int64_t> m_Written{0};
    double m_EncoderCpu = 0.0, m_ConversionCpu = 0.0, m_ProcessCpu = 0.0;
};

double ProcessCpuSeconds();
