// The effect presets through effect_create_above, effect_create_below and
// effect_clear: the speed factor, the sizes, the two systems and their
// depths, and rain and snow placed across the room.
#include "Option/Option_Main.h"
#include "ParticleFixture.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"

namespace {

class Effects : public ParticleTest
{
protected:
    void SetUp() override
    {
        width = 16;
        height = 16;
        ParticleTest::SetUp();
        savedSpeed = Run_GetGameSpeed();
        room.m_width = 200;
        room.m_height = 100;
        room.m_speed = 30;
        Run_Room = &room;
    }
    void TearDown() override
    {
        Run_Room = nullptr;
        Run_TickState = RunTickState();
        Run_SetGameSpeed(savedSpeed);
        ParticleTest::TearDown();
    }
    void Rate(bool newer, double target, int fps)
    {
        g_GameInfo.newerModel = newer;
        if (newer)
            Run_SetGameSpeed(target);
        else
            room.m_speed = int(target);
        Run_TickState.fps = fps;
    }
    CRoom room;
    double savedSpeed = 60;
};

}  // namespace

TEST_F(Effects, SpeedFactor)
{
    struct Case
    {
        bool newer;
        double target;
        int fps;
        float s;
    } cases[] = {
        {true, 60, 60, 0.5f},   {true, 60, 40, 0.75f}, {true, 60, 55, 0.5f}, {true, 30, 60, 1.0f},
        {true, 60, 30, 1.0f},   {false, 60, 60, 0.5f}, {false, 30, 30, 1.0f}, {true, 60.9, 60, 0.5f},
        {false, 120, 60, 0.5f},
    };
    for (const Case& c : cases) {
        Rate(c.newer, c.target, c.fps);
        EXPECT_FLOAT_EQ(Effect_SpeedFactor(), c.s) << c.target << " at " << c.fps;
    }
}

TEST_F(Effects, SmallExplosionAtSixtyFramesASecond)
{
    Rate(false, 60, 60);  // older model: the systems are not on layers here
    Do("effect_create_above", {0, 50, 40, 0, 0x00FFFF});
    const int above = Effect_AboveSystem();
    ASSERT_GE(above, 0);
    EXPECT_EQ(ParticleSystem_GetDepth(above), -100000.0f);
    EXPECT_EQ(ParticleSystem_GetDepth(Effect_BelowSystem()), 100000.0f);
    const std::vector<CParticle>& p = Particles(above);
    ASSERT_EQ(p.size(), 21u);
    for (int k = 0; k < 20; ++k) {
        EXPECT_GE(p[k].life, 20);
        EXPECT_LE(p[k].life, 30);
        EXPECT_EQ(p[k].speed, 1.0f);
        EXPECT_EQ(p[k].colour, 0x00FFFFu);
        EXPECT_EQ(p[k].x, 50.0f);
    }
    EXPECT_EQ(p[20].colour, 0u);  // the dark centre
    EXPECT_EQ(p[20].life, 30);
}

TEST_F(Effects, SizesKindsAndClear)
{
    // Any size but 0 and 2 is medium: 150 firework sparks.
    Do("effect_create_below", {3, 10, 10, 5, 0xFFFFFF});
    const int below = Effect_BelowSystem();
    EXPECT_EQ(Real("part_particles_count", {double(below)}), 150);
    Do("effect_create_below", {3, 10, 10, 2, 0xFFFFFF});
    EXPECT_EQ(Real("part_particles_count", {double(below)}), 400);
    const int types = ParticleType_Count();
    EXPECT_EQ(types, 34);

    // An unknown kind makes nothing; effect_clear keeps the systems and the types.
    Do("effect_create_above", {12, 10, 10, 1, 0xFFFFFF});
    Do("effect_create_above", {-1, 10, 10, 1, 0xFFFFFF});
    EXPECT_EQ(Real("part_particles_count", {double(Effect_AboveSystem())}), 0);
    Do("effect_clear", {});
    EXPECT_EQ(Real("part_particles_count", {double(below)}), 0);
    EXPECT_EQ(Real("part_system_exists", {double(below)}), 1);
    EXPECT_EQ(ParticleType_Count(), 34);

    // Destroyed by the game: the next effect makes the system again.
    Do("part_system_destroy", {double(below)});
    Do("effect_create_below", {6, 10, 10, 0, 0xFFFFFF});
    EXPECT_TRUE(ParticleSystem_Exists(Effect_BelowSystem()));
    EXPECT_EQ(Real("part_particles_count", {double(Effect_BelowSystem())}), 1);
    EXPECT_EQ(ParticleType_Count(), 34);
    // The small star's maximum size lies below its minimum: always 0.4.
    EXPECT_EQ(Particles(Effect_BelowSystem())[0].size, 0.4f);
}

TEST_F(Effects, RainAndSnowIgnoreThePositionAndUseTheRoom)
{
    Do("effect_create_above", {10, 5000, 5000, 2, 0xFFFFFF});
    Do("effect_create_above", {11, 5000, 5000, 2, 0xFFFFFF});
    const std::vector<CParticle>& p = Particles(Effect_AboveSystem());
    ASSERT_EQ(p.size(), 16u);  // 9 drops and 7 flakes
    for (size_t k = 0; k < p.size(); ++k) {
        const float left = k < 9 ? 0.0f : -60.0f;
        EXPECT_GE(p[k].x, left);
        EXPECT_LT(p[k].x, left + 240.0f);
        EXPECT_GE(p[k].y, -30.0f);
        EXPECT_LT(p[k].y, -10.0f);
    }
    EXPECT_EQ(p[0].life, 20);   // room height 100 x 0.2
    EXPECT_EQ(p[15].life, 50);  // x 0.5
    EXPECT_EQ(p[0].direction, 260.0f);
}
