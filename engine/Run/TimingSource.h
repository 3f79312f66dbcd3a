// The timing source that keeps the game speed of the newer model.
#pragma once

#include <cstdint>

class CTimingSource
{
public:
    // A fixed rate steps time by exact frame lengths; otherwise the clock is read.
    void Update();
    double GetFps() const;
    void SetFps(double rate);
    void Reset();

    int64_t accumulated = 0;
    int64_t lastTime = 0;
    uint8_t paused = 0;
    double fixedRate = 0.0;
    int64_t lastDelta = 0;
};

extern CTimingSource g_GameTimer;
