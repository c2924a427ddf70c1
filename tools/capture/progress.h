// The capture's progress line and its estimate of the time left. The show's scenes cost very
// different amounts to draw (the additive-sprite scenes most), so the estimate does not assume
// the rest goes at today's rate: each scene window has a built-in relative cost, and the rate
// measured on each window so far (or, for windows not reached yet, on all of them) turns those
// costs into seconds.
//
//   Progress p(first, end, fps, layout);
//   ... p.Frame(index) after every frame, skipped or kept ...
//
// The frames before --from (run without drawing) are a step of their own, "advancing to S";
// then "frame N/M" counts only the span's frames, and its percent and time left are the span's.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

std::string Clock(double seconds);

class Progress
{
  public:
    Progress(int64_t first, int64_t end, int fps, const PictureLayout &layout);
    void Frame(int64_t index);
    void Interrupted();
    // Seconds the remaining frames of the span (or, with `span` false, of the advance to its
    // start) should take, from what the frames so far took.
    double SecondsLeft(bool span) const;
    // A rough duration for the whole capture before anything has run (a quiet 2-core machine).
    double RoughSeconds() const;

  private:
    int Category(int64_t frame) const;

    int64_t m_First, m_End;
    int m_Fps;
    bool m_Tty;
    int m_LastTenth = -1, m_AdvanceTenth = -1;
    double m_PixelFactor;
    std::vector<double> m_Prior;    // relative cost of one frame, per category
    std::vector<double> m_Total;    // relative cost of all frames of each category
    std::vector<double> m_DoneCost; // ... of the frames done so far
    std::vector<double> m_Seconds;  // wall seconds those frames took
    std::chrono::steady_clock::time_point m_Last, m_Shown, m_SpanStart;
};
