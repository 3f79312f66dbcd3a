// 10,000 live particles stepped and drawn each frame, against the same scene
// in LOVE 11.4's particle system, in one run.
//
// The scene: one system in a 640 x 360 room, an emitter streaming 100
// particles a step that live 100 steps (so 10,000 alive), each with a random
// speed, direction and orientation, gravity, a growing size, three colours
// and three alphas over its life, drawn as the built-in disk shape.
//
// BM_ParticlesUpdate: one step of the system (ParticleSystem_Update).
// BM_ParticlesDraw: the system drawn into the frame and the batch rasterised
// by the software device. BM_ParticlesFrame: a whole frame of the game (the
// frame steps and draws the system by itself).
//
// The peer is bench/peer/love_particles (run as "love <dir> <frames>"). SDL's
// dummy video driver has no OpenGL, which LOVE's graphics need even to make a
// particle system, so the peer runs under SDL's offscreen driver (Mesa's
// software OpenGL through EGL): headless as well. Its update is compared with
// ours ("x_love" = our time over LOVE's; the goal is at most 1). Its draw time
// includes the present that makes Mesa rasterise; both draw on the CPU.
// The sides take turns in one run: three rounds, each 400 of our frames and
// then one run of the peer; each side's best round counts.
// Without love, or without a usable OpenGL, the comparison is left out.
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Particle/Particle.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Assets.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "peer/LovePeer.h"

#include <algorithm>

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr int kLoveFrames = 600;

std::string SourceDir() { return VELOCARA_SOURCE_DIR; }

std::vector<uint8_t> Image()
{
    using namespace datawin;
    AssetSet set;
    RoomAsset room;
    room.name = "rm_particles";
    room.width = 640;
    room.height = 360;
    LayerAsset bg;
    bg.kind = LayerAsset::Kind::Background;
    bg.name = "Colour";
    bg.depth = 1000;
    bg.colour = 0xFF281410u;
    room.layers = {bg};
    set.rooms = {room};
    DataWin w;
    Header h;
    h.gameName = "ParticleBench";
    h.width = 640;
    h.height = 360;
    h.roomOrder = {0};
    AddHeader(w, h);
    AddOptions(w, Options());
    AddAssets(w, set);
    AddEmptyOtherChunks(w);
    return w.Build();
}

// A built-in called through the gateway, as game code calls it.
double Call(const char* name, std::initializer_list<double> args)
{
    int index = -1;
    if (!Function_Find(name, &index)) return -1;
    std::vector<RValue> values;
    for (double d : args)
        values.push_back(RValue_Real(d));
    std::vector<RValue*> pointers;
    for (RValue& v : values)
        pointers.push_back(&v);
    RValue result;
    result.kind = static_cast<uint32_t>(RValueKind::Undefined);
    VM_CallBuiltin(nullptr, nullptr, result, int(values.size()), index, pointers.data());
    const double d = result.val;
    RValue_Free(&result);
    return d;
}

// The scene's system, filled to 10,000 particles.
int MakeScene()
{
    const double ps = Call("part_system_create", {});
    const double pt = Call("part_type_create", {});
    Call("part_type_shape", {pt, 1});
    Call("part_type_size", {pt, 0.05, 0.1, 0.0005, 0});
    Call("part_type_speed", {pt, 1, 3, 0, 0});
    Call("part_type_direction", {pt, 0, 360, 0, 0});
    Call("part_type_gravity", {pt, 0.05, 270});
    Call("part_type_orientation", {pt, 0, 360, 2, 0, 0});
    Call("part_type_colour3", {pt, 0x00FFFF, 0x0080FF, 0x0000FF});
    Call("part_type_alpha3", {pt, 1, 0.8, 0});
    Call("part_type_life", {pt, 100, 100});
    const double em = Call("part_emitter_create", {ps});
    Call("part_emitter_region", {ps, em, 220, 420, 130, 230, 0, 0});
    Call("part_emitter_stream", {ps, em, pt, 100});
    for (int k = 0; k < 120; ++k)
        ParticleSystem_Update(int(ps));
    return int(ps);
}

struct LoveResult
{
    bool ok = false;
    int particles = 0;
    double updateUs = 0, drawUs = 0;
    std::string why;
};

// Runs the peer once and reads its one line of results.
LoveResult Love()
{
    LoveResult result;
    const std::string dir = SourceDir() + "/bench/peer/love_particles";
    std::string text;
    if (!LovePeer_Run(dir, kLoveFrames, "offscreen", &text, &result.why)) return result;
    if (std::sscanf(text.c_str(), "particles=%d update_us=%lf draw_us=%lf", &result.particles, &result.updateUs,
                    &result.drawUs) == 3)
        result.ok = true;
    else
        result.why = "love gave no result (no OpenGL under the offscreen driver?)";
    return result;
}

class Game
{
public:
    Game()
    {
        harness.RecordPhases(false);
        started = harness.StartGame(Image());
        if (started) system = MakeScene();
    }
    ~Game()
    {
        if (started) harness.Stop();
    }
    Harness harness;
    bool started = false;
    int system = -1;
};

// Engine frames per round; a round is this many engine frames, then one run of
// the peer, so both sides take turns in one run and share the machine's load.
constexpr int kFramesPerRound = 400;

template <typename Body> void Time(benchmark::State& state, bool update, Body&& body)
{
    Game game;
    if (!game.started) {
        state.SkipWithError(game.harness.Output().c_str());
        return;
    }
    for (int i = 0; i < 20; ++i)  // warm
        body(game);
    double bestUs = 1e30, bestLove = 1e30;
    std::string why;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFramesPerRound; ++i)
            body(game);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        bestUs = std::min(bestUs, seconds / kFramesPerRound * 1e6);
        const LoveResult love = Love();
        if (love.ok)
            bestLove = std::min(bestLove, update ? love.updateUs : love.drawUs);
        else
            why = love.why;
    }
    state.counters["particles"] = ParticleSystem_ParticleCount(game.system);
    state.counters["us_per_frame"] = bestUs;
    if (bestLove < 1e30) {
        state.counters["love_us"] = bestLove;
        state.counters["x_love"] = bestUs / bestLove;
    } else {
        state.SetLabel(why);
    }
}

void BM_ParticlesUpdate(benchmark::State& state)
{
    Time(state, true, [](Game& g) { ParticleSystem_Update(g.system); });
}
BENCHMARK(BM_ParticlesUpdate)->Unit(benchmark::kMicrosecond)->Iterations(3)->UseManualTime();

void BM_ParticlesDraw(benchmark::State& state)
{
    Time(state, false, [](Game& g) {
        Graphics_BeginFrame();
        ParticleSystem_Draw(g.system);
        VertexBuilder_Flush();
        Graphics_EndFrame(false);
    });
}
BENCHMARK(BM_ParticlesDraw)->Unit(benchmark::kMicrosecond)->Iterations(3)->UseManualTime();

void BM_ParticlesFrame(benchmark::State& state)
{
    Time(state, false, [](Game& g) { g.harness.RunFrames(1); });
}
BENCHMARK(BM_ParticlesFrame)->Unit(benchmark::kMicrosecond)->Iterations(3)->UseManualTime();

}  // namespace
