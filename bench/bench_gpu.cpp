// Sprite throughput of the software graphics device against SDL2's software
// renderer: the same 32 x 32 alpha-blended sprites at the same integer positions
// drawn into a 640 x 360 target, a frame of 300 sprites at a time. Each reports
// sprites per second; Ratio draws them by turns and prints device / SDL2 for the
// device on one thread and on four, which should stay at 2 or more, and the device's
// milliseconds per 300-sprite frame (most of 33 ms must stay free). Run it on a quiet
// machine: threads need free cores.
#include "host/gpu/Gpu.h"
#include "host/gpu/GpuSoft.h"

#include <SDL.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 360, kSprite = 32, kPerFrame = 300;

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

struct Vertex
{
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// The device set up to draw the sprites into its target.
class DeviceRig
{
public:
    DeviceRig()
    {
        using namespace host;
        Gpu_Select(true);
        m_dev = &Gpu_Device();
        IGpuDevice& dev = *m_dev;
        dev.CreateDevice();
        GpuTextureDesc targetDesc{kWidth, kHeight, 1, GpuFormat::RGBA8, kGpuBindShaderResource | kGpuBindRenderTarget};
        m_target = dev.CreateTexture(targetDesc);
        GpuHandle sprite = dev.CreateTexture({kSprite, kSprite, 1, GpuFormat::RGBA8, kGpuBindShaderResource});
        std::vector<uint32_t> pixels = SpritePixels();
        dev.UpdateTexture(sprite, 0, nullptr, pixels.data(), kSprite * 4);
        dev.SetRenderTargets(&m_target, 1, kGpuNone);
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
        m_buffer = dev.CreateBuffer(kPerFrame * 6 * sizeof(Vertex));
    }
    ~DeviceRig() { m_dev->DestroyDevice(); }

    void Frame()
    {
        using namespace host;
        const float clear[4] = {0.1f, 0.1f, 0.1f, 1};
        m_dev->ClearRenderTarget(m_target, clear);
        auto* v = static_cast<Vertex*>(m_dev->MapBuffer(m_buffer));
        for (const SDL_Point& p : m_positions) {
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
        draw.buffer = m_buffer;
        draw.vertexCount = kPerFrame * 6;
        m_dev->Draw(draw);
        m_dev->Finish();
    }

private:
    host::IGpuDevice* m_dev = nullptr;
    host::GpuHandle m_target = host::kGpuNone, m_buffer = host::kGpuNone;
    const std::vector<SDL_Point> m_positions = Positions();
};

// SDL2's software renderer set up to draw the same sprites into a surface.
class SdlRig
{
public:
    SdlRig()
    {
        m_surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ABGR8888);
        m_renderer = m_surface ? SDL_CreateSoftwareRenderer(m_surface) : nullptr;
        if (m_renderer == nullptr) return;
        m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, kSprite, kSprite);
        std::vector<uint32_t> pixels = SpritePixels();
        SDL_UpdateTexture(m_texture, nullptr, pixels.data(), kSprite * 4);
        SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_BLEND);
    }
    ~SdlRig()
    {
        if (m_texture) SDL_DestroyTexture(m_texture);
        if (m_renderer) SDL_DestroyRenderer(m_renderer);
        if (m_surface) SDL_FreeSurface(m_surface);
    }
    bool Ok() const { return m_texture != nullptr; }

    void Frame()
    {
        SDL_SetRenderDrawColor(m_renderer, 26, 26, 26, 255);
        SDL_RenderClear(m_renderer);
        for (const SDL_Point& p : m_positions) {
            SDL_Rect dst{p.x, p.y, kSprite, kSprite};
            SDL_RenderCopy(m_renderer, m_texture, nullptr, &dst);
        }
        SDL_RenderFlush(m_renderer);
    }

private:
    SDL_Surface* m_surface = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    const std::vector<SDL_Point> m_positions = Positions();
};

void Device(benchmark::State& state)
{
    host::GpuQueue_SetMaxThreads(static_cast<int>(state.range(0)));
    DeviceRig rig;
    for (auto _ : state)
        rig.Frame();
    state.counters["sprites_per_s"] = benchmark::Counter(kPerFrame, benchmark::Counter::kIsIterationInvariantRate);
}

void Sdl(benchmark::State& state)
{
    SdlRig rig;
    if (!rig.Ok()) {
        state.SkipWithError("no SDL software renderer");
        return;
    }
    for (auto _ : state)
        rig.Frame();
    state.counters["sprites_per_s"] = benchmark::Counter(kPerFrame, benchmark::Counter::kIsIterationInvariantRate);
}

// Sprites per second of frames drawn for about a twentieth of a second.
template <typename Rig> double Rate(Rig& rig)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int frames = 0;
    do {
        rig.Frame();
        ++frames;
    } while (Clock::now() - start < std::chrono::milliseconds(50));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return frames * static_cast<double>(kPerFrame) / seconds;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// SDL2 and the device drawn by turns, so that a change in the machine's load falls on
// all of them: each round's ratios against the SDL2 run of the round, and the medians
// over the rounds. The device on four threads wakes them only for frames worth it
// (these are not); "bands forced" draws these frames on four threads all the same.
void Ratio(benchmark::State& state)
{
    SdlRig sdl;
    if (!sdl.Ok()) {
        state.SkipWithError("no SDL software renderer");
        return;
    }
    DeviceRig device;
    constexpr int kRounds = 15, kKinds = 3;
    const char* names[kKinds] = {"1 thread", "4 threads", "4 threads, bands forced"};
    std::vector<double> sdlRates, rates[kKinds], ratios[kKinds];
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double base = Rate(sdl);
            sdlRates.push_back(base);
            for (int kind = 0; kind < kKinds; ++kind) {
                host::GpuQueue_SetMaxThreads(kind == 0 ? 1 : 4);
                host::GpuQueue_SetThreadPixels(kind == 2 ? 0 : host::kGpuThreadPixels);
                const double rate = Rate(device);
                rates[kind].push_back(rate);
                ratios[kind].push_back(rate / base);
            }
        }
    }
    host::GpuQueue_SetMaxThreads(4);
    host::GpuQueue_SetThreadPixels(host::kGpuThreadPixels);
    std::printf("SDL2 software renderer: %.0f sprites/s (median of %d rounds)\n", Median(sdlRates), kRounds);
    for (int i = 0; i < kKinds; ++i) {
        const double rate = Median(rates[i]), ratio = Median(ratios[i]);
        std::printf(
            "device, %s: %.0f sprites/s, ratio %.2f (median; rounds %.2f .. %.2f), %.2f ms per %d-sprite frame\n",
            names[i], rate, ratio, *std::min_element(ratios[i].begin(), ratios[i].end()),
            *std::max_element(ratios[i].begin(), ratios[i].end()), 1000.0 * kPerFrame / rate, kPerFrame);
    }
    state.counters["ratio_1_thread"] = Median(ratios[0]);
    state.counters["ratio_4_threads"] = Median(ratios[1]);
}

}  // namespace

BENCHMARK(Device)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(Sdl)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(Ratio)->Iterations(1)->Unit(benchmark::kSecond);
