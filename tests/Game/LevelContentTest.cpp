// What the built data's levels hold: every kind of level object stands in at
// least two level rooms, every room of the game is at least as large as its
// view, so the camera never looks past a room too small for it, the level
// objects are drawn so that a player can read them, and no hazard the hero
// climbs towards hides under the timer's plate.
#include "Game/HeroFixture.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#ifndef VELOCARA_SOURCE_DIR
#define VELOCARA_SOURCE_DIR "."
#endif

namespace herotest {
namespace {

// The level rooms, by the high-score table's numbers.
constexpr int kLevels[] = {11, 12, 13, 14, 15, 16, 22, 23, 24, 25, 26, 27, 32, 33, 34, 35, 36, 37,
                           38, 39, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58};

struct Kind
{
    const char* name;
    std::vector<int> objects;  // any of these counts
};

// The kinds a player meets, each by the objects that make it. A parent's own
// instances are told from its children's by the exact object.
const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"moving blocks", {obj::o_platmove21r, obj::o_platmove21d, obj::o_platmove22r, obj::o_platmove22d}},
        {"turn markers", {obj::o_turnaround, obj::o_turnright, obj::o_turnleft}},
        {"moving hazards", {obj::o_sawmoveparent, obj::o_spikelr}},
        {"spike walls", {obj::o_spikewall}},
        {"lightning", {obj::o_thunder}},
        {"small boost pads", {obj::o_boostparent, obj::o_boostl, obj::o_boostu, obj::o_boostdown}},
        {"big boost pads", {obj::o_boostrbig, obj::o_boostlbig, obj::o_boostubig, obj::o_boostdbig}},
        {"jump pads", {obj::o_jumppad}},
        {"rails", {obj::o_grindrail}},
        {"slopes", {obj::o_grindslope1, obj::o_grindslide2}},
        {"checkpoints", {obj::o_checkpoint}},
        {"covers", {obj::o_cover, obj::o_darkcover, obj::o_darkercover}},
        // A secret area's cover stays only in the last chapter; before it the
        // room holds the block it leaves in its place.
        {"hidden areas", {obj::o_hidden, obj::o_overworldplat2}},
        {"camera focus zones", {obj::o_camfocus}},
        {"saws", {obj::o_saw}},
    };
    return kinds;
}

class LevelContent : public HeroLevel
{
protected:
    // How many instances of exactly this object the running room holds.
    int Exactly(int object)
    {
        int n = 0;
        CInstance* s = Controller();
        CInstance* o = s;
        for (kit::With w(s, o, object); w.Next();)
            if (int(object_index.Real(s)) == object) ++n;
        return n;
    }
    const kit::ScopedVar object_index{"object_index"};
};

TEST_F(LevelContent, EveryObjectKindStandsInAtLeastTwoLevels)
{
    // Contact keeps the checkpoints, which Vanish and Growth take away.
    SetGlobal("difficulty", 1);
    std::map<std::string, std::set<std::string>> where;
    for (int room : kLevels) {
        Goto(room);
        for (const Kind& k : Kinds())
            for (int object : k.objects)
                if (Exactly(object) > 0) where[k.name].insert(Room_GetName(room));
    }
    for (const Kind& k : Kinds()) {
        std::string rooms;
        for (const std::string& r : where[k.name])
            rooms += " " + r;
        EXPECT_GE(where[k.name].size(), 2u) << k.name << " stand only in:" << rooms;
    }
}

TEST_F(LevelContent, EveryRoomIsAtLeastAsLargeAsItsView)
{
    for (int i = 0; i < Room_Count(); ++i) {
        CRoom* room = Room_Peek(i);
        ASSERT_NE(room, nullptr) << "room " << i;
        const RoomView* view = room->m_pViews[0];
        ASSERT_NE(view, nullptr) << Room_GetName(i);
        EXPECT_GE(room->m_width, int(view->viewW)) << Room_GetName(i);
        EXPECT_GE(room->m_height, int(view->viewH)) << Room_GetName(i);
    }
}

double SpriteOf(int object)
{
    return GameBuiltinReal("object_get_sprite", {kit::Real(object)});
}

TEST_F(LevelContent, EachWayACurrentPushesHasAPictureOfItsOwn)
{
    // Right, left, up and down, small and big: a player tells a current's
    // way by its look alone.
    const int pads[] = {obj::o_boostparent, obj::o_boostl,  obj::o_boostu,    obj::o_boostdown,
                        obj::o_boostrbig,   obj::o_boostlbig, obj::o_boostubig, obj::o_boostdbig};
    std::set<double> sprites;
    for (int pad : pads) {
        const double sprite = SpriteOf(pad);
        EXPECT_GE(sprite, 0) << Object_GetName(pad);
        EXPECT_TRUE(sprites.insert(sprite).second) << Object_GetName(pad) << " shares its picture";
    }
}

TEST_F(LevelContent, SlidingSpikesAreDrawnAsLargeAsASawKills)
{
    // What kills is what is drawn (the mask is the picture); a saw kills
    // within its 14 px box, and sliding spikes drawn smaller were hard to see.
    const auto box = [](double sprite, const char* side) {
        return GameBuiltinReal((std::string("sprite_get_bbox_") + side).c_str(), {kit::Real(sprite)});
    };
    const double saw = SpriteOf(obj::o_saw), spike = SpriteOf(obj::o_spikelr);
    const double sawW = box(saw, "right") - box(saw, "left") + 1, sawH = box(saw, "bottom") - box(saw, "top") + 1;
    EXPECT_GE(box(spike, "right") - box(spike, "left") + 1, sawW);
    EXPECT_GE(box(spike, "bottom") - box(spike, "top") + 1, sawH);
}

// The levels with a recording beside their map.
std::vector<std::string> RecordedLevels()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(VELOCARA_SOURCE_DIR) / "game/data/levels", ec)) {
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() == ".keys" && stem.find('.') == std::string::npos) names.push_back(stem);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class LevelView : public LevelContent, public ::testing::WithParamInterface<std::string>
{
protected:
    const kit::ScopedVar bbox_left{"bbox_left"}, bbox_right{"bbox_right"}, bbox_top{"bbox_top"},
        bbox_bottom{"bbox_bottom"};
};

// The timer's plate covers the top middle of the view, about 150 to 185 px
// above the hero as the camera follows it: a hazard over a climb passes under
// it. While the camera catches up with a rising hero it may for a few steps;
// longer, and the player climbs towards a saw that cannot be seen (the row
// of saws over a chimney's top stood under it for half a second).
TEST_P(LevelView, NoHazardTheHeroClimbsTowardsStaysUnderTheTimersPlate)
{
    constexpr int kMostSteps = 6;
    const std::string& name = GetParam();
    const int room = int(GameBuiltinReal("asset_get_index", {kit::Str(name.c_str())}));
    ASSERT_GE(room, 0) << name;
    SetGlobal("difficulty", 1);
    Goto(room);
    const double plate = spr::spr_timerplate;
    const auto get = [plate](const char* what) { return GameBuiltinReal(what, {kit::Real(plate)}); };
    const double cam = GameBuiltinReal("view_get_camera", {kit::Real(0)});
    // The plate is drawn at the view's middle, 20 px down.
    const double left = GameBuiltinReal("camera_get_view_width", {kit::Real(cam)}) / 2 - get("sprite_get_xoffset");
    const double top = 20 - get("sprite_get_yoffset");
    const double right = left + get("sprite_get_width"), bottom = top + get("sprite_get_height");
    std::map<CInstance*, int> under;  // steps in a row under the plate while the hero rises
    int step = 0;
    for (const auto& held : LevelRecording(name, 1)) {
        Step(held);
        ++step;
        const double vx = GameBuiltinReal("camera_get_view_x", {kit::Real(cam)});
        const double vy = GameBuiltinReal("camera_get_view_y", {kit::Real(cam)});
        const bool rising = H("verspd") < 0;
        const double hy = H("y");
        CInstance* s = Controller();
        CInstance* o = s;
        std::map<CInstance*, int> now;
        for (kit::With w(s, o, obj::o_saw); w.Next();) {
            const bool hidden = bbox_right.Real(s) >= vx + left && bbox_left.Real(s) < vx + right &&
                                bbox_bottom.Real(s) >= vy + top && bbox_top.Real(s) < vy + bottom;
            if (!hidden || !rising || bbox_bottom.Real(s) >= hy) continue;
            const int steps = under[s] + 1;
            now[s] = steps;
            EXPECT_LE(steps, kMostSteps) << name << ": the hazard at " << bbox_left.Real(s) << ","
                                         << bbox_top.Real(s) << " under the timer's plate at step " << step;
        }
        under = std::move(now);
        if (H("complete") >= 1 || ::testing::Test::HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelView, ::testing::ValuesIn(RecordedLevels()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace herotest
