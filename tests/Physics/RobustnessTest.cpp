// Every physics built-in, registered in its order with its argument count,
// survives arguments of any kind: with and without a world, called from an
// instance with a body and from none, with values the library would assert on.
#include "PhysicsFixture.h"

#include <limits>

namespace {

// One line of the table that both tests walk. The first test depends on the order of the rows, the
// second on their argument counts, so a new built-in has to be inserted at its place in the
// registration order.
struct Row
{
    const char* name;
    // How many arguments the second test builds for each of its calls.
    int argc;
};

// clang-format off
const Row kRows[] = {
    {"physics_world_create", 1},
    {"physics_world_gravity", 2},
    {"physics_world_update_speed", 1},
    {"physics_world_update_iterations", 1},
    {"physics_world_draw_debug", 1},
    {"physics_pause_enable", 1},
    {"physics_fixture_create", 0},
    {"physics_fixture_set_kinematic", 1},
    {"physics_fixture_set_awake", 2},
    {"physics_fixture_set_density", 2},
    {"physics_fixture_set_restitution", 2},
    {"physics_fixture_set_friction", 2},
    {"physics_fixture_set_collision_group", 2},
    {"physics_fixture_set_sensor", 2},
    {"physics_fixture_set_linear_damping", 2},
    {"physics_fixture_set_angular_damping", 2},
    {"physics_fixture_set_circle_shape", 2},
    {"physics_fixture_set_box_shape", 3},
    {"physics_fixture_set_edge_shape", 5},
    {"physics_fixture_set_polygon_shape", 1},
    {"physics_fixture_set_chain_shape", 2},
    {"physics_fixture_add_point", 3},
    {"physics_fixture_bind", 2},
    {"physics_fixture_bind_ext", 4},
    {"physics_fixture_delete", 1},
    {"physics_apply_force", 4},
    {"physics_apply_impulse", 4},
    {"physics_apply_angular_impulse", 1},
    {"physics_apply_local_force", 4},
    {"physics_apply_local_impulse", 4},
    {"physics_apply_torque", 1},
    {"physics_mass_properties", 4},
    {"physics_draw_debug", 0},
    {"physics_test_overlap", 4},
    {"physics_remove_fixture", 2},
    {"physics_get_friction", 1},
    {"physics_get_density", 1},
    {"physics_get_restitution", 1},
    {"physics_set_friction", 2},
    {"physics_set_density", 2},
    {"physics_set_restitution", 2},
    {"physics_joint_distance_create", 7},
    {"physics_joint_rope_create", 8},
    {"physics_joint_revolute_create", 11},
    {"physics_joint_prismatic_create", 13},
    {"physics_joint_pulley_create", 12},
    {"physics_joint_wheel_create", 12},
    {"physics_joint_gear_create", 5},
    {"physics_joint_weld_create", 8},
    {"physics_joint_friction_create", 7},
    {"physics_joint_enable_motor", 2},
    {"physics_joint_get_value", 2},
    {"physics_joint_set_value", 3},
    {"physics_joint_delete", 1},
    {"physics_particle_create", 8},
    {"physics_particle_delete", 1},
    {"physics_particle_delete_region_circle", 3},
    {"physics_particle_delete_region_box", 4},
    {"physics_particle_delete_region_poly", 1},
    {"physics_particle_set_flags", 2},
    {"physics_particle_set_category_flags", 2},
    {"physics_particle_draw", 4},
    {"physics_particle_draw_ext", 9},
    {"physics_particle_count", 0},
    {"physics_particle_get_data", 2},
    {"physics_particle_get_data_particle", 2},
    {"physics_particle_group_begin", 12},
    {"physics_particle_group_circle", 2},
    {"physics_particle_group_box", 3},
    {"physics_particle_group_polygon", 1},
    {"physics_particle_group_add_point", 3},
    {"physics_particle_group_end", 0},
    {"physics_particle_group_join", 2},
    {"physics_particle_group_delete", 1},
    {"physics_particle_group_count", 1},
    {"physics_particle_group_get_data", 3},
    {"physics_particle_group_get_mass", 1},
    {"physics_particle_group_get_inertia", 1},
    {"physics_particle_group_get_centre_x", 1},
    {"physics_particle_group_get_centre_y", 1},
    {"physics_particle_group_get_vel_x", 1},
    {"physics_particle_group_get_vel_y", 1},
    {"physics_particle_group_get_ang_vel", 1},
    {"physics_particle_group_get_x", 1},
    {"physics_particle_group_get_y", 1},
    {"physics_particle_group_get_angle", 1},
    {"physics_particle_set_group_flags", 2},
    {"physics_particle_get_group_flags", 1},
    {"physics_particle_get_max_count", 0},
    {"physics_particle_get_radius", 0},
    {"physics_particle_get_density", 0},
    {"physics_particle_get_damping", 0},
    {"physics_particle_get_gravity_scale", 0},
    {"physics_particle_set_max_count", 1},
    {"physics_particle_set_radius", 1},
    {"physics_particle_set_density", 1},
    {"physics_particle_set_damping", 1},
    {"physics_particle_set_gravity_scale", 1}
};
// clang-format on

TEST_F(PhysicsTest, EveryRowIsRegisteredInOrderWithItsCount)
{
    // Pins the table's length, so that a row dropped or added by mistake fails here instead of
    // quietly changing what both tests cover.
    ASSERT_EQ(std::size(kRows), 98u);
    // Below any valid index, so a first row registered at 0 passes the comparison.
    int previous = -1;
    for (const Row& row : kRows) {
        int index = -1;
        ASSERT_TRUE(Function_Find(row.name, &index)) << row.name;
        // Strictly greater: indexes 0, 1, 3 would pass, while 0, 2, 1 fails at the third row, and
        // so does a name listed twice.
        EXPECT_GT(index, previous) << row.name;
        previous = index;
    }
}

// No result or message is checked: the test passes by getting through the calls. State is not
// reset between them, so each row meets what the earlier rows, values and callers left behind. Two
// passes, seven values, two callers and 98 rows, each called twice, make 5488 calls.
TEST_F(PhysicsTest, EveryRowSurvivesArgumentsOfAnyKind)
{
    const int o = AddObject();
    AddCollisionEvent(o, o, [](CInstance*, CInstance*) {});
    CInstance* body = Body(o, 100, 100, Template(8, 8, 1));
    // With half extents of 8 the two boxes span x 92 to 108 and 112 to 128, so they start 4 pixels
    // apart.
    Body(o, 120, 100, Template(8, 8, 1));
    Call("physics_particle_create", {0, 10, 10, 0, 0, 0, 1, 0});
    // 1e30 is finite as a float but overflows once squared, and it lies far outside the range of
    // int. NaN makes every ordered comparison false, so a check written as "less than the minimum"
    // lets it through.
    const double forms[] = {1, 0, -7.5, 1e30, -1e30, std::numeric_limits<double>::quiet_NaN(), 100001};
    for (int pass = 0; pass < 2; ++pass) {  // with the world, then without
        for (double value : forms) {
            // The cast gives both elements the type CInstance*; a bare nullptr would leave the
            // list's type undeducible.
            for (CInstance* self : {body, static_cast<CInstance*>(nullptr)}) {
                for (const Row& row : kRows) {
                    SCOPED_TRACE(std::string(row.name) + " with " + std::to_string(value));
                    // Parentheses ask for argc copies of the value. A row with argc 0 gets an
                    // empty list, and so the same call for each value.
                    std::vector<double> args(size_t(row.argc), value);
                    std::vector<RValue> values;
                    for (double d : args)
                        values.push_back(RValue_Real(d));
                    RValue r = FunctionsFixture::CallValues(row.name, values, self);
                    RValue_Free(&r);
                    // Text and undefined arguments go to the argument readers.
                    ArgList texts;
                    // Even positions are undefined and odd ones text: three arguments become
                    // undefined, "x", undefined.
                    for (int k = 0; k < row.argc; ++k)
                        texts.Add(k % 2 ? FunctionsFixture::Str("x") : RValue_Undefined());
                    r = FunctionsFixture::CallList(row.name, texts, self);
                    // r serves both calls, so each result is released before the next one or the
                    // end of the round.
                    RValue_Free(&r);
                    // Errors raised by one row are dropped here so that they do not carry over
                    // into the next.
                    FunctionsFixture::ForgetErrors();
                }
                // Steps the world with whatever the rows left in it, since bad values may only
                // matter once they are simulated. The room's pointer is tested because the calls
                // themselves can change it, while `world` keeps its value from SetUp.
                if (m_room->m_pPhysicsWorldObj != nullptr) Frames(2);
            }
        }
        Physics_RoomDeleteWorld(m_room);
    }
    // The fixture's pointer would otherwise still refer to the deleted world; TearDown works from
    // m_room and does not need it.
    world = nullptr;
}

}  // namespace
