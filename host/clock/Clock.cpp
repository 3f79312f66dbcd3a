// The engine's clocks: the replaceable one of the main thread, the machine's
// monotonic clock and the calendar.
#include "host/clock/Clock.h"

#include <ctime>
#include <time.h>

namespace {

class RealClock : public IClock
{
public:
    int64_t Now() override
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
    void Wait(int64_t us) override
    {
        if (us <= 0) return;
        timespec req{time_t(us / 1000000), long((us % 1000000) * 1000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &req) != 0) {
        }
    }
};

RealClock s_real;
IClock* s_clock = &s_real;
int64_t s_start = 0;
int32_t s_sleepMargin = 10;
void (*s_spinHook)() = nullptr;

}  // namespace

int64_t IClock::WallTime()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void TestClock::Wait(int64_t us)
{
    waits.push_back(us);
    if (us > 0) Advance(us);
}

void TestClock::Relax(int64_t until)
{
    ++relaxTurns;
    if (m_now < until) Advance(until - m_now);
}

IClock& Clock_Real() { return s_real; }

void Clock_Install(IClock* clock) { s_clock = clock ? clock : &s_real; }

IClock& Clock_Current() { return *s_clock; }

void Timing_Init() { s_start = s_clock->Now(); }

int64_t Timing_Time() { return s_clock->Now() - s_start; }

int64_t Timing_Sleep(int64_t us)
{
    if (us <= 0) return 0;
    if (us > 3000000) us = 3000000;
    const int64_t start = Timing_Time();
    const int64_t ms = (us - int64_t(s_sleepMargin) * 1000) / 1000;
    if (ms > 0) s_clock->Wait(ms * 1000);
    int64_t now;
    for (;;) {
        if (s_spinHook) s_spinHook();
        now = Timing_Time();
        // A clock that went back ends the wait at once.
        if (now >= start + us || now < start) break;
        s_clock->Relax(start + us + s_start);
    }
    return now;
}

int64_t Clock_WallSeconds() { return s_clock->WallTime() / 1000000; }

bool Clock_BreakDown(int64_t seconds, bool utc, std::tm* out)
{
    const std::time_t at = std::time_t(seconds);
    return utc ? gmtime_r(&at, out) != nullptr : localtime_r(&at, out) != nullptr;
}

int64_t Clock_Compose(std::tm record, bool utc)
{
    record.tm_isdst = -1;
    return int64_t(utc ? timegm(&record) : mktime(&record));
}

int64_t Timing_SleepMicroseconds(int64_t us) { return Timing_Sleep(us); }

void Timing_SetSleepMargin(int32_t ms) { s_sleepMargin = ms; }

int32_t Timing_GetSleepMargin() { return s_sleepMargin; }

void Timing_SetSpinHook(void (*hook)()) { s_spinHook = hook; }
