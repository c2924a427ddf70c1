/*
 * Checks the clock and delta of TTimer, once against its default counter with a real sleep and
 * otherwise against a counter that moves only when a test changes it. The Timer fixture installs
 * that counter through the static TTimer::SetCounter, so timers created in a test share it. A test
 * calls Init to fix the start, advances m_Now and calls Update; the getters then report what the
 * last Update worked out, not the counter's present value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "ttimer.h"

namespace {

// A counter the test moves by hand: 1000 counts per second.
class HandCounter : public TTimerCounter {
public:
    int64_t Frequency() override { return m_Frequency; }
    int64_t Counter() override { return m_Now; }
    int64_t m_Frequency = 1000;
    int64_t m_Now = 5000;
};

class Timer : public ::testing::Test {
protected:
    void SetUp() override { TTimer::SetCounter(&m_Counter); }
    // The counter pointer is static and m_Counter dies with the fixture, so it must be cleared
    // before the next test.
    void TearDown() override { TTimer::SetCounter(nullptr); }
    HandCounter m_Counter;
};

} // namespace

TEST(TimerMonotonic, ClockHoldsStillBetweenUpdates)
{
    TTimer timer;
    EXPECT_EQ(timer.GetClock(), 0.0f);
    EXPECT_EQ(timer.GetDeltaClock(), 0.0f);
    timer.Init();
    timer.Update();
    const float first = timer.GetClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(timer.GetClock(), first);
    timer.Update();
    // The sleep lasts at least 30 ms, so 0.029 leaves 1 ms for rounding.
    EXPECT_GE(timer.GetClock() - first, 0.029f);
    EXPECT_FLOAT_EQ(timer.GetDeltaClock(), timer.GetClock() - first);
}

TEST_F(Timer, FirstDeltaEqualsClock)
{
    TTimer timer;
    timer.Init();
    // 1234 counts at 1000 per second are 1.234 s, and the first delta runs from Init.
    m_Counter.m_Now += 1234;
    timer.Update();
    EXPECT_FLOAT_EQ(timer.GetClock(), 1.234f);
    EXPECT_FLOAT_EQ(timer.GetDeltaClock(), 1.234f);
    m_Counter.m_Now += 500;
    timer.Update();
    EXPECT_FLOAT_EQ(timer.GetClock(), 1.734f);
    EXPECT_FLOAT_EQ(timer.GetDeltaClock(), 0.5f);
}

TEST_F(Timer, StartValueShiftsTheClockNotTheDelta)
{
    TTimer shifted, plain;
    shifted.SetStartValue(2.5f);
    shifted.Init();
    plain.Init();
    shifted.Update();
    plain.Update();
    EXPECT_FLOAT_EQ(shifted.GetClock(), -2.5f);
    for (int step : {1000, 1500, 250}) {
        m_Counter.m_Now += step;
        shifted.Update();
        plain.Update();
        EXPECT_FLOAT_EQ(shifted.GetClock(), plain.GetClock() - 2.5f);
        EXPECT_FLOAT_EQ(shifted.GetDeltaClock(), plain.GetDeltaClock());
    }
    // The steps add up to 2750 counts, so the clock reads 2.75 - 2.5 = 0.25.
    EXPECT_FLOAT_EQ(shifted.GetClock(), 0.25f); // crossed zero 2.5 s after Init
    // A start value set later takes effect at the next Update.
    plain.SetStartValue(1.0f);
    EXPECT_FLOAT_EQ(plain.GetClock(), 2.75f);
    plain.Update();
    EXPECT_FLOAT_EQ(plain.GetClock(), 1.75f);
}

TEST_F(Timer, CopiesContinueFromTheSameStart)
{
    TTimer original;
    original.SetStartValue(0.5f);
    original.Init();
    m_Counter.m_Now += 2000;
    original.Update();
    TTimer copy;
    copy = original;
    TTimer constructed(original);
    EXPECT_EQ(copy.GetClock(), original.GetClock());
    EXPECT_EQ(copy.GetDeltaClock(), original.GetDeltaClock());
    m_Counter.m_Now += 3000;
    original.Update();
    copy.Update();
    constructed.Update();
    // 5000 counts since Init are 5 s, less the start value of 0.5.
    EXPECT_FLOAT_EQ(original.GetClock(), 4.5f);
    EXPECT_EQ(copy.GetClock(), original.GetClock());
    EXPECT_EQ(constructed.GetClock(), original.GetClock());
    EXPECT_FLOAT_EQ(copy.GetDeltaClock(), 3.0f);
}

TEST_F(Timer, ZeroFrequencyKeepsTimeStill)
{
    // Dividing by this frequency would give infinity or NaN; instead the 10000 counts must add
    // nothing and leave the clock at minus the start value.
    m_Counter.m_Frequency = 0;
    TTimer timer;
    timer.SetStartValue(1.5f);
    timer.Init();
    m_Counter.m_Now += 10000;
    timer.Update();
    EXPECT_FLOAT_EQ(timer.GetClock(), -1.5f);
    EXPECT_TRUE(std::isfinite(timer.GetDeltaClock()));
    timer.Update();
    EXPECT_FLOAT_EQ(timer.GetDeltaClock(), 0.0f);
}

TEST_F(Timer, LargeCountsKeepTheirPrecision)
{
    // Counts near the top of the 64-bit range still give the small difference exactly.
    m_Counter.m_Frequency = 1000000000;
    // Near 2^62 neighbouring floats lie 2^39 counts apart, about 550 s here, so turning each count
    // into a float before subtracting would lose the 1.5 s.
    m_Counter.m_Now = (int64_t(1) << 62) + 123;
    TTimer timer;
    timer.Init();
    m_Counter.m_Now += 1500000000;
    timer.Update();
    EXPECT_FLOAT_EQ(timer.GetClock(), 1.5f);
}
