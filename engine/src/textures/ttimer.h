// TTimer: the engine's clock in seconds. It reads the performance counter only in Update, so
// every reader sees the same time until the next Update.
//
//   TTimer timer;
//   timer.Init();                 // counter origin
//   timer.Update();               // once per frame
//   float t = timer.GetClock();   // seconds since Init minus the start value
#pragma once

#include <cstdint>

// Source of the performance counter. The default reads CLOCK_MONOTONIC in nanoseconds; tests and
// offscreen runs install their own with TTimer::SetCounter to drive every timer on virtual time.
class TTimerCounter
{
  public:
    virtual ~TTimerCounter() = default;
    virtual int64_t Frequency() = 0; // counts per second
    virtual int64_t Counter() = 0;   // the count now; never decreasing
};

class TTimer
{
  public:
    TTimer() = default;                          // clock 0 until Init and Update
    TTimer(const TTimer &) = default;            // an independent timer at the same readings
    TTimer &operator=(const TTimer &) = default; // takes the other's readings
    ~TTimer() = default;

    void Init();                         // makes the counter's present count the clock's origin
    void Update();                       // reads the counter: the clock and its change since the last Update
    float GetClock() { return m_Clock; } // seconds from Init to the last Update, minus the start value
    float GetDeltaClock() { return m_DeltaClock; } // seconds between the last two Updates
    // Seconds taken off every later clock reading (from the next Update on).
    void SetStartValue(float start) { m_StartValue = start; }

    // Installs the counter all timers read from now on; null restores the monotonic clock.
    static void SetCounter(TTimerCounter *counter);
    // The CLOCK_MONOTONIC counter, for other clocks of the program that must agree with timers.
    static TTimerCounter *MonotonicCounter();

  private:
    float m_StartValue = 0.0f;
    int64_t m_Frequency = 0;
    int64_t m_StartCount = 0;
    int64_t m_CurrentCount = 0;
    float m_Clock = 0.0f;
    float m_DeltaClock = 0.0f;
};
