// Whole frames of busy rooms whose instances' step event does a little
// arithmetic (x and y on a small circle from cos and sin, image_index += 0.1),
// run headless in the in-process harness with drawing turned off.
//
// BM_RoomFrame/N: one frame of a room of N instances; "per_instance" is the
// frame's cost per instance and should stay flat from 1,000 to 100,000 as far
// as the memory allows: "cpp_per_instance" is the plain loop's (below) at N.
// BM_RoomStartEnd/N: starting the game on a room of N instances (the load and
// the room start) and ending it (the room end and shutdown); the cost per
// instance should stay flat too, so both grow linearly with the room.
// BM_SideBySide10000: the same 10,000-object workload in one run as engine
// frames, as a plain C++ loop over 480-byte objects, and in Lua 5.4 and LuaJIT
// (Debian lua5.4 and luajit, skipped with a message where missing), timed in
// processor time as the best of several batches of frames each, so that other
// work on the machine weighs on the ratios as little as it can; the "x_"
// counters are the engine's time over each. The engine should stay under
// 2 x_cpp and under 1 x_luajit.
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Object/Object_Event.h"
#include "Option/Option_Main.h"
#include "game/kit/Kit.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int64_t g_steps = 0;

void tsl_Object_o_worker_Step_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_worker_Step_0");
    ++g_steps;
    // Move along a small circle.
    const double a = self->m_xstart * 0.01 + self->m_imageIndex;
    self->m_x = static_cast<float>(self->m_xstart + 4.0 * std::cos(a));
    self->m_y = static_cast<float>(self->m_ystart + 4.0 * std::sin(a));
    self->m_imageIndex += 0.1f;
}

kit::LinkTables& Game()
{
    static kit::LinkTables tables({kit::EventRow("tsl_Object_o_worker_Step_0", tsl_Object_o_worker_Step_0)});
    return tables;
}

CompiledGameLink* GameLink(CompiledGameLink* link) { return Game().Fill(link); }

// A room of `count` instances of o_worker, 100 to a row, 40 pixels apart.
std::vector<uint8_t> BusyRoom(int count)
{
    using namespace datawin;
    std::vector<Object> objects(1);
    objects[0].name = "o_worker";
    objects[0].visible = false;
    objects[0].events = {{ev_step, ev_step_normal, Game().IndexOf("tsl_Object_o_worker_Step_0")}};
    Room room;
    room.name = "rm_busy";
    room.width = 4000;
    room.height = (count / 100 + 1) * 40;
    room.instances.reserve(count);
    for (int i = 0; i < count; ++i)
        PlaceInstance(room, 0, (i % 100) * 40, (i / 100) * 40, 100001 + i);
    return GameOfRooms("BusyRoom", objects, {room});
}

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The engine's game on a busy room, started and linked for the benchmark.
struct BusyGame
{
    Harness h;
    bool ok = false;
    explicit BusyGame(int count)
    {
        CompiledGameLink_SetSource(GameLink);
        ok = h.StartGame(BusyRoom(count));
        h.RecordPhases(false);  // the frame alone, not the harness's record of it
        // The instances are invisible; what is left of drawing is the software
        // device clearing and presenting the screen, which bench_room_draw measures.
        g_GameState.drawingEnabled = false;
    }
    ~BusyGame()
    {
        h.Stop();
        CompiledGameLink_SetSource(nullptr);
    }
};

double PlainSecondsPerFrame(int count, int frames);

void BM_RoomFrame(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    BusyGame game(count);
    if (!game.ok) {
        state.SkipWithError(game.h.Output().c_str());
        return;
    }
    g_steps = 0;
    for (auto _ : state)
        game.h.RunFrames(1);
    // Step events run per frame: the whole room each frame.
    state.counters["steps_per_frame"] = static_cast<double>(g_steps) / static_cast<double>(state.iterations());
    state.counters["per_instance"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The plain loop over as many objects, for the share that memory takes at each size.
    state.counters["cpp_per_instance"] = PlainSecondsPerFrame(count, 20) / count;
}
BENCHMARK(BM_RoomFrame)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RoomStartEnd(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<uint8_t> image = BusyRoom(count);
    CompiledGameLink_SetSource(GameLink);
    double start = 0, end = 0;
    for (auto _ : state) {
        Harness h;
        const double t0 = WallSeconds();
        const bool ok = h.StartGame(image);
        const double t1 = WallSeconds();
        h.Stop();
        const double t2 = WallSeconds();
        if (!ok) {
            state.SkipWithError(h.Output().c_str());
            break;
        }
        start += t1 - t0;
        end += t2 - t1;
        state.SetIterationTime(t2 - t0);
    }
    CompiledGameLink_SetSource(nullptr);
    const double n = static_cast<double>(state.iterations());
    state.counters["start_ms"] = start / n * 1e3;
    state.counters["end_ms"] = end / n * 1e3;
    state.counters["start_us_per_inst"] = start / n / count * 1e6;
    state.counters["end_us_per_inst"] = end / n / count * 1e6;
}
BENCHMARK(BM_RoomStartEnd)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The same workload outside the engine.

// As large as an instance record, with the fields the step uses.
struct PlainObject
{
    float x = 0, y = 0, xstart = 0, ystart = 0, imageIndex = 0;
    char rest[480 - 5 * sizeof(float)] = {};
};
static_assert(sizeof(PlainObject) == 480);

// Called through a pointer, as the engine calls the compiled step.
__attribute__((noinline)) void PlainStep(PlainObject* self)
{
    const double a = self->xstart * 0.01 + self->imageIndex;
    self->x = static_cast<float>(self->xstart + 4.0 * std::cos(a));
    self->y = static_cast<float>(self->ystart + 4.0 * std::sin(a));
    self->imageIndex += 0.1f;
}

const char* kLuaStep = R"(
local n, frames = tonumber(arg[1]), tonumber(arg[2])
local cos, sin = math.cos, math.sin
local objects = {}
for i = 0, n - 1 do
  local x, y = (i % 100) * 40, (i // 100) * 40
  objects[i + 1] = {x = x, y = y, xstart = x, ystart = y, image_index = 0}
end
local function step(self)
  local a = self.xstart * 0.01 + self.image_index
  self.x = self.xstart + 4 * cos(a)
  self.y = self.ystart + 4 * sin(a)
  self.image_index = self.image_index + 0.1
end
local function frame()
  for i = 1, n do step(objects[i]) end
end
for f = 1, 20 do frame() end
local t0 = os.clock()
for f = 1, frames do frame() end
print(string.format("%.9f", (os.clock() - t0) / frames))
)";

// LuaJIT reads Lua 5.1, which has no integer division.
std::string LuaScriptFor(const char* interpreter)
{
    std::string script = kLuaStep;
    if (std::string(interpreter) == "luajit") {
        const std::string from = "(i // 100)";
        script.replace(script.find(from), from.size(), "math.floor(i / 100)");
    }
    return script;
}

// The workload in an interpreter, run as a process a batch of frames at a time.
class LuaRun
{
public:
    explicit LuaRun(const char* interpreter) : m_interpreter(interpreter)
    {
        const std::string probe = std::string("command -v ") + interpreter + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0) {
            std::fprintf(stderr, "bench_rooms: %s is not installed (scripts/setup installs it); left out\n",
                         interpreter);
            return;
        }
        const int fd = mkstemp(m_path);
        if (fd < 0) return;
        FILE* f = fdopen(fd, "w");
        const std::string script = LuaScriptFor(interpreter);
        std::fputs(script.c_str(), f);
        std::fclose(f);
        m_ready = true;
    }
    ~LuaRun()
    {
        if (m_ready) std::remove(m_path);
    }
    LuaRun(const LuaRun&) = delete;
    LuaRun& operator=(const LuaRun&) = delete;

    bool Ready() const { return m_ready; }
    // Seconds per frame over `frames` frames of `count` objects, or a negative number on failure.
    double Frames(int count, int frames)
    {
        if (!m_ready) return -1;
        double seconds = -1;
        const std::string command =
            m_interpreter + " " + m_path + " " + std::to_string(count) + " " + std::to_string(frames);
        if (FILE* p = popen(command.c_str(), "r")) {
            if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
            pclose(p);
        }
        return seconds;
    }

private:
    std::string m_interpreter;
    char m_path[32] = "/tmp/bench_rooms_XXXXXX";
    bool m_ready = false;
};

// The best of what is measured so far; negative while nothing is.
void KeepBest(double& best, double seconds)
{
    if (seconds > 0 && (best < 0 || seconds < best)) best = seconds;
}

// The plain loop over `count` objects, timed a batch of frames at a time.
class PlainLoop
{
public:
    explicit PlainLoop(int count) : m_objects(static_cast<size_t>(count))
    {
        for (int i = 0; i < count; ++i) {
            PlainObject& o = m_objects[static_cast<size_t>(i)];
            o.x = o.xstart = static_cast<float>((i % 100) * 40);
            o.y = o.ystart = static_cast<float>((i / 100) * 40);
        }
        Frames(20);
    }
    // Processor seconds per frame over `frames` frames.
    double Frames(int frames)
    {
        void (*volatile step)(PlainObject*) = PlainStep;
        const double t0 = ThreadSeconds();
        for (int f = 0; f < frames; ++f) {
            for (PlainObject& o : m_objects)
                step(&o);
            benchmark::ClobberMemory();
        }
        return (ThreadSeconds() - t0) / frames;
    }

private:
    std::vector<PlainObject> m_objects;
};

double PlainSecondsPerFrame(int count, int frames) { return PlainLoop(count).Frames(frames); }

void BM_SideBySide10000(benchmark::State& state)
{
    constexpr int kCount = 10000;
    constexpr int kFrames = 50;
    constexpr int kBatches = 8;
    double engine = -1, plain = -1, lua = -1, luajit = -1;
    {
        BusyGame game(kCount);
        if (!game.ok) {
            state.SkipWithError(game.h.Output().c_str());
            return;
        }
        PlainLoop loop(kCount);
        LuaRun lua54Run("lua5.4");
        LuaRun luajitRun("luajit");
        game.h.RunFrames(20);
        for (auto _ : state) {
            // Batches of each in turn, the best of each: a burst of other
            // work slows one batch, not one side of the comparison.
            for (int b = 0; b < kBatches; ++b) {
                const double t0 = ThreadSeconds();
                game.h.RunFrames(kFrames);
                KeepBest(engine, (ThreadSeconds() - t0) / kFrames);
                KeepBest(plain, loop.Frames(kFrames));
                KeepBest(lua, lua54Run.Frames(kCount, kFrames / 4));
                KeepBest(luajit, luajitRun.Frames(kCount, kFrames));
            }
            state.SetIterationTime(engine);
        }
    }
    state.counters["engine_ms"] = engine * 1e3;
    state.counters["cpp_ms"] = plain * 1e3;
    state.counters["x_cpp"] = engine / plain;
    std::printf("10,000 instances, processor time per frame: engine %.3f ms, plain C++ %.3f ms (x%.2f)", engine * 1e3,
                plain * 1e3, engine / plain);
    if (lua > 0) {
        state.counters["lua54_ms"] = lua * 1e3;
        state.counters["x_lua54"] = engine / lua;
        std::printf(", Lua 5.4 %.3f ms (x%.2f)", lua * 1e3, engine / lua);
    }
    if (luajit > 0) {
        state.counters["luajit_ms"] = luajit * 1e3;
        state.counters["x_luajit"] = engine / luajit;
        std::printf(", LuaJIT %.3f ms (x%.2f)", luajit * 1e3, engine / luajit);
    }
    std::printf("\n");
}
BENCHMARK(BM_SideBySide10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
