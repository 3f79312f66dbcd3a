// The helpers the menus, banners and HUD draw and write with: outlined text,
// banner shapes, centred rectangles, the difficulty button, clock and score texts.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <gtest/gtest.h>

namespace {

using kit::Real;

// Each test gets its own running game and calls the scripts directly. No frame runs between a call
// and its checks, so the draw state read back is what the script left.
class GameMenuHelpers : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use self without
    // a null check.
    void SetUp() override
    {
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        self = GameInstance(obj::o_hevendor);
        ASSERT_NE(self, nullptr);
    }
    // The text is copied out before the kit::Value that holds it is destroyed.
    std::string Text(TSLScriptFunction fn, std::initializer_list<RValue> args)
    {
        kit::Value v = kit::CallScript(fn, self, self, args);
        return std::string(v.Text());
    }
    double State(const char* getter) { return GameBuiltinReal(getter, {}); }
    void Set(const char* setter, double v)
    {
        RValue r = GameBuiltin(setter, {Real(v)});
        RValue_Free(&r);
    }

    GameHarness g;
    // Passed as both self and other to the scripts, so a variable a script sets on its caller
    // stays here for a test to read.
    CInstance* self = nullptr;
};

TEST_F(GameMenuHelpers, ClockTexts)
{
    // Rounding to hundredths carries upwards: 59.999999 becomes 60.00 and so 1:00.00. Hours appear
    // from 3600 on and never wrap: 1e9 is 277777 hours with 2800 seconds over, which is 46:40.
    // Negative times show as zero.
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00.00"},         {5.25, "0:05.25"},        {75.5, "1:15.50"},           {600, "10:00.00"},
        {3599.99, "59:59.99"},  {3600, "1:00:00.00"},     {3725.5, "1:02:05.50"},      {36000, "10:00:00.00"},
        {-3, "0:00.00"},        {360000, "100:00:00.00"}, {9.999, "0:10.00"},          {59.999999, "1:00.00"},
        {9.5, "0:09.50"},       {1e9, "277777:46:40.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(tsl_Script_scr_numbertotimer, {Real(c.seconds)}), c.text) << c.seconds;
    // The minutes' zero is kept on the calling instance.
    Text(tsl_Script_scr_numbertotimer, {Real(3725.5)});
    // The variable's id less VARIABLE_SLOT_BASE is the index kit::Slot takes. The 2 minutes of
    // 1:02:05.50 need a leading zero, so the kept text is "0".
    const RValue* zero = kit::Slot(reinterpret_cast<KTObjectBase*>(self),
                                   Code_Variable_FindOrAddName("varhourzero") - VARIABLE_SLOT_BASE);
    ASSERT_NE(zero, nullptr);
    EXPECT_STREQ(RValue_StringPtr(zero), "0");
}

TEST_F(GameMenuHelpers, ScoreTexts)
{
    // A score of -1 shows as a dash. The optional second argument is the number of decimals, two
    // when left out.
    EXPECT_EQ(Text(tsl_Script_str_score, {Real(-1)}), "-");
    EXPECT_EQ(Text(tsl_Script_str_score, {Real(12.5)}), "12.50");
    EXPECT_EQ(Text(tsl_Script_str_score, {Real(12.4), Real(0)}), "12");
    EXPECT_EQ(Text(tsl_Script_str_score, {Real(12.5), Real(1)}), "12.5");
    EXPECT_EQ(Text(tsl_Script_str_score, {Real(0)}), "0.00");
    EXPECT_EQ(Text(tsl_Script_str_score, {Real(-1.000001)}), "-") << "the engine's tolerant equality";
}

TEST_F(GameMenuHelpers, WhatEachShapeLeavesOfTheDrawState)
{
    Set("draw_set_alpha", 0.5);
    Set("draw_set_colour", 255);
    // The outline takes the colour and alpha as defaults and changes neither.
    kit::CallScript(tsl_Script_scr_drawtxtoutline, self, self, {Real(10), Real(10), kit::Str("A#B")});
    EXPECT_EQ(State("draw_get_colour"), 255);
    // The tolerance admits an alpha held in 8 bits, where 0.5 becomes 127/255 or 128/255.
    EXPECT_NEAR(State("draw_get_alpha"), 0.5, 0.01);
    // The banner restores the alpha it found, whatever its own.
    kit::CallScript(tsl_Script_draw_pgramn, self, self,
                    {Real(100), Real(50), Real(101), Real(15), Real(10), Real(1), Real(10), Real(-1), Real(0),
                     Real(0.9)});
    EXPECT_NEAR(State("draw_get_alpha"), 0.5, 0.01);
    // The centred rectangle leaves the alpha at 1.
    kit::CallScript(tsl_Script_draw_relativerect, self, self,
                    {Real(50), Real(50), Real(20), Real(10), Real(0), Real(2), Real(0), Real(0.3)});
    // 1 is neither the 0.5 in force before the call nor the 0.3 passed to it, which tells a reset
    // from a restore.
    EXPECT_EQ(State("draw_get_alpha"), 1);
    // The difficulty button leaves font 3 and right alignment when highlighted,
    // font 0 and centred alignment when plain.
    auto button = [&](double plain) {
        kit::CallScript(tsl_Script_scr_drawdiffbtn, self, self,
                        {Real(0x808080), Real(200), Real(100), kit::Str("Radius"), kit::Str("Easy"), kit::Str("-"),
                         Real(0), Real(0), Real(0), Real(plain)});
    };
    // Highlighted goes first, so the plain call has to change both font and alignment for its own
    // checks to pass.
    button(0);
    EXPECT_EQ(State("draw_get_font"), fnt::fnt_small);
    EXPECT_EQ(State("draw_get_halign"), 2);
    button(1);
    EXPECT_EQ(State("draw_get_font"), fnt::fnt_main);
    EXPECT_EQ(State("draw_get_halign"), 1);
    // The empty banner script accepts anything.
    EXPECT_EQ(kit::ScriptReal(tsl_Script_draw_pgram, self, self, {kit::Str("x"), Real(1)}), 0);
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
}

}  // namespace

namespace {

TEST_F(GameMenuHelpers, MinimapsDrawEveryShipAndLeaveTheAlignmentLeftAndTop)
{
    // 1 is centred and middle, unlike the 0 for left and top that a drawn map leaves, so the
    // checks can tell an untouched state from a reset one.
    Set("draw_set_halign", 1);
    Set("draw_set_valign", 1);
    // Ship 0 and 5 are none: nothing drawn, nothing changed.
    for (double ship : {0.0, 5.0}) kit::CallScript(tsl_Script_draw_map, self, self, {Real(100), Real(100), Real(ship)});
    EXPECT_EQ(State("draw_get_halign"), 1);
    EXPECT_EQ(State("draw_get_valign"), 1);
    // The state is read only after ship 4; for ships 1 to 3 the test relies on the error search at
    // the end.
    for (double ship : {1.0, 2.0, 3.0, 4.0}) kit::CallScript(tsl_Script_draw_map, self, self, {Real(160), Real(120), Real(ship)});
    EXPECT_EQ(State("draw_get_halign"), 0);
    EXPECT_EQ(State("draw_get_valign"), 0);
    EXPECT_EQ(State("draw_get_font"), fnt::fnt_small);
    EXPECT_EQ(State("draw_get_alpha"), 1) << "the panel leaves the alpha at 1";
    kit::CallScript(tsl_Script_draw_maprect, self, self, {Real(10), Real(10), Real(4), Real(4), Real(8)});
    kit::CallScript(tsl_Script_draw_maptri, self, self, {Real(10), Real(10), Real(4), Real(4), Real(8)});
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
}

}  // namespace
