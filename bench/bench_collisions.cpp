// The collision scene of 5,000 moving balls with collision events against each
// other (tests/support/CollisionScene): frames per second with the collision
// tree and with the object-pair lists, and, on the same scene, every ball's
// collision query answered by the tree against a brute-force loop over all
// pairs. TreeVsAllPairs reports "x_faster", the all-pairs time over the tree
// time; with 5,000 balls it should stay well above 10.
#include "Code/Instance.h"
#include "Collision/Collision_Tree.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "support/CollisionScene.h"
#include "support/Harness.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

constexpr int kBalls = 5000;

// Runs the same scene for either collision method; `tree` is the one option that differs between
// the two benchmarks, so their fps figures can be compared directly.
void Frames(benchmark::State& state, bool tree)
{
    CollisionSceneOptions options;
    options.balls = kBalls;
    options.tree = tree;
    CollisionScene_Install();
    {
        // The harness lives in this inner block so that it is destroyed before
        // CollisionScene_Uninstall runs below.
        Harness h;
        if (!h.StartGame(CollisionScene_Build(options))) {
            state.SkipWithError("the scene did not start");
            return;
        }
        // Two frames run before the clock starts, which keeps the first frames' work out of the
        // fps figure.
        h.RunFrames(2);
        const auto start = std::chrono::steady_clock::now();
        int64_t frames = 0;
        for (auto _ : state)
            frames += h.RunFrames(1);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["fps"] = seconds > 0 ? double(frames) / seconds : 0;
        // A running total rather than a rate: it grows with the number of frames run, so the
        // 200-iteration and 10-iteration benchmarks are not expected to show equal values.
        state.counters["events"] = double(CollisionScene_Counts.events);
        h.Stop();
    }
    CollisionScene_Uninstall();
}

void BM_SceneFramesTree(benchmark::State& state) { Frames(state, true); }
void BM_SceneFramesList(benchmark::State& state) { Frames(state, false); }
BENCHMARK(BM_SceneFramesTree)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneFramesList)->Iterations(10)->Unit(benchmark::kMillisecond);

struct Hits
{
    CInstance* self;
    int64_t count;
};

// Called for each instance the tree search finds. The search can find the querying ball itself,
// which is left out, and the rest get the same Collision call as the all-pairs loop, so both sides
// count by one rule. The result is true for hit and miss alike.
bool CountHit(CInstance* found, void* user)
{
    auto* hits = static_cast<Hits*>(user);
    if (found != hits->self && found->Collision(hits->self, true)) ++hits->count;
    return true;
}

void BM_TreeVsAllPairs(benchmark::State& state)
{
    CollisionSceneOptions options;
    options.balls = kBalls;
    CollisionScene_Install();
    {
        Harness h;
        if (!h.StartGame(CollisionScene_Build(options))) {
            state.SkipWithError("the scene did not start");
            return;
        }
        h.RunFrames(1);
        std::vector<CInstance*> balls;
        // The pointers are gathered once and used for every iteration; no frame runs between here
        // and Stop, so both methods query the same unmoved balls.
        for (CInstance* i = Run_Room->m_Active.head; i != nullptr; i = i->m_pNext)
            if (i->m_objectIndex == kCollisionSceneBall) balls.push_back(i);
        // Done before the clock starts, so pending tree updates are not charged to the first timed
        // search.
        CollisionTree_FlushDirty();
        double treeSeconds = 0, allSeconds = 0;
        int64_t treeHits = 0, allHits = 0;
        for (auto _ : state) {
            auto t0 = std::chrono::steady_clock::now();
            for (CInstance* b : balls) {
                Hits hits{b, 0};
                CollisionTree_Get()->Search(CollisionTree_RectOf(b), nullptr, CountHit, &hits);
                treeHits += hits.count;
            }
            auto t1 = std::chrono::steady_clock::now();
            // Ordered pairs: 5000 x 4999 = 24,995,000 tests an iteration. A touching pair can
            // count once from each ball, as it can in the tree searches above.
            for (CInstance* a : balls)
                for (CInstance* b : balls)
                    if (a != b && b->Collision(a, true)) ++allHits;
            auto t2 = std::chrono::steady_clock::now();
            treeSeconds += std::chrono::duration<double>(t1 - t0).count();
            allSeconds += std::chrono::duration<double>(t2 - t1).count();
        }
        state.counters["tree_ms"] = 1000 * treeSeconds / double(state.iterations());
        state.counters["allpairs_ms"] = 1000 * allSeconds / double(state.iterations());
        state.counters["x_faster"] = treeSeconds > 0 ? allSeconds / treeSeconds : 0;
        // Compares totals summed over all iterations, not the individual pairs; a 0 means x_faster
        // compares unequal work.
        state.counters["same_hits"] = treeHits == allHits ? 1 : 0;
        h.Stop();
    }
    CollisionScene_Uninstall();
}
BENCHMARK(BM_TreeVsAllPairs)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
