// A level built in the test: the sample game is started, moved to an empty
// room and given blocks and level objects by instance_create, then a hero.
//
//   HeroLevel lv;  lv.Floor(0, 200, 60);  lv.Hero(100, 185);
//   lv.Step({vk_space});  lv.H("verspd");
#pragma once

#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace herotest {

constexpr int vk_left = 37, vk_right = 39, vk_space = 32, vk_down = 40, vk_r = 82;

class HeroLevel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        ASSERT_EQ(g.Room(), rm::rm_title);
        Goto(rm::rm_credits);
        // The first level's tutorial dialogue would otherwise open over the
        // hero and hold it still.
        g.RaiseStoryFlags();
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    void Goto(int room)
    {
        RValue r = GameBuiltin("room_goto", {kit::Real(room)}, Controller());
        RValue_Free(&r);
        g.Frames(1);
        ASSERT_EQ(g.Room(), room);
        if (room == rm::rm_credits) SetAsideCredits();
    }
    CInstance* Controller() const { return GameInstance(obj::o_hevendor); }
    int Make(double x, double y, int object)
    {
        return int(kit::ScriptReal(tsl_Script_instance_create, Controller(), Controller(),
                                   {kit::Real(x), kit::Real(y), kit::Real(object)}));
    }
    // A row of 10 px blocks.
    void Floor(double x, double y, int count, int object = obj::o_platform)
    {
        for (int i = 0; i < count; ++i)
            Make(x + 10 * i, y, object);
    }
    void Column(double x, double y, int count)
    {
        for (int i = 0; i < count; ++i)
            Make(x, y + 10 * i, obj::o_platform);
    }
    void SetGlobal(const char* name, double v)
    {
        kit::Put(kit::GlobalSlot(Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE), v);
    }
    void Hero(double x, double y) { Make(x, y, obj::o_hero); }
    // One frame with these keys held.
    void Step(std::vector<int> keys = {})
    {
        g.Input(0).keysDown = std::move(keys);
        g.Frames(1);
    }
    double H(const char* name) const { return g.InstanceReal(obj::o_hero, name); }
    // Written where the game's code reads it (the variable's own slot).
    void SetH(const char* name, double v)
    {
        kit::Value value(v);
        Variable_SetValueOnTargets(obj::o_hero, Code_Variable_FindOrAddName(name), ARRAY_INDEX_NONE, value.Ptr());
    }

    // The `active` of a block by its id, and the blocks still waiting.
    double Active(int id)
    {
        double v = -1;
        CInstance* s = Controller();
        CInstance* o = s;
        for (kit::With w(s, o, id); w.Next();)
            v = active.Real(s);
        return v;
    }
    std::string Waiting()
    {
        std::string list;
        CInstance* s = Controller();
        CInstance* o = s;
        for (kit::With w(s, o, obj::o_platform); w.Next();)
            if (active.Real(s) == 0)
                list += " (" + std::to_string(int(x_.Real(s))) + "," + std::to_string(int(y_.Real(s))) + ")";
        return list;
    }

    GameHarness g;
    const kit::ScopedVar active{"active"};
    const kit::ScopedVar x_{"x"};
    const kit::ScopedVar y_{"y"};
};

}  // namespace herotest
