// The step pass through whole frames: what a step handler sees of the running
// event, and what one instance's handler does to the instances after it in
// the same pass (an object change, a destroy, a new instance, a room change).
#include "Code/CompiledGameLink.h"
#include "Code/Code_Error.h"
#include "Code/Code_Interface.h"
#include "Code/Instance.h"
#include "Object/Object_Event.h"
#include "Object/Object_RunLink.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "game/kit/Kit.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

enum
{
    kWalker = 0,  // its step handler records and acts
    kHeir = 1,    // child of o_walker, inherits the handler
    kOther = 2,   // a step handler of its own
};
constexpr int kFirstId = 100001;  // A, B, C, D walkers, E heir, F other

// What a handler saw, one row per step event run.
struct Seen
{
    int id;
    std::string handler;
    int eventObject;
    int eventType;
    int eventNumber;
    int depth;
    bool argumentRelative;
    bool selfForErrors;

    bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;

// What the walker B does this frame, and whether walker A asks for a room.
bool g_bActs = false;
bool g_aLeaves = false;
CInstance* g_made = nullptr;

void Record(CInstance* self, const char* handler)
{
    g_seen.push_back({self->m_id, handler, Object_EventState.currentObject, Object_EventState.currentType,
                      Object_EventState.currentNumber, Object_EventState.depth, Object_EventState.argumentRelative,
                      g_pCurrentSelfForErrors == self});
    // Left set on purpose: the next handler must not see it.
    Object_EventState.argumentRelative = true;
}

void tsl_Object_o_walker_Step_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_walker_Step_0");
    Record(self, "walker");
    if (self->m_id == kFirstId && g_aLeaves) Events_SetNewRoomCode(0);
    if (self->m_id != kFirstId + 1 || !g_bActs) return;
    InstanceIdTable_Find(kFirstId + 2)->ChangeObject(kOther);
    InstanceIdTable_Find(kFirstId + 3)->m_flags |= INSTANCE_DESTROYED;
    g_made = Run_Room->CreateInstance(0, 0, kWalker);
}

void tsl_Object_o_other_Step_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_other_Step_0");
    Record(self, "other");
}

kit::LinkTables& Game()
{
    static kit::LinkTables tables({kit::EventRow("tsl_Object_o_walker_Step_0", tsl_Object_o_walker_Step_0),
                                   kit::EventRow("tsl_Object_o_other_Step_0", tsl_Object_o_other_Step_0)});
    return tables;
}

CompiledGameLink* GameLink(CompiledGameLink* link) { return Game().Fill(link); }

std::vector<uint8_t> WalkGame()
{
    using namespace datawin;
    std::vector<Object> objects(3);
    objects[kWalker].name = "o_walker";
    objects[kWalker].events = {{ev_step, ev_step_normal, Game().IndexOf("tsl_Object_o_walker_Step_0")}};
    objects[kHeir].name = "o_heir";
    objects[kHeir].parent = kWalker;
    objects[kOther].name = "o_other";
    objects[kOther].events = {{ev_step, ev_step_normal, Game().IndexOf("tsl_Object_o_other_Step_0")}};
    for (Object& o : objects)
        o.visible = false;
    Room room;
    room.name = "rm_walk";
    const int kinds[] = {kWalker, kWalker, kWalker, kWalker, kHeir, kOther};
    for (int i = 0; i < 6; ++i)
        PlaceInstance(room, kinds[i], 10 * i, 10, kFirstId + i);
    return GameOfRooms("StepWalk", objects, {room});
}

class StepWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_seen.clear();
        g_bActs = g_aLeaves = false;
        g_made = nullptr;
        CompiledGameLink_SetSource(GameLink);
    }
    void TearDown() override { CompiledGameLink_SetSource(nullptr); }
};

Seen Walker(int id, int eventObject = kWalker)
{
    return {id, "walker", eventObject, ev_step, ev_step_normal, 1, false, true};
}
Seen Other(int id) { return {id, "other", kOther, ev_step, ev_step_normal, 1, false, true}; }

TEST_F(StepWalkTest, HandlersSeeTheirOwnEventAndWhatEarlierHandlersDidToTheRest)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(WalkGame())) << h.Output();
    h.RunFrames(1);
    // The heir runs the inherited handler: the event's object is its owner.
    EXPECT_EQ(g_seen, (std::vector<Seen>{Walker(kFirstId), Walker(kFirstId + 1), Walker(kFirstId + 2),
                                         Walker(kFirstId + 3), Walker(kFirstId + 4), Other(kFirstId + 5)}));

    // B changes C to o_other (C runs that handler in this pass, from its old
    // object's list), destroys D and makes an instance that waits for the next
    // pass.
    g_seen.clear();
    g_bActs = true;
    h.RunFrames(1);
    ASSERT_NE(g_made, nullptr);
    EXPECT_EQ(g_seen, (std::vector<Seen>{Walker(kFirstId), Walker(kFirstId + 1), Other(kFirstId + 2),
                                         Walker(kFirstId + 4), Other(kFirstId + 5)}));

    // In the next frame C runs from its new object's list and the new instance runs.
    g_seen.clear();
    g_bActs = false;
    const int made = g_made->m_id;
    h.RunFrames(1);
    EXPECT_EQ(g_seen, (std::vector<Seen>{Walker(kFirstId), Walker(kFirstId + 1), Walker(made), Walker(kFirstId + 4),
                                         Other(kFirstId + 5), Other(kFirstId + 2)}));
    EXPECT_EQ(Object_EventState.depth, 0);
    EXPECT_FALSE(Object_EventState.argumentRelative);
    EXPECT_EQ(h.Stop(), 0);
}

TEST_F(StepWalkTest, ARoomRequestHoldsBackTheRestOfThePass)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(WalkGame())) << h.Output();
    g_aLeaves = true;
    h.RunFrames(1);
    EXPECT_EQ(g_seen, (std::vector<Seen>{Walker(kFirstId)}));
    EXPECT_EQ(Object_EventState.depth, 0);
    EXPECT_EQ(h.Stop(), 0);
}

}  // namespace
