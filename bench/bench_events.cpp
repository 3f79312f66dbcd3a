// Cost of one built-in call through the gateway and of one event dispatch,
// each against a direct C++ call doing the same work. The ratios are printed
// as counters ("x_direct").
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Script.h"
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Main.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

// StepWork adds to this global and the event benchmarks pass it to DoNotOptimize at the end, so
// the increments count as used work.
double g_sink = 0;

// The work both paths do: add one to the first argument.
__attribute__((noinline)) void AddOne(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.val = args[0].val + 1;
    result.kind = static_cast<uint32_t>(RValueKind::Number);
}

// Kept out of line so that the direct baseline still pays for a real call, as a call through the
// function table does.
__attribute__((noinline)) void StepWork(CInstance*, CInstance*) { g_sink += 1; }

struct World
{
    int index = -1;
    CInstance* inst = nullptr;
    CompiledFunctionEntry rows[2] = {{"tsl_Object_o_bench_Step_0", StepWork, nullptr}, {nullptr, nullptr, nullptr}};

    // Order matters: the built-in is registered before its index is looked up, and object 0 is in
    // place before an instance of it is created.
    World()
    {
        Function_Register("bench_add_one", AddOne, 1);
        Function_Find("bench_add_one", &index);
        Code_SetCompiledFunctions(rows, 1);
        Object_Init();
        auto* o = new CObject(0);
        auto* ev = new CEvent;
        ev->m_owner = 0;
        ev->m_code = new CCode(0, 0);
        // The key is built from the same pair, ev_step and 0, that BM_EventDispatch passes when it
        // performs the event.
        o->m_events[Event_Key(ev_step, 0)] = ev;
        Object_Insert(0, o);
        Object_SetCount(1);
        inst = new CInstance(0, 0, 100001, 0, false);
    }
};

World& TheWorld()
{
    // Built once, on the first call. The benchmarks call this before their loops, which keeps the
    // setup out of the timed part.
    static World world;
    return world;
}

// Gives the mean wall time of one call, loop overhead included; n must be above zero because it is
// the divisor.
template <typename Fn> double NanosPerCall(Fn&& fn, int n)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        fn();
    const auto end = std::chrono::steady_clock::now();
    // For example, 1000000 calls in 5 ms are 5000000 ns, so the result is 5.
    return std::chrono::duration<double, std::nano>(end - start).count() / n;
}

void BM_DirectCall(benchmark::State& state)
{
    RValue arg = RValue_Real(1), result;
    for (auto _ : state) {
        AddOne(result, nullptr, nullptr, 1, &arg);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_DirectCall);

void BM_GatewayCall(benchmark::State& state)
{
    World& w = TheWorld();
    RValue arg = RValue_Real(1), result;
    RValue* args[] = {&arg};
    for (auto _ : state) {
        VM_CallBuiltin(nullptr, nullptr, result, 1, w.index, args);
        benchmark::DoNotOptimize(result);
    }
    // These extra runs come after the state loop, so they add nothing to the benchmark's own
    // reported time.
    const int n = 1000000;
    const double direct = NanosPerCall(
        [&] {
            AddOne(result, nullptr, nullptr, 1, &arg);
            benchmark::DoNotOptimize(result);
        },
        n);
    const double gateway = NanosPerCall(
        [&] {
            VM_CallBuiltin(nullptr, nullptr, result, 1, w.index, args);
            benchmark::DoNotOptimize(result);
        },
        n);
    // With 2 ns direct and 10 ns through the gateway the counter reads 5.
    state.counters["x_direct"] = gateway / direct;
}
BENCHMARK(BM_GatewayCall);

void BM_DirectEventWork(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state)
        StepWork(w.inst, w.inst);
    benchmark::DoNotOptimize(g_sink);
}
BENCHMARK(BM_DirectEventWork);

void BM_EventDispatch(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state)
        PerformEventInstance(w.inst, w.inst, ev_step, 0);
    const int n = 1000000;
    const double direct = NanosPerCall([&] { StepWork(w.inst, w.inst); }, n);
    const double dispatch = NanosPerCall([&] { PerformEventInstance(w.inst, w.inst, ev_step, 0); }, n);
    state.counters["x_direct"] = dispatch / direct;
    benchmark::DoNotOptimize(g_sink);
}
BENCHMARK(BM_EventDispatch);

}  // namespace
