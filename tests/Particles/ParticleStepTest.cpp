// Particle types and the step of a system, through the particle built-ins:
// the type table and its setters, how a new particle draws its random
// numbers, motion with gravity, colour and alpha over life, the step and death
// chains, and a replay of the same seed.
#include "Code/Code_Function.h"
#include "Graphics_API/Colour.h"
#include "ParticleFixture.h"

#include <cmath>

namespace {

class ParticleStep : public ParticleTest
{
protected:
    void SetUp() override
    {
        width = 16;
        height = 16;
        ParticleTest::SetUp();
        ps = Int("part_system_create", {});
        pt = Int("part_type_create", {});
    }
    int ps = -1, pt = -1;
};

const char* const kBuiltins[] = {
    "part_type_create", "part_type_destroy", "part_type_exists", "part_type_clear", "part_type_shape",
    "part_type_sprite", "part_type_size", "part_type_scale", "part_type_life", "part_type_step", "part_type_death",
    "part_type_speed", "part_type_direction", "part_type_orientation", "part_type_gravity", "part_type_colour_mix",
    "part_type_color_mix", "part_type_colour_rgb", "part_type_color_rgb", "part_type_colour_hsv",
    "part_type_color_hsv", "part_type_colour1", "part_type_color1", "part_type_colour2", "part_type_color2",
    "part_type_colour3", "part_type_color3", "part_type_colour", "part_type_color", "part_type_alpha1",
    "part_type_alpha2", "part_type_alpha3", "part_type_alpha", "part_type_blend", "part_system_create",
    "part_system_create_layer", "part_system_destroy", "part_system_exists", "part_system_clear",
    "part_system_draw_order", "part_system_depth", "part_system_position", "part_system_automatic_update",
    "part_system_automatic_draw", "part_system_update", "part_system_drawit", "part_system_get_layer",
    "part_system_layer", "part_particles_create", "part_particles_create_colour", "part_particles_create_color",
    "part_particles_clear", "part_particles_count", "part_emitter_create", "part_emitter_destroy",
    "part_emitter_destroy_all", "part_emitter_exists", "part_emitter_clear", "part_emitter_region",
    "part_emitter_burst", "part_emitter_stream", "effect_create_above", "effect_create_below", "effect_clear"};

}  // namespace

TEST_F(ParticleStep, EverySixtyFourNamesAreInTheFunctionTable)
{
    EXPECT_EQ(std::size(kBuiltins), 64u);
    for (const char* name : kBuiltins) {
        int index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
    }
}

TEST_F(ParticleStep, TypeTableSlotsAndSetters)
{
    const CParticleType* t = ParticleType_Get(pt);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sprite, -1);
    EXPECT_EQ(t->lifeMin, 100);
    EXPECT_EQ(t->gravityDirection, 270.0f);

    Do("part_type_alpha2", {double(pt), 1, 0});
    EXPECT_FLOAT_EQ(t->alpha2, 0.5f);
    EXPECT_FLOAT_EQ(t->alpha1, 1.0f);
    EXPECT_FLOAT_EQ(t->alpha3, 0.0f);

    // A shape clears a sprite; a sprite keeps the shape for when the sprite is gone.
    Do("part_type_shape", {double(pt), 4});
    Do("part_type_sprite", {double(pt), 3, 1, 0, 1});
    EXPECT_EQ(t->shape, 4);
    EXPECT_EQ(t->sprite, 3);
    Do("part_type_shape", {double(pt), 6});
    EXPECT_EQ(t->sprite, -1);

    // part_type_clear restores the defaults but keeps the blend flag.
    Do("part_type_blend", {double(pt), 1});
    Do("part_type_speed", {double(pt), 1, 2, 3, 4});
    Do("part_type_clear", {double(pt)});
    EXPECT_TRUE(t->additive);
    EXPECT_EQ(t->speedMax, 0.0f);
    EXPECT_EQ(t->shape, 0);

    // Destroyed: no longer there, and its slot is handed out again.
    Do("part_type_destroy", {double(pt)});
    EXPECT_EQ(Real("part_type_exists", {double(pt)}), 0);
    EXPECT_EQ(Real("part_type_exists", {-1}), 0);
    EXPECT_EQ(Real("part_type_exists", {999}), 0);
    Do("part_type_speed", {double(pt), 1, 2, 3, 4});  // ignored
    EXPECT_EQ(Int("part_type_create", {}), pt);
    EXPECT_EQ(Real("part_type_exists", {double(pt)}), 1);
    EXPECT_EQ(ParticleType_Count(), 1);
}

// A new particle draws, in order: speed, direction, orientation, life, its
// colour, size, start frame (random-frame types only) and wiggle seed.
TEST_F(ParticleStep, NewParticleDrawsItsRandomNumbersInOrder)
{
    Do("part_type_speed", {double(pt), 1, 3, 0, 0});
    Do("part_type_direction", {double(pt), 10, 50, 0, 0});
    Do("part_type_orientation", {double(pt), 0, 90, 0, 0, 0});
    Do("part_type_life", {double(pt), 20, 40});
    Do("part_type_colour_mix", {double(pt), 0x0000FF, 0xFF0000});
    Do("part_type_size", {double(pt), 0.5, 1.5, 0, 0});
    Do("part_type_sprite", {double(pt), -1, 1, 0, 1});
    Random_SetSeed(77);
    Do("part_particles_create", {double(ps), 5, 6, double(pt), 1});
    const CParticle p = Particles(ps)[0];

    Random_SetSeed(77);
    const float speed = float(1.0 + Random_Real(2));
    const float direction = float(10.0 + Random_Real(40));
    const float orientation = float(0.0 + Random_Real(90));
    const int life = int(float(20.0 + Random_Real(20)));
    const uint32_t colour = Colour_Merge(0x0000FF, 0xFF0000, float(Random_Real(1)));
    const float size = float(0.5 + Random_Real(1));
    const int start = int(Random_Int(10000));
    const int seed = int(Random_Int(100000));
    EXPECT_EQ(p.speed, speed);
    EXPECT_EQ(p.direction, direction);
    EXPECT_EQ(p.orientation, orientation);
    EXPECT_EQ(p.life, life);
    EXPECT_EQ(p.colour, colour);
    EXPECT_EQ(p.size, size);
    EXPECT_EQ(p.startFrame, start);
    EXPECT_EQ(p.wiggleSeed, seed);
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.alpha, 1.0f);
}

TEST_F(ParticleStep, ColourRangesAndModes)
{
    // Red from 200 to 100: the range is empty, so always 200.
    Do("part_type_colour_rgb", {double(pt), 200, 100, 10, 10, 0, 255});
    Do("part_particles_create", {double(ps), 0, 0, double(pt), 50});
    for (const CParticle& p : Particles(ps)) {
        EXPECT_EQ(p.colour & 0xFF, 200u);
        EXPECT_EQ((p.colour >> 8) & 0xFF, 10u);
    }
    Do("part_particles_clear", {double(ps)});
    // HSV with each range one value: full saturation and value at hue 0 is red.
    Do("part_type_colour_hsv", {double(pt), 0, 0, 255, 255, 255, 255});
    Do("part_particles_create", {double(ps), 0, 0, double(pt), 1});
    EXPECT_EQ(Particles(ps)[0].colour, 0x0000FFu);

    // Two colours over life: halfway at half the life; three: the middle colour there.
    Do("part_particles_clear", {double(ps)});
    Do("part_type_life", {double(pt), 10, 10});
    Do("part_type_colour2", {double(pt), 0x000000, 0x0000FF});
    Do("part_particles_create", {double(ps), 0, 0, double(pt), 1});
    for (int k = 0; k < 5; ++k)
        Do("part_system_update", {double(ps)});
    EXPECT_EQ(Particles(ps)[0].colour, Colour_Merge(0, 0xFF, 0.5f));
    Do("part_type_colour3", {double(pt), 0x000000, 0x00FF00, 0xFF0000});
    Do("part_system_update", {double(ps)});  // age 6 of 10: f = 1.2
    EXPECT_EQ(Particles(ps)[0].colour, Colour_Merge(0x00FF00, 0xFF0000, 1.2f - 1));
}

TEST_F(ParticleStep, AlphaOverLifeAndDeath)
{
    Do("part_type_life", {double(pt), 4, 4});
    Do("part_type_alpha3", {double(pt), 1, 0.5, 0});
    Do("part_particles_create", {double(ps), 0, 0, double(pt), 1});
    const float expected[] = {0.75f, 0.5f, 0.25f};  // ages 1, 2, 3 of 4
    for (float a : expected) {
        Do("part_system_update", {double(ps)});
        ASSERT_EQ(Particles(ps).size(), 1u);
        EXPECT_FLOAT_EQ(Particles(ps)[0].alpha, a);
    }
    Do("part_system_update", {double(ps)});  // age 4 reaches the life
    EXPECT_EQ(Real("part_particles_count", {double(ps)}), 0);
}

TEST_F(ParticleStep, MotionSpeedIncrementAndGravity)
{
    Do("part_type_speed", {double(pt), 2, 2, -0.5, 0});
    Do("part_type_direction", {double(pt), 90, 90, 0, 0});
    Do("part_particles_create", {double(ps), 10, 10, double(pt), 1});
    Do("part_system_update", {double(ps)});
    CParticle p = Particles(ps)[0];
    EXPECT_EQ(p.speed, 1.5f);
    EXPECT_EQ(p.x, 10.0f);  // straight up stays on its column
    EXPECT_EQ(p.y, 8.5f);
    EXPECT_EQ(p.xprevious, 10.0f);
    EXPECT_EQ(p.yprevious, 10.0f);
    for (int k = 0; k < 5; ++k)
        Do("part_system_update", {double(ps)});
    EXPECT_EQ(Particles(ps)[0].speed, 0.0f);  // never below 0

    // Gravity cancelling the motion exactly: direction 0 and speed 0.
    Do("part_particles_clear", {double(ps)});
    Do("part_type_speed", {double(pt), 2, 2, 0, 0});
    Do("part_type_gravity", {double(pt), 2, 270});
    Do("part_particles_create", {double(ps), 0, 0, double(pt), 1});
    Do("part_system_update", {double(ps)});
    p = Particles(ps)[0];
    EXPECT_EQ(Particle_Direction(p), 0.0f);
    EXPECT_EQ(p.speed, 0.0f);
    EXPECT_EQ(p.y, 0.0f);

    // Gravity alone turns a resting particle downwards.
    Do("part_system_update", {double(ps)});
    p = Particles(ps)[0];
    EXPECT_EQ(Particle_Direction(p), 270.0f);
    EXPECT_EQ(p.speed, 2.0f);
    EXPECT_EQ(p.y, 2.0f);

    // A diagonal: 45 degrees at speed 1 with gravity 1 to the right.
    Do("part_particles_clear", {double(ps)});
    Do("part_type_speed", {double(pt), 1, 1, 0, 0});
    Do("part_type_direction", {double(pt), 90, 90, 0, 0});
    Do("part_type_gravity", {double(pt), 1, 0});
    Do("part_particles_create", {double(ps), 0, 0, double(pt), 1});
    Do("part_system_update", {double(ps)});
    p = Particles(ps)[0];
    EXPECT_NEAR(Particle_Direction(p), 45.0f, 1e-4);
    EXPECT_NEAR(p.speed, std::sqrt(2.0f), 1e-5);
}

TEST_F(ParticleStep, StepAndDeathChains)
{
    const int child = Int("part_type_create", {});
    Do("part_type_life", {double(child), 1000, 1000});
    Do("part_type_step", {double(pt), 2, double(child)});
    Do("part_particles_create", {double(ps), 3, 4, double(pt), 5});
    Do("part_system_update", {double(ps)});
    // Five parents and two children each, spawned where the parent was.
    EXPECT_EQ(Real("part_particles_count", {double(ps)}), 15);
    EXPECT_EQ(Particles(ps)[14].x, 3.0f);

    // A type that steps itself: one error per living particle per step, nothing spawned.
    Do("part_particles_clear", {double(ps)});
    Do("part_type_step", {double(pt), 1, double(pt)});
    Do("part_particles_create", {double(ps), 0, 0, double(pt), 3});
    ::testing::internal::CaptureStderr();
    Do("part_system_update", {double(ps)});
    const std::string reported = ::testing::internal::GetCapturedStderr();
    int reports = 0;
    for (size_t at = reported.find("a particle cannot spawn another of the same type"); at != std::string::npos;
         at = reported.find("a particle cannot spawn another of the same type", at + 1))
        ++reports;
    EXPECT_EQ(reports, 3);
    EXPECT_EQ(Real("part_particles_count", {double(ps)}), 3);

    // Death count -4: about one particle in four leaves one behind.
    Do("part_particles_clear", {double(ps)});
    Do("part_type_step", {double(pt), 0, 0});
    Do("part_type_life", {double(pt), 1, 1});
    Do("part_type_death", {double(pt), -4, double(child)});
    Do("part_particles_create", {double(ps), 0, 0, double(pt), 4000});
    Do("part_system_update", {double(ps)});
    const double left = Real("part_particles_count", {double(ps)});
    EXPECT_GT(left, 880);
    EXPECT_LT(left, 1120);
    for (const CParticle& p : Particles(ps))
        EXPECT_EQ(p.type, child);
}

TEST_F(ParticleStep, DestroyedTypeKeepsItsParticlesAgeingUntilANewTypeTakesTheSlot)
{
    Do("part_type_speed", {double(pt), 1, 1, 0, 0});
    Do("part_type_life", {double(pt), 5, 5});
    Do("part_particles_create", {double(ps), 0, 0, double(pt), 2});
    Do("part_type_destroy", {double(pt)});
    Do("part_system_update", {double(ps)});
    Do("part_system_update", {double(ps)});
    ASSERT_EQ(Particles(ps).size(), 2u);
    EXPECT_EQ(Particles(ps)[0].x, 0.0f);  // not moved
    EXPECT_EQ(Particles(ps)[0].age, 2);   // but older
    const int again = Int("part_type_create", {});
    ASSERT_EQ(again, pt);
    Do("part_type_speed", {double(again), 3, 3, 2, 0});
    Do("part_system_update", {double(ps)});
    EXPECT_EQ(Particles(ps)[0].x, 3.0f);  // the new type moves them: their speed 1 plus its increment 2
    Do("part_system_update", {double(ps)});
    Do("part_system_update", {double(ps)});
    EXPECT_EQ(Real("part_particles_count", {double(ps)}), 0);
}

TEST_F(ParticleStep, BadIndicesAreIgnoredWithTheirConsoleMessages)
{
    output.clear();
    Do("part_particles_create", {99, 0, 0, double(pt), 1});
    Do("part_particles_create", {double(ps), 0, 0, 99, 1});
    Do("part_emitter_stream", {99, 0, double(pt), 1});
    Do("part_emitter_stream", {double(ps), 5, double(pt), 1});
    EXPECT_NE(output.find("part_particles_create :: particle system does not exist!"), std::string::npos);
    EXPECT_NE(output.find("part_particles_create :: particle type does not exist!"), std::string::npos);
    EXPECT_NE(output.find("part_emitter_stream :: particle system does not exist!"), std::string::npos);
    EXPECT_NE(output.find("part_emitter_stream :: specified emitter does not exist"), std::string::npos);
    EXPECT_EQ(Real("part_particles_count", {99}), 0);
    EXPECT_EQ(Real("part_emitter_create", {99}), -1);
    Do("part_system_update", {-5});
    Do("part_system_drawit", {1e9});
    Do("part_particles_create", {double(ps), 0, 0, double(pt), -3});
    EXPECT_EQ(Real("part_particles_count", {double(ps)}), 0);

    // Extremes of game code's numbers: a system holds at most a million
    // particles, the longest life is the largest integer, and the most
    // negative burst count is a (very small) chance.
    Do("part_type_life", {double(pt), 2147483647, 2147483647});
    Do("part_type_sprite", {double(pt), -1, 1, 0, 1});
    Do("part_type_orientation", {double(pt), 0, 0, 0, 3, 0});
    Do("part_particles_create", {double(ps), 0, 0, double(pt), 2147483647});
    EXPECT_EQ(Real("part_particles_count", {double(ps)}), 1000000);
    EXPECT_NE(output.find("particle system is full"), std::string::npos);
    EXPECT_EQ(Particles(ps)[0].life, 2147483647);
    Do("part_particles_clear", {double(ps)});
    const int em = Int("part_emitter_create", {double(ps)});
    Do("part_emitter_burst", {double(ps), double(em), double(pt), -2147483648.0});
    EXPECT_LE(Real("part_particles_count", {double(ps)}), 1);
    Do("part_particles_create", {double(ps), 1e30, -1e30, double(pt), 1});
    Particles(ps).back().age = 2147483600;  // the wiggle and frame sums stay in range
    Do("part_system_drawit", {double(ps)});

    Do("part_system_destroy", {double(ps)});
    EXPECT_EQ(Real("part_system_exists", {double(ps)}), 0);
    Do("part_system_destroy", {double(ps)});  // twice: nothing
}

// The same seed replays the same particles: a stream with every kind of
// random draw, run twice.
TEST_F(ParticleStep, SameSeedReplaysTheSameParticles)
{
    Do("part_type_speed", {double(pt), 0.5, 2, 0.01, 0.3});
    Do("part_type_direction", {double(pt), 0, 360, 1, 10});
    Do("part_type_life", {double(pt), 10, 30});
    Do("part_type_colour_rgb", {double(pt), 0, 255, 0, 255, 0, 255});
    Do("part_type_death", {double(pt), -3, double(pt)});
    Do("part_type_gravity", {double(pt), 0.1, 270});
    const int em = Int("part_emitter_create", {double(ps)});
    Do("part_emitter_region", {double(ps), double(em), 0, 100, 0, 50, 1, 1});
    Do("part_emitter_stream", {double(ps), double(em), double(pt), 7});
    auto run = [&] {
        Random_SetSeed(4242);
        Do("part_particles_clear", {double(ps)});
        for (int k = 0; k < 60; ++k)
            Do("part_system_update", {double(ps)});
        return Particles(ps);
    };
    const std::vector<CParticle> first = run();
    const std::vector<CParticle> second = run();
    ASSERT_EQ(first.size(), second.size());
    ASSERT_GT(first.size(), 100u);
    for (size_t k = 0; k < first.size(); ++k) {
        const CParticle &a = first[k], &b = second[k];
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.speed == b.speed && Particle_Direction(a) == Particle_Direction(b) &&
                    a.colour == b.colour && a.life == b.life && a.age == b.age && a.wiggleSeed == b.wiggleSeed)
            << k;
    }
}
