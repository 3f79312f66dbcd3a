// Frame pacing on the real clock: an idle game (one empty room, no window)
// ticking at a room speed of 60. Reports the spread of the intervals between
// frame starts and the share of a core the process used while it waited
// (processor time of every thread over wall time; the target is under 10%).
// Then the precise sleep alone, asked for a 60 fps frame again and again: how
// late each one ends (its precision) and what the waiting costs.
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

void BM_SleepOvershoot(benchmark::State& state)
{
    Clock_Install(nullptr);
    Timing_Init();
    Timing_SetSleepMargin(10);
    constexpr int64_t kRequest = 16666;
    std::vector<double> late;
    const int64_t wallStart = Clock_Real().Now();
    const int64_t cpuStart = Clock_ProcessCpuTime();
    for (auto _ : state) {
        const int64_t start = Timing_Time();
        const int64_t end = Timing_Sleep(kRequest);
        late.push_back(double(end - start - kRequest));
    }
    const double wall = double(Clock_Real().Now() - wallStart);
    const double cpu = double(Clock_ProcessCpuTime() - cpuStart);
    std::sort(late.begin(), late.end());
    double sum = 0.0;
    for (double v : late)
        sum += v;
    auto at = [&](double q) { return late[size_t(double(late.size() - 1) * q)]; };
    state.counters["late_mean_us"] = sum / double(late.size());
    state.counters["late_p50_us"] = at(0.5);
    state.counters["late_p99_us"] = at(0.99);
    state.counters["cpu_us_per_sleep"] = cpu / double(late.size());
    std::printf("precise sleep of %lld us, %zu times: late by mean %.1f us, p50 %.0f, p90 %.0f, p99 %.0f, max %.0f; "
                "%.1f us of processor time a sleep (%.2f%% of a core)\n",
                static_cast<long long>(kRequest), late.size(), sum / double(late.size()), at(0.5), at(0.9), at(0.99),
                late.back(), cpu / double(late.size()), wall > 0 ? 100.0 * cpu / wall : 0.0);
}

}  // namespace

BENCHMARK(BM_SleepOvershoot)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pacing60)->Iterations(301)->Unit(benchmark::kMillisecond);
