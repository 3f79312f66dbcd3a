// The training course teaches what it asks: the briefing room is crossed from
// the barracks' door to the warp room's with the moves its signs teach, each
// first used where its sign has been read, and without a wall jump, which no
// sign teaches.
#include "Game/GameHarness.h"

#include "Code/Code_Variable.h"
#include "Variable/Variable_Target.h"
#include "game/Assets.h"
#include "game/kit/Value.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int vk_right = 39, vk_space = 32, vk_down = 40;

// The way across, as a player takes it: a jump up the step, a double jump onto
// the box, a long jump over the gap, a double jump and a spin jump at its top
// onto the wall, then down off the deck to the door.
const struct {
    int steps;
    const char* keys;
} kCrossing[] = {{10, "-"},  {40, "R"},  {8, "RJ"}, {92, "R"}, {8, "RJ"}, {13, "R"}, {12, "RJ"}, {44, "R"}, {2, "RC"},
                 {6, "RCJ"}, {32, "R"}, {8, "RJ"}, {13, "-"}, {12, "RJ"}, {2, "R"},  {8, "RJ"},  {95, "R"}};

std::vector<int> Held(const std::string& keys)
{
    std::vector<int> held;
    for (char k : keys) {
        if (k == 'R') held.push_back(vk_right);
        if (k == 'J') held.push_back(vk_space);
        if (k == 'C') held.push_back(vk_down);
    }
    return held;
}

// The game started in the briefing room, and its move signs' hints by the text
// each shows: the jump, double jump, spin jump and long jump.
std::map<std::string, int> BriefingRoomHints(GameHarness& g)
{
    std::map<std::string, int> hint;
    setenv("LC_ALL", "en_GB.UTF-8", 1);
    if (!g.Start()) return hint;
    g.Frames(3);
    g.RaiseStoryFlags();
    RValue r = GameBuiltin("room_goto", {kit::Real(rm::Beginning_BriefingRoom)}, GameInstance(obj::o_hevendor));
    RValue_Free(&r);
    g.Frames(2);
    if (g.Room() != rm::Beginning_BriefingRoom) return hint;
    const int n = int(GameBuiltinReal("instance_number", {kit::Real(obj::o_worldtooltip)}));
    for (int i = 0; i < n; ++i) {
        const int id = int(GameBuiltinReal("instance_find", {kit::Real(obj::o_worldtooltip), kit::Real(i)}));
        RValue txt;
        if (!Variable_GetValueOfTarget(id, Code_Variable_FindOrAddName("txt"), ARRAY_INDEX_NONE, &txt)) continue;
        for (const char* key : {"l_tut4", "l_tut7", "l_tut8", "l_tut9"})
            if (RValue_StringPtr(&txt) != nullptr && g.GlobalText(key) == RValue_StringPtr(&txt)) hint[key] = id;
        RValue_Free(&txt);
    }
    return hint;
}

TEST(TrainingCourse, TheBriefingRoomIsCrossedWithTheMovesItsSignsTeach)
{
    GameHarness g;
    const std::map<std::string, int> hints = BriefingRoomHints(g);
    ASSERT_EQ(g.Room(), rm::Beginning_BriefingRoom) << g.Output();

    // Where each move's sign hangs, by the text it shows.
    std::map<std::string, double> sign;
    for (const auto& [key, id] : hints)
        sign[key] = g.InstanceReal(id, "x");
    ASSERT_EQ(sign.size(), 4u) << "the jump, double jump, spin jump and long jump signs";

    // The statistics count each kind of jump: 0 normal, 1 long, 2 double, 3 and 4
    // off a wall, 5 in mid-air (the spin).
    auto stat = [&](int k) { return GameHarness::Cell(g.Global("stats"), 0, k); };
    const std::pair<int, const char*> taught[] = {{0, "l_tut4"}, {2, "l_tut7"}, {5, "l_tut8"}, {1, "l_tut9"}};
    std::map<int, double> before;
    for (const auto& [k, key] : taught)
        before[k] = stat(k);
    std::map<int, double> firstUse;
    const double wallJumps = stat(3) + stat(4);
    for (const auto& row : kCrossing)
        for (int i = 0; i < row.steps; ++i) {
            g.Input(0).keysDown = Held(row.keys);
            g.Frames(1);
            ASSERT_EQ(g.InstanceReal(obj::o_hero, "dead"), 0) << "the hero fell at " << g.InstanceReal(obj::o_hero, "x");
            for (const auto& [k, key] : taught)
                if (!firstUse.count(k) && stat(k) > before[k]) firstUse[k] = g.InstanceReal(obj::o_hero, "x");
        }
    EXPECT_EQ(g.Room(), rm::Beginning_BriefingRoom);
    EXPECT_GE(g.InstanceReal(obj::o_hero, "x"), 1200) << "at the door to the warp room";
    EXPECT_NEAR(g.InstanceReal(obj::o_hero, "y"), 330, 1) << "on the floor";
    EXPECT_EQ(stat(3) + stat(4), wallJumps) << "no wall jump was needed";
    // Each move is first used after its sign, within the distance a sign is read at.
    for (const auto& [k, key] : taught) {
        ASSERT_TRUE(firstUse.count(k)) << "the crossing uses the move of " << key;
        EXPECT_GE(firstUse[k], sign[key] - 80) << key;
    }
    unsetenv("LC_ALL");
}

// A sign's hint is read by a player who stops at the sign or anywhere on the
// floor between it and the obstacle it teaches (a block's face, a gap's edge),
// standing or, for the long jump that starts from a crouch, crouching: the
// hint fades in wherever he stops there.
TEST(TrainingCourse, EachSignsHintShowsToAHeroStoppedAtTheSign)
{
    GameHarness g;
    std::map<std::string, int> hint = BriefingRoomHints(g);
    ASSERT_EQ(g.Room(), rm::Beginning_BriefingRoom) << g.Output();
    ASSERT_EQ(hint.size(), 4u);
    const double hero = g.InstanceReal(obj::o_hero, "id");
    const auto set = [&](const char* name, double v) {
        RValue out = GameBuiltin("variable_instance_set", {kit::Real(hero), kit::Str(name), kit::Real(v)});
        RValue_Free(&out);
    };
    const struct {
        int sign;
        const char* key;
        bool crouched;
    } signs[] = {{obj::o_jumptut, "l_tut4", false},
                 {obj::o_doublejumptut, "l_tut7", false},
                 {obj::o_spinjumptut, "l_tut8", false},
                 {obj::o_longjump, "l_tut9", false},
                 {obj::o_longjump, "l_tut9", true}};
    for (const auto& s : signs) {
        const double left = g.InstanceReal(s.sign, "bbox_left"), right = g.InstanceReal(s.sign, "bbox_right");
        // The hero is 10 pixels wide: he stops 5 short of a face.
        const auto block = [](double x, double y) {
            return GameBuiltinReal("instance_position", {kit::Real(x), kit::Real(y), kit::Real(obj::o_platform)}) >= 0;
        };
        for (double x = left; x <= right || (!block(x + 5, 325) && block(x, 345)); x += 4) {
            // Away from every hint first, so that it has to fade in.
            set("x", 1000);
            set("y", 270);
            g.Input(0).keysDown = {};
            g.Frames(8);
            set("x", x);
            set("y", 330);
            set("horspd", 0);
            set("verspd", 0);
            for (int i = 0; i < 8; ++i) {
                g.Input(0).keysDown = s.crouched ? std::vector<int>{vk_down} : std::vector<int>{};
                g.Frames(1);
            }
            EXPECT_NEAR(g.InstanceReal(obj::o_hero, "y"), 330, 1);
            EXPECT_GE(g.InstanceReal(hint[s.key], "image_alpha"), 1)
                << s.key << (s.crouched ? " crouching" : " standing") << " at " << x;
        }
    }
    unsetenv("LC_ALL");
}

}  // namespace
