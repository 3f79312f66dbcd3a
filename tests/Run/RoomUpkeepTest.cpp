// The frame's upkeep of a room, run through start-up and frames in the
// in-process harness: the animation-end event of sprite-less instances where
// a handler stands in the parent chain and nowhere else, the prepare pass
// reaching every instance once a frame whatever the list does between frames
// and, where a handler runs, in the list's order; the sweep of destroyed
// instances, and rooms larger than the id table's first size.
#include "Code/Code_Script.h"
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Object/Object_Event.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "game/kit/Kit.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

std::map<int, int> g_animationEnds;  // instance id -> animation-end events
int g_frame = 0;
std::vector<int> g_destroyOnFrame2;  // instance ids marked destroyed in frame 2
// Instances an animation-end handler found out of step with the list's
// order: prepared this frame (previous x is x) after it, or not before it.
int g_outOfOrder = 0;

void tsl_Object_o_base_Other_7(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_base_Other_7");
    ++g_animationEnds[self->m_id];
    bool after = false;
    for (CInstance* i = Run_Room->m_Active.head; i != nullptr; i = i->m_pNext) {
        if (i == self) {
            after = true;
            continue;
        }
        if ((i->m_xprevious == i->m_x) == after) ++g_outOfOrder;
    }
}

void tsl_Object_o_ctrl_Step_0(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_ctrl_Step_0");
    if (++g_frame != 2) return;
    for (int id : g_destroyOnFrame2)
        if (CInstance* i = InstanceIdTable_Find(id)) i->m_flags |= INSTANCE_DESTROYED;
}

kit::LinkTables& Game()
{
    static kit::LinkTables tables({kit::EventRow("tsl_Object_o_base_Other_7", tsl_Object_o_base_Other_7),
                                   kit::EventRow("tsl_Object_o_ctrl_Step_0", tsl_Object_o_ctrl_Step_0)});
    return tables;
}

CompiledGameLink* GameLink(CompiledGameLink* link) { return Game().Fill(link); }

// Objects: 0 o_base (animation-end handler), 1 o_heir (child of o_base),
// 2 o_plain (no handler), 3 o_ctrl (its step marks instances destroyed).
// The room holds one o_ctrl (id 100001), then `count` instances cycling
// through `cycle` (ids from 100002).
std::vector<uint8_t> UpkeepGame(int count, std::vector<int> cycle = {0, 1, 2})
{
    using namespace datawin;
    std::vector<Object> objects(4);
    objects[0].name = "o_base";
    objects[0].events = {{ev_other, 7, Game().IndexOf("tsl_Object_o_base_Other_7")}};
    objects[1].name = "o_heir";
    objects[1].parent = 0;
    objects[2].name = "o_plain";
    objects[3].name = "o_ctrl";
    objects[3].events = {{ev_step, ev_step_normal, Game().IndexOf("tsl_Object_o_ctrl_Step_0")}};
    for (Object& o : objects)
        o.visible = false;
    Room room;
    room.name = "rm_upkeep";
    for (int i = 0; i <= count; ++i)
        PlaceInstance(room, i == 0 ? 3 : cycle[size_t(i - 1) % cycle.size()], (i % 20) * 30, (i / 20) % 15 * 30,
                      100001 + i);
    return GameOfRooms("RoomUpkeep", objects, {room});
}

class RoomUpkeepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_animationEnds.clear();
        g_frame = 0;
        g_destroyOnFrame2.clear();
        g_outOfOrder = 0;
        CompiledGameLink_SetSource(GameLink);
    }
    void TearDown() override { CompiledGameLink_SetSource(nullptr); }
};

// Each event's code entry goes with its object at the shutdown, whether the
// entry is in the file's table or lies outside it (a damaged index, made but
// never listed): none is left over, for the leak checker to report at exit.
TEST_F(RoomUpkeepTest, EventCodeEntriesGoWithTheirObjects)
{
    using namespace datawin;
    std::vector<Object> objects(2);
    objects[0].name = "o_base";
    objects[0].events = {{ev_other, 7, Game().IndexOf("tsl_Object_o_base_Other_7")}};
    objects[1].name = "o_damaged";
    objects[1].events = {{ev_step, ev_step_normal, -5}, {ev_other, 7, -100}};
    Room room;
    room.name = "rm_codes";
    PlaceInstance(room, 0, 0, 0, 100001);
    PlaceInstance(room, 1, 10, 0, 100002);
    const int before = g_TotalCodeBlocks;
    {
        Harness h;
        ASSERT_TRUE(h.StartGame(GameOfRooms("Codes", objects, {room}))) << h.Output();
        EXPECT_GT(g_TotalCodeBlocks, before);
        h.RunFrames(2);
        EXPECT_EQ(h.Stop(), 0);
    }
    EXPECT_EQ(g_TotalCodeBlocks, before);
}

TEST_F(RoomUpkeepTest, AnimationEndReachesOwnAndInheritedHandlersOnly)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(UpkeepGame(3))) << h.Output();
    h.RunFrames(3);
    // Without a sprite the animation wraps every frame.
    EXPECT_EQ(g_animationEnds, (std::map<int, int>{{100002, 3}, {100003, 3}}));
    EXPECT_EQ(h.Stop(), 0);
}

TEST_F(RoomUpkeepTest, MarkedInstancesGoAtTheDrawPhaseAndTheCountFollows)
{
    g_destroyOnFrame2 = {100002, 100004};
    Harness h;
    ASSERT_TRUE(h.StartGame(UpkeepGame(3))) << h.Output();
    const int64_t before = Instance_Counts.markedDestroyed;
    h.RunFrames(3);
    EXPECT_EQ(InstanceIdTable_Find(100002), nullptr);
    EXPECT_EQ(InstanceIdTable_Find(100004), nullptr);
    ASSERT_NE(InstanceIdTable_Find(100003), nullptr);
    EXPECT_EQ(Run_Room->m_Active.count, 2);
    EXPECT_EQ(Instance_Counts.markedDestroyed, before);
    // Animation ends come before the step: the one destroyed in frame 2 saw two.
    EXPECT_EQ(g_animationEnds[100002], 2);
    EXPECT_EQ(g_animationEnds[100003], 3);

    // The count follows every way the flag is written.
    CInstance* i = InstanceIdTable_Find(100003);
    i->m_flags |= INSTANCE_DESTROYED | INSTANCE_VISIBLE;
    i->m_flags |= INSTANCE_DESTROYED;
    EXPECT_EQ(Instance_Counts.markedDestroyed, before + 1);
    i->m_flags &= ~INSTANCE_DESTROYED;
    EXPECT_EQ(Instance_Counts.markedDestroyed, before);
    i->m_flags ^= INSTANCE_DESTROYED;
    EXPECT_EQ(Instance_Counts.markedDestroyed, before + 1);
    i->m_flags = 0u;
    EXPECT_EQ(Instance_Counts.markedDestroyed, before);
    EXPECT_EQ(h.Stop(), 0);
}

// Each instance's image speed is a power of two from its id, so that sums
// stay exact: an instance prepared twice, or missed, in some frame shows.
float SpeedOf(int id) { return static_cast<float>(1 << (id % 4)) / 4.0f; }

TEST_F(RoomUpkeepTest, EveryInstanceIsPreparedOnceAFrameWhateverTheListDoes)
{
    // No handler anywhere in the room: the pass runs no game code.
    Harness h;
    ASSERT_TRUE(h.StartGame(UpkeepGame(40, {2}))) << h.Output();
    std::map<int, int> frames;  // id -> frames it has been in the room
    for (CInstance* i = Run_Room->m_Active.head; i != nullptr; i = i->m_pNext) {
        i->m_imageIndex = 0.0f;
        i->m_imageSpeed = SpeedOf(i->m_id);
        frames[i->m_id] = 0;
    }
    for (int frame = 1; frame <= 9; ++frame) {
        // Between frames the list changes, or not, in each way it can.
        if (frame == 3) {
            CInstance* made = Run_Room->CreateInstance(5, 5, 2);
            made->m_imageSpeed = SpeedOf(made->m_id);
            frames[made->m_id] = 0;
        }
        if (frame == 5) {
            InstanceIdTable_Find(100010)->m_flags |= INSTANCE_DESTROYED;
            frames.erase(100010);
        }
        if (frame == 7) {
            CInstance* moved = InstanceIdTable_Find(100003);
            moved->m_depth = -10.0f;
            Instance_State.changeDepth.Add(moved);
        }
        for (CInstance* i = Run_Room->m_Active.head; i != nullptr; i = i->m_pNext)
            i->m_x = static_cast<float>(frame * 1000 + i->m_id % 1000);
        h.RunFrames(1);
        for (auto& [id, count] : frames)
            ++count;
        for (auto& [id, count] : frames) {
            CInstance* i = InstanceIdTable_Find(id);
            ASSERT_NE(i, nullptr) << id;
            ASSERT_EQ(i->m_xprevious, static_cast<float>(frame * 1000 + id % 1000)) << id << " frame " << frame;
            ASSERT_EQ(i->m_imageIndex, SpeedOf(id) * static_cast<float>(count)) << id << " frame " << frame;
        }
    }
    EXPECT_EQ(Run_Room->m_Active.count, 41);  // o_ctrl, 40, one made, one gone
    EXPECT_TRUE(g_animationEnds.empty());
    EXPECT_EQ(h.Stop(), 0);
}

TEST_F(RoomUpkeepTest, AHandlerSeesTheInstancesBeforeItPreparedAndTheRestNot)
{
    // First only o_plain instances: frames run with no handler in the room.
    // Then handlers come in, by an object change and by a new instance, and
    // each must run where the pass stands in the list's order.
    Harness h;
    ASSERT_TRUE(h.StartGame(UpkeepGame(6, {2}))) << h.Output();
    auto frame = [&](int n) {
        // A new x for every instance, so that the previous x shows whether
        // the pass has reached it this frame.
        for (CInstance* i = Run_Room->m_Active.head; i != nullptr; i = i->m_pNext)
            i->m_x = static_cast<float>(n * 1000 + i->m_id % 1000);
        h.RunFrames(1);
    };
    for (int n = 1; n <= 3; ++n)
        frame(n);
    EXPECT_TRUE(g_animationEnds.empty());
    InstanceIdTable_Find(100003)->ChangeObject(0);
    for (int n = 4; n <= 6; ++n)
        frame(n);
    const int made = Run_Room->CreateInstanceAtDepth(0, 0, 0, -1)->m_id;
    for (int n = 7; n <= 9; ++n)
        frame(n);
    EXPECT_EQ(g_animationEnds, (std::map<int, int>{{100003, 6}, {made, 3}}));
    EXPECT_EQ(g_outOfOrder, 0);
    EXPECT_EQ(h.Stop(), 0);
}

void Collect(CInstance* i, void* user) { static_cast<std::vector<int>*>(user)->push_back(i->m_id); }

TEST_F(RoomUpkeepTest, RoomsBeyondTheFirstTableSizeFindEveryIdAndEndClean)
{
    constexpr int kCount = 3000;
    // Every third one marked, many at once.
    for (int id = 100002; id < 100002 + kCount; id += 3)
        g_destroyOnFrame2.push_back(id);
    Harness h;
    ASSERT_TRUE(h.StartGame(UpkeepGame(kCount))) << h.Output();
    EXPECT_EQ(InstanceIdTable_Count(), kCount + 1);
    for (int id = 100001; id <= 100001 + kCount; ++id) {
        CInstance* i = InstanceIdTable_Find(id);
        ASSERT_NE(i, nullptr) << id;
        ASSERT_EQ(i->m_id, id);
    }
    EXPECT_EQ(InstanceIdTable_Find(100001 + kCount + 1), nullptr);
    EXPECT_EQ(InstanceIdTable_Find(100001 + 4096), nullptr);

    // Every instance once, grouped by id & 511 as in a table of the first size.
    std::vector<int> seen;
    InstanceIdTable_ForEach(Collect, &seen);
    for (size_t k = 1; k < seen.size(); ++k)
        ASSERT_LE(seen[k - 1] & 511, seen[k] & 511) << seen[k - 1] << " then " << seen[k];
    std::sort(seen.begin(), seen.end());
    std::vector<int> all;
    for (int id = 100001; id <= 100001 + kCount; ++id)
        all.push_back(id);
    EXPECT_EQ(seen, all);

    h.RunFrames(3);
    EXPECT_EQ(InstanceIdTable_Count(), kCount + 1 - int(g_destroyOnFrame2.size()));
    EXPECT_EQ(Run_Room->m_Active.count, kCount + 1 - int(g_destroyOnFrame2.size()));
    for (int id : g_destroyOnFrame2)
        ASSERT_EQ(InstanceIdTable_Find(id), nullptr) << id;
    ASSERT_NE(InstanceIdTable_Find(100003), nullptr);
    EXPECT_EQ(h.Stop(), 0);
    EXPECT_EQ(InstanceIdTable_Count(), 0);
}

}  // namespace
