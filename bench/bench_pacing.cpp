// Frame pacing on the real clock: an idle game (one empty room, no window)
// ticking at a room speed of 60. Reports the spread of the intervals between
// frame starts and the share of a core the process used while it waited
// (processor time of every thread over wall time; the target is under 10%).
#include "Graphics_API/Graphics_Frame.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"

#include "host/clock/Clock.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

void BM_Pacing60(benchmark::State& state)
{
    Clock_Install(nullptr);
    Timing_Init();
    Timing_SetSleepMargin(10);
    Renderer_PacingState.vsyncPacingAllowed = false;
    Room_Init();
    const int32_t room = Room_Add();
    Room_Get(room)->m_speed = 60;
    RoomOrder_Set(&room, 1);
    Run_Start();

    std::vector<double> intervals;
    int64_t last = -1;
    const int64_t wallStart = Clock_Real().Now();
    const int64_t cpuStart = Clock_ProcessCpuTime();
    for (auto _ : state) {
        Run_Tick();
        const int64_t start = Run_TickState.frameStart;
        if (last >= 0) intervals.push_back(double(start - last));
        last = start;
    }
    const double wall = double(Clock_Real().Now() - wallStart);
    const double cpu = double(Clock_ProcessCpuTime() - cpuStart);
    const double cpuShare = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
    Run_EndGame();
    Run_SetRunState(0);
    Room_FreeAll();

    if (intervals.empty()) return;
    std::sort(intervals.begin(), intervals.end());
    double sum = 0.0;
    for (double v : intervals)
        sum += v;
    const double mean = sum / double(intervals.size());
    double var = 0.0;
    for (double v : intervals)
        var += (v - mean) * (v - mean);
    const double sd = std::sqrt(var / double(intervals.size()));
    const double p99 = intervals[size_t(double(intervals.size() - 1) * 0.99)];
    state.counters["mean_us"] = mean;
    state.counters["stddev_us"] = sd;
    state.counters["min_us"] = intervals.front();
    state.counters["max_us"] = intervals.back();
    state.counters["p99_us"] = p99;
    state.counters["cpu_pct"] = cpuShare;
    std::printf("frame interval at 60 fps over %zu frames: mean %.1f us, stddev %.1f us, min %.0f us, max %.0f us, "
                "p99 %.0f us (target 16666 us)\n"
                "processor time over wall time: %.1f%% of a core (%.0f ms over %.0f ms; target under 10%%)\n",
                intervals.size(), mean, sd, intervals.front(), intervals.back(), p99, cpuShare, cpu / 1000.0,
                wall / 1000.0);
}

}  // namespace

BENCHMARK(BM_Pacing60)->Iterations(301)->Unit(benchmark::kMillisecond);
