// The particle layer through its built-ins: groups and their slots, shapes,
// region deletion, data written into buffers, settings, and the messages
// without a world.
#include "PhysicsFixture.h"

#include "Buffer/Buffer_Manager.h"
#include "Function/Function_Data_Structures.h"
#include "Support/Support_Data_Structures.h"

#include <cstring>

namespace {

class Particles : public PhysicsTest
{
public:
    void TearDown() override
    {
        Buffer_Reset();
        PhysicsTest::TearDown();
    }
    static void Begin(double x, double y, double colour = 0xFF, double category = 0)
    {
        Call("physics_particle_group_begin", {0, 0, x, y, 0, 0, 0, 0, colour, 1, 1, category});
    }
    static double Create(double x, double y, double colour = 0xFF, double category = 0)
    {
        return Call("physics_particle_create", {0, x, y, 0, 0, colour, 1, category});
    }
};

TEST_F(Particles, GroupsTakeTheFirstFreeSlotAndKeepTheirShape)
{
    Call("physics_particle_set_radius", {2});  // 0.2 m: a particle every 3 pixels
    Begin(100, 100);
    Call("physics_particle_group_box", {15, 15, 0});
    const double g0 = Call("physics_particle_group_end", {});
    const double g1 = Call("physics_particle_group_end", {});  // same definition, same shape
    EXPECT_EQ(g0, 0);
    EXPECT_EQ(g1, 1);
    const double n = Call("physics_particle_group_count", {g0});
    EXPECT_GT(n, 50);
    EXPECT_EQ(Call("physics_particle_group_count", {g1}), n);
    EXPECT_EQ(Call("physics_particle_count", {}), 2 * n);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {g0}), 100, 2);
    EXPECT_NEAR(Call("physics_particle_group_get_x", {g0}), 100, 1e-3);
    Call("physics_particle_group_delete", {g0});
    EXPECT_EQ(Call("physics_particle_group_count", {g0}), 0);
    EXPECT_EQ(Call("physics_particle_group_end", {}), g0);  // the first empty slot again
    // Join: b's particles become a's; b's slot empties.
    Call("physics_particle_group_join", {g0, g1});
    EXPECT_EQ(Call("physics_particle_group_count", {g1}), 0);
    EXPECT_EQ(Call("physics_particle_group_count", {g0}), 2 * n);
    // Invalid ids answer 0.
    for (double bad : {-1.0, 1.0, 99.0})
        EXPECT_EQ(Call("physics_particle_group_get_mass", {bad}), 0) << bad;
}

TEST_F(Particles, ShapesFollowTheirRules)
{
    // A box of 0 x 0 is a box of 1 x 1 pixels: at the default radius a single particle.
    Call("physics_particle_set_radius", {0.5});
    Begin(50, 50);
    Call("physics_particle_group_box", {0, 0, 0});
    const double tiny = Call("physics_particle_group_end", {});
    const double tinyCount = Call("physics_particle_group_count", {tiny});
    EXPECT_GE(tinyCount, 1);
    EXPECT_LE(tinyCount, 9);
    // A ninth polygon point changes nothing: the eight-point octagon is kept.
    Call("physics_particle_group_polygon", {0});
    for (int k = 0; k < 9; ++k) {
        const double a = 2 * kPhysicsPi * k / 8;
        Call("physics_particle_group_add_point", {k == 8 ? 500.0 : 20 * std::cos(a), k == 8 ? 500.0 : 20 * std::sin(a), 0});
    }
    EXPECT_EQ(world->pendingGroup.shape.count, 8);
    const double oct = Call("physics_particle_group_end", {});
    EXPECT_LT(Call("physics_particle_group_count", {oct}), 3.2 * 20 * 20 * 4);  // nothing reached out to 500
    // A circle fills its disc.
    Call("physics_particle_group_circle", {10, 0});
    const double disc = Call("physics_particle_group_end", {});
    EXPECT_GT(Call("physics_particle_group_count", {disc}), 0);
}

TEST_F(Particles, RegionsDeleteWhatLiesInside)
{
    for (int k = 0; k < 10; ++k)
        Create(10.0 * k, 0);
    Call("physics_particle_delete_region_circle", {0, 0, 15});   // 0 and 10
    Call("physics_particle_delete_region_box", {50, 0, 5, 5});   // 50 (45 to 55)
    const int list = DS_ListCreate();
    CDS_List* l = DS_FindList(list);
    for (double v : {65.0, -5.0, 85.0, -5.0, 85.0, 5.0, 65.0, 5.0, 99.0}) {  // the odd last one ignored
        RValue r = RValue_Real(v);
        l->Add(&r);
    }
    Call("physics_particle_delete_region_poly", {double(list)});       // 70 and 80
    Call("physics_particle_delete", {9});
    Call("physics_particle_delete", {1000});  // outside: ignored
    Frames(1);                                // removed at the step
    EXPECT_EQ(Call("physics_particle_count", {}), 4);
    Call("physics_particle_delete_region_poly", {12345});
    EXPECT_EQ(TakeError(), "Data structure with index does not exist.");
}

TEST_F(Particles, DataIsWrittenAtThePositionWhichStays)
{
    for (int k = 0; k < 5; ++k)
        Create(10.0 * k, 20, 0x0000FF, 7);  // red
    const int buffer = Buffer_Create(64, 1, 1);  // grow, alignment 1
    IBuffer* b = Buffer_GetById(buffer);
    b->Seek(0, 4);
    Call("physics_particle_get_data_particle", {5, double(buffer), 31});
    EXPECT_EQ(b->Position(), 4);
    std::vector<uint8_t> empty(64, 0);
    EXPECT_EQ(std::memcmp(b->Data(), empty.data(), 64), 0);
    Call("physics_particle_get_data_particle", {4, double(buffer), 31});
    EXPECT_EQ(b->Position(), 4);
    uint32_t flags;
    float pos[2], vel[2];
    uint32_t colour;
    int32_t category;
    const uint8_t* p = b->Data() + 4;
    std::memcpy(&flags, p, 4);
    std::memcpy(pos, p + 4, 8);
    std::memcpy(vel, p + 12, 8);
    std::memcpy(&colour, p + 20, 4);
    std::memcpy(&category, p + 24, 4);
    EXPECT_EQ(flags, 0u);
    EXPECT_FLOAT_EQ(pos[0], 40);
    EXPECT_FLOAT_EQ(pos[1], 20);
    EXPECT_EQ(colour, 0xFFFF0000u);
    EXPECT_EQ(category, 7);
    EXPECT_EQ(b->UsedSize(), 32);
    // Unknown buffers are reported.
    EXPECT_EQ(Call("physics_particle_get_data", {99, 31}), -1);
    EXPECT_EQ(TakeError(), "Illegal Buffer Index");
}

TEST_F(Particles, SettingsAndFlags)
{
    Call("physics_particle_set_radius", {5});
    EXPECT_NEAR(Call("physics_particle_get_radius", {}), 5, 1e-5);
    Call("physics_particle_set_density", {2});
    EXPECT_EQ(Call("physics_particle_get_density", {}), 2);
    Call("physics_particle_set_gravity_scale", {0.5});
    EXPECT_EQ(Call("physics_particle_get_gravity_scale", {}), 0.5);
    Call("physics_particle_set_damping", {0.25});
    EXPECT_EQ(Call("physics_particle_get_damping", {}), 0.25);
    Call("physics_particle_set_max_count", {3});
    EXPECT_EQ(Call("physics_particle_get_max_count", {}), 3);
    for (int k = 0; k < 4; ++k)
        Create(100.0 * k, 0, 0xFF, k % 2 + 1);
    EXPECT_EQ(Call("physics_particle_count", {}), 3);
    Call("physics_particle_set_category_flags", {2, 4});
    EXPECT_EQ(world->particles.flags, (std::vector<uint32_t>{0, 4, 0}));
    Call("physics_particle_set_flags", {7, 1});  // outside: nothing
    Call("physics_particle_set_flags", {0, 1});
    EXPECT_EQ(world->particles.flags[0], 1u);
    // A wall particle stays; the others fall.
    Frames(10);
    EXPECT_EQ(world->particles.positions[1].y, 0.0f);
    EXPECT_GT(world->particles.positions[0].y, 0.0f);
}

TEST_F(Particles, WithoutAWorldEachNamesItself)
{
    Physics_RoomDeleteWorld(m_room);
    world = nullptr;
    const std::string tail = "() The current room does not have a physics world representation";
    const std::pair<const char*, const char*> rows[] = {
        {"physics_particle_get_damping", "physics_particle_damping"},
        {"physics_particle_get_density", "physics_particle_density"},
        {"physics_particle_get_gravity_scale", "physics_particle_gravity_scale"},
        {"physics_particle_get_max_count", "physics_particle_max_count"},
        {"physics_particle_get_radius", "physics_particle_radius"},
        {"physics_particle_count", "physics_particle_count"},
        {"physics_particle_group_end", "physics_particle_group_end"},
    };
    for (auto [name, shown] : rows) {
        EXPECT_EQ(Call(name, {}), -1) << name;
        EXPECT_EQ(TakeError(), shown + tail);
    }
    Call("physics_particle_get_data", {0, 1});
    EXPECT_EQ(TakeError(), "physics_particle_data" + tail);
    Call("physics_particle_draw", {1, 0, 0, 0});
    EXPECT_EQ(TakeError(), "physics_particles_draw" + tail);
}

}  // namespace

namespace {

// The particles' extent in pixels: lowest and highest y, narrowest and widest x.
struct Extent
{
    float top = 1e30f, bottom = -1e30f, left = 1e30f, right = -1e30f;
};
Extent ExtentOf(const CPhysicsWorld* world, int first, int count)
{
    Extent e;
    for (int i = first; i < first + count; ++i) {
        const b2Vec2 p = (1.0f / world->scale) * world->particles.positions[size_t(i)];
        e.top = std::min(e.top, p.y);
        e.bottom = std::max(e.bottom, p.y);
        e.left = std::min(e.left, p.x);
        e.right = std::max(e.right, p.x);
    }
    return e;
}

}  // namespace

TEST_F(Particles, ParticlesLandOnABodyAndPileOnIt)
{
    Call("physics_world_gravity", {0, 10});
    Call("physics_particle_set_radius", {2});
    // A floor whose top is at y = 190, and a block of fluid above it.
    Body(AddObject(), 160, 200, Template(100, 10, 0));
    Begin(160, 120);
    Call("physics_particle_group_box", {12, 12, 0});
    const int group = int(Call("physics_particle_group_end", {}));
    const int count = int(Call("physics_particle_group_count", {double(group)}));
    ASSERT_GT(count, 20);
    Frames(240);
    const Extent e = ExtentOf(world, 0, count);
    EXPECT_LE(e.bottom, 190.0f);  // none went through the floor
    EXPECT_GT(e.bottom, 180.0f);  // they came down onto it
    EXPECT_LT(e.top, e.bottom - 3.0f);  // and stand on each other, not in one flat line
    EXPECT_EQ(Call("physics_particle_count", {}), count);
}

TEST_F(Particles, FlagsChangeHowParticlesMove)
{
    Call("physics_world_gravity", {0, 10});
    Call("physics_particle_set_radius", {2});
    Body(AddObject(), 160, 200, Template(150, 10, 0));
    // The same block twice, side by side: plain fluid, and an elastic solid.
    const auto block = [&](double x, double flags) {
        Call("physics_particle_group_begin", {flags, 0, x, 150, 0, 0, 0, 0, 0xFF, 1, 1, 0});
        Call("physics_particle_group_box", {9, 9, 0});
        return int(Call("physics_particle_group_end", {}));
    };
    const int fluid = block(90, 0), solid = block(230, 16);
    const int n = int(Call("physics_particle_group_count", {double(fluid)}));
    const int solidFirst = n;
    const float before = ExtentOf(world, solidFirst, n).right - ExtentOf(world, solidFirst, n).left;
    Frames(300);
    const Extent f = ExtentOf(world, 0, n), s = ExtentOf(world, solidFirst, n);
    // The fluid spreads over the floor; the elastic block keeps its width.
    EXPECT_GT(f.right - f.left, s.right - s.left + 4.0f);
    EXPECT_NEAR(s.right - s.left, before, 6.0f);
    (void)solid;

    // Colour-mixing neighbours meet in the middle of their colours.
    Call("physics_particle_create", {256, 40, 100, 0, 0, 0x0000FF, 1, 0});
    Call("physics_particle_create", {256, 42, 100, 0, 0, 0xFF0000, 1, 0});
    const int a = int(Call("physics_particle_count", {})) - 2;
    Frames(30);
    const PhysicsParticleColour ca = world->particles.colours[size_t(a)], cb = world->particles.colours[size_t(a + 1)];
    EXPECT_LT(std::abs(int(ca.r) - int(cb.r)), 200);
    EXPECT_LT(std::abs(int(ca.b) - int(cb.b)), 200);
}
