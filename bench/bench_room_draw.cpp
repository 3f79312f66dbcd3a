// The sample room (game/data/sample.txt, built into data.win beside this
// program) drawn headless on the software device: whole frames through the
// in-process harness, and the draw phase alone. Reported: frames per second
// and the share of a 33 ms frame (a 30 fps budget) one frame takes. The room
// has no game code, so a whole frame is almost all drawing; the share should
// stay well under 1.
#include "Graphics/Graphics_DrawRoom.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/VertexBuilderM.h"
#include "support/Harness.h"

#include "host/fs/Fs.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

std::vector<uint8_t> SampleData()
{
    std::string path = host::Fs_Host().ExecutablePath();
    path = path.substr(0, path.find_last_of('/') + 1) + "data.win";
    std::vector<uint8_t> data;
    host::Fs_Host().ReadFile(path, data, uint64_t(64) << 20);
    return data;
}

void Report(benchmark::State& state, double seconds)
{
    const double perFrame = seconds / static_cast<double>(state.iterations());
    state.counters["fps"] = perFrame > 0.0 ? 1.0 / perFrame : 0.0;
    state.counters["share_of_33ms"] = perFrame / 0.0333333;
}

// Starts the sample game, runs two frames to settle it, then times `frame`
// once per iteration.
template <typename Frame> void TimeSampleRoom(benchmark::State& state, Frame&& frame)
{
    const std::vector<uint8_t> data = SampleData();
    if (data.empty()) {
        state.SkipWithError("data.win is missing beside the benchmark");
        return;
    }
    Harness h;
    if (!h.StartGame(data)) {
        state.SkipWithError(h.Output().c_str());
        return;
    }
    h.RunFrames(2);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        frame(h);
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    h.Stop();
}

void BM_SampleRoomFrame(benchmark::State& state)
{
    TimeSampleRoom(state, [](Harness& h) { h.RunFrames(1); });
}
BENCHMARK(BM_SampleRoomFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SampleRoomDrawOnly(benchmark::State& state)
{
    TimeSampleRoom(state, [](Harness&) {
        Graphics_BeginFrame();
        DrawRoom();
        VertexBuilder_Flush();
        Graphics_EndFrame(false);
    });
}
BENCHMARK(BM_SampleRoomDrawOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
