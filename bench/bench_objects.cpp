// Making and dropping 1,000,000 small structs, each holding a method bound to
// itself (a cycle the collector must break), against Lua 5.4 tables holding a
// closure over themselves, in one run. The engine makes each struct with the
// struct literal and each method with the script-reference function through
// the built-in gateway, as compiled code does, and runs a collector step every
// 1,000 structs, as one frame would; Lua runs its own incremental collector.
// Reported: time per million and peak heap bytes of each (the engine's heap
// from the C allocator's statistics, Lua's from its allocator), and the ratio
// of each engine figure to Lua's.
#include "Code/Code_Function.h"
#include "Code/Code_GC.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Javascript/Javascript_Object.h"
#include "Option/Option_Main.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Asm.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

constexpr int kCount = 1000000;
constexpr int kPerFrame = 1000;

const char* kGame = R"(
.script method_body
  push.v self.x
  ret.v
)";

struct Figures
{
    double seconds = 0;
    double peakBytes = 0;
};

size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

Figures RunEngine()
{
    Figures f;
    std::vector<uint8_t> image;
    std::string error;
    if (!datawin::AssembleGame(kGame, &image, &error, INFO_OBJECT_RUNTIME)) {
        std::fprintf(stderr, "assemble: %s\n", error.c_str());
        return f;
    }
    Harness h;
    if (!h.StartGame(image, {"-noaudio"})) return f;
    int newObject = -1;
    int scriptRef = -1;
    Function_Find("@@NewObject@@", &newObject);
    Function_Find("@@script_ref@@", &scriptRef);
    const int script = 100000 + Script_FindByName("method_body");
    RValue nameX;
    RValue_InitUnset(&nameX);
    RValue_MakeString(&nameX, "x");
    RValue nameY;
    RValue_InitUnset(&nameY);
    RValue_MakeString(&nameY, "y");
    GC_MarkAndSweep(nullptr);
    GC_WaitForThread();
    const size_t base = HeapInUse();
    size_t peak = base;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCount; ++i) {
        RValue args[4] = {nameX, RValue_Real(i), nameY, RValue_Real(i * 2.0)};
        RValue* pointers[4] = {&args[0], &args[1], &args[2], &args[3]};
        RValue object = RValue_Undefined();
        VM_CallBuiltin(nullptr, nullptr, object, 4, newObject, pointers);
        RValue id = RValue_Real(script);
        RValue* idPointer = &id;
        RValue method = RValue_Undefined();
        VM_CallBuiltin(nullptr, nullptr, method, 1, scriptRef, &idPointer);
        // The method is bound to its struct and kept in it: a cycle.
        static_cast<CScriptRef*>(method.pObj)->m_boundSelf = object;
        JS_SetMember(object.pObj, "m", &method, JS_FLAGS_MEMBER);
        for (RValue& a : args)
            RValue_Free(&a);
        if ((i + 1) % kPerFrame == 0) {
            GC_FrameStep();
            if ((i + 1) % (kPerFrame * 10) == 0) peak = std::max(peak, HeapInUse());
        }
    }
    GC_MarkAndSweep(nullptr);
    GC_WaitForThread();
    const auto t1 = std::chrono::steady_clock::now();
    f.seconds = std::chrono::duration<double>(t1 - t0).count();
    f.peakBytes = double(peak - base);
    RValue_Free(&nameX);
    RValue_Free(&nameY);
    return f;
}

// Lua's allocator, counting the bytes it holds and their peak.
struct LuaHeap
{
    size_t inUse = 0;
    size_t peak = 0;
};

void* LuaAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    auto* heap = static_cast<LuaHeap*>(ud);
    if (ptr != nullptr) heap->inUse -= osize;
    if (nsize == 0) {
        std::free(ptr);
        return nullptr;
    }
    void* p = std::realloc(ptr, nsize);
    if (p != nullptr) {
        heap->inUse += nsize;
        heap->peak = std::max(heap->peak, heap->inUse);
    } else if (ptr != nullptr) {
        heap->inUse += osize;
    }
    return p;
}

const char* kLua = R"(
local n = ...
for i = 1, n do
  local o = {x = i, y = i * 2}
  o.m = function() return o.x end
end
collectgarbage("collect")
)";

Figures RunLua()
{
    Figures f;
    LuaHeap heap;
    lua_State* L = lua_newstate(LuaAlloc, &heap);
    if (L == nullptr) return f;
    luaL_openlibs(L);
    if (luaL_loadstring(L, kLua) != LUA_OK) {
        std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
        lua_close(L);
        return f;
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    const size_t base = heap.inUse;
    heap.peak = base;
    lua_pushinteger(L, kCount);
    const auto t0 = std::chrono::steady_clock::now();
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    const auto t1 = std::chrono::steady_clock::now();
    f.seconds = std::chrono::duration<double>(t1 - t0).count();
    f.peakBytes = double(heap.peak - base);
    lua_close(L);
    return f;
}

void BM_StructsWithMethods(benchmark::State& state)
{
    Figures engine;
    Figures lua;
    for (auto _ : state) {
        engine = RunEngine();
        lua = RunLua();
        state.SetIterationTime(engine.seconds);
    }
    state.counters["engine_s"] = engine.seconds;
    state.counters["lua_s"] = lua.seconds;
    state.counters["engine_peak_MB"] = engine.peakBytes / 1048576.0;
    state.counters["lua_peak_MB"] = lua.peakBytes / 1048576.0;
    if (lua.seconds > 0) state.counters["time_x_lua"] = engine.seconds / lua.seconds;
    if (lua.peakBytes > 0) state.counters["peak_x_lua"] = engine.peakBytes / lua.peakBytes;
}
BENCHMARK(BM_StructsWithMethods)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
