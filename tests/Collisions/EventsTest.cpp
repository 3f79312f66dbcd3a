// The frame's collision-event pass in tree mode and in list mode.
#include "CollisionFixture.h"
#include "Run/Run.h"

namespace {

std::vector<std::pair<int, int>> g_events;  // (self id, other id)
CRoom* g_room = nullptr;
int g_spawnObject = -1;

void Record(CInstance* self, CInstance* other) { g_events.emplace_back(self->m_id, other->m_id); }

void RecordAndSpawnOnce(CInstance* self, CInstance* other)
{
    Record(self, other);
    if (g_spawnObject >= 0) {
        g_room->CreateInstance(self->m_x, self->m_y, g_spawnObject);
        g_spawnObject = -1;
    }
}

class Events : public CollisionFixture
{
protected:
    void SetUp() override
    {
        CollisionFixture::SetUp();
        g_events.clear();
        g_room = m_room;
        g_spawnObject = -1;
    }
    // The frame's motion and collision steps.
    void Step()
    {
        for (CInstance* i = m_room->m_Active.head; i != nullptr; i = i->m_pNext) {
            i->m_xprevious = i->m_x;
            i->m_yprevious = i->m_y;
        }
        Run_UpdateMotion(false);
        Collision_ProcessEvents();
    }
};

TEST_F(Events, ASolidPairIsMovedBackGetsItsEventAndIsRetried)
{
    for (const bool tree : {true, false}) {
        SetTree(tree);
        const int sprite = AddBlock(8, 8);
        const int wall = AddObject(sprite, true);
        const int mover = AddObject(sprite, true);
        AddCollisionEvent(mover, wall, Record);
        Spawn(wall, 110, 100);
        CInstance* m = Spawn(mover, 100, 100);
        m->SetHSpeed(4);
        g_events.clear();
        Step();
        // Moved to 104, back to 100, the event, moved to 104 again and back again.
        EXPECT_EQ(m->m_x, 100) << tree;
        ASSERT_EQ(g_events.size(), 1u) << tree;
        EXPECT_EQ(g_events[0].first, m->m_id);
        // Without solidity the mover stays where its speed took it.
        m->m_flags &= ~INSTANCE_SOLID;
        for (CInstance* i = m_room->m_Active.head; i != nullptr; i = i->m_pNext)
            i->m_flags &= ~INSTANCE_SOLID;
        g_events.clear();
        Step();
        EXPECT_EQ(m->m_x, 104) << tree;
        EXPECT_EQ(g_events.size(), 1u) << tree;
        for (CInstance* i = m_room->m_Active.head; i != nullptr; i = i->m_pNext)
            i->m_flags |= INSTANCE_DESTROYED;
        m_room->RemoveMarkedInstances();
    }
}

TEST_F(Events, OverlappingInstancesThatNeverMoveCollideEveryPass)
{
    const int ball = AddObject(AddBlock(8, 8));
    AddCollisionEvent(ball, ball, Record);
    CInstance* a = Spawn(ball, 0, 0);
    CInstance* b = Spawn(ball, 4, 4);
    for (int pass = 0; pass < 4; ++pass) {
        g_events.clear();
        Collision_ProcessEvents();
        // Each pass: one pair, an event on each of the two (the second of the pair is queued again).
        ASSERT_EQ(g_events.size(), 2u) << pass;
        EXPECT_TRUE(
            (g_events[0] == std::make_pair(a->m_id, b->m_id) && g_events[1] == std::make_pair(b->m_id, a->m_id)) ||
            (g_events[0] == std::make_pair(b->m_id, a->m_id) && g_events[1] == std::make_pair(a->m_id, b->m_id)));
    }
    // Apart, they are no longer queued and the pass finds nothing.
    b->SetPosition(300, 300);
    Collision_ProcessEvents();
    g_events.clear();
    Collision_ProcessEvents();
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Events, InListModeAnInstanceMadeByACollisionEventWaitsForTheNextPass)
{
    SetTree(false);
    const int ball = AddObject(AddBlock(8, 8));
    AddCollisionEvent(ball, ball, RecordAndSpawnOnce);
    Spawn(ball, 0, 0);
    Spawn(ball, 4, 4);
    g_spawnObject = ball;
    Collision_ProcessEvents();
    // The pair is met from both sides, two events each; the new third one is left out.
    EXPECT_EQ(g_events.size(), 4u);
    g_events.clear();
    Collision_ProcessEvents();
    EXPECT_EQ(g_events.size(), 12u);  // three overlapping: three pairs, both ways, two events
}

}  // namespace
