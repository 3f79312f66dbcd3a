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
#include "Graphics/Graphics_Texture.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include "Variable/Variable_BuiltIn.h"

namespace {

// Each test starts with a room of the frame's size, a physics world at 0.1 metres per pixel and
// one object. Scene is called only by the tests that need bodies; the particle test works in the
// empty world.
class DebugDraw : public DrawingTest
{
protected:
    void SetUp() override
    {
        // The size goes in before the base SetUp, and the room below takes the same numbers.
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
        // The room becomes the running one before the world built-in is called, since that call
        // names no room.
        Run_Room = room;
        Do("physics_world_create", {0.1});
        object = Object_Add();
    }
    void TearDown() override
    {
        // The world goes while its room still exists; the room is deleted only after Run_Room has
        // let go of it.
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
        // The caller gets a pointer that the room's instance list stands behind, so it must not be
        // used after TearDown.
        CInstance* i = room->CreateInstance(x, y, object);
        i->m_imageAngle = angle;
        std::vector<RValue> none;
        RValue r = FunctionsFixture::CallValues("physics_fixture_create", none);
        const double f = r.val;
        // The template is still blank here, and the callback gives it its shape by id. Density
        // follows, and it decides the body: 0 gives a static one, 1 a dynamic one.
        shape(f);
        Do("physics_fixture_set_density", {f, density});
        std::vector<RValue> args = {RValue_Real(f), RValue_Real(-1)};
        RValue id = FunctionsFixture::CallValues("physics_fixture_bind", args, i);
        // Bound ids start at 0 for each instance, so the first fixture on a new one must return 0.
        // A failed bind would give -1.
        EXPECT_EQ(id.val, 0);
        return i;
    }

    void Scene()
    {
        floor = Bind(48, 56, 0, [](double f) { Do("physics_fixture_set_box_shape", {f, 40, 4}); }, 0);
        box = Bind(30, 30, 30, [](double f) { Do("physics_fixture_set_box_shape", {f, 8, 6}); }, 1);
        ball = Bind(70, 28, 0, [](double f) { Do("physics_fixture_set_circle_shape", {f, 9}); }, 1);
        // Nothing keeps this instance, so the edge shows in the world view but not in the
        // per-instance test.
        Bind(10, 10, 0, [](double f) { Do("physics_fixture_set_edge_shape", {f, 0, 0, 20, 6}); }, 0);
        std::vector<RValue> args;
        // The ids are cast because a run-time integer inside a braced list of doubles is a
        // narrowing conversion, which does not compile. The anchors are the centres of box and
        // ball.
        for (double v : std::initializer_list<double>{double(box->m_id), double(ball->m_id), 30, 30, 70, 28, 0})
            args.push_back(RValue_Real(v));
        FunctionsFixture::CallValues("physics_joint_distance_create", args);
        std::vector<RValue> rev;
        // The pivot is the ball's centre; the zeros after it leave limits and motor off.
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
    // Taken after Scene, so only the debug call can make a difference. 16 | 32 is 48, which shares
    // no bit with the 1 and 2 used above.
    const std::vector<uint32_t> before = FramePixels();
    Do("physics_world_draw_debug", {16 | 32});
    EXPECT_EQ(FramePixels(), before);
}

TEST_F(DebugDraw, AnInstanceDrawsItsOwnShapesAndJointsInTheCurrentColour)
{
    Scene();
    Draw_SetColour(0x00FFFF);  // yellow
    // The built-in takes no arguments and draws the instance it is called on. The ball is on both
    // joints, so they are reached from more than one instance.
    for (CInstance* i : {floor, box, ball}) {
        std::vector<RValue> none;
        FunctionsFixture::CallValues("physics_draw_debug", none, i);
    }
    EXPECT_TRUE(Check("instance_debug.png"));
}

// A white sprite of 4 x 4 pixels, origin at its centre, with two frames.
int WhiteSprite(std::vector<std::unique_ptr<TexturePageEntry>>& keep)
{
    const int index = Sprite_AddEmpty();
    CSprite* s = Sprite_Get(index);
    const std::vector<uint32_t> white(16, 0xFFFFFFFFu);
    const int texture = Texture_CreateFromPixels(4, 4, reinterpret_cast<const uint8_t*>(white.data()), white.size() * 4);
    // Frame 0 has crop width 4 and frame 1 has 0, which the caller uses to see the width
    // corrected.
    for (int k = 0; k < 2; ++k) {
        auto e = std::make_unique<TexturePageEntry>();
        *e = TexturePageEntry{0, 0, 4, 4, 0, 0, int16_t(k == 0 ? 4 : 0), 4, 4, 4, int16_t(texture)};
        // The sprite stores a bare pointer while keep owns the entry, so keep must outlive any
        // drawing. Moving the unique_ptr leaves the entry at its address.
        s->m_entries.push_back(e.get());
        keep.push_back(std::move(e));
    }
    s->m_frameCount = 2;
    s->m_originX = 2;
    s->m_originY = 2;
    return index;
}

TEST_F(DebugDraw, ParticlesAreDrawnWithASpriteFrameInTheirColour)
{
    std::vector<std::unique_ptr<TexturePageEntry>> keep;
    const int sprite = WhiteSprite(keep);
    Do("physics_particle_create", {0, 20, 20, 0, 0, 0x0000FF, 1, 0});     // red, flags 0: drawn for any mask
    Do("physics_particle_create", {1, 40, 20, 0, 0, 0x00FF00, 1, 5});     // green, flags 1
    Do("physics_particle_draw", {0, 0, double(sprite), 0});
    // Colours hold red in the low byte and pixels add alpha on top, so white tinted with 0x0000FF
    // reads back as 0xFF0000FF.
    EXPECT_EQ(At(20, 20), 0xFF0000FFu);
    EXPECT_EQ(At(40, 20), kBackground);  // its flags do not meet the mask 0
    // The 5 matches the last argument the green particle was created with.
    Do("physics_particle_draw", {1, 5, double(sprite), 0});
    EXPECT_EQ(At(40, 20), 0xFF00FF00u);
    // Frame -1 is the last frame, whose crop width 0 becomes 1.
    Do("physics_particle_draw_ext", {0, 0, double(sprite), -1, 1, 1, 0.05, 0xFF0000, 1});
    // The correction is written into the entry itself, so it stays after the draw.
    EXPECT_EQ(keep[1]->cropWidth, 1);
    EXPECT_EQ(At(18, 40), kBackground);
    // 3000 matching particles go in two batches, 2730 and 270.
    for (int k = 0; k < 3000; ++k)
        Do("physics_particle_create", {0, double(k % 90), 60, 0, 0, 0xFFFFFF, 1, 9});
    // The world is called directly because its return value is the number of batches.
    EXPECT_EQ(Physics_CurrentWorld()->DrawParticles(1, 9, sprite, 0), 2);
    // An unknown sprite draws nothing, silently.
    Do("physics_particle_draw", {1, 0, 999, 0});
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
}

}  // namespace
