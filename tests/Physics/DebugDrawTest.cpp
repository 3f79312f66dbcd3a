// The debug views drawn through the renderer: the library's whole-world view
// with the flags game code selects, and an instance's own shapes and joints
// in the current colour. Goldens live in tests/Physics/golden.
#include "Drawing/DrawingFixture.h"

#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Object/Object_Main.h"
#include "Physics/Physics.h"
#include "Physics/PhysicsWorld.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Variable/Variable_BuiltIn.h"

namespace {

class DebugDraw : public DrawingTest
{
protected:
    void SetUp() override
    {
        width = 96;
        height = 64;
        DrawingTest::SetUp();
        goldenFolder = "/tests/Physics/golden/";
        g_InstanceVariableCount = 8;
        Code_Variable_Init(4, 8);
        Variable_BuiltIn_Init();
        Object_Init();
        Physics_Shutdown();
        InitFunctions_Physics();
        room = new CRoom();
        room->m_width = width;
        room->m_height = height;
        room->m_speed = 60;
        Run_Room = room;
        Do("physics_world_create", {0.1});
        object = Object_Add();
    }
    void TearDown() override
    {
        Physics_RoomDeleteWorld(room);
        Run_Room = nullptr;
        delete room;
        Physics_Shutdown();
        Object_Init();
        Variable_FreeTables();
        Code_Variable_Free();
        DrawingTest::TearDown();
    }

    // A fixture made by the built-ins and bound to a new instance at (x, y).
    CInstance* Bind(float x, float y, float angle, const std::function<void(double)>& shape, double density)
    {
        CInstance* i = room->CreateInstance(x, y, object);
        i->m_imageAngle = angle;
        std::vector<RValue> none;
        RValue r = FunctionsFixture::CallValues("physics_fixture_create", none);
        const double f = r.val;
        shape(f);
        Do("physics_fixture_set_density", {f, density});
        std::vector<RValue> args = {RValue_Real(f), RValue_Real(-1)};
        RValue id = FunctionsFixture::CallValues("physics_fixture_bind", args, i);
        EXPECT_EQ(id.val, 0);
        return i;
    }

    void Scene()
    {
        floor = Bind(48, 56, 0, [](double f) { Do("physics_fixture_set_box_shape", {f, 40, 4}); }, 0);
        box = Bind(30, 30, 30, [](double f) { Do("physics_fixture_set_box_shape", {f, 8, 6}); }, 1);
        ball = Bind(70, 28, 0, [](double f) { Do("physics_fixture_set_circle_shape", {f, 9}); }, 1);
        Bind(10, 10, 0, [](double f) { Do("physics_fixture_set_edge_shape", {f, 0, 0, 20, 6}); }, 0);
        std::vector<RValue> args;
        for (double v : std::initializer_list<double>{double(box->m_id), double(ball->m_id), 30, 30, 70, 28, 0})
            args.push_back(RValue_Real(v));
        FunctionsFixture::CallValues("physics_joint_distance_create", args);
        std::vector<RValue> rev;
        for (double v : std::initializer_list<double>{double(floor->m_id), double(ball->m_id), 70, 28, 0, 0, 0, 0, 0, 0, 0})
            rev.push_back(RValue_Real(v));
        FunctionsFixture::CallValues("physics_joint_revolute_create", rev);
    }

    CRoom* room = nullptr;
    int object = 0;
    CInstance* floor = nullptr;
    CInstance* box = nullptr;
    CInstance* ball = nullptr;
};

TEST_F(DebugDraw, TheWorldViewDrawsShapesAndJoints)
{
    Scene();
    Do("physics_world_draw_debug", {1 | 2});
    EXPECT_TRUE(Check("world_shapes_joints.png"));
    // The colour left behind is the last primitive's.
    EXPECT_NE(Draw_GetColour(), 0xFFFFFFu);
}

TEST_F(DebugDraw, FlagsWithoutALibraryViewDrawNothing)
{
    Scene();
    const std::vector<uint32_t> before = FramePixels();
    Do("physics_world_draw_debug", {16 | 32});
    EXPECT_EQ(FramePixels(), before);
}

TEST_F(DebugDraw, AnInstanceDrawsItsOwnShapesAndJointsInTheCurrentColour)
{
    Scene();
    Draw_SetColour(0x00FFFF);  // yellow
    for (CInstance* i : {floor, box, ball}) {
        std::vector<RValue> none;
        FunctionsFixture::CallValues("physics_draw_debug", none, i);
    }
    EXPECT_TRUE(Check("instance_debug.png"));
}

}  // namespace
