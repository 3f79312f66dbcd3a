// Emitters through their built-ins: regions of each shape and distribution,
// bursts (a negative count being a chance), streams every step, and the
// emitter slots.
#include "ParticleFixture.h"

#include <cmath>

namespace {

class Emitters : public ParticleTest
{
protected:
    void SetUp() override
    {
        width = 16;
        height = 16;
        ParticleTest::SetUp();
        ps = Int("part_system_create", {});
        pt = Int("part_type_create", {});
        em = Int("part_emitter_create", {double(ps)});
    }
    void Burst(double x1, double x2, double y1, double y2, int shape, int distribution, int n)
    {
        Do("part_particles_clear", {double(ps)});
        Do("part_emitter_region", {double(ps), double(em), x1, x2, y1, y2, double(shape), double(distribution)});
        Do("part_emitter_burst", {double(ps), double(em), double(pt), double(n)});
    }
    int ps = -1, pt = -1, em = -1;
};

}  // namespace

TEST_F(Emitters, RegionShapes)
{
    // A rectangle whose x min lies above its x max still spreads between the two.
    Burst(100, 20, 0, 10, 0, 0, 500);
    ASSERT_EQ(Particles(ps).size(), 500u);
    float lo = 1e9f, hi = -1e9f;
    for (const CParticle& p : Particles(ps)) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
    }
    EXPECT_GE(lo, 20.0f);
    EXPECT_LE(hi, 100.0f);
    EXPECT_LT(lo, 25.0f);
    EXPECT_GT(hi, 95.0f);

    // A line runs from (x min, y min) to (x max, y max).
    Burst(10, 50, 100, 20, 3, 0, 200);
    for (const CParticle& p : Particles(ps))
        EXPECT_NEAR((p.x - 10) / 40, (p.y - 100) / -80, 1e-4);

    // An ellipse and a diamond keep their points inside, and still make all of them.
    Burst(0, 100, 0, 60, 1, 0, 400);
    ASSERT_EQ(Particles(ps).size(), 400u);
    for (const CParticle& p : Particles(ps)) {
        const float e = p.x / 100 - 0.5f, f = p.y / 60 - 0.5f;
        EXPECT_LE(e * e + f * f, 0.2501f);
    }
    Burst(0, 100, 0, 60, 2, 0, 400);
    ASSERT_EQ(Particles(ps).size(), 400u);
    for (const CParticle& p : Particles(ps))
        EXPECT_LE(std::fabs(p.x / 100 - 0.5f) + std::fabs(p.y / 60 - 0.5f), 0.5001f);
}

TEST_F(Emitters, Distributions)
{
    // Share of particles in the middle fifth of a 0..100 line, by distribution.
    auto middle = [&](int distribution) {
        Burst(0, 100, 0, 0, 0, distribution, 4000);
        int n = 0;
        for (const CParticle& p : Particles(ps)) {
            EXPECT_GE(p.x, 0.0f);
            EXPECT_LE(p.x, 100.0f);
            n += p.x >= 40 && p.x < 60;
        }
        return double(n) / 4000;
    };
    const double linear = middle(0), gaussian = middle(1), inverse = middle(2);
    EXPECT_NEAR(linear, 0.2, 0.03);
    EXPECT_GT(gaussian, 0.4);  // about 0.52 for a normal of sigma 1/6 of the range
    EXPECT_LT(inverse, 0.12);  // the gaussian's halves turned outwards
}

TEST_F(Emitters, BurstsStreamsAndSlots)
{
    Do("part_emitter_region", {double(ps), double(em), 5, 5, 7, 7, 0, 0});
    // A negative count: one particle with a chance of one in its magnitude.
    for (int k = 0; k < 3000; ++k)
        Do("part_emitter_burst", {double(ps), double(em), double(pt), -3});
    const double made = Real("part_particles_count", {double(ps)});
    EXPECT_GT(made, 880);
    EXPECT_LT(made, 1120);

    // A stream bursts on every step of the system.
    Do("part_particles_clear", {double(ps)});
    Do("part_emitter_stream", {double(ps), double(em), double(pt), 4});
    Do("part_system_update", {double(ps)});
    Do("part_system_update", {double(ps)});
    EXPECT_EQ(Real("part_particles_count", {double(ps)}), 8);
    EXPECT_EQ(Particles(ps)[0].x, 5.0f);
    EXPECT_EQ(Particles(ps)[0].y, 7.0f);

    // Cleared: no stream. Destroyed: no longer there, and the slot is handed out again.
    Do("part_emitter_clear", {double(ps), double(em)});
    EXPECT_EQ(Real("part_emitter_exists", {double(ps), double(em)}), 1);
    Do("part_system_update", {double(ps)});
    EXPECT_EQ(Real("part_particles_count", {double(ps)}), 8);
    const int second = Int("part_emitter_create", {double(ps)});
    EXPECT_EQ(second, em + 1);
    Do("part_emitter_destroy", {double(ps), double(em)});
    EXPECT_EQ(Real("part_emitter_exists", {double(ps), double(em)}), 0);
    Do("part_emitter_burst", {double(ps), double(em), double(pt), 5});  // not in use: nothing
    EXPECT_EQ(Real("part_particles_count", {double(ps)}), 8);
    EXPECT_EQ(Int("part_emitter_create", {double(ps)}), em);
    Do("part_emitter_destroy_all", {double(ps)});
    EXPECT_EQ(Real("part_emitter_exists", {double(ps), double(second)}), 0);
    EXPECT_EQ(Real("part_emitter_exists", {double(ps), -1}), 0);

    // A burst of a type that does not exist makes nothing and says so once.
    output.clear();
    const int again = Int("part_emitter_create", {double(ps)});
    Do("part_emitter_burst", {double(ps), double(again), 77, 50});
    EXPECT_EQ(Real("part_particles_count", {double(ps)}), 8);
    EXPECT_EQ(output, "part_particles_create :: particle type does not exist!\n");
}
