// Sprite throughput of the software graphics device against SDL2's software
// renderer: the same 32 x 32 alpha-blended sprites at the same integer positions
// drawn into a 640 x 360 target, a frame of 300 sprites at a time. Each reports
// sprites per second; Ratio prints device / SDL2 for the device on one thread and
// on four, which should stay at 2 or more, and the device's milliseconds per
// 300-sprite frame (most of 33 ms must stay free). Run it on a quiet machine: the
// threaded figure needs free cores.
#include "host/gpu/Gpu.h"
#include "host/gpu/GpuSoft.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 360, kSprite = 32, kPerFrame = 300;

double s_deviceRate[2] = {0, 0}, s_sdlRate = 0;  // device: one thread, four threads

// A soft-edged disc: opaque in the middle, fading out towards the corners.
std::vector<uint32_t> SpritePixels()
{
    std::vector<uint32_t> p(kSprite * kSprite);
    for (int y = 0; y < kSprite; ++y) {
        for (int x = 0; x < kSprite; ++x) {
            float d = std::hypot(x - 15.5f, y - 15.5f) / 16.0f;
            uint32_t a = d >= 1.0f ? 0 : static_cast<uint32_t>(255 * (1.0f - d * d));
            uint32_t r = 40 + x * 6, g = 60 + y * 5, b = 200;
            p[y * kSprite + x] = r | (g << 8) | (b << 16) | (a << 24);
        }
    }
    return p;
}

// Positions that cover the target, a little past its edges too.
std::vector<SDL_Point> Positions()
{
    std::vector<SDL_Point> out;
    uint32_t seed = 12345;
    for (int i = 0; i < kPerFrame; ++i) {
        seed = seed * 1664525u + 1013904223u;
        int x = static_cast<int>((seed >> 8) % (kWidth + kSprite)) - kSprite / 2;
        seed = seed * 1664525u + 1013904223u;
        int y = static_cast<int>((seed >> 8) % (kHeight + kSprite)) - kSprite / 2;
        out.push_back({x, y});
    }
    return out;
}

// Sprites per second of the loop that just ended.
double Rate(const benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds > 0 ? static_cast<double>(state.iterations()) * kPerFrame / seconds : 0;
}

struct Vertex
{
    float u, v;
    uint32_t colour;
    float x, y, z;
};

void Device(benchmark::State& state)
{
    using namespace host;
    GpuQueue_SetMaxThreads(static_cast<int>(state.range(0)));
    Gpu_Select(true);
    IGpuDevice& dev = Gpu_Device();
    dev.CreateDevice();
    GpuTextureDesc targetDesc{kWidth, kHeight, 1, GpuFormat::RGBA8, kGpuBindShaderResource | kGpuBindRenderTarget};
    GpuHandle target = dev.CreateTexture(targetDesc);
    GpuHandle sprite = dev.CreateTexture({kSprite, kSprite, 1, GpuFormat::RGBA8, kGpuBindShaderResource});
    std::vector<uint32_t> pixels = SpritePixels();
    dev.UpdateTexture(sprite, 0, nullptr, pixels.data(), kSprite * 4);
    dev.SetRenderTargets(&target, 1, kGpuNone);
    dev.SetViewport({0, 0, kWidth, kHeight, 0, 1});
    GpuBlendDesc blend;
    blend.enable = true;
    blend.srcColour = blend.srcAlpha = GpuBlend::SrcAlpha;
    blend.dstColour = blend.dstAlpha = GpuBlend::InvSrcAlpha;
    dev.SetBlendState(dev.CreateBlendState(blend), nullptr);
    GpuDepthStencilDesc ds;
    ds.depthEnable = false;
    dev.SetDepthStencilState(dev.CreateDepthStencilState(ds), 0);
    GpuRasterizerDesc raster;
    raster.cull = GpuCull::None;
    dev.SetRasterizerState(dev.CreateRasterizerState(raster));
    GpuSamplerDesc sampler;
    sampler.minFilter = sampler.magFilter = sampler.mipFilter = GpuFilter::Point;
    dev.SetSamplerState(0, dev.CreateSamplerState(sampler));
    dev.SetTexture(0, sprite);
    GpuMatrixConstants m{};
    m.worldViewProjection[0] = 2.0f / kWidth;
    m.worldViewProjection[5] = -2.0f / kHeight;
    m.worldViewProjection[10] = m.worldViewProjection[15] = 1;
    m.worldViewProjection[12] = -1;
    m.worldViewProjection[13] = 1;
    dev.SetConstants(GpuConstantSlot::Matrices, &m, sizeof m);
    GpuHandle buffer = dev.CreateBuffer(kPerFrame * 6 * sizeof(Vertex));
    const std::vector<SDL_Point> positions = Positions();
    const float clear[4] = {0.1f, 0.1f, 0.1f, 1};
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        dev.ClearRenderTarget(target, clear);
        auto* v = static_cast<Vertex*>(dev.MapBuffer(buffer));
        for (const SDL_Point& p : positions) {
            float x0 = static_cast<float>(p.x), y0 = static_cast<float>(p.y);
            float x1 = x0 + kSprite, y1 = y0 + kSprite;
            *v++ = {0, 0, 0xFFFFFFFF, x0, y0, 0};
            *v++ = {1, 0, 0xFFFFFFFF, x1, y0, 0};
            *v++ = {0, 1, 0xFFFFFFFF, x0, y1, 0};
            *v++ = {1, 0, 0xFFFFFFFF, x1, y0, 0};
            *v++ = {1, 1, 0xFFFFFFFF, x1, y1, 0};
            *v++ = {0, 1, 0xFFFFFFFF, x0, y1, 0};
        }
        GpuDraw draw;
        draw.program = GpuProgram::Textured;
        draw.layout = kGpuLayout24;
        draw.buffer = buffer;
        draw.vertexCount = kPerFrame * 6;
        dev.Draw(draw);
        dev.Finish();
    }
    s_deviceRate[state.range(0) > 1 ? 1 : 0] = Rate(state, start);
    state.counters["sprites_per_s"] = benchmark::Counter(kPerFrame, benchmark::Counter::kIsIterationInvariantRate);
    dev.DestroyDevice();
}

void Sdl(benchmark::State& state)
{
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ABGR8888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (renderer == nullptr) {
        state.SkipWithError("no SDL software renderer");
        return;
    }
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, kSprite, kSprite);
    std::vector<uint32_t> pixels = SpritePixels();
    SDL_UpdateTexture(texture, nullptr, pixels.data(), kSprite * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    const std::vector<SDL_Point> positions = Positions();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, 26, 26, 26, 255);
        SDL_RenderClear(renderer);
        for (const SDL_Point& p : positions) {
            SDL_Rect dst{p.x, p.y, kSprite, kSprite};
            SDL_RenderCopy(renderer, texture, nullptr, &dst);
        }
        SDL_RenderFlush(renderer);
    }
    s_sdlRate = Rate(state, start);
    state.counters["sprites_per_s"] = benchmark::Counter(kPerFrame, benchmark::Counter::kIsIterationInvariantRate);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

void Ratio(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(s_sdlRate);
    const char* names[2] = {"1 thread", "4 threads"};
    std::printf("SDL2 software renderer: %.0f sprites/s\n", s_sdlRate);
    for (int i = 0; i < 2; ++i) {
        double rate = s_deviceRate[i];
        double ratio = s_sdlRate > 0 ? rate / s_sdlRate : 0;
        double ms = rate > 0 ? 1000.0 * kPerFrame / rate : 0;
        std::printf("device, %s: %.0f sprites/s, ratio %.2f, %.2f ms per %d-sprite frame\n", names[i], rate, ratio, ms,
                    kPerFrame);
        state.counters[i == 0 ? "ratio_1_thread" : "ratio_4_threads"] = ratio;
    }
}

}  // namespace

BENCHMARK(Device)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(Sdl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(Ratio)->Iterations(1);
