// kiln_timer.cpp - the microsecond clock and the fixed-step timer. The timer owes time to fixed
// updates in its accumulator; a tick adds at most one second and the accumulator never holds
// more than four updates, so a long stall costs at most four updates and drops the rest.
#include "kiln.h"

#include <math.h>
#include <time.h>

int64_t kiln_Microseconds()
{
    // Seconds and nanoseconds are converted apart, so no intermediate product can overflow.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + (int64_t)now.tv_nsec / 1000;
}

kiln_timer kiln_CreateTimer(double update_frequency)
{
    kiln_timer timer = {};
    double now = (double)kiln_Microseconds();
    timer.update_frequency = update_frequency;
    timer.update_tick_time = 1000000.0 / update_frequency;
    timer.update_tick_seconds = 1.0 / update_frequency;
    timer.last_update_time = now - timer.update_tick_time;
    timer.max_accumulator = KILN_TIMER_MAX_PENDING_UPDATES * timer.update_tick_time;
    timer.start_time = now;
    timer.current_time = now;
    return timer;
}

void kiln_TimerTick(kiln_timer *timer)
{
    kiln_TimerTickAt(timer, kiln_Microseconds());
}

void kiln_TimerTickAt(kiln_timer *timer, int64_t microseconds)
{
    if (!timer) return;
    double now = (double)microseconds;
    double elapsed = fmin(fabs(now - timer->current_time), KILN_TIMER_MAX_ELAPSED);
    timer->update_count = 0;
    timer->current_time = now;
    timer->accumulator_before = timer->accumulator;
    timer->accumulator = fmin(timer->accumulator + elapsed, timer->max_accumulator);
}

// Whole steps owed. Subtracting the step repeatedly leaves the last owed step a rounding error
// short (four steps minus three is a hair under one), so a remainder within a millionth of a
// step still counts. A step that is not positive (a negative or infinite frequency) would never
// drain the accumulator and the caller's update loop would never end, so it owes nothing.
static double kiln__timer_steps_owed(const kiln_timer *timer)
{
    if (!timer || !(timer->update_tick_time > 0.0)) return 0.0;
    double steps = floor(timer->accumulator / timer->update_tick_time + 1e-6);
    return steps >= 0.0 ? steps : 0.0;
}

bool kiln_TimerUpdateDue(const kiln_timer *timer)
{
    return kiln__timer_steps_owed(timer) >= 1.0;
}

double kiln_TimerConsumeUpdate(kiln_timer *timer)
{
    if (!timer) return 0.0;
    timer->update_count += 1;
    timer->accumulator -= timer->update_tick_time;
    timer->accumulator_before -= timer->accumulator;
    timer->seconds_passed += timer->update_tick_seconds;
    timer->milliseconds_passed += timer->update_tick_seconds * 1000.0;
    return timer->seconds_passed;
}

uint32_t kiln_TimerPendingUpdates(const kiln_timer *timer)
{
    double steps = kiln__timer_steps_owed(timer);
    return steps >= 4294967295.0 ? UINT32_MAX : (uint32_t)steps;
}

double kiln_TimerSetLerp(kiln_timer *timer)
{
    if (!timer) return 0.0;
    timer->lerp = timer->accumulator / timer->update_tick_time;
    return timer->lerp;
}

double kiln_TimerLerp(const kiln_timer *timer)
{
    if (!timer) return 0.0;
    // After a catch-up frame the last two fixed states are both this frame's: show the newest.
    return timer->update_count < 2 ? timer->lerp : 1.0;
}

double kiln_TimerUpdateTime(const kiln_timer *timer)
{
    return timer ? timer->update_tick_time : 0.0;
}

double kiln_TimerUpdateSeconds(const kiln_timer *timer)
{
    return timer ? timer->update_tick_seconds : 0.0;
}

bool kiln_TimerUpdatedThisFrame(const kiln_timer *timer)
{
    return timer && timer->update_count > 0;
}

double kiln_TimerSetUpdateFrequency(kiln_timer *timer, double update_frequency)
{
    if (!timer) return 0.0;
    timer->update_frequency = update_frequency;
    timer->update_tick_time = 1000000.0 / update_frequency;
    timer->update_tick_seconds = 1.0 / update_frequency;
    timer->last_update_time = (double)kiln_Microseconds() - timer->update_tick_time;
    return timer->last_update_time;
}
