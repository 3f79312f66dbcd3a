// The microsecond clock and the precise sleep.
//
// All engine time goes through this header. The main thread's clock is one
// replaceable source: the real one reads the monotonic clock and really waits;
// tests install a TestClock, which never sleeps and moves virtual time forward
// by exactly what the engine asked to wait. Worker threads (the collector, the
// engine's own threads) wait on Clock_Real: their waits must not move a test's
// virtual time, and a TestClock is not shared between threads. The calendar
// (date built-ins, seeds) is the installed clock's wall time, so a test can set it.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

class IClock
{
public:
    virtual ~IClock() = default;
    // Monotonic time in microseconds (any origin).
    virtual int64_t Now() = 0;
    // Coarse wait of about `us` microseconds that gives the processor back.
    virtual void Wait(int64_t us) = 0;
    // One turn of the fine wait that ends at `until` (a Now() value). The real
    // clock sleeps to an absolute time short of `until` (at most 16 ms a turn)
    // and spins only the last stretch its wake-ups are late by, in one turn.
    virtual void Relax(int64_t until) { (void)until; }
    // The coarse wait of a wait whose fine part ends at `until` (a Now() value):
    // about `us` microseconds, or longer where sleeping on toward `until` saves a
    // wake-up (the real clock sleeps once, to just short of `until`, when the
    // fine wait would otherwise take a sleeping turn of its own after it).
    virtual void WaitBefore(int64_t us, int64_t until)
    {
        (void)until;
        Wait(us);
    }
    // Wall-clock time: microseconds since 1970-01-01 00:00:00 UTC (dates).
    virtual int64_t WallTime();
};

// The monotonic clock of the machine; safe to use from any thread.
IClock& Clock_Real();
// Makes `clock` the clock of the engine (null: the real clock). Call Timing_Init after.
void Clock_Install(IClock* clock);
IClock& Clock_Current();

// A clock that never sleeps: waits advance virtual time; every call is recorded.
class TestClock : public IClock
{
public:
    explicit TestClock(int64_t start = 1000000) : m_now(start) {}
    int64_t Now() override { return m_now; }
    void Wait(int64_t us) override;
    void Relax(int64_t until) override;

    // Wall-clock time moves with the clock: advances and waits move both.
    int64_t WallTime() override { return m_wall; }
    void SetWallTime(int64_t us) { m_wall = us; }

    void Advance(int64_t us)
    {
        m_now += us;
        m_wall += us;
    }
    void Set(int64_t now) { m_now = now; }

    std::vector<int64_t> waits;  // coarse waits, in µs
    int64_t relaxTurns = 0;      // fine-wait turns taken

private:
    int64_t m_now;
    int64_t m_wall = 1700000000LL * 1000000;  // 2023-11-14 22:13:20 UTC
};

// Takes the start of the clock; Timing_Time counts from here.
void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_Time();
// Waits `us` microseconds (capped at 3 s): a coarse wait short of the sleep margin,
// then the fine wait (turns of Relax) that runs the spin hook each turn. Returns
// Timing_Time at the end.
int64_t Timing_Sleep(int64_t us);
int64_t Timing_SleepMicroseconds(int64_t us);

// The sleep margin in milliseconds (default 10; an option of the game).
void Timing_SetSleepMargin(int32_t ms);
int32_t Timing_GetSleepMargin();
// Run on every turn of the spin (the engine sets its message pump here).
void Timing_SetSpinHook(void (*hook)());

// The calendar clock: seconds since 1970-01-01 UTC.
int64_t Clock_WallSeconds();

// Processor time used so far by the whole process (every thread), in
// microseconds; for measuring how much of a core the engine takes.
int64_t Clock_ProcessCpuTime();

// Calendar conversions of seconds since 1970 in UTC or the machine's time zone.
// BreakDown is false when the time cannot be broken down; Compose normalises
// the record's fields as the C library does and returns -1 when it cannot.
bool Clock_BreakDown(int64_t seconds, bool utc, std::tm* out);
int64_t Clock_Compose(std::tm record, bool utc);
