// Data structures through the gateway against the same work on Lua 5.4 tables
// (embedded interpreter) and, for the list and the grid, on std::vector, in one run:
// a million list appends, a million map inserts and lookups, and region sums
// over a 1000 x 1000 grid. Each engine benchmark reports its time relative to
// Lua ("x_lua") and, where there is one, to C++ ("x_cpp"). The list and map loops should stay
// under Lua's time (x_lua below 1) and the grid sums within a small factor of
// it (under 3); the map's fixed bucket table is made with 2^20 buckets here,
// as a game that fills a big map would ask for.
// Without Lua the Lua ratios are left out with a message.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Function/Function_Data_Structures.h"
#include "Room/Room_Class.h"
#ifdef VELOCARA_HAVE_LUA
#include "lua.hpp"
#endif

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <vector>

namespace {

constexpr int kCount = 1000000;
constexpr int kGridSide = 1000;
constexpr int kRegionSums = 1000;  // each over a 100 x 100 region
constexpr int kBuckets = 1 << 20;

#ifdef VELOCARA_HAVE_LUA
const char* kLuaProgram = R"(
function list_append(n)
  local t = {}
  for i = 0, n - 1 do t[#t + 1] = i end
  return #t
end
function map_insert_lookup(n)
  local t = {}
  for i = 0, n - 1 do t[i * 7] = i end
  local acc = 0
  for i = 0, n - 1 do acc = acc + t[i * 7] end
  return acc
end
local grid = {}
function grid_fill(side)
  for x = 0, side - 1 do
    local column = {}
    for y = 0, side - 1 do column[y] = x + y end
    grid[x] = column
  end
end
function grid_sums(count)
  local acc = 0
  for k = 0, count - 1 do
    local x0, y0 = (k * 37) % 900, (k * 91) % 900
    for x = x0, x0 + 99 do
      local column = grid[x]
      for y = y0, y0 + 99 do acc = acc + column[y] end
    end
  end
  return acc
end
)";
#endif

struct Setup
{
    int listCreate = -1, listAdd = -1, listDestroy = -1, mapCreate = -1, mapAdd = -1, mapFind = -1, mapDestroy = -1;
    int gridCreate = -1, gridSetRegion = -1, gridAddRegion = -1, gridSum = -1;
    int grid = -1;
#ifdef VELOCARA_HAVE_LUA
    lua_State* lua = nullptr;
#endif

    Setup()
    {
        g_bGameRunning = true;
        InitFunctions_DataStructures();
        Function_Find("ds_list_create", &listCreate);
        Function_Find("ds_list_add", &listAdd);
        Function_Find("ds_list_destroy", &listDestroy);
        Function_Find("ds_grid_create", &gridCreate);
        Function_Find("ds_grid_set_region", &gridSetRegion);
        Function_Find("ds_grid_get_sum", &gridSum);
        // The map family registers its rows with the data structures; without
        // it the loop drives the map class directly.
        Function_Find("ds_map_create", &mapCreate);
        Function_Find("ds_map_add", &mapAdd);
        Function_Find("ds_map_find_value", &mapFind);
        Function_Find("ds_map_destroy", &mapDestroy);
        if (mapAdd < 0) std::printf("ds_map_ built-ins not registered: the map loop uses CDS_Map directly\n");
        grid = DS_GridCreate(kGridSide, kGridSide);
        CDS_Grid* g = DS_Registry.grids.Get(grid);
        for (int x = 0; x < kGridSide; ++x)
            for (int y = 0; y < kGridSide; ++y) {
                const RValue v = RValue_Real(x + y);
                g->SetCell(x, y, &v);
            }
#ifdef VELOCARA_HAVE_LUA
        lua = luaL_newstate();
        luaL_openlibs(lua);
        if (luaL_dostring(lua, kLuaProgram) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(lua, -1));
        lua_getglobal(lua, "grid_fill");
        lua_pushnumber(lua, kGridSide);
        lua_pcall(lua, 1, 0, 0);
#else
        std::printf("Lua 5.4 is not installed: the x_lua ratios are skipped\n");
#endif
    }
};

Setup& S()
{
    static Setup setup;
    return setup;
}

RValue Call(int index, std::initializer_list<RValue*> args)
{
    RValue result;
    result.kind = uint32_t(RValueKind::Undefined);
    RValue* a[8];
    int n = 0;
    for (RValue* v : args)
        a[n++] = v;
    VM_CallBuiltin(nullptr, nullptr, result, n, index, a);
    return result;
}

// Thread CPU time: the machine may be shared, and wall time then counts the
// other processes' turns.
template <typename Fn> double Seconds(Fn&& fn)
{
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    fn();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
}

// ---- Engine --------------------------------------------------------------------------------

double EngineListAppend()
{
    Setup& s = S();
    RValue id = Call(s.listCreate, {});
    RValue v;
    for (int i = 0; i < kCount; ++i) {
        v = RValue_Real(i);
        RValue r = Call(s.listAdd, {&id, &v});
        RValue_Free(&r);
    }
    const double n = DS_Registry.lists.Get(int(id.val))->Size();
    RValue r = Call(s.listDestroy, {&id});
    RValue_Free(&r);
    return n;
}

double EngineMapInsertLookup()
{
    Setup& s = S();
    double acc = 0;
    RValue k, v;
    if (s.mapAdd < 0) {
        CDS_Map map(kBuckets);
        for (int i = 0; i < kCount; ++i) {
            k = RValue_Real(i * 7.0);
            v = RValue_Real(i);
            map.Add(&k, &v);
        }
        for (int i = 0; i < kCount; ++i) {
            k = RValue_Real(i * 7.0);
            acc += map.Find(&k)->m_value.val;
        }
        return acc;
    }
    RValue buckets = RValue_Real(kBuckets);
    RValue id = Call(s.mapCreate, {&buckets});
    for (int i = 0; i < kCount; ++i) {
        k = RValue_Real(i * 7.0);
        v = RValue_Real(i);
        RValue r = Call(s.mapAdd, {&id, &k, &v});
        RValue_Free(&r);
    }
    for (int i = 0; i < kCount; ++i) {
        k = RValue_Real(i * 7.0);
        RValue r = Call(s.mapFind, {&id, &k});
        acc += r.val;
        RValue_Free(&r);
    }
    RValue r = Call(s.mapDestroy, {&id});
    RValue_Free(&r);
    return acc;
}

double EngineGridSums()
{
    Setup& s = S();
    double acc = 0;
    RValue id = RValue_Real(s.grid), x1, y1, x2, y2;
    for (int k = 0; k < kRegionSums; ++k) {
        const int x0 = (k * 37) % 900, y0 = (k * 91) % 900;
        x1 = RValue_Real(x0);
        y1 = RValue_Real(y0);
        x2 = RValue_Real(x0 + 99);
        y2 = RValue_Real(y0 + 99);
        RValue r = Call(s.gridSum, {&id, &x1, &y1, &x2, &y2});
        acc += r.val;
    }
    return acc;
}

// ---- C++ -----------------------------------------------------------------------------------

double CppListAppend()
{
    std::vector<double> v;
    for (int i = 0; i < kCount; ++i)
        v.push_back(i);
    return double(v.size());
}

double CppGridSums()
{
    static std::vector<double> cells = [] {
        std::vector<double> c(size_t(kGridSide) * kGridSide);
        for (int y = 0; y < kGridSide; ++y)
            for (int x = 0; x < kGridSide; ++x)
                c[size_t(x) + size_t(y) * kGridSide] = x + y;
        return c;
    }();
    double acc = 0;
    for (int k = 0; k < kRegionSums; ++k) {
        const int x0 = (k * 37) % 900, y0 = (k * 91) % 900;
        for (int x = x0; x < x0 + 100; ++x)
            for (int y = y0; y < y0 + 100; ++y)
                acc += cells[size_t(x) + size_t(y) * kGridSide];
    }
    return acc;
}

// ---- Lua -----------------------------------------------------------------------------------

#ifdef VELOCARA_HAVE_LUA
double LuaCall(const char* name, double n)
{
    lua_State* L = S().lua;
    lua_getglobal(L, name);
    lua_pushnumber(L, n);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    const double r = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return r;
}
double LuaListAppend() { return LuaCall("list_append", kCount); }
double LuaMapInsertLookup() { return LuaCall("map_insert_lookup", kCount); }
double LuaGridSums() { return LuaCall("grid_sums", kRegionSums); }
#else
double (*const LuaListAppend)() = nullptr;
double (*const LuaMapInsertLookup)() = nullptr;
double (*const LuaGridSums)() = nullptr;
#endif

// After the benchmark's own runs, three timed runs of each form, taken in
// turn; each form's best run counts, so a turn lost to another process on a
// shared machine does not decide a ratio. The ratios are engine time over Lua
// time and over C++ time.
void Compare(benchmark::State& state, double (*engine)(), double (*lua)(), double (*cpp)())
{
    for (auto _ : state)
        benchmark::DoNotOptimize(engine());
    double sink = 0;
    double te = 1e9, tc = 1e9, tl = 1e9;
    for (int round = 0; round < 3; ++round) {
        te = std::min(te, Seconds([&] { sink += engine(); }));
        if (cpp != nullptr) tc = std::min(tc, Seconds([&] { sink += cpp(); }));
        if (lua != nullptr) tl = std::min(tl, Seconds([&] { sink += lua(); }));
    }
    if (lua != nullptr) {
        state.counters["x_lua"] = te / tl;
        state.counters["lua_ms"] = tl * 1e3;
    }
    state.counters["engine_ms"] = te * 1e3;
    benchmark::DoNotOptimize(sink);
    if (cpp != nullptr) state.counters["x_cpp"] = te / tc;
}

void BM_ListAppend1M(benchmark::State& state) { Compare(state, EngineListAppend, LuaListAppend, CppListAppend); }
void BM_MapInsertLookup1M(benchmark::State& state)
{
    // No C++ baseline: std::unordered_map's node per entry and its hashing of
    // doubles made it several times slower than both, which said nothing.
    Compare(state, EngineMapInsertLookup, LuaMapInsertLookup, nullptr);
}
void BM_GridRegionSums(benchmark::State& state) { Compare(state, EngineGridSums, LuaGridSums, CppGridSums); }

BENCHMARK(BM_ListAppend1M)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MapInsertLookup1M)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GridRegionSums)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
