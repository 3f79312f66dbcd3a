// The two devices side by side in one run: 10,000 32 x 32 sprites a frame
// through draw_sprite_ext (the scene of SpriteScene.h) on the OpenGL device
// (offscreen; Mesa's llvmpipe where there is no GPU), on the software device
// with its default four rasteriser threads, and by SDL2's software renderer.
// Rounds of the three by turns; each figure is the median of the rounds, in
// wall time per frame (the OpenGL device's time includes waiting for the
// frame to be finished). Ratios: SDL2's time over each device's, and the
// software device's over the OpenGL device's (above 1: the OpenGL device is
// faster). On llvmpipe the OpenGL device is expected to lose to the software
// device (that is why the start-up refuses a software rasteriser): the ratio
// says by how much; on a real GPU it should win by far.
#include "SpriteScene.h"

#include "host/gpu/GpuSoft.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

using namespace spritescene;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures
{
    double sdlMs[3] = {}, softMs[3] = {}, glMs[3] = {};
    bool gl = false;
};

// One device's rig at a time: the engine's renderer state is the process's.
FrameTime OnEngine(bool hardware, Scene scene, bool& ok)
{
    EngineRig rig(hardware);
    ok = rig.Ok();
    if (!ok) return {};
    rig.Use(scene);
    // A new context compiles its pipeline variants on their first draws.
    for (int i = 0; i < 3; ++i)
        rig.Frame();
    return TimePerFrame(rig);
}

Figures Measure()
{
    Figures f;
    SdlRig sdl;
    if (!sdl.Ok()) return f;
    constexpr int kRounds = 5;
    f.gl = true;
    for (int s = 0; s < 3; ++s) {
        std::vector<double> sdlTimes, softTimes, glTimes;
        sdl.Use(Scene(s));
        for (int round = 0; round < kRounds; ++round) {
            sdlTimes.push_back(TimePerFrame(sdl).wall);
            bool ok = false;
            host::GpuQueue_SetMaxThreads(4);
            softTimes.push_back(OnEngine(false, Scene(s), ok).wall);
            const FrameTime gl = OnEngine(true, Scene(s), ok);
            if (!ok) f.gl = false;
            glTimes.push_back(gl.wall);
        }
        f.sdlMs[s] = Median(sdlTimes) * 1e3;
        f.softMs[s] = Median(softTimes) * 1e3;
        f.glMs[s] = Median(glTimes) * 1e3;
    }
    return f;
}

void GlDevice(benchmark::State& state)
{
    Figures f;
    std::string renderer = "none";
    for (auto _ : state) {
        std::string reason;
        if (host::Gpu_SelectHardware(true, reason))
            renderer = host::Gpu_Device().Describe();
        else
            renderer = "none (" + reason + ")";
        host::Gpu_Select(true);
        f = Measure();
    }
    std::printf("\nOpenGL renderer: %s\n", renderer.c_str());
    std::printf("%-34s %10s %10s %10s %9s %9s %9s\n", "10,000 sprites (wall ms a frame)", "OpenGL", "software", "SDL2",
                "SDL2/GL", "SDL2/soft", "soft/GL");
    for (int s = 0; s < 3; ++s) {
        const double gl = f.gl ? f.glMs[s] : 0.0;
        std::printf("%-34s %10.2f %10.2f %10.2f %8.2fx %8.2fx %8.2fx\n", kSceneNames[s], gl, f.softMs[s], f.sdlMs[s],
                    gl > 0 ? f.sdlMs[s] / gl : 0.0, f.softMs[s] > 0 ? f.sdlMs[s] / f.softMs[s] : 0.0,
                    gl > 0 ? f.softMs[s] / gl : 0.0);
        state.counters[std::string("soft_over_gl_") + kSceneNames[s]] = gl > 0 ? f.softMs[s] / gl : 0.0;
        state.counters[std::string("sdl_over_gl_") + kSceneNames[s]] = gl > 0 ? f.sdlMs[s] / gl : 0.0;
    }
    if (!f.gl) std::printf("the OpenGL device could not be made here: its column is 0\n");
}
BENCHMARK(GlDevice)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
