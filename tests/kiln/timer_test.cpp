// The clock and the fixed-step timer. Tests move the timer's recorded times instead of sleeping.
#include "kiln.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kTick60 = 1000000.0 / 60.0;

// Runs one frame the way the timer's users do and returns how many fixed updates ran.
int RunFrame(kiln_timer *timer)
{
    kiln_TimerTick(timer);
    int updates = 0;
    while (kiln_TimerUpdateDue(timer) && updates < 1000) {
        kiln_TimerConsumeUpdate(timer);
        ++updates;
    }
    kiln_TimerSetLerp(timer);
    return updates;
}

} // namespace

TEST(KilnTimer, MicrosecondsNeverRunBackwards)
{
    int64_t previous = kiln_Microseconds();
    EXPECT_GT(previous, 0);
    for (int i = 0; i < 1000; ++i) {
        int64_t now = kiln_Microseconds();
        EXPECT_GE(now, previous);
        previous = now;
    }
}

TEST(KilnTimer, CreateSetsTheStepAndTheCap)
{
    kiln_timer timer = kiln_CreateTimer(60.0);
    EXPECT_EQ(timer.update_frequency, 60.0);
    EXPECT_DOUBLE_EQ(timer.update_tick_time, kTick60);
    EXPECT_DOUBLE_EQ(timer.update_tick_seconds, 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(timer.max_accumulator, 4.0 * kTick60);
    EXPECT_EQ(timer.start_time, timer.current_time);
    EXPECT_DOUBLE_EQ(timer.last_update_time, timer.start_time - kTick60);
    EXPECT_EQ(timer.accumulator, 0.0);
    EXPECT_EQ(timer.update_count, 0);
    EXPECT_FALSE(kiln_TimerUpdateDue(&timer));
}

TEST(KilnTimer, LongStallRunsAtMostFourUpdates)
{
    kiln_timer timer = kiln_CreateTimer(60.0);
    timer.current_time -= 10000000.0; // a ten-second stall
    EXPECT_EQ(RunFrame(&timer), 4);
    EXPECT_EQ(timer.update_count, 4);
    EXPECT_TRUE(kiln_TimerUpdatedThisFrame(&timer));
    EXPECT_EQ(kiln_TimerLerp(&timer), 1.0); // two or more updates: show the newest state
    EXPECT_NEAR(timer.seconds_passed, 4.0 / 60.0, 1e-12);
    EXPECT_NEAR(timer.milliseconds_passed, 4000.0 / 60.0, 1e-9);
}

TEST(KilnTimer, OrdinaryFrameRunsOneUpdateAndKeepsTheRemainderAsLerp)
{
    kiln_timer timer = kiln_CreateTimer(60.0);
    timer.current_time -= 1.5 * kTick60;
    EXPECT_EQ(kiln_TimerPendingUpdates(&timer), 0u); // nothing owed before the tick
    kiln_TimerTick(&timer);
    EXPECT_EQ(kiln_TimerPendingUpdates(&timer), 1u);
    EXPECT_GE(timer.accumulator, 1.5 * kTick60);
    EXPECT_LT(timer.accumulator, 1.5 * kTick60 + 5000.0); // the real clock moved a little
    double seconds = kiln_TimerConsumeUpdate(&timer);
    EXPECT_DOUBLE_EQ(seconds, 1.0 / 60.0);
    EXPECT_FALSE(kiln_TimerUpdateDue(&timer));
    double lerp = kiln_TimerSetLerp(&timer);
    EXPECT_EQ(lerp, timer.lerp);
    EXPECT_GE(lerp, 0.5 - 1e-9);
    EXPECT_LT(lerp, 1.0);
    EXPECT_EQ(kiln_TimerLerp(&timer), lerp);

    // The next frame starts with no updates counted.
    kiln_TimerTick(&timer);
    EXPECT_FALSE(kiln_TimerUpdatedThisFrame(&timer));
}

TEST(KilnTimer, ClockGoingBackStillCountsTheGap)
{
    kiln_timer timer = kiln_CreateTimer(60.0);
    timer.current_time += 2.0 * kTick60; // recorded time ahead of the clock
    kiln_TimerTick(&timer);
    EXPECT_GE(timer.accumulator, 1.9 * kTick60);
    EXPECT_LE(timer.accumulator, 2.1 * kTick60);
}

TEST(KilnTimer, NewFrequencyKeepsTheCapFromCreation)
{
    kiln_timer timer = kiln_CreateTimer(60.0);
    double last = kiln_TimerSetUpdateFrequency(&timer, 30.0);
    EXPECT_EQ(last, timer.last_update_time);
    EXPECT_DOUBLE_EQ(kiln_TimerUpdateTime(&timer), 1000000.0 / 30.0);
    EXPECT_DOUBLE_EQ(kiln_TimerUpdateSeconds(&timer), 1.0 / 30.0);
    EXPECT_DOUBLE_EQ(timer.max_accumulator, 4.0 * kTick60);
    EXPECT_NEAR(timer.last_update_time, (double)kiln_Microseconds() - 1000000.0 / 30.0, 1e5);

    timer.current_time -= 10000000.0;
    EXPECT_EQ(RunFrame(&timer), 2); // the 60 Hz cap holds two 30 Hz steps
}

TEST(KilnTimer, BrokenFrequenciesNeverHangTheUpdateLoop)
{
    for (double frequency : {0.0, -60.0, (double)INFINITY, (double)NAN}) {
        SCOPED_TRACE(frequency);
        kiln_timer timer = kiln_CreateTimer(frequency);
        timer.current_time -= 10000000.0;
        EXPECT_EQ(RunFrame(&timer), 0);
        EXPECT_EQ(kiln_TimerPendingUpdates(&timer), 0u);
    }
    EXPECT_FALSE(kiln_TimerUpdateDue(nullptr));
    EXPECT_EQ(kiln_TimerPendingUpdates(nullptr), 0u);
    EXPECT_EQ(kiln_TimerConsumeUpdate(nullptr), 0.0);
    kiln_TimerTick(nullptr);
}

// A tick at a given reading owes exactly the time since the last reading: a loop on a clock of
// its own gets whole, repeatable steps.
TEST(KilnTimer, TickAtAReadingOwesExactlyTheTimeSinceTheLast)
{
    kiln_timer timer = kiln_CreateTimer(60.0);
    const int64_t start = 7000000;
    timer.current_time = (double)start;
    const struct {
        int64_t gap;
        uint32_t owed;
    } frames[] = {{8000, 0}, {9000, 1}, {33334, 2}, {5000000, 4}};
    int64_t now = start;
    for (const auto &frame : frames) {
        now += frame.gap;
        kiln_TimerTickAt(&timer, now);
        EXPECT_EQ(timer.current_time, (double)now);
        EXPECT_EQ(kiln_TimerPendingUpdates(&timer), frame.owed) << frame.gap;
        while (kiln_TimerUpdateDue(&timer)) kiln_TimerConsumeUpdate(&timer);
    }
}
