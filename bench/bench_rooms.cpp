// Whole frames of a room with 10,000 instances whose step event does a little
// arithmetic, run headless in the in-process harness. The rate of the
// benchmark's iterations is the frame rate.
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Object/Object_Event.h"
#include "game/kit/Kit.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

constexpr int kInstances = 10000;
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

std::vector<uint8_t> BusyRoom()
{
    using namespace datawin;
    DataWin w;
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "BusyRoom";
            h.roomOrder = {0};
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else if (tag == "OBJT") {
            std::vector<Object> objects(1);
            objects[0].name = "o_worker";
            objects[0].visible = false;
            objects[0].events = {{ev_step, ev_step_normal, Game().IndexOf("tsl_Object_o_worker_Step_0")}};
            AddObjects(w, objects);
        } else if (tag == "ROOM") {
            Room room;
            room.name = "rm_busy";
            room.width = 4096;
            room.height = 4096;
            RoomLayer layer;
            layer.name = "Instances";
            layer.id = 1;
            for (int i = 0; i < kInstances; ++i) {
                RoomInstance inst;
                inst.x = (i % 100) * 40;
                inst.y = (i / 100) * 40;
                inst.object = 0;
                inst.id = 100001 + i;
                room.instances.push_back(inst);
                layer.instances.push_back(inst.id);
            }
            room.layers = {layer};
            AddRooms(w, {room});
        } else {
            AddEmpty(w, tag);
        }
    }
    return w.Build();
}

void BM_RoomFrame10000Instances(benchmark::State& state)
{
    CompiledGameLink_SetSource(GameLink);
    {
        Harness h;
        if (!h.StartGame(BusyRoom())) {
            state.SkipWithError(h.Output().c_str());
            return;
        }
        h.RecordPhases(false);  // the frame alone, not the harness's record of it
        g_steps = 0;
        for (auto _ : state)
            h.RunFrames(1);
        state.SetItemsProcessed(state.iterations());
        // Step events run per frame: the whole room each frame.
        state.counters["steps_per_frame"] = static_cast<double>(g_steps) / static_cast<double>(state.iterations());
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        h.Stop();
    }
    CompiledGameLink_SetSource(nullptr);
}
BENCHMARK(BM_RoomFrame10000Instances)->Unit(benchmark::kMillisecond);

}  // namespace
