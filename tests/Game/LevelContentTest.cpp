// What the built data's levels hold: every kind of level object stands in at
// least two level rooms, and every room of the game is at least as large as
// its view, so the camera never looks past a room too small for it.
#include "Game/HeroFixture.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"

#include <map>
#include <set>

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

}  // namespace
}  // namespace herotest
