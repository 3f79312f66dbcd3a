// The engine's clocks: the replaceable one of the main thread, the machine's
// monotonic clock and the calendar.
#include "host/clock/Clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <sys/prctl.h>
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

    // The fine wait sleeps to an absolute time, so a late wake-up does not add
    // to the next request, and stops sleeping early by what the scheduler has
    // lately been late by: only that last stretch is spun, in one turn, since
    // the spin hook (the message pump) costs far more than a spin's step. A
    // turn sleeps at most kTurnUs, a frame at 60 a second: the hook still runs
    // while a long margin is waited out, and the usual margin (10 ms) is one
    // sleep. Every wake-up costs the process, and an idle game's share of a
    // core is mostly wake-ups.
    void Relax(int64_t until) override
    {
        int64_t now = Now();
        const int64_t wake = std::min(until - m_lateness.load(std::memory_order_relaxed), now + kTurnUs);
        if (wake - now < kMinSleepUs) {
            const int64_t end = std::min(until, now + kMaxLatenessUs);
            while (now < end) {
                SpinPause();
                now = Now();
            }
            return;
        }
        SleepUntil(wake);
    }

    // A coarse wait that the margin's sleeping turn would follow at once is
    // that turn: one sleep, to where the fine wait has only its spin left, in
    // place of a wake-up at the margin and another short of the end.
    void WaitBefore(int64_t us, int64_t until) override
    {
        if (us <= 0) return;
        const int64_t now = Now();
        const int64_t wake = until - m_lateness.load(std::memory_order_relaxed);
        if (wake - (now + us) > kTurnUs || wake - now < kMinSleepUs) {
            Wait(us);
            return;
        }
        SleepUntil(wake);
    }

private:
    // Sleeps to `wake` and learns how late the wake-up came.
    void SleepUntil(int64_t wake)
    {
        SetTimerSlack();
        const int64_t late = m_lateness.load(std::memory_order_relaxed);
        const timespec at{time_t(wake / 1000000), long((wake % 1000000) * 1000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        // The estimate moves a quarter of the way toward a later wake-up and a
        // sixteenth toward an earlier one: it settles near the usual lateness
        // with some headroom, and one stall under load does not make the
        // following frames spin long.
        const int64_t over = std::clamp<int64_t>(Now() - wake, 0, kMaxLatenessUs);
        const int64_t next = over > late ? late + (over - late) / 4 : late - (late - over) / 16;
        m_lateness.store(std::max<int64_t>(next, kMinLatenessUs), std::memory_order_relaxed);
    }

    // A thread's timer wake-ups may come late by its timer slack (50 us unless
    // set) on top of the scheduler's own delay, and the fine wait spins that
    // away: a waiting thread asks for a slack of a microsecond, once.
    static void SetTimerSlack()
    {
        thread_local bool set = false;
        if (set) return;
        set = true;
        prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
    }

    static constexpr unsigned long kTimerSlackNs = 1000;
    static constexpr int64_t kTurnUs = 16000;
    static constexpr int64_t kMinSleepUs = 20;
    static constexpr int64_t kMinLatenessUs = 50;
    static constexpr int64_t kMaxLatenessUs = 250;

    static void SpinPause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    // Shared by every thread that waits on the real clock; a rough figure is enough.
    std::atomic<int64_t> m_lateness{kMinLatenessUs};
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
    if (ms > 0) s_clock->WaitBefore(ms * 1000, start + us + s_start);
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

int64_t Clock_ProcessCpuTime()
{
    timespec ts;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0;
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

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
