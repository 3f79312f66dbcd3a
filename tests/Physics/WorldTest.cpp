// The world: defaults, sub-steps, gravity waking, resting and bouncing bodies,
// instances synced with their offsets, and a world that goes mid-step.
#include "PhysicsFixture.h"

#include "Path/Path_Class.h"
#include "Path/Path_Main.h"

namespace {

void Nothing(CInstance*, CInstance*) {}

TEST_F(PhysicsTest, ANewWorldHasTheDefaults)
{
    EXPECT_FLOAT_EQ(world->world->GetGravity().y, 10.0f);
    EXPECT_FLOAT_EQ(world->world->GetGravity().x, 0.0f);
    EXPECT_EQ(world->iterations, 10);
    EXPECT_FALSE(world->paused);
    EXPECT_EQ(world->contactCount, 0);
    EXPECT_EQ(world->contactCapacity, 10);
    for (const PhysicsCategory& c : world->categories)
        EXPECT_EQ(c.objectIndex, -1);
    // physics_world_create on a room with a world changes only scale and speed.
    Call("physics_world_gravity", {1, 2});
    m_room->m_speed = 30;
    Call("physics_world_create", {0.05});
    EXPECT_EQ(m_room->m_pPhysicsWorldObj, world);
    EXPECT_FLOAT_EQ(world->scale, 0.05f);
    EXPECT_EQ(world->updateSpeed, 30);
    EXPECT_FLOAT_EQ(world->world->GetGravity().x, 1.0f);
}

TEST_F(PhysicsTest, ACopiedRoomGetsAnEmptyWorldWithTheSameSettings)
{
    Body(AddObject(), 100, 100, Template(8, 8, 1));
    world->updateSpeed = 90;
    world->iterations = 4;
    world->paused = true;
    Call("physics_world_gravity", {3, -2});
    auto* copy = new CRoom();
    Physics_RoomCreateWorld(copy, m_room);  // what a room copy does for its world
    CPhysicsWorld* w = copy->m_pPhysicsWorldObj;
    ASSERT_NE(w, nullptr);
    EXPECT_NE(w, world);
    EXPECT_FLOAT_EQ(w->scale, 0.1f);
    EXPECT_EQ(w->updateSpeed, 90);
    EXPECT_EQ(w->iterations, 4);
    EXPECT_FALSE(w->paused);
    EXPECT_FLOAT_EQ(w->world->GetGravity().x, 3);
    EXPECT_FLOAT_EQ(w->world->GetGravity().y, -2);
    EXPECT_EQ(w->world->GetBodyCount(), 0);
    Physics_RoomDeleteWorld(copy);
    EXPECT_EQ(copy->m_pPhysicsWorldObj, nullptr);
    EXPECT_EQ(Run_Room, m_room);
    delete copy;
}

TEST_F(PhysicsTest, SubStepsFollowTheUpdateSpeedOverTheFrameRate)
{
    struct Case
    {
        int speed, rate;
        std::vector<float> steps;
    };
    const Case cases[] = {
        {60, 60, {1.0f / 60}},        {30, 60, {1.0f / 60}},       {120, 60, {1.0f / 120, 1.0f / 120}},
        {90, 60, {1.0f / 90, 1.0f / 180}}, {0, 60, {}}, {-5, 60, {}}, {60, 0, {}},
    };
    for (const Case& c : cases) {
        world->updateSpeed = c.speed;
        world->Update(c.rate, false);
        ASSERT_EQ(world->lastSteps.size(), c.steps.size()) << c.speed << " at " << c.rate;
        for (size_t k = 0; k < c.steps.size(); ++k)
            EXPECT_NEAR(world->lastSteps[k], c.steps[k], 1e-7) << c.speed << " at " << c.rate;
    }
}

TEST_F(PhysicsTest, GravityWakesOnlySleepingDynamicBodies)
{
    const int o = AddObject();
    CInstance* d = Body(o, 100, 100, Template(8, 8, 1));
    CInstance* s = Body(o, 200, 100, Template(8, 8, 0));
    const int kf = Template(8, 8, 0);
    Call("physics_fixture_set_kinematic", {double(kf)});
    CInstance* k = Body(o, 300, 100, kf);
    for (CInstance* i : {d, s, k})
        Po(i)->body->SetAwake(false);
    world->SetGravity(0, 0);
    EXPECT_FALSE(Po(d)->body->IsAwake());
    world->SetGravity(0, 5);
    EXPECT_TRUE(Po(d)->body->IsAwake());
    EXPECT_FALSE(Po(s)->body->IsAwake());
    EXPECT_FALSE(Po(k)->body->IsAwake());
    EXPECT_EQ(Po(s)->body->GetType(), b2_staticBody);
    EXPECT_EQ(Po(k)->body->GetType(), b2_kinematicBody);
    EXPECT_EQ(Po(d)->body->GetType(), b2_dynamicBody);
}

// A 32-pixel box dropped onto a static floor comes to rest on it: its centre
// half a box above the floor's top, within half a pixel (the library keeps a
// skin of 0.01 m, 0.1 px here, on each shape).
TEST_F(PhysicsTest, ABodyRestingOnAStaticFloorSettlesAtTheExpectedHeight)
{
    struct Case
    {
        float dropFrom, halfSize;
    };
    for (const Case c : {Case{100, 16}, Case{300, 8}, Case{390, 4}}) {
        const int o = AddObject();
        AddCollisionEvent(o, o, Nothing);
        CInstance* floor = Body(o, 320, 420, Template(300, 20, 0));
        CInstance* box = Body(o, 320, c.dropFrom, Template(c.halfSize, c.halfSize, 1.0f));
        Frames(300);
        EXPECT_NEAR(box->m_y, 400 - c.halfSize, 0.5) << c.halfSize;
        EXPECT_NEAR(box->m_x, 320, 0.01);
        EXPECT_FALSE(Po(box)->body->IsAwake()) << "settled bodies sleep";
        for (CInstance* i : {floor, box})
            i->m_flags |= INSTANCE_DESTROYED;
        Frames(1);  // released before the step
        EXPECT_EQ(box->PhysicsObject(), nullptr);
        m_room->RemoveMarkedInstances();
    }
}

// A ball of restitution 1 dropped on a floor of restitution 1 climbs back to
// within 3% of its drop height (the solver's position correction and the
// sub-step's discrete gravity lose a little each bounce).
TEST_F(PhysicsTest, RestitutionOneBouncesBackToItsHeight)
{
    const int o = AddObject();
    AddCollisionEvent(o, o, Nothing);
    Body(o, 320, 420, Template(300, 20, 0, 1.0f));
    CInstance* ball = Body(o, 320, 100, Template(10, 0, 1.0f, 1.0f));
    const float drop = 400 - 10 - 100;  // from the centre's start to rest on the floor
    bool fell = false;
    float highest = 1e9f;
    float previous = ball->m_y;
    for (int frame = 0; frame < 600; ++frame) {
        Frames(1);
        if (ball->m_y < previous && ball->m_y > 300) fell = true;  // going up after the bounce
        if (fell) highest = std::min(highest, ball->m_y);
        if (fell && ball->m_y > previous) break;  // the top of the climb
        previous = ball->m_y;
    }
    ASSERT_TRUE(fell);
    EXPECT_NEAR(390 - highest, drop, drop * 0.03f);
}

TEST_F(PhysicsTest, AnOffsetIsTurnedWithTheBody)
{
    const int o = AddObject();
    CInstance* i = Spawn(o, 100, 50);
    const int f = Template(4, 4, 1);
    Call("physics_fixture_bind_ext", {double(f), -1, 10, 0}, i);
    // Instance at (100, 50), offset (10, 0), scale 0.1: body origin (9, 5).
    EXPECT_NEAR(Po(i)->body->GetPosition().x, 9.0f, 1e-5);
    EXPECT_NEAR(Po(i)->body->GetPosition().y, 5.0f, 1e-5);
    world->SetGravity(0, 0);
    // image_angle -90 in room terms is body angle pi/2: the instance sits at origin / scale + (0, 10).
    Po(i)->body->SetTransform(b2Vec2(20, 30), kPhysicsPi / 2);
    Frames(1);
    EXPECT_NEAR(i->m_x, 200, 1e-3);
    EXPECT_NEAR(i->m_y, 310, 1e-3);
    EXPECT_NEAR(i->m_imageAngle, -90, 1e-3);
}

TEST_F(PhysicsTest, APausedWorldNeitherStepsNorDispatches)
{
    const int o = AddObject();
    CInstance* b = Body(o, 100, 100, Template(8, 8, 1));
    Call("physics_pause_enable", {1});
    Frames(10);
    EXPECT_FLOAT_EQ(b->m_y, 100);
    Call("physics_pause_enable", {0});
    Frames(10);
    EXPECT_GT(b->m_y, 100);
}

// A body whose instance was destroyed during the frame goes before the step,
// with its joints, and its instance no longer has a physics link.
TEST_F(PhysicsTest, ADestroyedInstanceIsReleasedWithItsJoints)
{
    const int o = AddObject();
    CInstance* a = Body(o, 100, 100, Template(8, 8, 1));
    CInstance* b = Body(o, 150, 100, Template(8, 8, 1));
    const int j = int(Call("physics_joint_distance_create", {double(a->m_id), double(b->m_id), 100, 100, 150, 100, 0}));
    ASSERT_GE(j, 1);
    b->m_flags |= INSTANCE_DESTROYED;
    Frames(1);
    EXPECT_EQ(b->PhysicsObject(), nullptr);
    EXPECT_EQ(PhysicsJoint_Find(j), nullptr);
    EXPECT_EQ(world->world->GetJointCount(), 0);
    EXPECT_EQ(world->world->GetBodyCount(), 1);
}

// A collision event that deletes the world (the room is cleared from inside
// it) ends the dispatch; no later record is read and nothing dangles.
CRoom* g_clearRoom = nullptr;
int g_eventsAfterClear = 0;
void ClearWorld(CInstance*, CInstance*)
{
    if (g_clearRoom->m_pPhysicsWorldObj == nullptr) {
        ++g_eventsAfterClear;
        return;
    }
    Physics_RoomDeleteWorld(g_clearRoom);
}

TEST_F(PhysicsTest, AWorldRemovedMidStepEndsTheDispatch)
{
    g_clearRoom = m_room;
    g_eventsAfterClear = 0;
    const int o = AddObject();
    AddCollisionEvent(o, o, ClearWorld);
    Body(o, 320, 420, Template(300, 20, 0));
    CInstance* boxes[3];
    for (int k = 0; k < 3; ++k)
        boxes[k] = Body(o, 200.0f + 100.0f * float(k), 395, Template(8, 8, 1));
    Frames(3);
    EXPECT_EQ(m_room->m_pPhysicsWorldObj, nullptr);
    EXPECT_EQ(g_eventsAfterClear, 0);
    for (CInstance* b : boxes)
        EXPECT_EQ(b->PhysicsObject(), nullptr);
    // The frame now runs the ordinary motion pass.
    EXPECT_FALSE(Physics_UpdateRoom(m_room, false));
    world = nullptr;
}

// An object with physics settings gets its body when its instance is made:
// a polygon of its points times the image scales (reversed for a mirror), or
// a circle of its second point's x.
TEST_F(PhysicsTest, AnObjectWithPhysicsGetsItsBodyFromItsSettings)
{
    const int o = AddObject(AddBlock(8, 8));
    CObject* obj = Object_Get(o);
    obj->m_usesPhysics = true;
    obj->m_shape = 1;
    obj->m_density = 0.5f;
    obj->m_physicsPointCount = 4;
    obj->m_physicsPoints = new float[8]{0, 0, 20, 0, 20, 10, 0, 10};
    CInstance* i = Spawn(o, 100, 100);
    ASSERT_NE(Po(i), nullptr);
    EXPECT_EQ(Po(i)->body->GetType(), b2_dynamicBody);
    const auto* poly = static_cast<const b2PolygonShape*>(Po(i)->body->GetFixtureList()->GetShape());
    EXPECT_EQ(poly->m_count, 4);
    EXPECT_NEAR(poly->m_centroid.x, 1.0f, 1e-4);  // (10 pixels) x 0.1
    EXPECT_NEAR(poly->m_centroid.y, 0.5f, 1e-4);
    // A mirrored instance gives the same box, its points taken in reverse.
    i->m_imageXScale = -1;
    i->RecreatePhysicsBody(m_room);
    EXPECT_EQ(TakeError(), "");
    ASSERT_NE(Po(i), nullptr);
    // A circle: radius from the second point, offset from the first.
    obj->m_shape = 0;
    i->m_imageXScale = 1;
    i->RecreatePhysicsBody(m_room);
    ASSERT_NE(Po(i), nullptr);
    EXPECT_NEAR(Po(i)->body->GetFixtureList()->GetShape()->m_radius, 2.0f, 1e-5);
    EXPECT_FLOAT_EQ(Po(i)->offsetX, 0);
    i->m_imageYScale = 2;
    i->RecreatePhysicsBody(m_room);
    EXPECT_NE(TakeError().find("Image scale for physics object using circle collision should not vary across axes"),
              std::string::npos);
}

int g_endOfPath = 0;
void CountEndOfPath(CInstance*, CInstance*) { ++g_endOfPath; }

// A paused world still moves a kinematic body along its path, with its End Of
// Path event; a dynamic body's path moves only its instance.
TEST_F(PhysicsTest, APausedWorldStillMovesBodiesAlongTheirPaths)
{
    g_endOfPath = 0;
    const int path = Path_Add();
    Path_Get(path)->SetClosed(false);
    Path_Get(path)->AddPoint(0, 0, 100);
    Path_Get(path)->AddPoint(100, 0, 100);
    const int o = AddObject();
    AddEvent(o, ev_other, 8, CountEndOfPath);
    const int kf = Template(4, 4, 0);
    Call("physics_fixture_set_kinematic", {double(kf)});
    CInstance* k = Body(o, 0, 0, kf);
    k->StartPath(path, 10, 1, 0, false, 0);
    Call("physics_pause_enable", {1});
    for (int frame = 0; frame < 5; ++frame)
        Physics_UpdateRoom(m_room, true);
    EXPECT_NEAR(k->m_x, 50, 1e-3);
    EXPECT_NEAR(Po(k)->body->GetPosition().x, 5.0f, 1e-4);
    for (int frame = 0; frame < 6; ++frame)
        Physics_UpdateRoom(m_room, true);
    EXPECT_EQ(g_endOfPath, 1);
    EXPECT_NEAR(Po(k)->body->GetPosition().x, 10.0f, 1e-4);
}

}  // namespace
