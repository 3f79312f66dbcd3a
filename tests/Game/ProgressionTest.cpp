// The game's progression: the completion statistics, the story flags and the
// chapters they add up to, and every room of the game started and drawn.
#include "Game/GameHarness.h"
#include "support/Golden.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include "Code/Code_Variable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using kit::Real;

// Names the tests read, resolved with the game's own when it starts.
const kit::Var flagsran("flagsran");
const kit::Var title("title");
const kit::Var tplaymode("tplaymode");

RValue* Global(const char* name)
{
    return kit::GlobalSlot(Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE);
}

class GameProgression : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        controller = GameInstance(obj::o_hevendor);
        ASSERT_NE(controller, nullptr);
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    double Script(TSLScriptFunction fn, std::initializer_list<RValue> args)
    {
        return kit::ScriptReal(fn, controller, controller, args);
    }
    void Best(int room, int difficulty, double seconds)
    {
        kit::Put(kit::At(Global("hiscore"), room, difficulty), seconds);
    }
    void Goto(int room)
    {
        GameBuiltin("room_goto", {Real(room)});
        g.Frames(1);
        controller = GameInstance(obj::o_hevendor);
    }

    GameHarness g;
    CInstance* controller = nullptr;
};

TEST_F(GameProgression, AShipCountsEachLevelOnceAtItsHardestResultWithItsPenalty)
{
    // Growth in 40 s beats the Radius result of the same level: no penalty.
    Best(rm::Ferrum, 3, 40);
    Best(rm::Ferrum, 0, 30);
    // Contact only: 60 s and a minute of penalty.
    Best(rm::Cuprum, 1, 35);
    EXPECT_DOUBLE_EQ(Script(tsl_Script_scr_shiptotaltime, {Real(0), Real(0)}), 40 + 35 + 60);
    EXPECT_DOUBLE_EQ(Script(tsl_Script_scr_shiptotaltime, {Real(0), Real(1)}), 2);
    EXPECT_DOUBLE_EQ(Script(tsl_Script_scr_shiptotaltime, {Real(0), Real(2)}), 1);
    EXPECT_DOUBLE_EQ(Script(tsl_Script_scr_shiptotaltime, {Real(0), Real(3)}), 0);
    for (int what = 0; what <= 2; ++what)
        EXPECT_DOUBLE_EQ(Script(tsl_Script_scr_shiptotaltime, {Real(1), Real(what)}), 0) << what;

    // All ships at once: per difficulty and the hardest of each level.
    kit::Value all = kit::CallScript(tsl_Script_scr_totalbeaten, controller, controller, {Real(-1)});
    const double expected[11] = {1, 30, 1, 35, 0, 0, 1, 40, 2, 75, 27};
    for (int e = 0; e < 11; ++e)
        EXPECT_DOUBLE_EQ(kit::RealAt(all.Ptr(), 0, e), expected[e]) << "element " << e;
    EXPECT_DOUBLE_EQ(Script(tsl_Script_scr_totalbeaten, {Real(0)}), 2);
    EXPECT_DOUBLE_EQ(Script(tsl_Script_scr_totalbeaten, {Real(12)}), 27);
    EXPECT_DOUBLE_EQ(Script(tsl_Script_scr_totalbeaten, {Real(-2)}), 0);
    EXPECT_DOUBLE_EQ(Script(tsl_Script_scr_totalbeaten, {Real(-3)}), 0);
    kit::Value text = kit::CallScript(tsl_Script_scr_totalbeaten, controller, controller, {Real(1)});
    EXPECT_EQ(text.Text(), "75.00");
}

TEST_F(GameProgression, StatisticsCountOnlyOutsideReplays)
{
    Goto(rm::Canis);
    ASSERT_EQ(g.InstanceCount(obj::o_hero), 1);
    kit::Put(kit::At(Global("stats"), 3), 0);
    kit::CallScript(tsl_Script_scr_statup, controller, controller, {Real(3)});
    EXPECT_DOUBLE_EQ(kit::RealAt(Global("stats"), 0, 3), 1) << "one argument adds exactly 1";
    kit::CallScript(tsl_Script_scr_statup, controller, controller, {Real(3), Real(4)});
    EXPECT_DOUBLE_EQ(kit::RealAt(Global("stats"), 0, 3), 5);
    // A replay played back counts nothing.
    tplaymode.Set(GameInstance(obj::o_hero), 2);
    kit::CallScript(tsl_Script_scr_statup, controller, controller, {Real(3)});
    EXPECT_DOUBLE_EQ(kit::RealAt(Global("stats"), 0, 3), 5);
}

TEST_F(GameProgression, TheChapterFollowsTheFlagsItNames)
{
    struct Case
    {
        std::initializer_list<int> raised;
        double chapter;
    };
    const Case cases[] = {
        {{}, 1}, {{3}, 2}, {{3, 4}, 3}, {{4, 6}, 4}, {{6, 8}, 5}, {{12}, 6}, {{3, 4, 6, 8, 12}, 6}, {{0, 1, 2, 5}, 1},
    };
    for (const Case& c : cases) {
        for (int i = 0; i <= 21; ++i)
            kit::Put(kit::At(Global("flag"), i), 0);
        for (int f : c.raised)
            kit::Put(kit::At(Global("flag"), f), 1);
        EXPECT_DOUBLE_EQ(Script(tsl_Script_scr_chapternr, {}), c.chapter);
    }
}

TEST_F(GameProgression, AFlagIsRaisedOnceWhereItsTriggerHolds)
{
    Goto(rm::Beginning_Barracks);
    ASSERT_EQ(g.Room(), rm::Beginning_Barracks);
    ASSERT_GE(g.InstanceCount(obj::o_overworld), 1);
    for (int i = 0; i <= 21; ++i)
        kit::Put(kit::At(Global("flag"), i), 0);
    // The wrong room, and a level-only trigger in a hub room: nothing.
    EXPECT_EQ(Script(tsl_Script_scr_checkflag, {Real(3), Real(rm::Rerevaded_ControlRoom), Real(obj::o_hero),
                                               kit::Str("x"), Real(-1)}),
              0);
    EXPECT_EQ(Script(tsl_Script_scr_checkflag, {Real(2), Real(-2), Real(obj::o_hero), kit::Str("x"), Real(-1)}), 0);
    // Any hub room: raised once, with its ship-complete banner.
    EXPECT_EQ(Script(tsl_Script_scr_checkflag, {Real(4), Real(-1), Real(obj::o_hero), kit::Str("done"), Real(2)}), 1);
    EXPECT_EQ(Script(tsl_Script_scr_checkflag, {Real(4), Real(-1), Real(obj::o_hero), kit::Str("done"), Real(2)}), 0);
    EXPECT_EQ(g.InstanceCount(obj::o_worldcomplete), 1);
    EXPECT_EQ(g.InstanceReal(obj::o_worldcomplete, "image_index"), 2);
    EXPECT_EQ(Script(tsl_Script_scr_chapternr, {}), 3);
}

TEST_F(GameProgression, ANewGameInTheBarracksWakesUpAndShowsTheArrivalBanner)
{
    Goto(rm::Beginning_Barracks);
    for (int i = 0; i <= 21; ++i)
        kit::Put(kit::At(Global("flag"), i), 0);
    CInstance* self = controller;
    flagsran.Set(self, 0);
    Script(tsl_Script_hero_handle_flags, {});
    EXPECT_EQ(kit::RealAt(Global("flag"), 0, 0), 1) << "the wake-up call";
    EXPECT_EQ(kit::RealAt(Global("flag"), 0, 14), 1) << "the training ship's arrival banner";
    EXPECT_EQ(kit::RealAt(Global("flag"), 0, 1), 0);
    ASSERT_EQ(g.InstanceCount(obj::o_worldentry), 1);
    CInstance* banner = GameInstance(obj::o_worldentry);
    EXPECT_EQ(title.Get(banner).Text(), "The Beginning");
    // The list runs once per room visit.
    kit::Put(kit::At(Global("flag"), 14), 0);
    Script(tsl_Script_hero_handle_flags, {});
    EXPECT_EQ(kit::RealAt(Global("flag"), 0, 14), 0);
}

TEST_F(GameProgression, ABeatenShipRaisesItsFlagAndUnlocksItsSkinInAHubRoom)
{
    Goto(rm::Rerevaded_ControlRoom);
    for (int i = 0; i <= 21; ++i)
        kit::Put(kit::At(Global("flag"), i), 0);
    // Four of the Rerevaded's six levels: complete, but no skin yet.
    const int levels[] = {rm::Ferrum, rm::Neon, rm::Cuprum, rm::Argon, rm::Helium, rm::Xenon};
    for (int i = 0; i < 4; ++i)
        Best(levels[i], 1, 20);
    flagsran.Set(controller, 0);
    Script(tsl_Script_hero_handle_flags, {});
    EXPECT_EQ(kit::RealAt(Global("flag"), 0, 3), 1) << "the captain's welcome";
    EXPECT_EQ(kit::RealAt(Global("flag"), 0, 4), 1) << "the Rerevaded complete";
    EXPECT_EQ(kit::RealAt(Global("flag"), 0, 15), 1) << "its arrival banner";
    EXPECT_EQ(kit::RealAt(Global("charray"), 1, 0), 0);
    EXPECT_EQ(Script(tsl_Script_scr_chapternr, {}), 3);
    // All six: the skin is unlocked on the next visit, once.
    for (int i = 4; i < 6; ++i)
        Best(levels[i], 0, 20);
    flagsran.Set(controller, 0);
    Script(tsl_Script_hero_handle_flags, {});
    EXPECT_EQ(kit::RealAt(Global("charray"), 1, 0), 1);
    EXPECT_EQ(g.InstanceCount(obj::o_skinunlock), 1);
    flagsran.Set(controller, 0);
    Script(tsl_Script_hero_handle_flags, {});
    EXPECT_EQ(g.InstanceCount(obj::o_skinunlock), 1) << "a skin is unlocked once";
}

// Every room of the game starts and runs for two seconds without a runtime
// error, and is drawn to a picture in the build folder to be looked at.
void VisitRooms(GameHarness& g, int first, int last)
{
    const std::string folder = std::string(VELOCARA_BINARY_DIR) + "/rooms";
    std::filesystem::create_directories(folder);
    for (int room = first; room <= last; ++room) {
        GameBuiltin("room_goto", {Real(room)});
        g.Frames(1);
        const int ran = g.Frames(59);
        ASSERT_EQ(ran, 59) << "room " << room << " ended the game\n" << g.Output();
        if (room != 0) {
            EXPECT_EQ(g.Room(), room) << "room " << room;
        }
        int w = 0, h = 0;
        std::vector<uint32_t> pixels = g.ScaledPixels(&w, &h);
        ASSERT_FALSE(pixels.empty());
        char name[32];
        std::snprintf(name, sizeof name, "/room_%02d.png", room);
        EXPECT_TRUE(Golden_WritePng(folder + name, pixels.data(), w, h));
        ASSERT_EQ(g.Output().find("ERROR"), std::string::npos) << "room " << room << "\n" << g.Output();
    }
}

// In quarters, each well inside the suite's time limit of a test.
TEST_F(GameProgression, TheTrainingShipAndRerevadedRoomsRunAndAreDrawn) { VisitRooms(g, 0, 16); }
TEST_F(GameProgression, TheDezoriAndDazezidRoomsRunAndAreDrawn) { VisitRooms(g, 17, 31); }
TEST_F(GameProgression, TheDazezidLevelsRunAndAreDrawn) { VisitRooms(g, 32, 45); }
TEST_F(GameProgression, TheLastRoomsRunAndAreDrawn) { VisitRooms(g, 46, 58); }

}  // namespace
