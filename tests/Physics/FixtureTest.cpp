// Fixture templates: ids, defaults, the five shapes, the convexity check and
// binding (body types, second fixtures, bound ids), through the built-ins.
#include "PhysicsFixture.h"

namespace {

class Fixtures : public PhysicsTest
{
};

TEST_F(Fixtures, IdsCountUpAndANewTemplateHasTheDefaults)
{
    // Ids are compared with each other and not with fixed numbers, so the test does not depend on
    // where counting starts.
    const double first = Call("physics_fixture_create", {});
    const double second = Call("physics_fixture_create", {});
    EXPECT_EQ(second, first + 1);
    Call("physics_fixture_delete", {first});
    // The deleted id is not handed out again: the next one follows second, not first.
    EXPECT_EQ(Call("physics_fixture_create", {}), second + 1);
    const CPhysicsFixture* f = PhysicsFixture_Find(int(second));
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->friction, 0.2f);
    EXPECT_EQ(f->restitution, 0.0f);
    EXPECT_EQ(f->density, 0.0f);
    EXPECT_FALSE(f->sensor);
    EXPECT_EQ(f->categoryBits, 1u);
    EXPECT_EQ(f->maskBits, 0xFFFFu);
    EXPECT_EQ(f->group, 0);
    EXPECT_TRUE(f->awake);
    EXPECT_FALSE(f->kinematic);
    // -1 means no shape has been chosen; such a template refuses points with a message of its own.
    EXPECT_EQ(f->shapeKind, -1);
    // A negative friction is stored as 0 and not refused.
    Call("physics_fixture_set_friction", {second, -1});
    EXPECT_EQ(PhysicsFixture_Find(int(second))->friction, 0.0f);
    Call("physics_fixture_set_density", {777, 1});
    EXPECT_EQ(TakeError(), "The physics fixture does not exist");
}

// Points in pixels at scale 0.1, clockwise on screen; the error (if any)
// comes at the point given.
TEST_F(Fixtures, TheConvexityCheckRefusesConcaveAndAntiClockwisePolygons)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<float, float>> points;
        int failsAt;  // -1: every point accepted
    };
    // The sign of the turn at each corner decides, with y pointing down. The anticlockwise square
    // runs (10, 0) then (0, -10), cross product -100, so it fails at index 2, the first point that
    // completes a turn. Collinear points give 0 and pass. The arrow turns by +100 at its third
    // point, then (-10, 5) to (10, 5) gives -100, so index 3 fails.
    const Case cases[] = {
        {"clockwise square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, -1},
        {"anticlockwise square", {{0, 10}, {10, 10}, {10, 0}, {0, 0}}, 2},
        {"collinear", {{0, 0}, {10, 0}, {20, 0}}, -1},
        {"concave arrow", {{0, 0}, {20, 0}, {10, 5}, {20, 10}, {0, 10}}, 3},
    };
    for (const Case& c : cases) {
        const double f = Call("physics_fixture_create", {});
        Call("physics_fixture_set_polygon_shape", {f});
        int failed = -1;
        for (size_t k = 0; k < c.points.size(); ++k) {
            Call("physics_fixture_add_point", {f, c.points[k].first, c.points[k].second});
            // Taking the error also clears it, so a message found here belongs to the point just
            // added.
            const std::string e = TakeError();
            // Only the first refusal counts, as later points may be refused too.
            if (!e.empty() && failed < 0) {
                failed = int(k);
                EXPECT_EQ(e, "ERROR: The polygon shape for fixture " + std::to_string(int(f)) +
                                 " is concave or ordered anti-clockwise")
                    << c.what;
            }
        }
        EXPECT_EQ(failed, c.failsAt) << c.what;
    }
}

TEST_F(Fixtures, ShapesThatRefusePointsSaySo)
{
    const std::string refusal = "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";
    // With no shape set the message differs from the one for a shape that takes no points, so both
    // states are tried on the same template.
    const double box = Call("physics_fixture_create", {});
    Call("physics_fixture_add_point", {box, 1, 1});
    EXPECT_EQ(TakeError(), "physics_fixture_add_point called without shape having been set");
    Call("physics_fixture_set_box_shape", {box, 10, 10});
    Call("physics_fixture_add_point", {box, 1, 1});
    EXPECT_EQ(TakeError(), refusal);
    // A ninth polygon point is refused; the circle after a polygon frees its points.
    const double poly = Call("physics_fixture_create", {});
    Call("physics_fixture_set_polygon_shape", {poly});
    for (int k = 0; k < 8; ++k) {
        // With y down, a growing angle runs clockwise on screen: k = 0 is (10, 0) and k = 2 is (0,
        // 10), below the centre. The octagon therefore passes the convexity check and fills the
        // limit of 8 exactly.
        const double a = 2 * kPhysicsPi * k / 8;
        Call("physics_fixture_add_point", {poly, 10 * std::cos(a), 10 * std::sin(a)});
    }
    EXPECT_EQ(TakeError(), "");
    Call("physics_fixture_add_point", {poly, 0, 0});
    EXPECT_EQ(TakeError(), refusal);
    // Changing the shape discards the points, and the circle then refuses new ones with the same
    // text as a full polygon.
    Call("physics_fixture_set_circle_shape", {poly, 5});
    EXPECT_TRUE(PhysicsFixture_Find(int(poly))->points.empty());
    Call("physics_fixture_add_point", {poly, 0, 0});
    EXPECT_EQ(TakeError(), refusal);
    // A chain grows by half: 13 points, capacity 18; a polygon after it starts empty.
    const double chain = Call("physics_fixture_create", {});
    Call("physics_fixture_set_chain_shape", {chain, 0});
    // The y values alternate between 0 and 1, so the line turns both ways; a chain accepts this
    // where a polygon would not. The thirteenth point is the first that 12 places cannot hold, and
    // 12 plus its half is 18.
    for (int k = 0; k < 13; ++k)
        Call("physics_fixture_add_point", {chain, double(k * 10), double(k % 2)});
    EXPECT_EQ(PhysicsFixture_Find(int(chain))->pointCapacity, 18);
    Call("physics_fixture_set_polygon_shape", {chain});
    EXPECT_TRUE(PhysicsFixture_Find(int(chain))->points.empty());
}

TEST_F(Fixtures, BindingMakesTheBodyTypeAndCountsBoundIds)
{
    const int o = AddObject();
    struct Case
    {
        float density;
        bool kinematic;
        b2BodyType type;
    };
    // With density 0 the kinematic flag separates a static from a kinematic body; a density above
    // 0 without the flag makes a dynamic one.
    for (const Case c : {Case{0, false, b2_staticBody}, Case{0, true, b2_kinematicBody}, Case{0.5f, false, b2_dynamicBody}}) {
        const int f = Template(8, 8, c.density);
        // The flag must be on the template before the bind, because the body's type is settled
        // when the first fixture is bound.
        if (c.kinematic) Call("physics_fixture_set_kinematic", {double(f)});
        CInstance* i = Body(o, 100, 100, f);
        EXPECT_EQ(Po(i)->body->GetType(), c.type);
    }
    // A second fixture keeps the body's type and takes bound id 1; after removing 0, the next is 2.
    CInstance* s = Body(o, 200, 200, Template(8, 8, 0));
    // This template has density 1, which would make a new body dynamic, yet the existing static
    // body stays as it is.
    EXPECT_EQ(Call("physics_fixture_bind_ext", {double(Template(4, 4, 1)), -1, 50, 50}, s), 1);
    EXPECT_EQ(Po(s)->body->GetType(), b2_staticBody);
    EXPECT_EQ(Call("physics_remove_fixture", {-1, 0}, s), 1);
    // The result says whether the id was found, not how many fixtures remain: id 0 is gone, so
    // this gives 0 although fixture 1 is still bound.
    EXPECT_EQ(Call("physics_remove_fixture", {-1, 0}, s), 0);
    EXPECT_EQ(Call("physics_fixture_bind", {double(Template(4, 4, 1)), -1}, s), 2);
    // Densities through the instance: unbound ids give 0, no body gives -1 with the message.
    EXPECT_FLOAT_EQ(float(Call("physics_get_density", {2}, s)), 1.0f);
    EXPECT_EQ(Call("physics_get_density", {9}, s), 0);
    // Spawn makes an instance without a body, unlike Body.
    CInstance* bare = Spawn(o, 0, 0);
    EXPECT_EQ(Call("physics_get_density", {0}, bare), -1);
    EXPECT_EQ(TakeError(), "The instance does not have an associated physics representation");
    // Target -3 binds every instance and returns the id of the last.
    EXPECT_EQ(Call("physics_fixture_bind", {double(Template(2, 2, 1)), -3}, s), 0);
    EXPECT_NE(bare->PhysicsObject(), nullptr);
}

TEST_F(Fixtures, EveryShapeKindBindsAndBadPointListsAreRefused)
{
    const int o = AddObject();
    const double edge = Call("physics_fixture_create", {});
    Call("physics_fixture_set_edge_shape", {edge, 0, 0, 50, 0});
    const double loop = Call("physics_fixture_create", {});
    // The 1 closes the chain into a loop; the earlier chain passed 0 to stay open.
    Call("physics_fixture_set_chain_shape", {loop, 1});
    // Only the first element names std::pair; the list takes its type from that one and the rest
    // convert to it.
    for (auto [x, y] : {std::pair{0, 0}, {40, 0}, {40, 40}, {0, 40}})
        Call("physics_fixture_add_point", {loop, double(x), double(y)});
    const double poly = Call("physics_fixture_create", {});
    Call("physics_fixture_set_polygon_shape", {poly});
    // Three points are the fewest a polygon can be bound with, and these turn clockwise: (20, 0)
    // then (-10, 20) gives +400.
    for (auto [x, y] : {std::pair{0, 0}, {20, 0}, {10, 20}})
        Call("physics_fixture_add_point", {poly, double(x), double(y)});
    // No density is set on the first three, so they keep the default 0 and all five bodies are
    // static.
    for (double f : {edge, loop, poly, double(Template(5, 0, 0)), double(Template(5, 5, 0))}) {
        CInstance* i = Body(o, 100, 100, int(f));
        // An assertion and not an expectation, since the next line reads through this pointer.
        ASSERT_NE(Po(i), nullptr) << f;
        EXPECT_NE(Po(i)->body->GetFixtureList(), nullptr) << f;
        EXPECT_EQ(TakeError(), "") << f;
    }
    // A point polygon of two points: the error names the object, and no body is made.
    const double thin = Call("physics_fixture_create", {});
    Call("physics_fixture_set_polygon_shape", {thin});
    // Two points form no corner, so the convexity check has nothing to refuse; the shortage is
    // reported only at the bind.
    Call("physics_fixture_add_point", {thin, 0, 0});
    Call("physics_fixture_add_point", {thin, 10, 0});
    CInstance* i = Spawn(o, 0, 0);
    EXPECT_EQ(Call("physics_fixture_bind", {thin, -1}, i), -1);
    // Only the start of the message is matched, because the object's name follows it.
    EXPECT_NE(TakeError().find("Too few vertices in polygon shape fixture for"), std::string::npos);
    EXPECT_EQ(i->PhysicsObject(), nullptr);
}

TEST_F(Fixtures, BodiesRespondToForcesOnlyWhenDynamic)
{
    const int o = AddObject();
    // Without gravity, any velocity seen below comes from the impulse.
    world->SetGravity(0, 0);
    CInstance* s = Body(o, 100, 100, Template(8, 8, 0));
    CInstance* d = Body(o, 200, 100, Template(8, 8, 1));
    // The body is put to sleep first so the test can see that the impulse wakes it.
    Po(d)->body->SetAwake(false);
    // The impulse acts at the instance's own position. No frame is run afterwards, because an
    // impulse changes the velocity at once.
    for (CInstance* i : {s, d})
        Call("physics_apply_impulse", {i->m_x, i->m_y, 10, 0}, i);
    EXPECT_TRUE(Po(d)->body->IsAwake());
    EXPECT_GT(Po(d)->body->GetLinearVelocity().x, 0);
    EXPECT_EQ(Po(s)->body->GetLinearVelocity().x, 0);
    // A velocity of zero leaves a static body static; a real one makes it kinematic.
    Po(s)->SetLinearVelocity(0, 0);
    EXPECT_EQ(Po(s)->body->GetType(), b2_staticBody);
    // The library ignores a velocity set on a static body, so the type has to change for it to
    // take effect.
    Po(s)->SetLinearVelocity(1, 0);
    EXPECT_EQ(Po(s)->body->GetType(), b2_kinematicBody);
    // The overlap test places the caller's fixtures and tests them against the other.
    EXPECT_EQ(Call("physics_test_overlap", {200, 100, 0, double(d->m_id)}, s), 1);
    EXPECT_EQ(Call("physics_test_overlap", {400, 100, 0, double(d->m_id)}, s), 0);
    // Target -1 is the caller itself, so its fixtures, placed where it already stands, meet its
    // own body.
    EXPECT_EQ(Call("physics_test_overlap", {s->m_x, s->m_y, 0, -1}, s), 1);
}

}  // namespace
