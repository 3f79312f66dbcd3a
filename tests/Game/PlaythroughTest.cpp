// A new game played as a player would, from the title to the credits: the
// window made smaller in the options, "New game" in slot 1, the barracks,
// every ship's levels in the order of the ship table through their doors and
// the difficulty selection, each level played by the recording beside its map,
// then the final boss behind the core's door and the credits. Played headless
// and unpaced; levels without a recording yet are left out with a note.
//
// The whole road is played in stretches, one ship each, as a player who quits
// to the title after each ship and comes back later: a stretch starts from the
// save area the one before it left under the build folder, and the last one
// checks where the game ends up. The stretches depend on each other (ctest
// orders them); run by hand, they run in order in one process.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include "Code/Code_Variable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef VELOCARA_SOURCE_DIR
#define VELOCARA_SOURCE_DIR "."
#endif

namespace {

using kit::Real;

constexpr int vk_enter = 13, vk_escape = 27, vk_left = 37, vk_right = 39, vk_down = 40;

// The hub rooms of each ship, its arrival room first.
const std::vector<int> kHubs[4] = {
    {rm::Rerevaded_ControlRoom, rm::Rerevaded_TopWing, rm::Rerevaded_BottomWing},
    {rm::Dezori_Gakuzuka, rm::Dezori_Kasagi, rm::Dezori_Nuki, rm::Dezori_LeftHashira, rm::Dezori_RightHashira},
    {rm::Dazezid_PanoramaDeck, rm::Dazezid_DinnerRoom, rm::Dazezid_EngineRoom, rm::Dazezid_Library},
    {rm::RaviDodOV_OuterRing, rm::RaviDodOV_InnerRing, rm::RaviDodOV_TheCore},
};

using Ini = std::map<std::string, std::map<std::string, std::string>>;

// An ini file as section -> key -> value; false when a line is neither.
bool ParseIni(const std::string& text, Ini* out)
{
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') return false;
            section = line.substr(1, line.size() - 2);
            (*out)[section];
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || section.empty()) return false;
        (*out)[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return !out->empty();
}

// A number as the ini files hold it, in quotes; NaN when it is none.
double Number(const std::string& text)
{
    std::string t = text;
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    return t.empty() || *end != 0 ? std::nan("") : v;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string RoomList(const std::vector<int>& rooms)
{
    std::string text;
    for (int r : rooms) text += " " + std::to_string(r);
    return text;
}

// Where a stretch leaves the save area for the next one.
std::filesystem::path Stage(const std::string& name)
{
    return std::filesystem::path(VELOCARA_BINARY_DIR) / "playthrough" / name;
}

class Playthrough : public ::testing::Test
{
protected:
    void SetUp() override { setenv("LC_ALL", "en_GB.UTF-8", 1); }
    void TearDown() override { unsetenv("LC_ALL"); }

    // One step with these keys held; a room change is noted in the sequence.
    void Step(std::vector<int> keys = {})
    {
        g.Input(0).keysDown = std::move(keys);
        g.Frames(1);
        const int r = g.Room();
        if (visited.empty() || visited.back() != r) visited.push_back(r);
    }
    void Tap(int key)
    {
        Step({key});
        Step();
    }
    // Steps until the condition holds; false after `limit` steps.
    template <class F>
    bool Until(F done, int limit)
    {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Step();
        }
        return done();
    }
    // Waits out a screen wipe, then closes every dialogue box and banner that
    // opens, with confirm, until the room has stood quiet for a while.
    void Settle()
    {
        int quiet = 0;
        for (int i = 0; i < 3000 && quiet < 20; ++i) {
            // A dialogue box goes first: the arrival banner waits, hidden, until
            // it is closed. The ship-complete banner gives way to pause, the
            // skin banner to confirm; the arrival banner goes by itself.
            const bool talk = g.InstanceCount(obj::o_dialog) > 0 || g.InstanceCount(obj::o_skinunlock) > 0;
            if (talk) {
                Tap(vk_enter);
                quiet = 0;
            } else if (g.InstanceCount(obj::o_worldcomplete) > 0) {
                Tap(vk_escape);
                quiet = 0;
            } else if (g.InstanceCount(obj::o_worldentry) > 0) {
                Step();
                quiet = 0;
            } else {
                Step();
                quiet = g.InstanceCount(obj::o_transition) > 0 ? 0 : quiet + 1;
            }
        }
    }
    // Stands for walking between the rooms of a ship.
    void Walk(int room)
    {
        RValue r = GameBuiltin("room_goto", {Real(room)}, GameInstance(obj::o_hevendor));
        RValue_Free(&r);
        expected.push_back(room);
        Step();
        ASSERT_EQ(g.Room(), room);
        Settle();
        ASSERT_EQ(g.Room(), room);
    }
    double Var(int id, const char* name)
    {
        // An instance id names the instance as a target does.
        return g.InstanceReal(id, name);
    }
    void SetHero(const char* name, double v)
    {
        RValue r = GameBuiltin("variable_instance_set",
                               {Real(g.InstanceReal(obj::o_hero, "id")), kit::Str(name), Real(v)});
        RValue_Free(&r);
    }
    // The level door of this room that leads to the level, -1 when none does.
    int DoorTo(int level)
    {
        const int n = int(GameBuiltinReal("instance_number", {Real(obj::o_door)}));
        for (int i = 0; i < n; ++i) {
            const int door = int(GameBuiltinReal("instance_find", {Real(obj::o_door), Real(i)}));
            if (Var(door, "target") == level) return door;
        }
        return -1;
    }
    // The hero in front of the door, crouch to open it and again to go in;
    // the level then asks for a difficulty and confirm takes the default.
    void Enter(int door, int level)
    {
        const double spr = Var(door, "sprite_index");
        SetHero("x", Var(door, "x") - GameBuiltinReal("sprite_get_xoffset", {Real(spr)}) + Var(door, "sprite_width") / 2);
        SetHero("y", Var(door, "y") - GameBuiltinReal("sprite_get_yoffset", {Real(spr)}) + Var(door, "sprite_height") - 10);
        Step();
        Step();
        Tap(vk_down);
        ASSERT_NE(Var(door, "image_index"), 0) << "the door to " << level << " in room " << g.Room() << " opens";
        Tap(vk_down);
        EXPECT_EQ(g.GlobalReal("difficulty"), -1);
        expected.push_back(level);
        ASSERT_TRUE(Until([&] { return g.Room() == level && g.InstanceCount(obj::o_diffselect) > 0; }, 300))
            << "the door leads to " << level << ", in room " << g.Room();
        for (int i = 0; i < 20 && g.GlobalReal("difficulty") == -1; ++i)
            Tap(vk_enter);
        ASSERT_EQ(g.GlobalReal("difficulty"), 1) << "Contact, the selection's default";
        ASSERT_TRUE(Until([&] { return g.InstanceCount(obj::o_diffselect) == 0 && g.InstanceCount(obj::o_hero) == 1; }, 60));
        // The first level entered has the hero remark on it.
        Settle();
    }
    // Plays the recording; true when the level was completed.
    bool Play(const std::vector<std::vector<int>>& steps)
    {
        double complete = 0;
        for (const auto& held : steps) {
            // A line spoken during play (the boss's, the first time) is read
            // and closed, as a player would, before the recording goes on.
            for (int i = 0; i < 20 && g.InstanceCount(obj::o_dialog) > 0; ++i)
                Tap(vk_enter);
            Step(held);
            complete = std::max(complete, g.InstanceReal(obj::o_hero, "complete"));
        }
        return complete >= 1;
    }

    // The title after the start-up, the main menu on its slot.
    void Title()
    {
        ASSERT_TRUE(g.Start()) << g.Output();
        ASSERT_TRUE(Until([&] { return g.Room() == rm::rm_title && g.InstanceCount(obj::o_mainmenu) == 1; }, 600));
        visited = expected = {rm::rm_title};
        g.Frames(10);
    }
    // Starts the game on the save area the stretch before this one left, and
    // continues slot 1 from the title.
    void Continue(const std::string& from, const std::string& keep)
    {
        namespace fs = std::filesystem;
        // What this stretch left before goes: a later one must not go on from it.
        if (!keep.empty()) fs::remove_all(Stage(keep));
        ASSERT_TRUE(ParseIni(ReadFile(Stage(from) / "Velocara_Save_1.ini"), &before))
            << "the stretch before this one has not been played: " << Stage(from);
        for (const auto& e : fs::directory_iterator(Stage(from)))
            fs::copy_file(e.path(), fs::path(g.SaveFolder()) / e.path().filename(), fs::copy_options::overwrite_existing);
        Title();
        if (HasFatalFailure()) return;
        ASSERT_EQ(g.InstanceReal(obj::o_mainmenu, "cursor"), 1);
        Tap(vk_enter);
        // The slot goes on in the room its file names.
        const int room = int(Number(before["Player"]["saveroom"]));
        expected.push_back(room);
        ASSERT_TRUE(Until([&] { return g.Room() == room; }, 300)) << "slot 1 goes on in room " << room;
        Settle();
        EXPECT_EQ(g.GlobalReal("slot"), 1);
    }
    // Every level of the ship with a recording, in the table's order, each
    // through its door.
    void PlayShip(int ship)
    {
        const RValue* ships = g.Global("ss");
        ASSERT_GT(GameHarness::Rows(ships), ship);
        // Going from one room to the next is a room change here, where a
        // player walks through the doors.
        Walk(rm::Beginning_WarpRoom);
        Walk(kHubs[ship][0]);
        if (HasFatalFailure()) return;
        std::vector<std::string> skipped;
        for (int col = 4; col < GameHarness::RowLength(ships, ship); ++col) {
            const int level = int(GameHarness::Cell(ships, ship, col));
            if (level == rm::FinalBoss) continue;
            const std::string name = RoomName(level);
            const auto steps = LevelRecording(name);
            if (steps.empty()) {
                skipped.push_back(name);
                continue;
            }
            // The door is in this room or in another of the ship's.
            int door = DoorTo(level);
            for (size_t h = 0; door < 0 && h < kHubs[ship].size(); ++h) {
                if (g.Room() == kHubs[ship][h]) continue;
                Walk(kHubs[ship][h]);
                if (HasFatalFailure()) return;
                door = DoorTo(level);
            }
            ASSERT_GE(door, 0) << "no door leads to " << name;
            const int hub = g.Room();
            Enter(door, level);
            if (HasFatalFailure()) return;
            EXPECT_TRUE(Play(steps)) << name << " is not completed by its recording";
            // The level's replay follows; confirm leaves it for the ship room.
            ASSERT_TRUE(Until([&] { return g.GlobalReal("playmode") == 2; }, 900)) << name;
            expected.push_back(hub);
            for (int i = 0; i < 10 && g.InstanceCount(obj::o_transition) == 0; ++i)
                Tap(vk_enter);
            ASSERT_TRUE(Until([&] { return g.Room() == hub; }, 300)) << name;
            Settle();
        }
        if (!skipped.empty()) {
            std::string list;
            for (const auto& s : skipped) list += " " + s;
            std::cout << "[ NOTE     ] levels with no recording yet, left out:" << list << "\n";
        }
    }
    // Pause held in a ship room goes back to the title, saving on the way.
    void QuitToTitle()
    {
        expected.push_back(rm::rm_title);
        for (int i = 0; i < 12; ++i)
            Step({vk_escape});
        Step();
        ASSERT_TRUE(Until([&] { return g.Room() == rm::rm_title; }, 300)) << "pause held goes to the title";
        g.Frames(5);
    }
    // The room sequence, the output and the save area of the stretch: the
    // statistics and the time played only grow from what the stretch found.
    // The save area is then kept for the next stretch.
    void Finish(const std::string& keep)
    {
        EXPECT_EQ(RoomList(visited), RoomList(expected));
        // No error report from the game code on the way.
        const std::string output = g.Output();
        const size_t error = output.find("ERROR");
        EXPECT_EQ(error, std::string::npos) << output.substr(error == std::string::npos ? 0 : error, 600);
        namespace fs = std::filesystem;
        for (const auto& e : fs::directory_iterator(g.SaveFolder()))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos)
                << "a file left half written: " << e.path().filename();
        Ini save, settings;
        ASSERT_TRUE(ParseIni(g.ReadSave("Velocara_Save_1.ini"), &save)) << g.ReadSave("Velocara_Save_1.ini");
        ASSERT_TRUE(ParseIni(g.ReadSave("Velocara_Settings.ini"), &settings));
        EXPECT_FALSE(save["Player"]["saveroom"].empty());
        EXPECT_EQ(save["Stats"].size(), 13u);
        if (!before.empty()) {
            EXPECT_GT(Number(save["Player"]["globaltime"]), Number(before["Player"]["globaltime"]));
            for (const auto& [name, value] : before["Stats"])
                EXPECT_GE(Number(save["Stats"][name]), Number(value)) << name;
        }
        // The smaller window chosen in the options is kept.
        EXPECT_EQ(settings["Setting 3"]["value"], "\"0.000000\"");
        if (keep.empty() || HasFailure()) return;
        fs::remove_all(Stage(keep));
        fs::create_directories(Stage(keep));
        for (const auto& e : fs::directory_iterator(g.SaveFolder()))
            fs::copy_file(e.path(), Stage(keep) / e.path().filename());
    }
    std::string RoomName(int room)
    {
        RValue value = GameBuiltin("room_get_name", {Real(room)});
        const std::string name = RValue_StringPtr(&value) ? RValue_StringPtr(&value) : "";
        RValue_Free(&value);
        return name;
    }

    GameHarness g;
    std::vector<int> visited, expected;
    // The slot as the stretch before this one left it.
    Ini before;
};

// The short road: a new game, the first ship's top wing, the door to its
// first level, the difficulty selection, the level played to its end.
TEST_F(Playthrough, ANewGameReachesTheFirstLevelThroughItsDoorAndCompletesIt)
{
    // The window at its smallest scale: the frames drawn are a quarter the size.
    g.WriteSave("Velocara_Settings.ini", "[Setting 3]\r\nvalue=\"0.000000\"\r\n");
    ASSERT_TRUE(g.Start()) << g.Output();
    ASSERT_TRUE(Until([&] { return g.Room() == rm::rm_title && g.InstanceCount(obj::o_mainmenu) == 1; }, 600));
    g.Frames(10);
    Tap(vk_enter);
    ASSERT_TRUE(Until([&] { return g.Room() == rm::Beginning_Barracks; }, 300)) << "a new game starts in the barracks";
    Settle();
    Walk(rm::Rerevaded_TopWing);
    if (HasFatalFailure()) return;
    const int door = DoorTo(rm::Ferrum);
    ASSERT_GE(door, 0) << "the top wing has the door to Ferrum";
    Enter(door, rm::Ferrum);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Play(LevelRecording("Ferrum")));
    EXPECT_GT(GameHarness::Cell(g.Global("hiscore"), rm::Ferrum, 1), 0) << "a best time on Contact";
}

// The whole road, one stretch per ship (see the top of the file).
class FullPlaythrough : public Playthrough
{
};

TEST_F(FullPlaythrough, TheTitleTheOptionsAndTheFirstShip)
{
    std::filesystem::remove_all(Stage("ship1"));
    Title();
    ASSERT_FALSE(HasFatalFailure());
    // The settings, two entries left of "New game" in slot 1, where the menu
    // starts; the screen scale, the fifth row, down to one.
    ASSERT_EQ(g.InstanceReal(obj::o_mainmenu, "cursor"), 1);
    Tap(vk_left);
    Tap(vk_left);
    ASSERT_EQ(g.InstanceReal(obj::o_mainmenu, "cursor"), 4);
    Tap(vk_enter);
    ASSERT_EQ(g.InstanceCount(obj::o_options), 1);
    for (int i = 0; i < 4; ++i)
        Tap(vk_down);
    ASSERT_EQ(g.InstanceReal(obj::o_options, "cursor"), 4);
    Tap(vk_left);
    EXPECT_EQ(GameHarness::Cell(g.Global("setting"), 3, 2), 3);
    EXPECT_EQ(GameBuiltinReal("window_get_width", {}), 640);
    EXPECT_EQ(GameBuiltinReal("window_get_height", {}), 360);
    // The screen is left on the steps its looping sprite shows its last two
    // frames: a press on the others is ignored, and the player presses again.
    for (int i = 0; i < 10 && g.InstanceCount(obj::o_options) > 0; ++i)
        Tap(vk_escape);
    ASSERT_EQ(g.InstanceCount(obj::o_options), 0);
    Tap(vk_right);
    Tap(vk_right);
    ASSERT_EQ(g.InstanceReal(obj::o_mainmenu, "cursor"), 1);
    Tap(vk_enter);
    expected.push_back(rm::Beginning_Barracks);
    ASSERT_TRUE(Until([&] { return g.Room() == rm::Beginning_Barracks; }, 300)) << "a new game starts in the barracks";
    Settle();
    EXPECT_EQ(g.GlobalReal("slot"), 1);
    PlayShip(0);
    ASSERT_FALSE(HasFatalFailure());
    QuitToTitle();
    ASSERT_FALSE(HasFatalFailure());
    Finish("ship1");
}

TEST_F(FullPlaythrough, TheSecondShip)
{
    Continue("ship1", "ship2");
    if (HasFatalFailure()) return;
    PlayShip(1);
    ASSERT_FALSE(HasFatalFailure());
    QuitToTitle();
    ASSERT_FALSE(HasFatalFailure());
    Finish("ship2");
}

TEST_F(FullPlaythrough, TheThirdShip)
{
    Continue("ship2", "ship3");
    if (HasFatalFailure()) return;
    PlayShip(2);
    ASSERT_FALSE(HasFatalFailure());
    QuitToTitle();
    ASSERT_FALSE(HasFatalFailure());
    Finish("ship3");
}

TEST_F(FullPlaythrough, TheFourthShip)
{
    Continue("ship3", "ship4");
    if (HasFatalFailure()) return;
    PlayShip(3);
    ASSERT_FALSE(HasFatalFailure());
    QuitToTitle();
    ASSERT_FALSE(HasFatalFailure());
    Finish("ship4");
}

TEST_F(FullPlaythrough, TheFinalBossAndTheCredits)
{
    Continue("ship4", "");
    if (HasFatalFailure()) return;
    // The final boss, behind the core's door (locked until the ship's levels
    // are done: the walk there is a room change here too).
    const auto boss = LevelRecording("FinalBoss");
    ASSERT_FALSE(boss.empty());
    Walk(rm::RaviDodOV_TheCore);
    ASSERT_FALSE(HasFatalFailure());
    const int door = DoorTo(rm::FinalBoss);
    ASSERT_GE(door, 0);
    Enter(door, rm::FinalBoss);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Play(boss)) << "the final boss is not beaten by its recording";
    // Won, the hero goes back to the core, where the defeated chief executive
    // has the last word; closing it rolls the credits.
    expected.push_back(rm::RaviDodOV_TheCore);
    ASSERT_TRUE(Until([&] { return g.Room() == rm::RaviDodOV_TheCore; }, 900));
    expected.push_back(rm::rm_credits);
    for (int i = 0; i < 3000 && g.Room() != rm::rm_credits; ++i) {
        if (g.InstanceCount(obj::o_dialog) > 0)
            Tap(vk_enter);
        else
            Step();
    }
    ASSERT_EQ(g.Room(), rm::rm_credits);
    // The room rolls the credits, with the epilogue and the final time.
    ASSERT_EQ(g.InstanceCount(obj::o_credits), 1) << "the ending's room rolls the credits";
    const double top = g.InstanceReal(obj::o_credits, "y");
    for (int i = 0; i < 30; ++i)
        Step();
    EXPECT_LT(g.InstanceReal(obj::o_credits, "y"), top) << "the credits scroll";

    // The story: what a player who got here has seen.
    const RValue* ships = g.Global("ss");
    const RValue* flags = g.Global("flag");
    auto flag = [&](int n) { return GameHarness::Cell(flags, 0, n); };
    CInstance* controller = GameInstance(obj::o_hevendor);
    ASSERT_NE(controller, nullptr);
    auto beaten = [&](int ship) {
        return kit::ScriptReal(tsl_Script_scr_shiptotaltime, controller, controller, {Real(ship), Real(1)});
    };
    for (int n : {0, 1, 2, 3, 5, 7, 10, 12, 14, 15, 16, 17, 18}) EXPECT_EQ(flag(n), 1) << "flag " << n;
    EXPECT_EQ(flag(21), 1) << "the boss spoke its line before the fight";
    EXPECT_EQ(flag(4), beaten(0) >= GameHarness::RowLength(ships, 0) - 4 - 2 ? 1 : 0);
    EXPECT_EQ(flag(6), beaten(1) >= GameHarness::RowLength(ships, 1) - 4 - 4 ? 1 : 0);
    EXPECT_EQ(flag(8), beaten(2) >= GameHarness::RowLength(ships, 2) - 4 - 3 ? 1 : 0);
    EXPECT_EQ(kit::ScriptReal(tsl_Script_scr_chapternr, controller, controller, {}), 6);

    // A best time at Contact for every level with a recording, in seconds,
    // and none at the other difficulties.
    Ini save;
    ASSERT_TRUE(ParseIni(g.ReadSave("Velocara_Save_1.ini"), &save));
    const RValue* best = g.Global("hiscore");
    for (int ship = 0; ship < GameHarness::Rows(ships); ++ship)
        for (int col = 4; col < GameHarness::RowLength(ships, ship); ++col) {
            const int level = int(GameHarness::Cell(ships, ship, col));
            if (LevelRecording(RoomName(level)).empty()) continue;
            const double t = GameHarness::Cell(best, level, 1);
            EXPECT_GT(t, 0) << RoomName(level);
            EXPECT_LT(t, 600) << RoomName(level);
            for (int d : {0, 2, 3})
                EXPECT_EQ(GameHarness::Cell(best, level, d), -1) << RoomName(level) << " difficulty " << d;
            // The slot saved on the way to the credits has them too.
            EXPECT_EQ(Number(save["Hiscores"][std::to_string(level) + "-1"]), t) << RoomName(level);
        }
    for (int n = 0; n < 19; ++n)
        EXPECT_EQ(Number(save["Flags (Story Progression)"][std::to_string(n)]), flag(n)) << "flag " << n;

    // Pause skips the rest; the game goes on in the warp room.
    expected.push_back(rm::Beginning_WarpRoom);
    Tap(vk_escape);
    EXPECT_EQ(g.InstanceCount(obj::o_credits), 0);
    ASSERT_TRUE(Until([&] { return g.Room() == rm::Beginning_WarpRoom; }, 300)) << "the credits lead to the warp room";
    Settle();
    EXPECT_EQ(g.InstanceCount(obj::o_hero), 1);
    Finish("");
}

}  // namespace
