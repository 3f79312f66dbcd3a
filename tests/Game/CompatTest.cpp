// The compatibility scripts on a running game: backgrounds and the colour on
// layers, views on cameras, instance creation with the object depth table,
// and the placeholder filling and language loading the controller uses.
#include "Game/GameHarness.h"

#include "Code/Code_Conversion.h"
#include "Code/RefArray.h"
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

// Each test gets a freshly started game, runs it as far as the title room and then calls the
// game's scripts straight from C++ with the controller as both self and other. Results are checked
// three ways: by what a script returns, by asking a built-in about the room, and through the
// harness's view of globals and instances. The self pointer is good for the current room only, so
// a test that changes the room must fetch it again before its next call.
class GameCompat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the game starts, so that whatever it reads of the locale at start-up is the
        // same on every machine. The final 1 overwrites a value already in the environment.
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        ASSERT_EQ(g.Room(), rm::rm_title);
        self = GameInstance(obj::o_hevendor);
        ASSERT_NE(self, nullptr);
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    double Script(TSLScriptFunction fn, std::initializer_list<RValue> args)
    {
        return kit::CallScript(fn, self, self, args).Real();
    }
    std::string Text(TSLScriptFunction fn, std::initializer_list<RValue> args)
    {
        // The result stays in a local until its text has been copied into the returned string.
        kit::Value v = kit::CallScript(fn, self, self, args);
        return std::string(v.Text());
    }
    // The depth of the layer of that name, or NaN when the room has none.
    double LayerDepth(const char* name)
    {
        const double id = GameBuiltinReal("layer_get_id", {kit::Str(name)}, self);
        // NaN stands for a missing layer because zero and negative numbers are real depths. It
        // also equals nothing, so an EXPECT_EQ on a layer that is not there fails.
        if (id < 0) return std::nan("");
        return GameBuiltinReal("layer_get_depth", {kit::Real(id)}, self);
    }

    GameHarness g;
    CInstance* self = nullptr;
};

using kit::Real;

TEST_F(GameCompat, TheColourLivesOnItsLayer)
{
    // The title room's colour layer holds its sky colour as its blend.
    EXPECT_EQ(Script(tsl_Script___background_get_colour, {}), double(0xB0A090));
    EXPECT_EQ(Script(tsl_Script___background_set_colour, {Real(255)}), 255);
    EXPECT_EQ(Script(tsl_Script___background_get_colour, {}), 255);

    // Each room's colour is its own layer's, and the one set here is gone with
    // the room.
    GameBuiltin("room_goto", {Real(rm::Museum)}, self);
    // room_goto only asks for the change, which happens once frames run.
    g.Frames(2);
    ASSERT_EQ(g.Room(), rm::Museum);
    // The controller has a new record in the new room, so the old pointer must not be used for the
    // next script call.
    self = GameInstance(obj::o_hevendor);
    EXPECT_EQ(Script(tsl_Script___background_get_colour, {}), double(0x96A0B0));
    GameBuiltin("room_goto", {Real(rm::rm_title)}, self);
    g.Frames(2);
    self = GameInstance(obj::o_hevendor);
    EXPECT_EQ(Script(tsl_Script___background_get_colour, {}), double(0xB0A090));

    // A colour layer taken away is made again, black, and holds what is set on it.
    GameBuiltin("layer_destroy", {GameBuiltin("layer_get_id", {kit::Str("Compatibility_Colour")}, self)}, self);
    // Reading is enough to bring the layer back: the depth check that follows finds it before
    // anything has been set.
    EXPECT_EQ(Script(tsl_Script___background_get_colour, {}), 0);
    // Larger depths are drawn further back, so the colour lies behind the background layers, such
    // as number 3 at 2147483200.
    EXPECT_EQ(LayerDepth("Compatibility_Colour"), 2147483600.0);
    EXPECT_EQ(Script(tsl_Script___background_set_colour, {Real(0x123456)}), 0x123456);
    EXPECT_EQ(Script(tsl_Script___background_get_colour, {}), 0x123456);
}

TEST_F(GameCompat, ABackgroundIsMadeOnFirstUseAndMovesInFrontWhenAsked)
{
    // Background 3 has no layer yet: setting its sprite makes one behind everything.
    EXPECT_EQ(Script(tsl_Script___background_set, {Real(2), Real(3), Real(spr::spr_block)}), spr::spr_block);
    // The arguments are property, background number and value; property 2 is the sprite. The layer
    // is named after the background number.
    EXPECT_EQ(LayerDepth("Compatibility_Background_3"), 2147483200.0);
    EXPECT_EQ(Script(tsl_Script___background_get, {Real(14), Real(3)}), 1) << "alpha set with the sprite";
    EXPECT_EQ(Script(tsl_Script___background_get, {Real(13), Real(3)}), 16777215);
    EXPECT_EQ(Script(tsl_Script___background_get, {Real(5), Real(3)}), 10) << "the sprite's width";
    // A set answers with the value in force, not the one asked for: 99 is refused and the sprite's
    // 10 comes back.
    EXPECT_EQ(Script(tsl_Script___background_set, {Real(5), Real(3), Real(99)}), 10) << "width is read only";
    // A property that cannot be read is answered with -1, not an error.
    EXPECT_EQ(Script(tsl_Script___background_get, {Real(15), Real(3)}), -1);
    EXPECT_EQ(Script(tsl_Script___background_set, {Real(3), Real(3), Real(40)}), 40);

    // Foreground: the layer is replaced by one in front, keeping its values.
    EXPECT_EQ(Script(tsl_Script___background_set, {Real(1), Real(3), Real(1)}), 1);
    EXPECT_TRUE(std::isnan(LayerDepth("Compatibility_Background_3")));
    // The number shifts the depth by 100 each: background 3 lands at -2147482300, far in front of
    // ordinary instances.
    EXPECT_EQ(LayerDepth("Compatibility_Foreground_3"), -2147482000.0 - 300);
    // This layer is a new one, so the sprite and the 40 can only be here if they were carried over
    // from the old layer.
    EXPECT_EQ(Script(tsl_Script___background_get, {Real(2), Real(3)}), spr::spr_block);
    EXPECT_EQ(Script(tsl_Script___background_get, {Real(3), Real(3)}), 40);
    EXPECT_EQ(Script(tsl_Script___background_set, {Real(1), Real(3), Real(1)}), 1) << "no change";
}

TEST_F(GameCompat, ViewsReadAndWriteTheirCamera)
{
    // Here the arguments are property, then view: 2 is the width and 3 the height of view 0.
    EXPECT_EQ(Script(tsl_Script___view_get, {Real(2), Real(0)}), 640);
    EXPECT_EQ(Script(tsl_Script___view_get, {Real(3), Real(0)}), 360);
    EXPECT_EQ(Script(tsl_Script___view_set, {Real(0), Real(0), Real(120)}), 120);
    EXPECT_EQ(Script(tsl_Script___view_get, {Real(1), Real(0)}), 0);
    EXPECT_EQ(Script(tsl_Script___view_set, {Real(3), Real(0), Real(200)}), 200);
    // A camera takes width and height together, so changing the height has to pass the present
    // width along with it.
    EXPECT_EQ(Script(tsl_Script___view_get, {Real(2), Real(0)}), 640) << "the width is kept";
    EXPECT_EQ(Script(tsl_Script___view_get, {Real(17), Real(0)}), -1);
    EXPECT_EQ(Script(tsl_Script___view_get, {Real(-1), Real(0)}), -1);
    // An unknown property is refused on writing with the same -1 as on reading.
    EXPECT_EQ(Script(tsl_Script___view_set, {Real(17), Real(0), Real(5)}), -1);
}

TEST_F(GameCompat, InstancesAreCreatedAtTheirObjectsDepth)
{
    EXPECT_EQ(Script(tsl_Script_object_get_depth, {Real(obj::o_hero)}), -2);
    // Even -1, which is no object, gets a depth of 0, so a caller always has a number to create
    // with.
    EXPECT_EQ(Script(tsl_Script_object_get_depth, {Real(-1)}), 0);
    EXPECT_EQ(Script(tsl_Script_object_get_depth, {Real(146)}), 0);
    const double id = Script(tsl_Script_instance_create, {Real(10), Real(20), Real(obj::o_moon)});
    // Instance ids start at 100000, well above the object indexes. The checks below look the
    // instance up by this id, so a bad one ends the test.
    ASSERT_GE(id, 100000);
    // The script is given only x, y and the object, so the 100 must come from the depth table.
    EXPECT_EQ(g.InstanceReal(int(id), "depth"), 100);
    const double dialog = Script(tsl_Script_instance_create, {Real(0), Real(0), Real(obj::o_dialog)});
    EXPECT_EQ(g.InstanceReal(int(dialog), "depth"), -100);
    kit::Value ids = kit::CallScript(tsl_Script_tile_get_ids, self, self, {});
    EXPECT_EQ(kit::RealAt(ids.Ptr(), 0, 0), -1) << "the title room has no tiles";
}

TEST_F(GameCompat, PlaceholdersAreFilledInAscendingOrder)
{
    // Arguments after the template are numbered from 0, and a whole number is written without
    // decimals.
    EXPECT_EQ(Text(tsl_Script_scr_stringtogether, {kit::Str("%0 more!"), Real(5)}), "5 more!");
    EXPECT_EQ(Text(tsl_Script_scr_stringtogether, {kit::Str("Voltooid: %0 van de %1 kamers"), Real(3), Real(12)}),
              "Voltooid: 3 van de 12 kamers");
    EXPECT_EQ(Text(tsl_Script_scr_stringtogether,
                   {kit::Str("[%0]: Last checkpoint\r\nHOLD [%0]: Restart level\r\n[%1] Pause menu/Quit"),
                    kit::Str("R"), kit::Str("Escape")}),
              "[R]: Last checkpoint\r\nHOLD [R]: Restart level\r\n[Escape] Pause menu/Quit");
    EXPECT_EQ(Text(tsl_Script_scr_stringtogether, {kit::Str("%0 and %1")}), "%0 and %1");
    // A fraction is written with two decimals.
    EXPECT_EQ(Text(tsl_Script_scr_stringtogether, {kit::Str("%0"), Real(2.5)}), "2.50");
    // Each pass works on the text the last one left. Filling %0 with "%1" gives "%1 then %1", and
    // filling %1 with 7 then replaces both.
    EXPECT_EQ(Text(tsl_Script_scr_stringtogether, {kit::Str("%0 then %1"), kit::Str("%1"), Real(7)}), "7 then 7");
}

TEST_F(GameCompat, ALanguageLoadReplacesTheTextsAndATranslationFillsItsDefaults)
{
    EXPECT_EQ(Script(tsl_Script_scr_loadlanguage, {kit::Str("nl")}), 0);
    EXPECT_EQ(g.GlobalText("l_languagename"), "Nederlands");
    EXPECT_EQ(g.GlobalText("l_back"), "< Terug");
    // The table's last text, after all the others in their blocks.
    EXPECT_EQ(g.GlobalText("l_recordingbranding"),
              "Level %0, %1 mode\r\n\r\nDe toegankelijke precisieplatformer\r\nvelocara.example");
    Script(tsl_Script_scr_loadlanguage, {kit::Str("en")});
    EXPECT_EQ(g.GlobalText("l_languagename"), "English");
    EXPECT_EQ(g.GlobalText("l_recordingbranding"),
              "Level %0, %1 mode\r\n\r\nThe accessible precision platformer\r\nvelocara.example");
    // Anything else changes nothing.
    for (const char* other : {"EN", "de"})
        Script(tsl_Script_scr_loadlanguage, {kit::Str(other)});
    // A number is not a language name; only -1, used below, loads the translation file.
    EXPECT_EQ(Script(tsl_Script_scr_loadlanguage, {Real(1)}), 0);
    EXPECT_EQ(g.GlobalText("l_back"), "< Back");

    // A translation: one key given, the others their defaults; four keys untouched.
    Script(tsl_Script_scr_loadlanguage, {kit::Str("nl")});
    // Dutch was loaded just before, so each text shows its source: the file, the English defaults,
    // or Dutch for a key left alone.
    g.WriteSave("language.ini", "[Strings]\r\nl_back=\"< Zurueck\"\r\nl_tut5=[%0] to#crouch\r\n");
    Script(tsl_Script_scr_loadlanguage, {Real(-1)});
    EXPECT_EQ(g.GlobalText("l_back"), "< Zurueck");
    EXPECT_EQ(g.GlobalText("l_tut5"), "[%0] to") << "an unquoted value ends at #";
    EXPECT_EQ(g.GlobalText("l_s15"), "Replay Video Recording");
    // The # that ends an unquoted value in the file is kept in a built-in default.
    EXPECT_EQ(g.GlobalText("l_finishprompt"), "[%0] Continue #[%1] Restart");
    EXPECT_EQ(g.GlobalText("l_charunlock"), " unlocked!");
    // This default is not the English table's text: its wording differs and it breaks lines with #
    // instead of a carriage return and line feed.
    EXPECT_EQ(g.GlobalText("l_recordingbranding"),
              "Level %0, %1 mode##The acrobatic, accessible precision platformer#velocara.example");
    EXPECT_EQ(g.GlobalText("l_systemdefault"), "Systeemtaal") << "not translated: the last load's";
    EXPECT_EQ(g.GlobalText("l_languagename"), "English");
}

}  // namespace
