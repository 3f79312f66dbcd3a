// The drawing actions' fixed choices on the software device, and the particle
// actions' system and slots (through recorders of the particle built-ins).
#include "ActionsFixture.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Chunks.h"

namespace {

constexpr uint32_t kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

// The first and last rows holding a pixel that differs from the cleared frame.
std::pair<int, int> DrawnRows(ActionsTest& t)
{
    int first = -1, last = -1;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            if (t.At(x, y) != ActionsTest::kBackground) {
                if (first < 0) first = y;
                last = y;
            }
    return {first, last};
}

TEST_F(ActionsTest, HealthBarBackAndColourLists)
{
    g_GameState.health = 0;  // no bar: only the back
    Do("action_draw_health", {N(0), N(0), N(20), N(6), N(0), N(0)});
    EXPECT_EQ(At(10, 3), kBackground);
    Do("action_draw_health", {N(0), N(10), N(20), N(16), N(1), N(0)});
    EXPECT_EQ(At(10, 13), kBlack);
    Do("action_draw_health", {N(0), N(20), N(20), N(26), N(16), N(0)});
    EXPECT_EQ(At(10, 23), 0xFFFFFF00u);  // aqua, the last of the back list
    g_GameState.health = 50;
    Do("action_draw_health", {N(0), N(30), N(40), N(36), N(0), N(0)});
    EXPECT_EQ(At(10, 33), 0xFF00FFFFu);  // halfway from red to lime: yellow
    g_GameState.health = 100;
    Do("action_draw_health", {N(0), N(40), N(40), N(46), N(0), N(17)});
    EXPECT_EQ(At(10, 43), 0xFFFFFF00u);  // aqua, the last of the bar list
    Do("action_draw_health", {N(0), N(50), N(40), N(56), N(0), N(5)});
    EXPECT_EQ(At(10, 53), kWhite);  // the bar list's single colours sit one higher
}

TEST_F(ActionsTest, LifeImagesOnePerLife)
{
    g_GameState.lives = 3;
    Do("action_draw_life_images", {N(10), N(10), N(block)});
    EXPECT_EQ(At(10, 10), kGreen);
    EXPECT_EQ(At(33, 17), kGreen);
    EXPECT_EQ(At(34, 10), kBackground);
    Do("action_draw_life_images", {N(0), N(40), N(99)});  // no such sprite: nothing, silently
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
    g_GameState.lives = -1;
    Do("action_draw_life_images", {N(0), N(40), N(block)});
    EXPECT_EQ(At(0, 40), kBackground);
}

TEST_F(ActionsTest, CaptionsBreakAtHashButVariablesDoNot)
{
    Draw_SetColour(0xFFFFFF);
    g_GameState.score = 25;
    Do("action_draw_score", {N(2), N(2), S("A#B ")});
    const auto twoLines = DrawnRows(*this);
    Graphics_Clear(kBackground, 1.0f, 0, 3);
    Do("action_draw_variable", {S("A#B 25"), N(2), N(2)});
    const auto oneLine = DrawnRows(*this);
    ASSERT_GE(oneLine.first, 0);
    EXPECT_GT(twoLines.second - twoLines.first, oneLine.second - oneLine.first + 4);
}

TEST_F(ActionsTest, OutlineArgumentsReadAsIntegerAndAsBool)
{
    Draw_SetColour(0xFFFFFF);
    Do("action_draw_rectangle", {N(2), N(2), N(20), N(20), N(0.5)});  // 0 as an integer: filled
    EXPECT_EQ(At(10, 10), kWhite);
    Do("action_draw_ellipse", {N(30), N(2), N(60), N(32), N(0.6)});  // true as a bool: outline
    EXPECT_EQ(At(45, 17), kBackground);
    EXPECT_EQ(DrawnRows(*this).second, 32);
}

TEST_F(ActionsTest, MissingSpriteAndBackgroundAreReported)
{
    Do("action_draw_sprite", {N(9), N(0), N(0), N(0)});
    EXPECT_EQ(FunctionsFixture::TakeError(), "Trying to draw a non-existing sprite.");
    Do("action_draw_background", {N(9), N(0), N(0), N(0)});
    EXPECT_EQ(FunctionsFixture::TakeError(), "Trying to draw a non-existing background.");
    // Self's own frame when the subimage is negative.
    self->m_imageIndex = 0;
    Do("action_draw_sprite", {N(block), N(0), N(0), N(-1)});
    EXPECT_EQ(At(0, 0), kGreen);
}

TEST_F(ActionsTest, ParticleSlotsAndTheActionSystem)
{
    // Before the first action system the slots hold 0: type 0 and emitter 0 are meant.
    Do("action_parttype_life", {N(3), N(5), N(9)});
    EXPECT_EQ(g_ActionCalls, (std::vector<std::string>{"part_system_create()", "part_type_life(0,5,9)"}));

    Actions_ResetRecorders();
    Do("action_partsyst_create", {N(-5)});
    Do("action_partemit_burst", {N(0), N(0), N(10)});
    EXPECT_EQ(FunctionsFixture::TakeError(), "The particle emitter must first be created.");
    Do("action_partemit_create", {N(0), N(0), N(0), N(64), N(0), N(64)});
    Do("action_parttype_gravity", {N(0), N(0.1), N(270)});
    Do("action_partemit_burst", {N(0), N(0), N(10)});
    EXPECT_EQ(g_ActionCalls,
              (std::vector<std::string>{"part_system_clear(7)", "part_system_depth(7,-5)", "part_emitter_create(7)",
                                        "part_emitter_region(7,7,0,64,0,64,0,0)", "part_type_create()",
                                        "part_type_gravity(8,0.1,270)", "part_emitter_burst(7,7,8,10)"}));

    // A second create empties the same system and forgets the slots.
    Actions_ResetRecorders();
    Do("action_partsyst_create", {N(0)});
    EXPECT_EQ(g_ActionCalls, (std::vector<std::string>{"part_system_clear(7)", "part_system_depth(7,0)"}));
    EXPECT_EQ(Action_Particles.emitters[0], -1);
    EXPECT_EQ(Action_Particles.types[0], -1);

    // After destroying, the next particle action makes a new system.
    Actions_ResetRecorders();
    Do("action_partsyst_destroy", {});
    Do("action_partsyst_clear", {});  // no system: nothing
    Do("action_partemit_stream", {N(0), N(0), N(1)});
    EXPECT_EQ(FunctionsFixture::TakeError(), "The particle emitter must first be created.");
    EXPECT_EQ(g_ActionCalls, (std::vector<std::string>{"part_system_destroy(7)", "part_system_create()"}));
}

TEST_F(ActionsTest, ParticleSlotNumbersOutsideTheTablesAreRefused)
{
    for (const char* name : {"action_parttype_life", "action_partemit_destroy", "action_partemit_burst"}) {
        Actions_ResetRecorders();
        Do(name, {N(16), N(1), N(1)});
        EXPECT_EQ(FunctionsFixture::TakeError(), "Particle slot numbers run from 0 to 15.") << name;
        Do(name, {N(-1), N(1), N(1)});
        EXPECT_EQ(FunctionsFixture::TakeError(), "Particle slot numbers run from 0 to 15.") << name;
        EXPECT_TRUE(g_ActionCalls.empty()) << name;
    }
    Do("action_parttype_secondary", {N(0), N(99), N(1), N(0), N(1)});
    EXPECT_EQ(FunctionsFixture::TakeError(), "Particle slot numbers run from 0 to 15.");
}

std::vector<uint8_t> EmptyGame()
{
    using namespace datawin;
    DataWin w;
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "Actions";
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else {
            AddEmpty(w, tag);
        }
    }
    return w.Build();
}

double CallNumber(const char* name, std::initializer_list<double> args)
{
    std::vector<RValue> values;
    for (double d : args)
        values.push_back(RValue_Real(d));
    RValue r = FunctionsFixture::CallValues(name, values);
    const double d = r.val;
    RValue_Free(&r);
    return d;
}

// The start-up registers the actions after the drawing family and before the file family.
TEST(ActionsStartUp, RegisteredBetweenTheDrawingAndFileFamilies)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(EmptyGame())) << h.Output();
    int draw = -1, action = -1, file = -1;
    ASSERT_TRUE(Function_Find("draw_set_colour", &draw));
    ASSERT_TRUE(Function_Find("action_path_old", &action));
    ASSERT_TRUE(Function_Find("file_exists", &file));
    EXPECT_LT(draw, action);
    EXPECT_LT(action, file);
    EXPECT_EQ(Action_Particles.system, -1);
    EXPECT_EQ(h.Stop(), 0);
}

// Real particles from the particle family. Enable once the particle built-ins
// are registered at start-up.
TEST(ActionsStartUp, ParticleActionsMakeRealParticles)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(EmptyGame())) << h.Output();
    int found = -1;
    ASSERT_TRUE(Function_Find("part_particles_count", &found));
    CallNumber("action_partsyst_create", {0});
    CallNumber("action_parttype_create", {0, 0, -1, 1, 1, 0});
    CallNumber("action_parttype_life", {0, 100, 100});
    CallNumber("action_partemit_create", {0, 0, 10, 20, 10, 20});
    CallNumber("action_partemit_burst", {0, 0, 10});
    EXPECT_EQ(CallNumber("part_particles_count", {double(Action_Particles.system)}), 10);
    CallNumber("action_partsyst_clear", {});
    EXPECT_EQ(CallNumber("part_particles_count", {double(Action_Particles.system)}), 0);
    CallNumber("action_effect", {0, 10, 10, 1, 255, 0});
    EXPECT_EQ(h.Stop(), 0);
}

}  // namespace

namespace {

// action_draw.png: top left three life images (green squares); beside them a
// health bar at 70 on a black back with the red-to-lime colours; below, a
// horizontal gradient red to blue and a vertical one red to blue; an ellipse
// from a red centre to a blue edge; a white arrow along the bottom; and at the
// right a white score caption "S:" and its number 7 on two lines.
TEST_F(ActionsTest, DrawingActionsTogether)
{
    g_GameState.lives = 3;
    g_GameState.health = 70;
    g_GameState.score = 7;
    Do("action_draw_life_images", {N(1), N(1), N(block)});
    Do("action_draw_health", {N(28), N(2), N(62), N(8), N(1), N(0)});
    Do("action_draw_gradient_hor", {N(1), N(12), N(30), N(22), N(255), N(0xFF0000)});
    Do("action_draw_gradient_vert", {N(34), N(12), N(62), N(22), N(255), N(0xFF0000)});
    Do("action_draw_ellipse_gradient", {N(1), N(26), N(30), N(50), N(255), N(0xFF0000)});
    Do("action_colour", {N(0xFFFFFF)});
    Do("action_draw_arrow", {N(2), N(58), N(60), N(58), N(8)});
    Do("action_draw_score", {N(36), N(26), S("S:#")});
    EXPECT_TRUE(Check("action_draw.png"));
}

}  // namespace
