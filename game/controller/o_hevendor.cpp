// The controller o_hevendor: one persistent instance from game start to game
// end. Its Create event is the game's initialisation; its Begin Step carries
// the game from the start-up room into the title room.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include "Object/Object_Event.h"

namespace {

const kit::Builtin ini_open("ini_open");
const kit::Builtin ini_read_string("ini_read_string");
const kit::Builtin ini_close("ini_close");
const kit::Builtin os_get_language("os_get_language");
const kit::Builtin window_set_caption("window_set_caption");
const kit::Builtin window_center("window_center");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin gamepad_is_connected("gamepad_is_connected");
const kit::Builtin alarm_set("alarm_set");
const kit::Builtin room_goto("room_goto");

// Instance variables of the controller.
const kit::Var eschold("eschold");
const kit::Var paused("paused");
const kit::Var waspaused("waspaused");
const kit::Var append("append");
const kit::Var slowflash("slowflash");
const kit::Var gifID("gifID");
const kit::Var startupframes("startupframes");
// Built-in variables.
const kit::Var room("room");

// Globals.
const kit::Var lang_("lang");
const kit::Var difficulty("difficulty");
const kit::Var easysize("easysize");
const kit::Var easydef("easydef");
const kit::Var savex("savex");
const kit::Var savey("savey");
const kit::Var saveroom("saveroom");
const kit::Var char_("char");
const kit::Var prevroom("prevroom");
const kit::Var prevhigh("prevhigh");
const kit::Var activatemode("activatemode");
const kit::Var playmode("playmode");
const kit::Var replay("replay");
const kit::Var hispos("hispos");
const kit::Var messagestring("messagestring");
const kit::Var globaltime("globaltime");
const kit::Var slot("slot");
const kit::Var oldtrack1("oldtrack1");
const kit::Var oldtrack2("oldtrack2");
const kit::Var track1("track1");
const kit::Var track2("track2");
const kit::Var lineanim("lineanim");
const kit::Var inputdevice("inputdevice");
const kit::Var padid("padid");
const kit::Var joy("joy");
const kit::Var lstickh("lstickh");
const kit::Var lstickv("lstickv");
const kit::Var jhis("jhis");
const kit::Var stats("stats");
const kit::Var fartmode("fartmode");
const kit::Var debugmode("debugmode");
const kit::Var permadeath("permadeath");
const kit::Var invincible("invincible");
const kit::Var demomode("demomode");

using kit::Real;
using kit::Str;

constexpr const char* kVersion = "1.2.0.0";

}  // namespace

void tsl_Object_o_hevendor_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_hevendor_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_Create_0");
    // The language: the stored choice, else the system's; English when neither is known.
    trace.Line(1);
    ini_open.Do(self, other, {Str("languageset.ini")});
    kit::Put(lang_.Global(), kit::Call(ini_read_string, self, other, {Str("Language"), Str("id"), Str("def")}));
    ini_close.Do(self, other, {});
    trace.Line(2);
    const kit::Value chosen = kit::Value::Copy(*lang_.Global());
    const char* load = "en";
    if (chosen.IsString() && chosen.Text() == "en")
        load = "en";
    else if (chosen.IsString() && chosen.Text() == "nl")
        load = "nl";
    else {
        kit::Value system = kit::Call(os_get_language, self, other, {});
        load = system.IsString() && system.Text() == "nl" ? "nl" : "en";
    }
    kit::CallScript(tsl_Script_scr_loadlanguage, self, other, {Str(load)});
    trace.Line(3);
    eschold.Set(self, 0);
    trace.Line(4);
    kit::Value caption = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                         {kit::Value::Copy(*lang::l_titlebar.Global()).Arg(), Str(kVersion)});
    window_set_caption.Do(self, other, {caption.Arg()});

    trace.Line(5);
    kit::Put(difficulty.Global(), 1);
    kit::Put(easysize.Global(), 12);
    kit::Put(easydef.Global(), kit::Value::Copy(*easysize.Global()));
    kit::Put(savex.Global(), 0);
    kit::Put(savey.Global(), 0);
    kit::Put(saveroom.Global(), 0);
    kit::Put(char_.Global(), 0);
    kit::Put(prevroom.Global(), -1);
    kit::Put(prevhigh.Global(), -1);
    kit::Put(activatemode.Global(), 0);
    trace.Line(6);
    kit::CallScript(tsl_Script_controller_init_flags, self, other, {});
    trace.Line(7);
    kit::CallScript(tsl_Script_scr_defaultmap, self, other, {});
    trace.Line(8);
    draw_set_font.Do(self, other, {Real(fnt::fnt_main)});
    kit::Put(playmode.Global(), 0);
    kit::Put(replay.Global(), 0);
    kit::Put(hispos.Global(), 0);
    paused.Set(self, 0);
    waspaused.Set(self, -1);
    kit::Put(messagestring.Global(), "");
    kit::Put(globaltime.Global(), 0);
    kit::Put(slot.Global(), 1);
    for (const kit::Var* track : {&oldtrack1, &oldtrack2, &track1, &track2})
        kit::Put(track->Global(), -1);
    trace.Line(9);
    kit::CallScript(tsl_Script_controller_init_settings, self, other, {});
    trace.Line(10);
    kit::CallScript(tsl_Script_controller_init_highscores, self, other, {});
    trace.Line(11);
    kit::CallScript(tsl_Script_controller_init_particles, self, other, {});
    trace.Line(12);
    append.Set(self, kit::Value::Take(Str("")));
    alarm_set.Do(self, other, {Real(0), Real(15)});
    slowflash.Set(self, 0);
    alarm_set.Do(self, other, {Real(3), Real(1)});
    kit::Put(lineanim.Global(), 0);
    trace.Line(13);
    kit::CallScript(tsl_Script_controller_init_metadata, self, other, {});
    trace.Line(14);
    kit::Put(inputdevice.Global(), 0);
    kit::Put(padid.Global(), 0);
    kit::Put(joy.Global(), kit::Call(gamepad_is_connected, self, other, {kit::Value::Copy(*padid.Global()).Arg()}));
    kit::Put(lstickh.Global(), 0);
    kit::Put(lstickv.Global(), 0);
    trace.Line(15);
    for (int row = 35; row >= 0; --row) {
        kit::Put(kit::At(jhis.Global(), row, 0), 0);
        kit::Put(kit::At(jhis.Global(), row, 1), 0);
    }
    trace.Line(16);
    for (int i = 0; i <= 12; ++i)
        kit::Put(kit::At(stats.Global(), i), 0);
    trace.Line(17);
    for (const kit::Var* mode : {&fartmode, &debugmode, &permadeath, &invincible, &demomode})
        kit::Put(mode->Global(), 0);
    trace.Line(18);
    kit::CallScript(tsl_Script_draw_set_alpha_test, self, other, {Real(1)});
    kit::CallScript(tsl_Script_draw_set_alpha_test_ref_value, self, other, {Real(1)});
    trace.Line(19);
    gifID.Set(self, -4);
    startupframes.Set(self, 0);
}

// Of the Begin Step only the start-up room's part is here: the frames in room
// 0 are counted, and on the second the window is centred and the game goes on
// to the title room.
void tsl_Object_o_hevendor_Step_1(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_Step_1");
    if (room.Real(self) != 0) return;
    trace.Line(4);
    const double frames = startupframes.Real(self) + 1;
    startupframes.Set(self, frames);
    if (frames >= 2) {
        window_center.Do(self, other, {});
        kit::Put(saveroom.Global(), rm::Beginning_Barracks);
        room_goto.Do(self, other, {Real(rm::rm_title)});
    }
}
