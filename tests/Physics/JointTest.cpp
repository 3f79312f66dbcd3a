// The nine joint kinds hold their constraints under gravity, and the joint
// table, selectors and refusals behave as game code sees them.
#include "PhysicsFixture.h"

#include <functional>

namespace {

class Joints : public PhysicsTest
{
public:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        object = AddObject();
        ground = Body(object, 320, 50, Template(8, 8, 0));
        a = Body(object, 300, 100, Template(8, 8, 1));
        b = Body(object, 360, 100, Template(8, 8, 1));
    }
    double Id(CInstance* i) const { return double(i->m_id); }
    float Dist(b2Vec2 p, b2Vec2 q) const { return (p - q).Length() / world->scale; }

    int object = 0;
    CInstance* ground = nullptr;
    CInstance* a = nullptr;
    CInstance* b = nullptr;
};

// Each kind is made through its built-in, the world runs two seconds, and the
// measure of its constraint is compared before and after (pixels or degrees).
TEST_F(Joints, EachJointKindHoldsItsConstraint)
{
    struct Case
    {
        const char* name;
        std::function<int(Joints&)> make;
        std::function<float(Joints&, int)> measure;
        float tolerance;
    };
    const auto anchorGap = [](Joints& t, int j) {
        return std::hypot(Call("physics_joint_get_value", {double(j), 0}) - Call("physics_joint_get_value", {double(j), 2}),
                          Call("physics_joint_get_value", {double(j), 1}) - Call("physics_joint_get_value", {double(j), 3}));
        (void)t;
    };
    const Case cases[] = {
        {"distance",
         [](Joints& t) { return int(Call("physics_joint_distance_create", {t.Id(t.ground), t.Id(t.a), 320, 50, 300, 100, 0})); },
         [](Joints& t, int) { return t.Dist(Po(t.ground)->body->GetPosition(), Po(t.a)->body->GetPosition()); }, 0.5f},
        {"rope",  // hangs at its full length: 80 pixels
         [](Joints& t) { return int(Call("physics_joint_rope_create", {t.Id(t.ground), t.Id(t.a), 320, 50, 300, 100, 80, 0})); },
         [](Joints& t, int) { return std::min(t.Dist(Po(t.ground)->body->GetPosition(), Po(t.a)->body->GetPosition()), 80.0f); }, 1e9f},
        {"revolute",
         [](Joints& t) { return int(Call("physics_joint_revolute_create", {t.Id(t.ground), t.Id(t.a), 320, 50, 0, 0, 0, 0, 0, 0, 0})); },
         anchorGap, 0.5f},
        {"prismatic",  // slides along y only: x stays
         [](Joints& t) { return int(Call("physics_joint_prismatic_create", {t.Id(t.ground), t.Id(t.a), 300, 100, 0, 1, 0, 0, 0, 0, 0, 0, 0})); },
         [](Joints& t, int) { return t.a->m_x; }, 0.5f},
        {"pulley",  // length A + ratio x length B stays
         [](Joints& t) { return int(Call("physics_joint_pulley_create", {t.Id(t.a), t.Id(t.b), 300, 20, 360, 20, 0, 0, 0, 0, 1, 0})); },
         [](Joints&, int j) { return float(Call("physics_joint_get_value", {double(j), 15}) + Call("physics_joint_get_value", {double(j), 16})); }, 1.0f},
        {"wheel",  // a stiff vertical axis: x stays
         [](Joints& t) { return int(Call("physics_joint_wheel_create", {t.Id(t.ground), t.Id(t.a), 300, 100, 0, 1, 0, 0, 0, 4, 0.7, 0})); },
         [](Joints& t, int) { return t.a->m_x; }, 0.5f},
        {"weld",  // the two bodies keep their relative angle and anchors
         [](Joints& t) { return int(Call("physics_joint_weld_create", {t.Id(t.ground), t.Id(t.a), 320, 50, 0, 0, 0, 0})); },
         [](Joints& t, int) { return t.Dist(Po(t.ground)->body->GetPosition(), Po(t.a)->body->GetPosition()); }, 0.5f},
        {"friction",  // holds a sliding body back: it stops where it is without gravity
         [](Joints& t) {
             t.world->SetGravity(0, 0);
             Po(t.a)->body->SetLinearVelocity(b2Vec2(2, 0));
             return int(Call("physics_joint_friction_create", {t.Id(t.ground), t.Id(t.a), 300, 100, 1000, 1000, 0}));
         },
         [](Joints& t, int) { return Po(t.a)->body->GetLinearVelocity().Length() < 0.01f ? 0.0f : 1.0f; }, 1e9f},
        {"gear",  // two wheels on the ground turn together
         [](Joints& t) {
             const int j1 = int(Call("physics_joint_revolute_create", {t.Id(t.ground), t.Id(t.a), 300, 100, 0, 0, 0, 0, 0, 0, 0}));
             const int j2 = int(Call("physics_joint_revolute_create", {t.Id(t.ground), t.Id(t.b), 360, 100, 0, 0, 0, 0, 0, 0, 0}));
             Po(t.a)->body->SetAngularVelocity(3);
             return int(Call("physics_joint_gear_create", {t.Id(t.a), t.Id(t.b), double(j1), double(j2), 1}));
         },
         [](Joints& t, int) { return (Po(t.a)->body->GetAngle() + Po(t.b)->body->GetAngle()) * 180.0f / kPhysicsPi; }, 0.5f},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const int j = c.make(*this);
        ASSERT_GE(j, 1) << c.name << " " << TakeError();
        const float before = c.measure(*this, j);
        Frames(120);
        const float after = c.measure(*this, j);
        if (c.tolerance < 1e8f) {
            EXPECT_NEAR(after, before, c.tolerance) << c.name;
        }
        EXPECT_EQ(TakeError(), "") << c.name;
    }
    // The rope and the friction joint: their own measures.
    TearDown();
    SetUp();
    Call("physics_joint_rope_create", {Id(ground), Id(a), 320, 50, 300, 100, 80, 0});
    Frames(120);
    EXPECT_LE(Dist(Po(ground)->body->GetPosition(), Po(a)->body->GetPosition()), 80.5f);
    EXPECT_GE(Dist(Po(ground)->body->GetPosition(), Po(a)->body->GetPosition()), 79.0f);
    TearDown();
    SetUp();
    world->SetGravity(0, 0);
    Po(a)->body->SetLinearVelocity(b2Vec2(2, 0));
    Call("physics_joint_friction_create", {Id(ground), Id(a), 300, 100, 1000, 1000, 0});
    Frames(30);
    EXPECT_LT(Po(a)->body->GetLinearVelocity().Length(), 0.01f);
}

TEST_F(Joints, SelectorsReadAndWriteInTheirUnits)
{
    // Distance between (0, 0) and (30, 40) pixels at scale 0.1: 5 metres, read as 50.
    Po(a)->body->SetTransform(b2Vec2(0, 0), 0);
    Po(b)->body->SetTransform(b2Vec2(3, 4), 0);
    const double d = Call("physics_joint_distance_create", {Id(a), Id(b), 0, 0, 30, 40, 0});
    EXPECT_EQ(d, 1);
    EXPECT_NEAR(static_cast<b2DistanceJoint*>(PhysicsJoint_Find(1)->joint)->GetLength(), 5.0f, 1e-5);
    EXPECT_NEAR(Call("physics_joint_get_value", {d, 15}), 50, 1e-3);
    Call("physics_joint_set_value", {d, 15, 50});  // written in metres
    EXPECT_NEAR(Call("physics_joint_get_value", {d, 15}), 500, 1e-2);
    EXPECT_EQ(Call("physics_joint_get_value", {d, 8}), 0);
    EXPECT_EQ(Call("physics_joint_get_value", {d, 25}), 0);

    const double r = Call("physics_joint_revolute_create", {Id(ground), Id(a), 320, 50, -45, 45, 1, 0, 0, 0, 0});
    EXPECT_NEAR(Call("physics_joint_get_value", {r, 19}), -45, 1e-4);
    EXPECT_NEAR(Call("physics_joint_get_value", {r, 20}), 45, 1e-4);
    EXPECT_EQ(Call("physics_joint_get_value", {r, 21}), 1);
    Call("physics_joint_set_value", {r, 19, 30});
    EXPECT_NEAR(Call("physics_joint_get_value", {r, 19}), 30, 1e-4);
    EXPECT_NEAR(Call("physics_joint_get_value", {r, 20}), 45, 1e-4);

    const double w = Call("physics_joint_weld_create", {Id(ground), Id(b), 320, 50, 90, 0, 0, 0});
    EXPECT_FLOAT_EQ(float(Call("physics_joint_get_value", {w, 8})), -1.5707964f);
    Call("physics_joint_set_value", {w, 18, 5});
    EXPECT_FLOAT_EQ(float(Call("physics_joint_get_value", {w, 18})), 5);

    // A gear over a revolute and a distance joint is refused.
    EXPECT_EQ(Call("physics_joint_gear_create", {Id(a), Id(b), r, d, 1}), -1);
    // Deleting the first joint: the next one made takes a fresh id.
    Call("physics_joint_delete", {d});
    EXPECT_EQ(PhysicsJoint_Find(int(d)), nullptr);
    const double n = Call("physics_joint_distance_create", {Id(a), Id(b), 0, 0, 30, 40, 0});
    EXPECT_EQ(n, 4);
}

TEST_F(Joints, ErrorsNameWhatIsMissing)
{
    EXPECT_EQ(Call("physics_joint_get_value", {99, 0}), 0);
    EXPECT_EQ(TakeError(), "A joint does not exist");
    EXPECT_EQ(Call("physics_joint_distance_create", {Id(a), 123456, 0, 0, 0, 0, 0}), -1);
    EXPECT_EQ(TakeError(), "Unable to find instance: 123456");
    CInstance* bare = Spawn(object, 0, 0);
    EXPECT_EQ(Call("physics_joint_distance_create", {Id(a), Id(bare), 0, 0, 0, 0, 0}), -1);
    EXPECT_EQ(TakeError(), "physics_joint_distance_create: An instance does not have an associated physics representation");
    EXPECT_EQ(Call("physics_joint_rope_create", {Id(a), Id(bare), 0, 0, 0, 0, 1, 0}), -1);
    EXPECT_EQ(TakeError(), "physics_rope_distance_create: An instance does not have an associated physics representation");
    // A joint between a body and itself would make the library assert: refused.
    EXPECT_EQ(Call("physics_joint_distance_create", {Id(a), Id(a), 0, 0, 10, 0, 0}), -1);
    // A pulley of ratio 0, a prismatic joint with no axis: refused likewise.
    EXPECT_EQ(Call("physics_joint_pulley_create", {Id(a), Id(b), 0, 0, 10, 0, 0, 0, 0, 0, 0, 0}), -1);
    EXPECT_EQ(Call("physics_joint_prismatic_create", {Id(a), Id(b), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), -1);
}

// A gear holds pointers to the two joints it couples: deleting one of them,
// or a body under one, takes the gear first instead of leaving it dangling.
TEST_F(Joints, AGearGoesWithTheJointsItCouples)
{
    const auto gear = [this] {
        const double j1 = Call("physics_joint_revolute_create", {Id(ground), Id(a), 300, 100, 0, 0, 0, 0, 0, 0, 0});
        const double j2 = Call("physics_joint_revolute_create", {Id(ground), Id(b), 360, 100, 0, 0, 0, 0, 0, 0, 0});
        const double g = Call("physics_joint_gear_create", {Id(a), Id(b), j1, j2, 2});
        EXPECT_GE(g, 1);
        return std::make_pair(j1, g);
    };
    auto [j1, g] = gear();
    Call("physics_joint_delete", {j1});
    EXPECT_EQ(PhysicsJoint_Find(int(g)), nullptr);
    Frames(5);
    std::tie(j1, g) = gear();
    ground->m_flags |= INSTANCE_DESTROYED;  // its two revolute joints and the gear go
    Frames(5);
    EXPECT_EQ(PhysicsJoint_Find(int(g)), nullptr);
    EXPECT_EQ(world->world->GetJointCount(), 0);  // every joint was on the ground body or a gear over one
}

}  // namespace
