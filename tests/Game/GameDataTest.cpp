// The built sample data against what the game's code needs of it: a sprite for
// everything the code draws, each room's set-up code attached once, in its own
// room and on an object that can play its part, the hub rooms as large as the
// view, the tutorial hints readable from the floor and clear of each other and
// of the walls, and a story text for every
// flag in both languages.
#include "Game/GameHarness.h"

#include "Code/CompiledGameLink.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Variable/Variable_Target.h"
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

RValue Str(const char* text)
{
    RValue v;
    RValue_MakeString(&v, text);
    return v;
}

double Sprite(int object) { return GameBuiltinReal("object_get_sprite", {RValue_Real(object)}); }
double Frames(double sprite) { return GameBuiltinReal("sprite_get_number", {RValue_Real(sprite)}); }
bool IsA(int object, int ancestor)
{
    return object == ancestor ||
           GameBuiltinReal("object_is_ancestor", {RValue_Real(object), RValue_Real(ancestor)}) > 0.5;
}

// The rooms that are not levels: the title, credits and debug rooms, the
// museum, the training ship and the ships' hub rooms.
const int kHubRooms[] = {rm::rm_init,
                         rm::rm_title,
                         rm::rm_credits,
                         rm::DebugRoom,
                         rm::Museum,
                         rm::Beginning_Barracks,
                         rm::Beginning_BriefingRoom,
                         rm::Beginning_WarpRoom,
                         rm::Rerevaded_TopWing,
                         rm::Rerevaded_BottomWing,
                         rm::Rerevaded_ControlRoom,
                         rm::Dezori_Kasagi,
                         rm::Dezori_Nuki,
                         rm::Dezori_Gakuzuka,
                         rm::Dezori_LeftHashira,
                         rm::Dezori_RightHashira,
                         rm::Dazezid_PanoramaDeck,
                         rm::Dazezid_DinnerRoom,
                         rm::Dazezid_EngineRoom,
                         rm::Dazezid_Library,
                         rm::RaviDodOV_OuterRing,
                         rm::RaviDodOV_InnerRing,
                         rm::RaviDodOV_TheCore};

bool IsHub(int room)
{
    for (int r : kHubRooms)
        if (r == room) return true;
    return false;
}

class GameData : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(g.Start()) << g.Output(); }
    void Goto(int room)
    {
        RValue r = GameBuiltin("room_goto", {RValue_Real(room)}, GameInstance(obj::o_hevendor));
        RValue_Free(&r);
        g.Frames(2);
        ASSERT_EQ(g.Room(), room);
    }
    std::vector<int> Instances(int object)
    {
        std::vector<int> ids;
        const int n = int(GameBuiltinReal("instance_number", {RValue_Real(object)}));
        for (int i = 0; i < n; ++i)
            ids.push_back(int(GameBuiltinReal("instance_find", {RValue_Real(object), RValue_Real(i)})));
        return ids;
    }
    double Var(int id, const char* name) { return g.InstanceReal(id, name); }
    GameHarness g;
};

// Objects the code draws only as text, shapes or particles, or never draws.
const std::set<int> kDrawsNoSpriteOfItsOwn = {
    obj::o_hevendor,    obj::obj_textbox,  obj::o_worldtooltip,     obj::o_activateplatformpart,
    obj::o_worldentry,  obj::o_dialog,     obj::o_mapdrawer,        obj::o_worldcomplete,
    obj::o_skinunlock,  obj::o_overworld,  obj::o_emit,             obj::o_wallslidepart,
    obj::o_wallslidepartr, obj::o_enginesmokepart, obj::o_stariioutlet, obj::o_pipesteam,
    obj::oRecorder,     obj::o_soundtest,  obj::o_keymap,           obj::o_credits,
    obj::o_feedback,    obj::o_dot,        obj::o_faded,            obj::o_scratch,
};

TEST_F(GameData, EveryObjectTheCodeDrawsHasASpriteAndBlocksHaveTheirFourFrames)
{
    for (const assets::Row& row : assets::kObjects) {
        if (kDrawsNoSpriteOfItsOwn.count(row.index)) continue;
        const double sprite = Sprite(row.index);
        ASSERT_GE(sprite, 0) << row.name << " is drawn but has no sprite";
        EXPECT_GE(Frames(sprite), 1) << row.name;
        // A block draws its look and the overlay after it; 0 and 2 are the looks.
        if (IsA(row.index, obj::o_platform)) {
            EXPECT_GE(Frames(sprite), 4) << row.name;
        }
    }
    // The museum's exhibits show frames 1 to 15 of the decorations' sprite,
    // which keep the frame they are given.
    EXPECT_GE(Frames(Sprite(obj::o_deco2)), 16);
    EXPECT_EQ(GameBuiltinReal("sprite_get_speed", {RValue_Real(Sprite(obj::o_deco2))}), 0);
    // The sized blocks are as large as their names say, in cells of 10 pixels.
    const struct {
        int object, w, h;
    } sized[] = {{obj::o_platform21, 20, 10}, {obj::o_platform22, 20, 20}, {obj::o_platform31, 30, 10},
                 {obj::o_platform61, 60, 10}, {obj::o_platform12, 10, 20}, {obj::o_platform13, 10, 30},
                 {obj::o_platform14, 10, 40}, {obj::o_platform23, 20, 30}, {obj::o_platform32, 30, 20},
                 {obj::o_platform33, 30, 30}};
    for (const auto& s : sized) {
        const double sprite = Sprite(s.object);
        EXPECT_EQ(GameBuiltinReal("sprite_get_bbox_right", {RValue_Real(sprite)}) -
                      GameBuiltinReal("sprite_get_bbox_left", {RValue_Real(sprite)}) + 1,
                  s.w)
            << s.object;
        EXPECT_EQ(GameBuiltinReal("sprite_get_bbox_bottom", {RValue_Real(sprite)}) -
                      GameBuiltinReal("sprite_get_bbox_top", {RValue_Real(sprite)}) + 1,
                  s.h)
            << s.object;
    }
    EXPECT_GE(GameBuiltinReal("asset_get_index", {Str("spr_stateindicator")}), 0);
    EXPECT_EQ(Frames(GameBuiltinReal("asset_get_index", {Str("spr_stateindicator")})), 3);
    // The wake-up call comes over the intercom high on the barracks wall: drawn
    // as a crew member it was a trainee floating in mid-air.
    EXPECT_NE(Sprite(obj::o_npcintercom), Sprite(obj::o_person));
}

TEST_F(GameData, EverySetUpFunctionIsAttachedOnceInItsOwnRoomOnAFittingObject)
{
    CompiledGameLink link;
    CompiledGame_GetLink(&link);
    std::map<std::string, int> attached;
    auto nameOf = [&](int code) -> std::string {
        return code >= 0 && code < link.functionCount ? link.functions[code].name : "";
    };
    for (int room = 0; room < Room_Count(); ++room) {
        CRoom* r = Room_Peek(room);
        ASSERT_NE(r, nullptr) << room;
        const std::string roomName = Room_GetName(room);
        if (r->m_pCreationCode != nullptr && r->m_pCreationCode->m_name != nullptr) {
            const std::string name = r->m_pCreationCode->m_name;
            EXPECT_EQ(name, "tsl_Room_" + roomName + "_Create");
            ++attached[name];
        }
        for (int k = 0; k < r->StoredInstanceCount(); ++k) {
            const RoomInstanceData* d = r->StoredInstance(k);
            if (d->creationCode < 0) continue;
            std::string name;
            if (r->BuildPending()) {
                name = nameOf(d->creationCode);
            } else {
                const CCode* code = Code_GetByIndex(d->creationCode);
                name = code != nullptr && code->m_name != nullptr ? code->m_name : "";
            }
            EXPECT_EQ(name.rfind("tsl_RoomCC_" + roomName + "_", 0), 0u) << name << " in room " << roomName;
            ++attached[name];
        }
    }
    for (int i = 0; i < link.functionCount; ++i) {
        const std::string name = link.functions[i].name;
        if (name.rfind("tsl_RoomCC_", 0) == 0 || name.rfind("tsl_Room_", 0) == 0) {
            EXPECT_EQ(attached[name], 1) << name;
        }
    }

    // The prisoners speak: their set-up code gives a text to a character.
    Goto(rm::RaviDodOV_OuterRing);
    int prisoners = 0;
    for (int id : Instances(obj::o_npcparent)) {
        RValue d;
        ASSERT_TRUE(Variable_GetValueOfTarget(id, Code_Variable_FindOrAddName("d"), ARRAY_INDEX_NONE, &d));
        const char* text = RValue_StringPtr(&d);
        for (const char* key : {"l_d_prison1", "l_d_prison2", "l_d_prison3", "l_d_prison4"})
            if (text != nullptr && g.GlobalText(key) == text) ++prisoners;
        RValue_Free(&d);
    }
    EXPECT_EQ(prisoners, 4);

    // The debug room's doors into levels are level doors, which ask for a
    // difficulty; its travel doors lead to the ship rooms.
    Goto(rm::DebugRoom);
    for (int id : Instances(obj::o_traveldoor)) {
        const int object = int(Var(id, "object_index"));
        const int target = int(Var(id, "target"));
        if (object == obj::o_door) {
            EXPECT_FALSE(IsHub(target)) << "level door to " << target;
        } else if (object == obj::o_traveldoor) {
            EXPECT_TRUE(IsHub(target)) << "travel door to " << target;
        }
    }
    EXPECT_EQ(Instances(obj::o_door).size(), 33u);

    // The stations are placed: the character swap in the warp room, a map in
    // every ship's arrival room.
    Goto(rm::Beginning_WarpRoom);
    EXPECT_EQ(g.InstanceCount(obj::o_charswap), 1);
    for (int room : {rm::Rerevaded_ControlRoom, rm::Dezori_Gakuzuka, rm::Dazezid_PanoramaDeck, rm::RaviDodOV_OuterRing}) {
        Goto(room);
        EXPECT_EQ(g.InstanceCount(obj::o_openmap), 1) << room;
    }
}

TEST_F(GameData, HubRoomsFillTheViewAndTheirHintsAreReadFromTheFloor)
{
    for (int room : kHubRooms) {
        const CRoom* r = Room_Peek(room);
        ASSERT_NE(r, nullptr);
        EXPECT_GE(r->m_width, 640) << Room_GetName(room);
        EXPECT_GE(r->m_height, 360) << Room_GetName(room);
    }
    // A hint near the hero shows within 80 pixels of it: one standing on the
    // floor under the hint (the hero is 30 pixels tall) must be that close.
    for (int room : {rm::Beginning_Barracks, rm::Beginning_BriefingRoom, rm::Dazezid_PanoramaDeck}) {
        Goto(room);
        const double height = Room_Peek(room)->m_height;
        for (int id : Instances(obj::o_worldtooltip)) {
            if (Var(id, "mode") != 0) continue;
            const double x = Var(id, "x"), y = Var(id, "y");
            double floor = y;
            while (floor < height && GameBuiltinReal("instance_position", {RValue_Real(x), RValue_Real(floor),
                                                                           RValue_Real(obj::o_platform)}) < 0)
                floor += 1;
            ASSERT_LT(floor, height) << "no floor under the hint at " << x << "," << y << " in room " << room;
            EXPECT_LE(floor - 30 - y, 80) << "the hint at " << x << "," << y << " in room " << room;
        }
    }
}

// A hint's text as it stands in the room: centred on its point, hanging down
// from it, with the player's keys in it, as the hint draws it.
struct HintBox
{
    double x, y, left, top, right, bottom;
    std::string text;
};

HintBox Measure(int id)
{
    auto value = [id](const char* name) {
        RValue out;
        if (!Variable_GetValueOfTarget(id, Code_Variable_FindOrAddName(name), ARRAY_INDEX_NONE, &out))
            out = RValue_Real(0);
        return kit::Value::Take(std::move(out));
    };
    CInstance* self = GameInstance(obj::o_hevendor);
    kit::Value text = value("txt");
    auto key = [&](double action) {
        return kit::CallScript(tsl_Script_scr_assignedkey, self, self, {kit::Real(action), kit::Real(-1)});
    };
    const double f = value("function").Real(), sf = value("subfunction").Real();
    if (sf != -1)
        text = kit::CallScript(tsl_Script_scr_stringtogether, self, self, {text.Arg(), key(f).Arg(), key(sf).Arg()});
    else if (f != -1)
        text = kit::CallScript(tsl_Script_scr_stringtogether, self, self, {text.Arg(), key(f).Arg()});
    RValue font = GameBuiltin("draw_set_font", {RValue_Real(fnt::fnt_small)}, self);
    RValue_Free(&font);
    const kit::Value lines = kit::Value::Take(GameBuiltin("string_hash_to_newline", {text.Arg()}, self));
    const double w = GameBuiltinReal("string_width", {lines.Arg()}, self);
    const double h = GameBuiltinReal("string_height", {lines.Arg()}, self);
    const double x = value("x").Real(), y = value("y").Real();
    return {x, y, x - w / 2, y, x + w / 2, y + h, std::string(text.Text())};
}

// Two hints show together where the hero stands within 80 pixels of both; a
// hint's text must then stand clear of the other's, and always clear of the
// walls and blocks, or the player reads two texts run into each other.
TEST_F(GameData, HintsThatShowTogetherAndTheWallsLeaveEachOtherRoom)
{
    for (int room : kHubRooms) {
        if (room < rm::Beginning_Barracks) continue;
        Goto(room);
        std::vector<HintBox> hints;
        for (int id : Instances(obj::o_worldtooltip))
            if (Var(id, "mode") == 0) hints.push_back(Measure(id));
        const std::string name = Room_GetName(room);
        for (const HintBox& b : hints) {
            EXPECT_GT(b.right - b.left, 10) << name << ": " << b.text;
            EXPECT_LT(GameBuiltinReal("collision_rectangle",
                                      {RValue_Real(b.left), RValue_Real(b.top), RValue_Real(b.right),
                                       RValue_Real(b.bottom), RValue_Real(obj::o_platform), RValue_Real(0),
                                       RValue_Real(1)}),
                      0)
                << name << ": the hint \"" << b.text << "\" runs into a block (" << b.left << "," << b.top << " to " << b.right << "," << b.bottom << ")";
        }
        for (size_t i = 0; i < hints.size(); ++i)
            for (size_t j = i + 1; j < hints.size(); ++j) {
                const HintBox &a = hints[i], &b = hints[j];
                // The hero is about 10 pixels wide and 30 tall.
                if (std::abs(a.x - b.x) > 170 || std::abs(a.y - b.y) > 190) continue;
                const bool apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
                EXPECT_TRUE(apart) << name << ": \"" << a.text << "\" and \"" << b.text << "\" overlap";
            }
    }
}

TEST_F(GameData, EveryStoryFlagHasItsOwnTextInBothLanguages)
{
    CInstance* controller = GameInstance(obj::o_hevendor);
    ASSERT_NE(controller, nullptr);
    const char* keys[] = {"l_f0",  "l_f1",  "l_f2",  "l_f3",  "l_f4",  "l_f5",  "l_f6",  "l_f7",
                          "l_f8",  "l_f9",  "l_f10", "l_f11", "l_f12", "l_f19", "l_f20", "l_f21"};
    for (const char* language : {"en", "nl"}) {
        SCOPED_TRACE(language);
        kit::CallScript(tsl_Script_scr_loadlanguage, controller, controller, {kit::Str(language)});
        std::set<std::string> seen;
        for (const char* key : keys) {
            const std::string text = g.GlobalText(key);
            EXPECT_FALSE(text.empty()) << key;
            EXPECT_NE(text, "#") << key;
            EXPECT_TRUE(seen.insert(text).second) << key << " says what another flag says";
        }
    }
    // The moments the list gives them: the ship complete, the instructor
    // sending the hero on, the captain's welcome.
    kit::CallScript(tsl_Script_scr_loadlanguage, controller, controller, {kit::Str("en")});
    EXPECT_NE(g.GlobalText("l_f4").find("Rerevaded is running again"), std::string::npos);
    EXPECT_NE(g.GlobalText("l_f19").find("Dezori"), std::string::npos);
    EXPECT_NE(g.GlobalText("l_f3").find("Welcome aboard the Rerevaded"), std::string::npos);
}

TEST_F(GameData, TheDebugRoomsViewStaysInsideItsWallsAlongTheWholeFloor)
{
    // The view aims through the room's focus zones: with the hero standing
    // anywhere on the floor, next to either wall or where two zones meet, or
    // falling from a jump's height, the view it aims at shows nothing outside
    // the room (the camera then moves there in steps, inside the room too).
    Goto(rm::DebugRoom);
    const CRoom* r = Room_Peek(rm::DebugRoom);
    ASSERT_NE(r, nullptr);
    const double maxX = r->m_width - 640, maxY = r->m_height - 360;
    const double hero = g.InstanceReal(obj::o_hero, "id");
    const auto set = [&](const char* name, double v) {
        RValue out = GameBuiltin("variable_instance_set", {RValue_Real(hero), Str(name), RValue_Real(v)});
        RValue_Free(&out);
    };
    const auto inside = [&](double x, const char* when) {
        const double vx = g.InstanceReal(obj::o_hero, "targetx"), vy = g.InstanceReal(obj::o_hero, "targety");
        EXPECT_TRUE(vx >= 0 && vx <= maxX && vy >= 0 && vy <= maxY)
            << "view aimed at " << vx << "," << vy << " with the hero at " << x << " " << when;
    };
    for (double x : {15.0, 571.0, 573.0, 972.0, 1771.0, 1773.0, 2325.0}) {
        set("x", x);
        set("y", 330);
        g.Frames(2);
        inside(x, "on the floor");
        set("y", 240);
        for (int i = 0; i < 10; ++i) {
            g.Frames(1);
            inside(x, "falling");
        }
    }
}

// The view the hero aims at with his feet on each block top of the room (and
// falling back onto it from above a double jump's height) must show nothing
// outside the room and all of the hero, and where he walks on from one zone
// into the next it must not jump. Stops at the first fault, which it reports.
void ViewStaysInsideAlongEveryFloor(GameHarness& g, int room, const std::vector<std::array<double, 2>>& drops)
{
    const std::string name = Room_GetName(room);
    const CRoom* r = Room_Peek(room);
    const double width = r->m_width, height = r->m_height;
    const double maxX = width - 640, maxY = height - 360;
    const double hero = g.InstanceReal(obj::o_hero, "id");
    const auto set = [&](const char* var, double v) {
        RValue out = GameBuiltin("variable_instance_set", {RValue_Real(hero), Str(var), RValue_Real(v)});
        RValue_Free(&out);
    };
    // The blocks' boxes, read once: asking the room for each point is slow.
    std::vector<std::array<double, 4>> boxes;
    const int n = int(GameBuiltinReal("instance_number", {RValue_Real(obj::o_platform)}));
    for (int i = 0; i < n; ++i) {
        const int id = int(GameBuiltinReal("instance_find", {RValue_Real(obj::o_platform), RValue_Real(i)}));
        boxes.push_back({g.InstanceReal(id, "bbox_left"), g.InstanceReal(id, "bbox_top"),
                         g.InstanceReal(id, "bbox_right"), g.InstanceReal(id, "bbox_bottom")});
    }
    const auto block = [&](double x, double y) {
        for (const auto& b : boxes)
            if (x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3]) return true;
        return false;
    };
    double vx = 0, vy = 0;
    const auto aim = [&](const char* when) {
        vx = g.InstanceReal(obj::o_hero, "targetx");
        vy = g.InstanceReal(obj::o_hero, "targety");
        const double hx = g.InstanceReal(obj::o_hero, "x"), hy = g.InstanceReal(obj::o_hero, "y");
        const bool inside = vx >= 0 && vx <= maxX && vy >= 0 && vy <= maxY;
        // The hero's sprite: 20 wide, from 20 above its origin to 10 below.
        const bool seen = hx - 10 >= vx && hx + 10 <= vx + 640 && hy - 20 >= vy && hy + 10 <= vy + 360;
        EXPECT_TRUE(inside && seen) << name << ": view aimed at " << vx << "," << vy << " with the hero at " << hx
                                    << "," << hy << " " << when;
        return inside && seen;
    };
    // A door elsewhere that sets the hero down at a point of this room: he
    // falls from there to the floor.
    for (const auto& at : drops) {
        set("x", at[0]);
        set("y", at[1]);
        set("horspd", 0);
        set("verspd", 0);
        for (int i = 0; i < 150; ++i) {
            g.Frames(1);
            if (!aim("dropping in from a door")) return;
        }
    }
    for (double top = 10; top < height; top += 10) {
        double lastX = 0, lastY = 0, lastHx = -100;
        for (double x = 15; x <= width - 15; x += 4) {
            // A block top with room above it for the hero, 30 pixels tall.
            if (!block(x, top + 5) || block(x, top - 5) || block(x, top - 25)) continue;
            set("x", x);
            set("y", top - 10);
            set("horspd", 0);
            set("verspd", 0);
            g.Frames(1);
            if (!aim("standing")) return;
            if (x - lastHx < 5 && (std::abs(vx - lastX) > 8 || std::abs(vy - lastY) > 8)) {
                ADD_FAILURE() << name << ": the view jumps from " << lastX << "," << lastY << " to " << vx << "," << vy
                              << " as the hero walks from " << lastHx << " to " << x << " at " << top - 10;
                return;
            }
            lastX = vx;
            lastY = vy;
            lastHx = x;
            if (int(x) % 120 == 3 || x == 15 || x + 4 > width - 15) {
                set("y", top - 100);
                for (int i = 0; i < 12; ++i) {
                    g.Frames(1);
                    if (!aim("falling")) return;
                }
            }
        }
    }
}

// The rooms larger than the view that the hero walks: their focus zones keep
// the view inside the walls wherever he stands or jumps, show all of him, and
// hand the view on from zone to zone without a jump. A room a test, as each
// takes a while.
struct NamedRoom
{
    int room;
    const char* name;
};

void PrintTo(const NamedRoom& r, std::ostream* out) { *out << r.name; }

class LargeRoomView : public GameData, public ::testing::WithParamInterface<NamedRoom>
{
};

TEST_P(LargeRoomView, StaysInsideTheWallsAlongEveryFloor)
{
    const int room = GetParam().room;
    std::vector<std::array<double, 2>> drops;
    for (int from : kHubRooms) {
        if (from == rm::rm_init || from == rm::rm_title || from == rm::rm_credits) continue;
        Goto(from);
        for (int id : Instances(obj::o_traveldoor))
            if (Var(id, "target") == room && Var(id, "targetx") != -9000)
                drops.push_back({Var(id, "targetx"), Var(id, "targety")});
    }
    Goto(room);
    ViewStaysInsideAlongEveryFloor(g, room, drops);
}

INSTANTIATE_TEST_SUITE_P(Rooms, LargeRoomView,
                         ::testing::Values(NamedRoom{rm::Dazezid_DinnerRoom, "DinnerRoom"},
                                           NamedRoom{rm::Dazezid_EngineRoom, "EngineRoom"},
                                           NamedRoom{rm::RaviDodOV_OuterRing, "OuterRing"},
                                           NamedRoom{rm::RaviDodOV_InnerRing, "InnerRing"},
                                           NamedRoom{rm::RaviDodOV_TheCore, "TheCore"},
                                           NamedRoom{rm::Dazezid_Library, "Library"},
                                           NamedRoom{rm::Museum, "Museum"},
                                           NamedRoom{rm::Beginning_BriefingRoom, "BriefingRoom"},
                                           NamedRoom{rm::DebugRoom, "DebugRoom"},
                                           NamedRoom{rm::Beginning_Barracks, "Barracks"},
                                           NamedRoom{rm::Beginning_WarpRoom, "WarpRoom"},
                                           NamedRoom{rm::Rerevaded_TopWing, "TopWing"},
                                           NamedRoom{rm::Rerevaded_BottomWing, "BottomWing"},
                                           NamedRoom{rm::Rerevaded_ControlRoom, "ControlRoom"},
                                           NamedRoom{rm::Dezori_Kasagi, "Kasagi"},
                                           NamedRoom{rm::Dezori_Nuki, "Nuki"},
                                           NamedRoom{rm::Dezori_Gakuzuka, "Gakuzuka"},
                                           NamedRoom{rm::Dezori_LeftHashira, "LeftHashira"},
                                           NamedRoom{rm::Dezori_RightHashira, "RightHashira"},
                                           NamedRoom{rm::Dazezid_PanoramaDeck, "PanoramaDeck"}),
                         [](const ::testing::TestParamInfo<NamedRoom>& info) { return std::string(info.param.name); });

}  // namespace
