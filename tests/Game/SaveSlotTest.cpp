// The save slots: a save and a load give every value back (six decimals), a
// slot without a file gives a new game, rows that are no levels are never
// touched, a hand-edited file cannot hand the game values it cannot use, and
// the main menu's label of a slot with its place split into words.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace {

using kit::Real;
using kit::Str;

// The name lookup gives a number counted from VARIABLE_SLOT_BASE, while global slots are indexed
// without that base, hence the subtraction. The pointer leads to the live variable, so a Put
// through it changes what the game's scripts read next.
RValue* G(const char* name) { return kit::GlobalSlot(Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE); }

// Each test starts a game of its own and calls the save scripts directly, with the controller as
// both the calling and the other instance. No menu is involved: tests set globals, call a script,
// then read globals, the file text or the output.
class GameSaveSlot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before Start: without a stored language choice the game takes its language
        // from this variable, and the label test compares English text.
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        // Three frames bring the game past its first room to the title room. The controller is
        // persistent, so the pointer taken next outlives room changes.
        g.Frames(3);
        controller = GameInstance(obj::o_hevendor);
        ASSERT_NE(controller, nullptr);
    }
    // The environment belongs to the whole process, so the locale would otherwise reach tests that
    // run later.
    void TearDown() override { unsetenv("LC_ALL"); }

    void Save(int slot) { kit::CallScript(tsl_Script_scr_savegame, controller, controller, {Real(slot)}); }
    void Load(int slot) { kit::CallScript(tsl_Script_scr_loadgame, controller, controller, {Real(slot)}); }
    void NewSave() { kit::CallScript(tsl_Script_scr_newsave, controller, controller, {}); }
    // A row is a room number and d a mode from 0 to 3. A level without a score holds -1, a room
    // that is no level holds -2.
    double Hi(int row, int d) { return GameHarness::Cell(g.Global("hiscore"), row, d); }

    GameHarness g;
    CInstance* controller = nullptr;
};

// Every saved variable away from its new-game value, with more than six decimals.
void Progress()
{
    kit::Put(G("saveroom"), rm::Dazezid_EngineRoom);
    kit::Put(G("prevroom"), rm::Dazezid_Library);
    kit::Put(G("savex"), 123.4567891);
    kit::Put(G("savey"), -45.25);
    kit::Put(G("char"), 3);
    // Rounds up at the sixth decimal: 3725.123456789 comes back as 3725.123457, which plain
    // truncation would miss.
    kit::Put(G("globaltime"), 3725.123456789);
    // Rows 1 and 3 stay at 0 between the two set here, so a load that mixed up rows would show.
    kit::Put(kit::At(G("charray"), 2, 0), 1);
    kit::Put(kit::At(G("charray"), 4, 0), 1);
    kit::Put(kit::At(G("flag"), 5), 1);
    // The last of the 22 flags, so a loop that stops one short is noticed. Row 58 of hiscore and
    // entry 12 of stats below are last entries too.
    kit::Put(kit::At(G("flag"), 21), 1);
    kit::Put(kit::At(G("hiscore"), 12, 0), 41.1234567);
    kit::Put(kit::At(G("hiscore"), 58, 3), 99.5);
    kit::Put(kit::At(G("stats"), 0), 17);
    kit::Put(kit::At(G("stats"), 12), 3.5);
}

TEST_F(GameSaveSlot, ASaveLoadsBackEveryValueToSixDecimals)
{
    Progress();
    Save(1);
    const std::string file = g.ReadSave("Velocara_Save_1.ini");
    EXPECT_NE(file.find("[Velocara]\r\nWarning=\"This is the save data for Velocara!"), std::string::npos);
    EXPECT_NE(file.find("Version=\"1.2.0.0\""), std::string::npos);
    EXPECT_NE(file.find("saveroom=\"30.000000\""), std::string::npos);
    EXPECT_NE(file.find("savex=\"123.456789\""), std::string::npos);
    EXPECT_NE(file.find("12-0=\"41.123457\""), std::string::npos);
    EXPECT_NE(file.find("Stat 12=\"3.500000\""), std::string::npos);
    EXPECT_NE(file.find("[Flags (Story Progression)]"), std::string::npos);
    // The leading newline ties the match to the start of a line. Without it a level's entry such
    // as 50-0= would match as well.
    EXPECT_EQ(file.find("\n0-0="), std::string::npos) << "room 0 is no level";

    NewSave();
    // Cleared by hand, so the 17 expected after the load can only have come from the file.
    kit::Put(kit::At(G("stats"), 0), 0);
    // Makes sure the state has really left the saved one before the load is judged.
    EXPECT_EQ(g.GlobalReal("saveroom"), 5);
    Load(1);
    EXPECT_EQ(g.GlobalReal("saveroom"), rm::Dazezid_EngineRoom);
    EXPECT_EQ(g.GlobalReal("prevroom"), rm::Dazezid_Library);
    EXPECT_DOUBLE_EQ(g.GlobalReal("savex"), 123.456789);
    EXPECT_DOUBLE_EQ(g.GlobalReal("savey"), -45.25);
    EXPECT_EQ(g.GlobalReal("char"), 3);
    EXPECT_DOUBLE_EQ(g.GlobalReal("globaltime"), 3725.123457);
    const RValue* charray = g.Global("charray");
    EXPECT_EQ(GameHarness::Cell(charray, 0, 0), 1);
    EXPECT_EQ(GameHarness::Cell(charray, 1, 0), 0);
    EXPECT_EQ(GameHarness::Cell(charray, 2, 0), 1);
    EXPECT_EQ(GameHarness::Cell(charray, 4, 0), 1);
    const RValue* flag = g.Global("flag");
    // The conditional takes the whole || expression as its condition: 1 for flags 5 and 21, 0 for
    // the rest.
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(GameHarness::Cell(flag, 0, i), i == 5 || i == 21 ? 1 : 0) << i;
    EXPECT_DOUBLE_EQ(Hi(12, 0), 41.123457);
    EXPECT_EQ(Hi(58, 3), 99.5);
    // Room 13 is a level without a score and room 20 is no level, so the load has to keep -1 and
    // -2 apart.
    EXPECT_EQ(Hi(13, 0), -1);
    EXPECT_EQ(Hi(20, 2), -2);
    EXPECT_EQ(GameHarness::Cell(g.Global("stats"), 0, 0), 17);
    EXPECT_EQ(GameHarness::Cell(g.Global("stats"), 0, 12), 3.5);
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
    EXPECT_EQ(g.Output().find("WARNING"), std::string::npos) << g.Output();
}

TEST_F(GameSaveSlot, ASlotWithoutAFileLoadsANewGameAndCreatesNoFile)
{
    // Fills the globals first, so the defaults below show that the load resets them and does not
    // merely leave them alone.
    Progress();
    Load(3);
    EXPECT_EQ(g.GlobalReal("saveroom"), 5);
    EXPECT_EQ(g.GlobalReal("prevroom"), -1);
    EXPECT_EQ(g.GlobalReal("savex"), 0);
    EXPECT_EQ(g.GlobalReal("savey"), 0);
    EXPECT_EQ(g.GlobalReal("char"), 0);
    EXPECT_EQ(g.GlobalReal("globaltime"), 0);
    // Starts at 1 because row 0 already holds 1 in a new game.
    for (int c = 1; c <= 4; ++c)
        EXPECT_EQ(GameHarness::Cell(g.Global("charray"), c, 0), 0) << c;
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(GameHarness::Cell(g.Global("flag"), 0, i), 0) << i;
    EXPECT_EQ(Hi(12, 0), -1);
    EXPECT_EQ(Hi(58, 3), -1);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(GameHarness::Cell(g.Global("stats"), 0, i), 0) << i;
    EXPECT_TRUE(g.ReadSave("Velocara_Save_3.ini").empty());
    EXPECT_EQ(g.Output().find("WARNING"), std::string::npos) << "no file is no damaged file";
}

TEST_F(GameSaveSlot, RowsThatAreNoLevelsAreNeitherWrittenReadNorReset)
{
    // Column 0 of room 3's row says "no level": its other columns are left as they are.
    kit::Put(kit::At(G("hiscore"), 3, 1), 77);
    Save(2);
    EXPECT_EQ(g.ReadSave("Velocara_Save_2.ini").find("\n3-1="), std::string::npos);
    // The save wrote no entry for this row, so one is planted by hand under its own header. If the
    // load took it, the 77 would become 5.
    g.WriteSave("Velocara_Save_2.ini", g.ReadSave("Velocara_Save_2.ini") + "[Hiscores]\r\n3-1=\"5.000000\"\r\n");
    Load(2);
    EXPECT_EQ(Hi(3, 1), 77);
    NewSave();
    EXPECT_EQ(Hi(3, 1), 77);
    EXPECT_EQ(Hi(3, 0), -2);
}

TEST_F(GameSaveSlot, AHandEditedFileCannotGiveTheGameValuesItCannotUse)
{
    // Each entry breaks a different rule: a room past the last one, text that is no number, a
    // costume above 4, a time of 300 digits that still fits a double, flags other than 0 and 1,
    // and negative scores and counts. The 30.5 and the 9 are valid and must survive beside them.
    g.WriteSave("Velocara_Save_1.ini",
                "[Player]\r\nsaveroom=\"999.000000\"\r\nprevroom=\"999\"\r\nsavex=\"nan\"\r\nsavey=\"4\"\r\n"
                "costume=\"7.000000\"\r\nglobaltime=\"" + std::string(300, '9') + "\"\r\n"
                "[Skin]\r\n1=\"5\"\r\n[Flags (Story Progression)]\r\n3=\"2\"\r\n4=\"-1\"\r\n"
                "[Hiscores]\r\n12-0=\"-2.000000\"\r\n12-1=\"-7\"\r\n12-2=\"30.5\"\r\n"
                "[Stats]\r\nStat 0=\"-4\"\r\nStat 1=\"9\"\r\n");
    Load(1);
    // One line names the file whose values were put back to their defaults.
    const std::string warning =
        "WARNING: Velocara_Save_1.ini holds values the game cannot use: they are back to their defaults\n";
    const std::string out = g.Output();
    // Has to be fatal: with no match, find returns npos, npos + 1 wraps to 0, and the check for a
    // second warning would pass on a text that has none.
    ASSERT_NE(out.find(warning), std::string::npos) << out;
    EXPECT_EQ(out.find(warning, out.find(warning) + 1), std::string::npos) << "once for the whole file";
    EXPECT_EQ(g.GlobalReal("saveroom"), 5) << "no such room";
    EXPECT_EQ(g.GlobalReal("prevroom"), -1);
    EXPECT_EQ(g.GlobalReal("savex"), 0);
    EXPECT_EQ(g.GlobalReal("char"), 0) << "costumes are 0 to 4";
    const double time = g.GlobalReal("globaltime");
    // Too long a time is cut to the limit, 9999 * 3600 = 35996400 seconds, and not reset to 0 as a
    // bad position is.
    EXPECT_EQ(time, 9999.0 * 3600) << "at most 9999 hours";
    EXPECT_EQ(GameHarness::Cell(g.Global("charray"), 1, 0), 1);
    EXPECT_EQ(GameHarness::Cell(g.Global("flag"), 0, 3), 1);
    EXPECT_EQ(GameHarness::Cell(g.Global("flag"), 0, 4), 0);
    // A level's row never turns into a room that is no level.
    EXPECT_EQ(Hi(12, 0), -1);
    // A negative score counts as none: -7 becomes -1.
    EXPECT_EQ(Hi(12, 1), -1);
    EXPECT_EQ(Hi(12, 2), 30.5);
    // Saving again shows that row 12 still counts as a level. Had -2 stayed in column 0, the row
    // would no longer be written, read or reset.
    Save(1);
    EXPECT_NE(g.ReadSave("Velocara_Save_1.ini").find("12-0=\"-1.000000\""), std::string::npos);
    EXPECT_EQ(GameHarness::Cell(g.Global("stats"), 0, 0), 0);
    EXPECT_EQ(GameHarness::Cell(g.Global("stats"), 0, 1), 9);
    // Resuming in the room loaded, whatever its value, cannot fail.
    kit::Put(G("saveroom"), 0);
    // The global was just set to 0, so the 5 expected below must come from this load.
    g.WriteSave("Velocara_Save_2.ini", "[Player]\r\nsaveroom=\"1\"\r\n");
    Load(2);
    EXPECT_EQ(g.GlobalReal("saveroom"), 5) << "the title room is no place to resume";
    EXPECT_NE(g.Output().find("WARNING: Velocara_Save_2.ini holds values"), std::string::npos);
}

TEST_F(GameSaveSlot, TheTimerTextOfAHugePlayTimeEnds)
{
    const auto start = std::chrono::steady_clock::now();
    // Doubles near 1e300 lie so far apart that taking 3600 off changes nothing, so counting hours
    // down by subtraction would never finish.
    kit::Value text = kit::CallScript(tsl_Script_scr_numbertotimer, controller, controller, {Real(1e300)});
    EXPECT_FALSE(text.Text().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // 75.5 is one minute and 15.5 seconds; the hours are left out when there are none.
    EXPECT_EQ(kit::CallScript(tsl_Script_scr_numbertotimer, controller, controller, {Real(75.5)}).Text(), "1:15.50");
    // 3725.5 = 3600 + 2 * 60 + 5.5. With hours in front, the minutes are padded to two digits.
    EXPECT_EQ(kit::CallScript(tsl_Script_scr_numbertotimer, controller, controller, {Real(3725.5)}).Text(),
              "1:02:05.50");
}

TEST_F(GameSaveSlot, NamesAreSplitBeforeEveryCharacterThatUpperCasingKeeps)
{
    // Digits and the point equal their own upper case, so "Room12" becomes "Room 1 2" and "x.y"
    // becomes "x .y". The first character gets no space before it, and an empty name stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"TheCore", "The Core"}, {"ControlRoom", "Control Room"}, {"barracks", "barracks"},
        {"Room12", "Room 1 2"},  {"A B", "A  B"},                 {"A", "A"},
        {"", ""},                {"EngineRoom", "Engine Room"},   {"x.y", "x .y"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(kit::CallScript(tsl_Script_scr_autosplit, controller, controller, {Str(in)}).Text(), out) << in;
}

TEST_F(GameSaveSlot, TheLabelOfASlotShowsItsProgressOrTheNewGameText)
{
    // The main menu's array of which slot files exist, on the calling instance.
    RValue* exists = kit::Slot(reinterpret_cast<KTObjectBase*>(controller),
                               Code_Variable_FindOrAddName("fileexists") - VARIABLE_SLOT_BASE);
    // The label goes by this array and the globals, so the test needs no save files: slot 1 is
    // marked as absent and slot 2 as present.
    kit::Put(kit::At(exists, 1), 0);
    kit::Put(kit::At(exists, 2), 1);
    kit::Put(G("saveroom"), rm::Dazezid_EngineRoom);
    kit::Put(G("globaltime"), 75.5);
    // Copied into a string because the returned Value is a temporary that ends with this
    // statement.
    const std::string label =
        std::string(kit::CallScript(tsl_Script_scr_getsavename, controller, controller, {Real(2)}).Text());
    // The key names and completion totals come from the input layer and the progression.
    EXPECT_EQ(label, "File 2#1:15.50 - 0/27#Dazezid - Engine Room#Press [Space]");
    // The globals still hold the engine room and 75.5 seconds, yet slot 1 must show none of it, as
    // its file is marked absent.
    const std::string fresh =
        std::string(kit::CallScript(tsl_Script_scr_getsavename, controller, controller, {Real(1)}).Text());
    EXPECT_EQ(fresh, "File 1#New game\r\nPress [Space] to begin!");
    // A room without "_": the ship is empty and the whole name is the place.
    kit::Put(G("saveroom"), rm::Museum);
    const std::string museum =
        std::string(kit::CallScript(tsl_Script_scr_getsavename, controller, controller, {Real(2)}).Text());
    EXPECT_NE(museum.find("# - Museum#"), std::string::npos) << museum;
}

}  // namespace
