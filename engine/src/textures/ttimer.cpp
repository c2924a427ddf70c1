/*
 * Turns a raw 64-bit count into float seconds, reading it through one process-wide counter that
 * SetCounter can swap. A timer keeps the frequency and origin it took in Init, so Init must run
 * again after a swap.
 */
#include "ttimer.h"

#include <ctime>

namespace
{

class MonotonicCounter : public TTimerCounter
{
  public:
    int64_t Frequency() override { return 1000000000LL; }
    int64_t Counter() override
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    }
};

MonotonicCounter gMonotonicCounter;
TTimerCounter *gTimerCounter = &gMonotonicCounter;

} // namespace

void TTimer::SetCounter(TTimerCounter *counter)
{
    gTimerCounter = counter ? counter : &gMonotonicCounter;
}

TTimerCounter *TTimer::MonotonicCounter()
{
    return &gMonotonicCounter;
}

void TTimer::Init()
{
    m_Frequency = gTimerCounter->Frequency();
    m_StartCount = gTimerCounter->Counter();
}

void TTimer::Update()
{
    m_CurrentCount = gTimerCounter->Counter();
    // A counter without a frequency cannot measure time: the elapsed time stays zero.
    const long double elapsed =
        m_Frequency > 0 ? static_cast<long double>(m_CurrentCount - m_StartCount) / m_Frequency : 0.0L;
    // Narrowed to float only after the integer subtraction: 1500000000 counts at 1000000000 a
    // second give 1.5.
    const float clock = static_cast<float>(elapsed) - m_StartValue;
    // Taken before m_Clock is overwritten.
    m_DeltaClock = clock - m_Clock;
    m_Clock = clock;
}
