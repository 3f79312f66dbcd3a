// Contacts become collision events after the step: once per touching pair
// per frame, on A then on B, last recorded first; sensors once per touch;
// categories from collision pairs decide which bodies touch at all.
#include "PhysicsFixture.h"

#include "Debug/Console.h"
#include "Function/Function_Resource.h"
#include "Object/Object_RunLink.h"

#include <array>
#include <cmath>
#include <vector>

namespace {

struct Event
{
    int self, other, points;
};
std::vector<Event> g_events;
CPhysicsWorld* g_world = nullptr;
int g_removeFixtureOf = -1;

void Record(CInstance* self, CInstance* other)
{
    g_events.push_back({self->m_id, other->m_id, g_world->GetContactPointCount(self)});
}

// A's event removes B's fixture: B's event still runs, its queries answer nothing.
void RecordAndRemove(CInstance* self, CInstance* other)
{
    Record(self, other);
    if (self->m_id == g_removeFixtureOf) return;
    if (auto* po = static_cast<CPhysicsObject*>(other->PhysicsObject())) po->RemoveFixture(0);
}

class Contacts : public PhysicsTest
{
public:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        g_events.clear();
        g_world = world;
        g_removeFixtureOf = -1;
    }
};

TEST_F(Contacts, RestingBoxesGiveOnePairOfEventsPerFrameOnAThenB)
{
    const int floorObject = AddObject();
    const int boxObject = AddObject();
    AddCollisionEvent(boxObject, floorObject, Record);
    AddCollisionEvent(floorObject, boxObject, Record);
    CInstance* floor = Body(floorObject, 320, 420, Template(300, 20, 0));
    CInstance* box = Body(boxObject, 320, 384, Template(16, 16, 1));  // resting on the floor
    Frames(1);
    g_events.clear();
    for (int frame = 0; frame < 3; ++frame) {
        Frames(1);
        ASSERT_EQ(g_events.size(), size_t(2 * (frame + 1))) << frame;
        const Event& first = g_events[size_t(2 * frame)];
        const Event& second = g_events[size_t(2 * frame + 1)];
        // The contact's fixture A gets its event first, then B with the roles swapped.
        EXPECT_EQ(first.self, second.other);
        EXPECT_EQ(first.other, second.self);
        EXPECT_TRUE((first.self == floor->m_id && first.other == box->m_id) ||
                    (first.self == box->m_id && first.other == floor->m_id));
        EXPECT_EQ(first.points, 2);  // a box face on a floor: two points
    }
}

TEST_F(Contacts, SubStepsAddManifoldsToOneRecord)
{
    const int o = AddObject();
    AddCollisionEvent(o, o, Record);
    Body(o, 320, 420, Template(300, 20, 0));
    Body(o, 320, 384, Template(16, 16, 1));
    world->updateSpeed = 180;  // three sub-steps a frame
    Frames(1);
    g_events.clear();
    Frames(1);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].points, 6);  // three manifolds of two points
}

// Every point of every sub-step's manifold answers the queries: a box resting
// on a floor touches it at its two lower corners, along the floor's normal.
std::vector<std::array<float, 4>> g_points;  // x, y, normal x, normal y
void RecordPoints(CInstance* self, CInstance*)
{
    g_points.clear();
    const int n = g_world->GetContactPointCount(self);
    for (int k = 0; k <= n; ++k) {
        std::array<float, 4> p{};
        const bool point = g_world->GetContactPoint(self, k, p[0], p[1]);
        const bool normal = g_world->GetContactNormal(self, k, p[2], p[3]);
        EXPECT_EQ(point, k < n) << k;
        EXPECT_EQ(normal, k < n) << k;
        if (k < n) g_points.push_back(p);
    }
}

TEST_F(Contacts, EachSubStepsPointsAndNormalAreAnswered)
{
    const int floorObject = AddObject();
    const int boxObject = AddObject();
    AddCollisionEvent(boxObject, floorObject, RecordPoints);
    Body(floorObject, 320, 420, Template(300, 20, 0));
    Body(boxObject, 320, 384, Template(16, 16, 1));
    world->updateSpeed = 180;
    Frames(2);
    g_points.clear();
    Frames(1);
    ASSERT_EQ(g_points.size(), 6u);
    for (size_t k = 0; k < g_points.size(); ++k) {
        const auto& p = g_points[k];
        EXPECT_NEAR(std::fabs(p[0] - 320), 16, 0.5) << k;
        EXPECT_NEAR(p[1], 400, 0.5) << k;
        EXPECT_NEAR(p[2], 0, 1e-4) << k;
        EXPECT_NEAR(std::fabs(p[3]), 1, 1e-4) << k;
    }
}

// Ten sub-steps a frame: the eight first manifolds are kept, the rest dropped
// with a warning on the debug console.
TEST_F(Contacts, ANinthManifoldIsDroppedWithAWarning)
{
    std::string console;
    Console_SetTap(
        [](const tagIConsole* c, const char* text, void* user) {
            if (c == g_pDebugConsole) *static_cast<std::string*>(user) += text;
        },
        &console);
    const int o = AddObject();
    AddCollisionEvent(o, o, Record);
    Body(o, 320, 420, Template(300, 20, 0));
    Body(o, 320, 384, Template(16, 16, 1));
    world->updateSpeed = 600;
    Frames(1);
    g_events.clear();
    console.clear();
    Frames(1);
    Console_SetTap(nullptr, nullptr);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].points, 16);  // eight manifolds of two points
    EXPECT_NE(console.find("WARNING: Too many manifolds in collision\n"), std::string::npos);
}

TEST_F(Contacts, ASensorReportsOncePerTouch)
{
    const int o = AddObject();
    AddCollisionEvent(o, o, Record);
    const int sensor = Template(40, 40, 0);
    Call("physics_fixture_set_sensor", {double(sensor), 1});
    Body(o, 320, 200, sensor);
    Body(o, 320, 140, Template(8, 8, 1));
    int framesWithEvents = 0;
    for (int frame = 0; frame < 60; ++frame) {
        const size_t before = g_events.size();
        Frames(1);
        if (g_events.size() != before) {
            ++framesWithEvents;
            EXPECT_EQ(g_events.size() - before, 2u);
        }
    }
    EXPECT_EQ(framesWithEvents, 1);
}

TEST_F(Contacts, ARemovedFixtureSkipsItsRecordsAndQueries)
{
    const int o = AddObject();
    AddCollisionEvent(o, o, RecordAndRemove);
    Body(o, 320, 420, Template(300, 20, 0));
    Body(o, 320, 384, Template(16, 16, 1));
    Frames(1);
    ASSERT_EQ(g_events.size(), 2u);
    // B's event still runs in the same dispatch; its contact answers nothing now.
    EXPECT_EQ(g_events[1].points, 0);
    EXPECT_GT(g_events[0].points, 0);
}

TEST_F(Contacts, CategoriesComeFromCollisionPairs)
{
    const int a = AddObject();
    const int b = AddObject();
    const int c = AddObject();
    AddCollisionEvent(a, b, Record);
    // a and b collide; c has no pair with anything and falls through the floor.
    Body(b, 320, 420, Template(300, 20, 0));
    CInstance* onFloor = Body(a, 320, 300, Template(8, 8, 1));
    CInstance* through = Body(c, 200, 300, Template(8, 8, 1));
    Frames(120);
    EXPECT_NEAR(onFloor->m_y, 392, 0.5);
    EXPECT_GT(through->m_y, 450);
    EXPECT_EQ(Po(through)->category, -1);
    EXPECT_NE(world->categories[Po(onFloor)->category].mask & world->categories[1 - Po(onFloor)->category].bit, 0u);
}

TEST_F(Contacts, AChildWithItsParentsPairsSharesItsCategory)
{
    const int wall = AddObject();
    const int parent = AddObject();
    const int child = AddObject();
    Object_Get(child)->m_parentIndex = parent;
    Object_Get(child)->m_parent = Object_Get(parent);
    AddCollisionEvent(parent, wall, Record);
    AddCollisionEvent(child, wall, Record);
    CInstance* p = Body(parent, 100, 100, Template(8, 8, 1));
    CInstance* k = Body(child, 200, 100, Template(8, 8, 1));
    EXPECT_EQ(Po(p)->category, Po(k)->category);
}

TEST_F(Contacts, AThirtyThirdCategoryIsRefusedWithTheMessage)
{
    const int partner = AddObject();
    std::vector<int> objects;
    for (int k = 0; k < 33; ++k) {
        objects.push_back(AddObject());
        AddCollisionEvent(objects.back(), partner, Record);
    }
    const int f = Template(4, 4, 1);
    for (int k = 0; k < 32; ++k)
        Body(objects[size_t(k)], float(10 * k), 10, f);
    EXPECT_EQ(TakeError(), "");
    CInstance* last = Body(objects[32], 400, 10, f);
    EXPECT_NE(TakeError().find("Unable to assign a collision category for object"), std::string::npos);
    ASSERT_NE(Po(last), nullptr);
    EXPECT_EQ(Po(last)->category, -1);
}

// Bodies bound in the same frame share one refiltering of the world: the
// contacts found, and the order of their events, are those of a world that
// refilters every fixture after each body, as it did before. Boxes drop in
// waves onto a pile that is still moving, some overlapping it as they come.
struct PileRun
{
    std::vector<std::array<int, 3>> events;  // frame, then self and other by binding order
    std::vector<float> positions;
};
std::vector<int> g_ids;
int g_frame = 0;
PileRun* g_run = nullptr;

int BindingIndex(const CInstance* i)
{
    for (size_t k = 0; k < g_ids.size(); ++k)
        if (g_ids[k] == i->m_id) return int(k);
    return -1;
}

void RecordInOrder(CInstance* self, CInstance* other)
{
    g_run->events.push_back({g_frame, BindingIndex(self), BindingIndex(other)});
}

TEST_F(Contacts, BodiesBoundTogetherTouchAsWhenEachRefilteredTheWorld)
{
    const int o = AddObject();
    AddCollisionEvent(o, o, RecordInOrder);
    const int box = Template(6, 6, 1);
    const int floor = Template(200, 10, 0);
    auto run = [&](bool refilterAfterEach) {
        PileRun result;
        g_run = &result;
        g_ids.clear();
        auto bind = [&](float x, float y, int fixture) {
            CInstance* i = Body(o, x, y, fixture);
            g_ids.push_back(i->m_id);
            if (refilterAfterEach) {
                world->filtersApplied = false;
                world->ApplyCollisionFilters();
            }
        };
        bind(320, 400, floor);
        std::vector<CInstance*> bound;
        for (g_frame = 0; g_frame < 90; ++g_frame) {
            if (g_frame % 15 == 0) {
                // A few bodies go first, so that the new ones take their places
                // in the library's tree; each new box half covers an old one.
                for (int k = 0; k < 3 && !bound.empty(); ++k) {
                    Physics_DestroyInstanceBody(bound.front());
                    bound.erase(bound.begin());
                }
                const std::vector<CInstance*> old = bound;
                for (int k = 0; k < 12; ++k) {
                    float x = 250.0f + float((k * 37 + g_frame * 11) % 140), y = 300.0f + float((k * 53) % 90);
                    if (!old.empty()) {
                        x = old[size_t(k) % old.size()]->m_x + 6;
                        y = old[size_t(k) % old.size()]->m_y - 5;
                    }
                    bind(x, y, box);
                    for (CInstance* i = m_room->m_Active.head; i != nullptr; i = i->m_pNext)
                        if (i->m_id == g_ids.back()) bound.push_back(i);
                }
            }
            Frames(1);
        }
        for (int id : g_ids)
            for (CInstance* i = m_room->m_Active.head; i != nullptr; i = i->m_pNext)
                if (i->m_id == id) {
                    result.positions.push_back(i->m_x);
                    result.positions.push_back(i->m_y);
                }
        g_run = nullptr;
        // A fresh world for the next run; the instances of this one keep no body.
        Physics_RoomDeleteWorld(m_room);
        Call("physics_world_create", {0.1});
        world = m_room->m_pPhysicsWorldObj;
        world->updateSpeed = 60;
        g_world = world;
        return result;
    };
    const PileRun shared = run(false);
    const PileRun each = run(true);
    ASSERT_GT(shared.events.size(), 500u);
    EXPECT_TRUE(shared.events == each.events);
    EXPECT_TRUE(shared.positions == each.positions);
}

// The handlers of a dispatch are found once per pair of objects: what an
// earlier event of the same dispatch changes is seen by the later ones.
struct Performed
{
    int self, other, handler;
};
std::vector<Performed> g_performed;
int g_floorObject = -1, g_boxObject = -1, g_parentObject = -1;
bool g_adopt = false;

template <int kHandler> void Mark(CInstance* self, CInstance* other)
{
    g_performed.push_back({self->m_id, other->m_id, kHandler});
}

// The boxes' inherited handler takes their object's parent away: the boxes
// have no handler for the floor from then on.
void Disown(CInstance* self, CInstance* other)
{
    Mark<1>(self, other);
    if (!g_adopt) return;
    g_adopt = false;
    PhysicsTest::Call("object_set_parent", {double(g_boxObject), -1});
}

class ContactHandlers : public Contacts
{
public:
    void SetUp() override
    {
        Contacts::SetUp();
        InitFunctions_Resource();
        g_performed.clear();
        g_adopt = false;
    }
};

TEST_F(ContactHandlers, AHandlerDroppedDuringTheDispatchRunsNoMore)
{
    g_floorObject = AddObject();
    g_boxObject = AddObject();
    g_parentObject = AddObject();
    Object_Get(g_boxObject)->m_parentIndex = g_parentObject;
    Object_Get(g_boxObject)->m_parent = Object_Get(g_parentObject);
    AddCollisionEvent(g_parentObject, g_floorObject, Disown);
    Object_Get(g_boxObject)->m_events[Event_Key(ev_collision, g_floorObject)] =
        Object_Get(g_parentObject)->FindEvent(ev_collision, g_floorObject);  // inherited, as the load makes it
    ObjectLists_Build();
    Body(g_floorObject, 320, 420, Template(300, 20, 0));
    for (float x : {120.0f, 240.0f, 360.0f, 480.0f})
        Body(g_boxObject, x, 384, Template(16, 16, 1));
    Frames(1);
    g_performed.clear();
    Frames(1);
    ASSERT_EQ(g_performed.size(), 4u);
    // All four boxes touch the floor; the first box's event disowns, so the
    // other three contacts of the same dispatch perform nothing.
    g_performed.clear();
    g_adopt = true;
    Frames(1);
    EXPECT_EQ(g_performed.size(), 1u);
}

// A box's event asks for another room: the rest of the dispatch performs nothing.
void LeaveRoom(CInstance* self, CInstance* other)
{
    Mark<1>(self, other);
    if (g_adopt) Events_SetNewRoomCode(0);
    g_adopt = false;
}

TEST_F(ContactHandlers, ARoomChangeAskedForInTheDispatchStopsItsCollisions)
{
    const int floor = AddObject();
    const int box = AddObject();
    AddCollisionEvent(box, floor, LeaveRoom);
    Body(floor, 320, 420, Template(300, 20, 0));
    for (float x : {120.0f, 240.0f, 360.0f, 480.0f})
        Body(box, x, 384, Template(16, 16, 1));
    Frames(2);
    g_performed.clear();
    g_adopt = true;
    Frames(1);
    Events_SetNewRoomCode(-1);
    EXPECT_EQ(g_performed.size(), 1u);
}

TEST_F(ContactHandlers, EachPairOfObjectsRunsItsOwnHandler)
{
    const int box = AddObject();
    const int stone = AddObject();
    // Far apart in the object table, as a big game's objects are: a table of
    // found handlers that mixed up their pairs would give one both answers.
    for (int k = 0; k < 63; ++k)
        AddObject();
    const int ice = AddObject();
    AddCollisionEvent(box, stone, Mark<1>);
    AddCollisionEvent(box, ice, Mark<2>);
    const CInstance* stoneFloor = Body(stone, 160, 420, Template(140, 20, 0));
    const CInstance* iceFloor = Body(ice, 480, 420, Template(140, 20, 0));
    const CInstance* onStone = Body(box, 160, 384, Template(16, 16, 1));
    const CInstance* onIce = Body(box, 480, 384, Template(16, 16, 1));
    Frames(2);
    g_performed.clear();
    Frames(1);
    ASSERT_EQ(g_performed.size(), 2u);
    for (const Performed& p : g_performed) {
        if (p.self == onStone->m_id) {
            EXPECT_EQ(p.other, stoneFloor->m_id);
            EXPECT_EQ(p.handler, 1);
        } else {
            EXPECT_EQ(p.self, onIce->m_id);
            EXPECT_EQ(p.other, iceFloor->m_id);
            EXPECT_EQ(p.handler, 2);
        }
    }
}

// A handler runs as its own event, one level deep, and event_inherited from it
// runs the parent's handler of the same collision; all is as before afterwards.
struct Seen
{
    int object, type, number, depth;
};
std::vector<Seen> g_seen;

void SeeState(CInstance* self)
{
    const ObjectEventState& s = Object_EventState;
    g_seen.push_back({s.currentObject, s.currentType, s.currentNumber, s.depth});
    EXPECT_EQ(g_pCurrentSelfForErrors, self);
    EXPECT_FALSE(s.argumentRelative);
}
void ParentHandler(CInstance* self, CInstance*) { SeeState(self); }
void ChildHandler(CInstance* self, CInstance* other)
{
    SeeState(self);
    Direct_EventInherited(self, other);
}

TEST_F(ContactHandlers, AHandlerRunsAsItsEventAndInheritsItsParents)
{
    const int floor = AddObject();
    const int parent = AddObject();
    const int child = AddObject();
    Object_Get(child)->m_parentIndex = parent;
    Object_Get(child)->m_parent = Object_Get(parent);
    AddCollisionEvent(parent, floor, ParentHandler);
    AddCollisionEvent(child, floor, ChildHandler);
    Body(floor, 320, 420, Template(300, 20, 0));
    Body(child, 320, 384, Template(16, 16, 1));
    g_seen.clear();
    Object_EventState.argumentRelative = true;
    Frames(3);
    ASSERT_FALSE(g_seen.empty());
    ASSERT_EQ(g_seen.size() % 2, 0u);
    for (size_t k = 0; k < g_seen.size(); k += 2) {
        EXPECT_EQ(g_seen[k].object, child);
        EXPECT_EQ(g_seen[k + 1].object, parent);
        for (const Seen& s : {g_seen[k], g_seen[k + 1]}) {
            EXPECT_EQ(s.type, ev_collision);
            EXPECT_EQ(s.number, floor);
        }
        EXPECT_EQ(g_seen[k].depth, 1);
        EXPECT_EQ(g_seen[k + 1].depth, 2);
    }
    const ObjectEventState& s = Object_EventState;
    EXPECT_EQ(s.depth, 0);
    EXPECT_EQ(s.currentObject, -1);
    EXPECT_EQ(s.currentType, -1);
    EXPECT_EQ(s.currentNumber, -1);
    EXPECT_TRUE(s.argumentRelative);
    Object_EventState.argumentRelative = false;
}

}  // namespace
