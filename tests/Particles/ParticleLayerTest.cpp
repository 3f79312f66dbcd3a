// Particle systems in the newer model's layers, through the built-ins: the
// element each system keeps, creating on a named layer, moving to a layer or
// a depth, clearing, and the move of persistent systems from room to room.
#include "Functions/FunctionsFixture.h"
#include "Option/Option_Main.h"
#include "Particle/Particle.h"
#include "Particle/Particle_Internal.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"

namespace {

class ParticleLayers : public FunctionsFixture
{
protected:
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        g_GameInfo.version = 15;
        g_GameInfo.newerModel = true;
        Room_Init();
        Particle_Shutdown();
        Particle_RegisterBuiltins();
        room = NewRoom();
        Run_Room = room;
        back = Layer_Create(room, 100, "Back");
        front = Layer_Create(room, -100, "Front");
    }
    void TearDown() override
    {
        Particle_Shutdown();
        Layer_SetTargetRoom(-1);
        Run_Room = nullptr;
        for (CRoom* r : rooms) {
            r->Clear();
            delete r;
        }
        Room_FreeAll();
        g_GameInfo = GameInfo();
        FunctionsFixture::TearDown();
    }
    CRoom* NewRoom()
    {
        rooms.push_back(new CRoom());
        return rooms.back();
    }
    static int I(const char* name, std::initializer_list<RValue> args) { return int(Real(name, args)); }
    static void Do(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = Call(name, args);
        RValue_Free(&r);
    }
    // The layer holding the system's element, found by walking the room.
    static CLayer* HoldingLayer(CRoom* r, int system)
    {
        for (CLayer* l = r->m_pLayersHead; l != nullptr; l = l->m_pNext)
            for (CLayerElement* e = l->m_pElementsHead; e != nullptr; e = e->m_pNext)
                if (e->m_type == eLayerElementType_ParticleSystem &&
                    static_cast<CLayerParticleElement*>(e)->m_systemIndex == system)
                    return l;
        return nullptr;
    }

    std::vector<CRoom*> rooms;
    CRoom* room = nullptr;
    CLayer* back = nullptr;
    CLayer* front = nullptr;
};

}  // namespace

TEST_F(ParticleLayers, CreatedOnALayerByNameOrIdOrAtDepthZero)
{
    const int a = I("part_system_create_layer", {Str("back")});  // names ignore case
    EXPECT_EQ(HoldingLayer(room, a), back);
    EXPECT_EQ(I("part_system_get_layer", {Num(a)}), back->m_id);
    EXPECT_EQ(ParticleSystem_GetDepth(a), 100.0f);
    const int b = I("part_system_create_layer", {Num(front->m_id), Num(1)});
    EXPECT_EQ(HoldingLayer(room, b), front);

    // An unknown layer: -1 and no system made.
    EXPECT_EQ(I("part_system_create_layer", {Str("Nowhere")}), -1);
    EXPECT_EQ(I("part_system_create_layer", {Num(9999)}), -1);
    EXPECT_EQ(ParticleSystem_Count(), 2);

    // part_system_create: a layer made at depth 0.
    const int c = I("part_system_create", {});
    CLayer* zero = HoldingLayer(room, c);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->m_depth, 0);
    EXPECT_TRUE(zero->m_dynamic);

    // A layer of a room that is not current: the system goes to the current room at depth 0.
    const int other = Room_Add();
    CLayer* away = Layer_Create(Room_Get(other), 40, "Away");
    Layer_SetTargetRoom(other);
    const int d = I("part_system_create_layer", {Num(away->m_id)});
    Layer_SetTargetRoom(-1);
    ASSERT_GE(d, 0);
    EXPECT_EQ(HoldingLayer(room, d), zero);
    EXPECT_EQ(ParticleSystem_GetDepth(d), 0.0f);
    EXPECT_EQ(away->m_elementCount, 0);
}

TEST_F(ParticleLayers, MovedToALayerOrADepthAndCleared)
{
    const int ps = I("part_system_create", {});
    // part_system_layer answers -1 even when it moved the system.
    EXPECT_EQ(Real("part_system_layer", {Num(ps), Str("Front")}), -1);
    EXPECT_EQ(HoldingLayer(room, ps), front);
    EXPECT_EQ(ParticleSystem_GetDepth(ps), -100.0f);
    EXPECT_EQ(I("part_system_get_layer", {Num(ps)}), front->m_id);
    EXPECT_EQ(Real("part_system_layer", {Num(ps), Str("Missing")}), -1);
    EXPECT_EQ(HoldingLayer(room, ps), front);

    // A depth moves the element once the frame applies the queue.
    Do("part_system_depth", {Num(ps), Num(100)});
    EXPECT_EQ(HoldingLayer(room, ps), front);
    ParticleSystem_ApplyQueuedDepths();
    CLayer* now = HoldingLayer(room, ps);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->m_depth, 100);

    // Cleared: no element, so no layer draws it, and it outlives the room.
    Do("part_system_clear", {Num(ps)});
    EXPECT_EQ(HoldingLayer(room, ps), nullptr);
    EXPECT_EQ(I("part_system_get_layer", {Num(ps)}), -1);
    ParticleSystem_RoomEnd();
    EXPECT_EQ(Real("part_system_exists", {Num(ps)}), 1);
    Do("part_system_destroy", {Num(ps)});
    EXPECT_EQ(ParticleSystem_Count(), 0);
}

TEST_F(ParticleLayers, PersistentSystemsFollowTheirLayerNameToTheNextRoom)
{
    const int kept = I("part_system_create_layer", {Str("Front"), Num(1)});
    const int dropped = I("part_system_create_layer", {Str("Back")});  // not persistent
    const int dynamic = I("part_system_create", {});                   // persistent, on a made layer
    Do("part_system_depth", {Num(dynamic), Num(30)});
    ParticleSystem_ApplyQueuedDepths();

    ParticleSystem_RoomEnd();
    EXPECT_EQ(Real("part_system_exists", {Num(dropped)}), 0);
    EXPECT_EQ(HoldingLayer(room, kept), nullptr);

    // The next room has a "FRONT" layer of its own; nothing at depth 30.
    CRoom* next = NewRoom();
    CLayer* nextFront = Layer_Create(next, -5, "FRONT");
    Run_Room = next;
    ParticleSystem_RoomStartLayers();
    EXPECT_EQ(HoldingLayer(next, kept), nextFront);
    CLayer* made = HoldingLayer(next, dynamic);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_depth, 30);

    // A room without the name gets a layer of that name at the system's depth.
    ParticleSystem_RoomEnd();
    CRoom* third = NewRoom();
    Run_Room = third;
    ParticleSystem_RoomStartLayers();
    CLayer* named = HoldingLayer(third, kept);
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->m_pName, "FRONT");
    EXPECT_EQ(named->m_depth, -100);  // the depth the system took from its first layer
}
