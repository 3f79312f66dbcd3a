// Built-ins through the gateway against the same loops in the Lua 5.4
// interpreter (embedded) and in plain C++, in one run. Three loops: building a
// string piece by piece, string_replace_all over a 1 MB text, and a maths loop
// of sin, sqrt and point_distance. Each engine benchmark reports its time
// relative to Lua ("x_lua") and to C++ ("x_cpp"). The gateway loops should
// stay within a small factor of Lua (under 3) for the maths loop; the text
// loops are dominated by the copies both make.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Function/Function_Math.h"
#include "lua.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kBuildCount = 20000;
constexpr int kMathCount = 200000;
constexpr size_t kBigText = 1 << 20;

const char* kLuaProgram = R"(
function build(n)
  local s = ""
  for i = 0, n - 1 do s = s .. tostring(i % 10) end
  return #s
end
function replace_all(text)
  local out = string.gsub(text, "def", "xyzw")
  return #out
end
local sqrt, sin = math.sqrt, math.sin
local function point_distance(x1, y1, x2, y2)
  local dx, dy = x2 - x1, y2 - y1
  return sqrt(dx * dx + dy * dy)
end
function maths(n)
  local acc = 0
  for i = 0, n - 1 do acc = acc + sin(i * 0.001) + sqrt(i) + point_distance(0, 0, i, i) end
  return acc
end
)";

std::string BigText()
{
    std::string text;
    while (text.size() < kBigText)
        text += "abc def ";
    return text;
}

struct Setup
{
    int string = -1, replaceAll = -1, sin = -1, sqrt = -1, pointDistance = -1;
    lua_State* lua = nullptr;
    std::string big = BigText();

    Setup()
    {
        g_bGameRunning = true;
        InitFunctions_Math();
        Function_Find("string", &string);
        Function_Find("string_replace_all", &replaceAll);
        Function_Find("sin", &sin);
        Function_Find("sqrt", &sqrt);
        Function_Find("point_distance", &pointDistance);
        lua = luaL_newstate();
        luaL_openlibs(lua);
        if (luaL_dostring(lua, kLuaProgram) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(lua, -1));
    }
};

Setup& S()
{
    static Setup setup;
    return setup;
}

template <typename Fn> double Seconds(Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Calls a global Lua function with one argument (a number or the big text).
double LuaCall(const char* name, double n, const std::string* text = nullptr)
{
    lua_State* L = S().lua;
    lua_getglobal(L, name);
    if (text != nullptr)
        lua_pushlstring(L, text->data(), text->size());
    else
        lua_pushnumber(L, n);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    const double r = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return r;
}

// ---- The three loops, engine form -------------------------------------------------------

double EngineBuild()
{
    Setup& s = S();
    RValue text;
    RValue_MakeString(&text, "");
    RValue piece, arg;
    RValue* args[] = {&arg};
    for (int i = 0; i < kBuildCount; ++i) {
        arg = RValue_Real(i % 10);
        VM_CallBuiltin(nullptr, nullptr, piece, 1, s.string, args);
        text += piece;
    }
    const double length = double(std::strlen(RValue_StringPtr(&text)));
    RValue_Free(&text);
    RValue_Free(&piece);
    return length;
}

double EngineReplaceAll()
{
    Setup& s = S();
    RValue text, pattern, replacement, result;
    RValue_MakeString(&text, s.big.c_str());
    RValue_MakeString(&pattern, "def");
    RValue_MakeString(&replacement, "xyzw");
    RValue* args[] = {&text, &pattern, &replacement};
    VM_CallBuiltin(nullptr, nullptr, result, 3, s.replaceAll, args);
    const double length = double(std::strlen(RValue_StringPtr(&result)));
    for (RValue* v : {&text, &pattern, &replacement, &result})
        RValue_Free(v);
    return length;
}

double EngineMaths()
{
    Setup& s = S();
    double acc = 0;
    RValue result, a, zero = RValue_Real(0), v;
    RValue* one[] = {&a};
    RValue* four[] = {&zero, &zero, &v, &v};
    for (int i = 0; i < kMathCount; ++i) {
        a = RValue_Real(i * 0.001);
        VM_CallBuiltin(nullptr, nullptr, result, 1, s.sin, one);
        acc += result.val;
        a = RValue_Real(i);
        VM_CallBuiltin(nullptr, nullptr, result, 1, s.sqrt, one);
        acc += result.val;
        v = RValue_Real(i);
        VM_CallBuiltin(nullptr, nullptr, result, 4, s.pointDistance, four);
        acc += result.val;
    }
    return acc;
}

// ---- Plain C++ ----------------------------------------------------------------------------

double CppBuild()
{
    std::string text;
    for (int i = 0; i < kBuildCount; ++i)
        text += std::to_string(i % 10);
    return double(text.size());
}

double CppReplaceAll()
{
    const std::string& in = S().big;
    std::string out;
    size_t pos = 0;
    for (size_t at = in.find("def"); at != std::string::npos; at = in.find("def", pos)) {
        out.append(in, pos, at - pos).append("xyzw");
        pos = at + 3;
    }
    out.append(in, pos, std::string::npos);
    return double(out.size());
}

double CppMaths()
{
    double acc = 0;
    for (int i = 0; i < kMathCount; ++i) {
        const float d = float(i);
        acc += std::sin(i * 0.001) + std::sqrt(double(i)) + double(std::sqrt(d * d + d * d));
    }
    return acc;
}

double LuaBuild() { return LuaCall("build", kBuildCount); }
double LuaReplaceAll() { return LuaCall("replace_all", 0, &S().big); }
double LuaMaths() { return LuaCall("maths", kMathCount); }

// Runs the engine form under the benchmark and reports the two ratios, each
// from one timed run of every form after a warm-up.
void Compare(benchmark::State& state, double (*engine)(), double (*lua)(), double (*cpp)())
{
    for (auto _ : state)
        benchmark::DoNotOptimize(engine());
    double sink = engine() + lua() + cpp();
    const double te = Seconds([&] { sink += engine(); });
    const double tl = Seconds([&] { sink += lua(); });
    const double tc = Seconds([&] { sink += cpp(); });
    benchmark::DoNotOptimize(sink);
    state.counters["x_lua"] = te / tl;
    state.counters["x_cpp"] = te / tc;
}

void BM_StringBuilding(benchmark::State& state) { Compare(state, EngineBuild, LuaBuild, CppBuild); }
void BM_ReplaceAll1MB(benchmark::State& state) { Compare(state, EngineReplaceAll, LuaReplaceAll, CppReplaceAll); }
void BM_MathsLoop(benchmark::State& state) { Compare(state, EngineMaths, LuaMaths, CppMaths); }

BENCHMARK(BM_StringBuilding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceAll1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MathsLoop)->Unit(benchmark::kMillisecond);

}  // namespace
