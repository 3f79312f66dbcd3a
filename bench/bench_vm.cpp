// The bytecode interpreter against the Lua 5.4 interpreter (Debian lua5.4) on
// the same four programs: fib(30), a 30-million-step float loop, building a
// string piece by piece, and a table of script calls. Each benchmark lets the
// two sides take turns in one run: a run of the bytecode program, then (every
// second run) the Lua interpreter timing the same program itself (os.clock)
// twice; each side keeps its best run, and "x_lua" is ours over Lua's. The
// target is below 1 on each. Without lua5.4 on the PATH the ratios are left
// out and a message says so. fib(30) is also timed under LuaJIT with its
// compiler off ("x_luajit_joff"), in the same turns.
#include "Code/Code_Script.h"
#include "Code/RValue.h"
#include "Code/VM_Exec.h"
#include "support/Harness.h"
#include "support/VMPrograms.h"
#include "tools/datawin/DataWin_Asm.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>

namespace {

const char* kLua = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local function float_loop()
  local i, s = 0, 0.0
  while i < 30000000 do s = s + 1.5; i = i + 1 end
  return s
end
local function build()
  local s, i = "", 0
  while i < 20000 do s = s .. "ab"; i = i + 1 end
  return s
end
local t = {function(x) return x + 1 end, function(x) return x + 2 end,
           function(x) return x + 3 end, function(x) return x + 4 end}
local function call_table()
  local i, acc = 0, 0.0
  while i < 1000000 do acc = t[(i & 3) + 1](acc); i = i + 1 end
  return acc
end
local function time(name, f, reps)
  f()
  local best = math.huge
  for _ = 1, reps do
    local t0 = os.clock(); f(); local dt = os.clock() - t0
    if dt < best then best = dt end
  end
  print(name .. " " .. string.format("%.9f", best))
end
local programs = {fib = function() return fib(30) end, float_loop = float_loop, build = build,
                  call_table = call_table}
local which, reps = arg[1], tonumber(arg[2]) or 2
time(which, programs[which], reps)
)";

// fib(30) alone for LuaJIT with its compiler off (-joff), its interpreter
// against ours; LuaJIT reads neither the integer operators nor "//".
const char* kLuaJit = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local function time(name, f, reps)
  f()
  local best = math.huge
  for _ = 1, reps do
    local t0 = os.clock(); f(); local dt = os.clock() - t0
    if dt < best then best = dt end
  end
  print(name .. " " .. string.format("%.9f", best))
end
time("fib", function() return fib(30) end, tonumber(arg[2]) or 2)
)";

// Runs a program under an interpreter's command (with the arguments given
// after the program) and reads its "name seconds" lines.
void RunTimes(const char* command, const char* program, const std::string& arguments,
              std::map<std::string, double>& times)
{
    char path[] = "/tmp/bench_vm_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return;
    FILE* f = fdopen(fd, "w");
    std::fputs(program, f);
    std::fclose(f);
    const std::string line = std::string(command) + " " + path + " " + arguments;
    if (FILE* p = popen(line.c_str(), "r")) {
        char name[64];
        double seconds = 0;
        while (std::fscanf(p, "%63s %lf", name, &seconds) == 2)
            times[name] = seconds;
        pclose(p);
    }
    std::remove(path);
}

bool Installed(const char* program)
{
    const std::string line = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

// One turn of a peer: its best of two timed runs of the named program
// (seconds), or 0 when it did not run.
double PeerTurn(const char* command, const char* program, const char* name)
{
    std::map<std::string, double> times;
    RunTimes(command, program, std::string(name) + " 2", times);
    const auto it = times.find(name);
    return it != times.end() ? it->second : 0.0;
}

struct Game
{
    Harness h;
    bool ok = false;
    Game()
    {
        std::vector<uint8_t> image;
        std::string error;
        if (!datawin::AssembleGame(kVMPrograms, &image, &error)) {
            std::fprintf(stderr, "bench_vm: %s\n", error.c_str());
            return;
        }
        ok = h.StartGame(image);
    }
};

Game& TheGame()
{
    static std::unique_ptr<Game> game(new Game());
    return *game;
}

void RunScript(benchmark::State& state, const char* script, const char* luaName, std::vector<double> args,
               const char* scriptArgument = nullptr)
{
    Game& g = TheGame();
    if (!g.ok) {
        state.SkipWithError("the game did not start");
        return;
    }
    if (scriptArgument != nullptr) args.push_back(double(Script_FindByName(scriptArgument)));
    const int index = Script_FindByName(script);
    static const bool lua = Installed("lua5.4");
    static const bool luajit = Installed("luajit");
    static bool told = false;
    if (!lua && !told) std::fprintf(stderr, "bench_vm: lua5.4 is not installed (scripts/setup installs it); no ratios\n");
    told = true;
    const bool withJit = luajit && std::string(luaName) == "fib";
    double check = 0;
    // Measured as Lua measures itself: processor time, the best run of each side.
    double best = 1e30, bestLua = 1e30, bestJit = 1e30;
    int turn = 0;
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        std::vector<RValue> values;
        for (double a : args)
            values.push_back(RValue_Real(a));
        RValue result;
        result = RValue_Undefined();
        Script_Execute(index, nullptr, nullptr, int(values.size()), &result, values.empty() ? nullptr : values.data());
        check = result.Kind() == RValueKind::Number ? result.val : double(Value_StringOrEmpty(&result)[0]);
        RValue_Free(&result);
        benchmark::DoNotOptimize(check);
        best = std::min(best, double(std::clock() - start) / CLOCKS_PER_SEC);
        // The peers' turns come between ours (their process starts are not timed).
        if (++turn % 2 != 0) continue;
        if (lua) {
            const double t = PeerTurn("lua5.4", kLua, luaName);
            if (t > 0) bestLua = std::min(bestLua, t);
        }
        if (withJit) {
            const double t = PeerTurn("luajit -joff", kLuaJit, luaName);
            if (t > 0) bestJit = std::min(bestJit, t);
        }
    }
    if (state.iterations() == 0) return;
    if (bestJit < 1e30) {
        state.counters["luajit_joff_ms"] = bestJit * 1000.0;
        state.counters["x_luajit_joff"] = best / bestJit;
    }
    if (bestLua < 1e30) {
        // This program's time per run over Lua's (below 1: faster than Lua).
        state.counters["lua_ms"] = bestLua * 1000.0;
        state.counters["x_lua"] = best / bestLua;
    }
}

void BM_Fib30(benchmark::State& state) { RunScript(state, "fib", "fib", {30}); }
void BM_FloatLoop30M(benchmark::State& state) { RunScript(state, "float_loop", "float_loop", {}); }
void BM_StringBuild(benchmark::State& state) { RunScript(state, "build", "build", {}); }
void BM_ScriptCallTable(benchmark::State& state) { RunScript(state, "call_table", "call_table", {}, "add1"); }

}  // namespace

// Both sides take the best of as many runs, by turns, which the load of a
// shared machine disturbs least.
BENCHMARK(BM_Fib30)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FloatLoop30M)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_StringBuild)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScriptCallTable)->Unit(benchmark::kMillisecond)->Iterations(10);
