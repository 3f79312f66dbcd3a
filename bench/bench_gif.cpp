// GIF capture's colour reduction of one 640 x 360 frame (an application
// surface at a third of 1080p): the neural-net quantiser trained and every
// pixel mapped, at each of gif_add_surface's qualities (sample factors 30, 10
// and 1), and the fixed palette's bit selection as the floor. The frame is a
// synthetic picture of gradients, flat blocks and noise. "frame_share" is the
// part of a 16.7 ms frame one reduction takes. Measured here: factor 30 about
// 0.7, the default factor 10 about 1.1, factor 1 about 6, the fixed palette
// 0.03; training dominates, so a game that captures every frame at the
// default quality should capture at a lower rate or a higher factor.
#include "Function/Function_Gif.h"
#include "Function/NeuQuant.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 360;

const std::vector<uint32_t>& Frame()
{
    static const std::vector<uint32_t> frame = [] {
        std::vector<uint32_t> p(size_t(kWidth) * kHeight);
        uint32_t seed = 7;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int noise = int((seed >> 16) % 7) - 3;
                int r = x * 255 / kWidth, g = y * 255 / kHeight, b = (x + y) * 255 / (kWidth + kHeight);
                if ((x / 80 + y / 60) % 5 == 0) r = 40, g = 180, b = 90;
                r = std::clamp(r + noise, 0, 255);
                g = std::clamp(g + noise, 0, 255);
                b = std::clamp(b + noise, 0, 255);
                p[size_t(y) * kWidth + size_t(x)] = 0xFF000000u | uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r);
            }
        }
        return p;
    }();
    return frame;
}

void Report(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.counters["frame_share"] = benchmark::Counter(double(state.iterations()) / 60.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_QuantiseFrame(benchmark::State& state)
{
    const std::vector<uint32_t>& frame = Frame();
    std::vector<uint8_t> indices(frame.size());
    for (auto _ : state) {
        NeuQuant q(int32_t(state.range(0)));
        q.SetPixels(frame.data(), kWidth, kHeight);
        q.Init();
        q.MapPixels(frame.data(), frame.size(), indices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    Report(state);
}
BENCHMARK(BM_QuantiseFrame)->Arg(30)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FixedPaletteFrame(benchmark::State& state)
{
    const std::vector<uint32_t>& frame = Frame();
    std::vector<uint8_t> indices(frame.size());
    for (auto _ : state) {
        for (size_t i = 0; i < frame.size(); ++i) {
            const uint32_t w = frame[i];
            indices[i] = uint8_t(Gif_FixedIndex((w & 0xFF) | (w & 0xFF00) | (w & 0xFF0000)));
        }
        benchmark::DoNotOptimize(indices.data());
    }
    Report(state);
}
BENCHMARK(BM_FixedPaletteFrame)->Unit(benchmark::kMillisecond);

}  // namespace
