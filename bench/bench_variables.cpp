// Variable access by slot and by name, and the collection of a large generation.
#include "Code/Code_GC.h"
#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Variable/Variable_BuiltIn.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {
// The variable tables and the one instance that the access benchmarks share. Variables var0 to
// var63 take slots 0 to 63 and each starts with its own index as value, so var37 holds 37. The
// instance is kept until the process ends.
struct World
{
    World()
    {
        g_InstanceVariableCount = 64;
        Code_Variable_Init(16, 64);
        Variable_BuiltIn_Init();
        for (int i = 0; i < 64; ++i)
            Code_Variable_Define(("var" + std::to_string(i)).c_str(), VARSCOPE_SELF, i);
        instance = new CInstance(0, 0, 100000, -1, false);
        for (int i = 0; i < 64; ++i) {
            RValue v = RValue_Real(i);
            Variable_SetValue(instance, VARIABLE_SLOT_BASE + i, ARRAY_INDEX_NONE, &v);
        }
    }
    CInstance* instance;
};

// Built on the first call, so any benchmark can run first or alone under a filter and still find
// the tables ready.
World& TheWorld()
{
    static World w;
    return w;
}

void BM_ReadSlot(benchmark::State& state)
{
    CInstance* i = TheWorld().instance;
    // The same variable that the by-name benchmarks reach as "var37", so the difference between
    // the two is the cost of the name.
    int id = VARIABLE_SLOT_BASE + 37;
    for (auto _ : state) {
        RValue out;
        Variable_GetValue(i, id, ARRAY_INDEX_NONE, &out);
        benchmark::DoNotOptimize(out.val);
    }
}
BENCHMARK(BM_ReadSlot);

void BM_WriteSlot(benchmark::State& state)
{
    CInstance* i = TheWorld().instance;
    int id = VARIABLE_SLOT_BASE + 37;
    double d = 0;
    for (auto _ : state) {
        // The value changes on each pass, so no write repeats the one before.
        RValue v = RValue_Real(d += 1.0);
        Variable_SetValue(i, id, ARRAY_INDEX_NONE, &v);
    }
}
BENCHMARK(BM_WriteSlot);

void BM_ReadBuiltin(benchmark::State& state)
{
    CInstance* i = TheWorld().instance;
    // The name is resolved once, outside the loop; only access by id is timed.
    // BM_BuiltinFindByName times such a lookup by itself.
    int id = Variable_BuiltIn_Find("x");
    for (auto _ : state) {
        RValue out;
        Variable_GetValue(i, id, ARRAY_INDEX_NONE, &out);
        benchmark::DoNotOptimize(out.val);
    }
}
BENCHMARK(BM_ReadBuiltin);

void BM_WriteBuiltin(benchmark::State& state)
{
    CInstance* i = TheWorld().instance;
    int id = Variable_BuiltIn_Find("x");
    double d = 0;
    for (auto _ : state) {
        RValue v = RValue_Real(d += 1.0);
        Variable_SetValue(i, id, ARRAY_INDEX_NONE, &v);
    }
}
BENCHMARK(BM_WriteBuiltin);

// By name: the name turned into its id, then the slot.
void BM_ReadByName(benchmark::State& state)
{
    CInstance* i = TheWorld().instance;
    for (auto _ : state) {
        // The name is looked up again on every pass. The result is read directly, which relies on
        // World having defined var37.
        RValue* slot = i->FindMember("var37");
        benchmark::DoNotOptimize(slot->val);
    }
}
BENCHMARK(BM_ReadByName);

void BM_WriteByName(benchmark::State& state)
{
    CInstance* i = TheWorld().instance;
    double d = 0;
    for (auto _ : state)
        i->AddReal("var37", d += 1.0, 7);
}
BENCHMARK(BM_WriteByName);

void BM_BuiltinFindByName(benchmark::State& state)
{
    // Called only for its set-up: the built-in table has to be initialised before a name is looked
    // up in it.
    TheWorld();
    for (auto _ : state)
        benchmark::DoNotOptimize(Variable_BuiltIn_Find("image_alpha"));
}
BENCHMARK(BM_BuiltinFindByName);

// Generation 0 holding N structs, half of them reachable from the global object
// (each a small cycle with an array member); one collection per iteration.
void BM_CollectLargeGeneration(benchmark::State& state)
{
    TheWorld();
    GC_SetEnabled(true);
    KTObjectBase* global = GlobalObject_Create(4);
    const int n = (int)state.range(0);
    for (auto _ : state) {
        // Building the objects is not timed.
        state.PauseTiming();
        KTObjectBase* keep = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNDEFINED, false);
        global->AddObject("keep", keep, 7);
        KTObjectBase* previous = keep;
        for (int k = 0; k < n; ++k) {
            KTObjectBase* o = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNDEFINED, false);
            o->AddReal("value", k, 7);
            // Even k joins a doubly linked chain hanging from keep: k = 0 gives keep.next = o0 and
            // o0.back = keep, and k = 2 is linked after o0. Odd k is never linked. With n =
            // 100000, that leaves 50000 reachable besides keep and 50000 not.
            if (k % 2 == 0) {
                previous->AddObject("next", o, 7);
                o->AddObject("back", previous, 7);
                previous = o;
            }
        }
        state.ResumeTiming();
        // Only this call is timed; waiting for the collector's thread happens with the timer
        // paused. The step counter moves on with each collection, so no two share a number.
        GC_CollectGeneration(0, GC_State.stepCounter++, true);
        state.PauseTiming();
        GC_WaitForThread();
        global->AddReal("keep", 0, 7);  // drop the chain for the next round
        GC_CollectGeneration(0, GC_State.stepCounter++, true);
        GC_WaitForThread();
        // The timer must be running again here, since the next pass begins by pausing it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    // The collector is shut down before the object pool it works on is freed.
    GC_Shutdown();
    KTObjectBase_FreePool();
    GC_SetEnabled(false);
}
BENCHMARK(BM_CollectLargeGeneration)->Arg(100000)->Unit(benchmark::kMillisecond);
}  // namespace
