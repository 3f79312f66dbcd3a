/*
 * Steps the newer model's game time; Run_Tick calls Update before GetFps, so the rate reflects the
 * latest step.
 */
#include "Run/TimingSource.h"

#include "host/clock/Clock.h"

CTimingSource g_GameTimer;

void CTimingSource::Update()
{
    const int64_t now = fixedRate > 0.0 ? lastTime + int64_t(1000000.0 / fixedRate) : Timing_Time();
    lastDelta = now - lastTime;
    if (!paused) accumulated += lastDelta;
    lastTime = now;
}

double CTimingSource::GetFps() const
{
    if (fixedRate > 0.0) return fixedRate;
    // A step of 20000 µs gives 50; without a positive step, as after Reset, 30 is assumed.
    if (lastDelta > 0) return 1000000.0 / double(lastDelta);
    return 30.0;
}

void CTimingSource::SetFps(double rate)
{
    fixedRate = rate;
    Reset();
}

void CTimingSource::Reset()
{
    accumulated = 0;
    lastTime = fixedRate > 0.0 ? Timing_Time() : 0;
    lastDelta = 0;
    paused = 0;
}
