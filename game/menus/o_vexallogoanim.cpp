// The vexal portal's animated logo, shown before the title: it holds near
// frame 85 for a moment, links to the portal's games page on a click, and
// hands over to the title room when its animation ends.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

namespace {

const kit::Builtin window_set_cursor("window_set_cursor");
const kit::Builtin window_get_width("window_get_width");
const kit::Builtin window_get_height("window_get_height");
const kit::Builtin draw_texture_flush("draw_texture_flush");
const kit::Builtin draw_sprite("draw_sprite");
const kit::Builtin room_goto("room_goto");
const kit::Builtin url_open_ext("url_open_ext");

const kit::Var image_speed("image_speed");
const kit::Var image_index("image_index");
const kit::Var sprite_index("sprite_index");
const kit::Var room_speed("room_speed");
const kit::Var mouse_x("mouse_x");
const kit::Var mouse_y("mouse_y");
const kit::Var alarm("alarm");

using kit::Real;

constexpr int kCrDefault = 0, kCrHandpoint = -21;
// The build's address of the portal's games page.
constexpr const char* kGamesPage = "https://vexal.example.com/games";

// Reads slot 0 of the built-in alarm array, which is why the index goes to Variable_GetValue.
// GameMaker gives -1 for an alarm that is not running. The RValue is freed only after its number
// has been taken out.
double Alarm0(CInstance* self)
{
    RValue out;
    Variable_GetValue(self, alarm.Id(), 0, &out);
    const double a = RValue_ToReal(&out);
    RValue_Free(&out);
    return a;
}

}  // namespace

void tsl_Object_o_vexallogoanim_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_vexallogoanim_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_vexallogoanim_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_vexallogoanim_Create_0");
    image_speed.Set(self, 1);
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_logo)});
    // At 25 steps per second, the 30-step alarm set in the Step event holds the logo for 1.2
    // seconds.
    room_speed.Set(self, 25);
}

void tsl_Object_o_vexallogoanim_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_vexallogoanim_Step_0");
    const double frame = image_index.Real(self);
    // Matches a frame from 84.9 to 85. The alarm has to be idle as well: without that test each
    // held step would set it back to 30 and it would never run out.
    if (!kit::Less(frame, 84.9) && !kit::Greater(frame, 85) && kit::Equal(Alarm0(self), -1)) {
        image_speed.Set(self, 0);
        Variable_SetValue(self, alarm.Id(), 0, kit::Value(30.0).Ptr());
    }
    trace.Line(2);
    const double mx = mouse_x.Real(self), my = mouse_y.Real(self);
    // Both bounds are strict, so a pointer at 0 counts as outside.
    const bool inside = mx > 0 && mx < window_get_width.Real(self, other, {}) && my > 0 &&
                        my < window_get_height.Real(self, other, {});
    window_set_cursor.Do(self, other, {Real(inside ? kCrHandpoint : kCrDefault)});
}

void tsl_Object_o_vexallogoanim_Alarm_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_vexallogoanim_Alarm_0");
    image_speed.Set(self, 1);
    // The extra frame carries the animation out of the hold range, from 85 to 86. Left at 85, it
    // would be stopped again by the Step event as soon as the alarm reads -1.
    image_index.Set(self, image_index.Real(self) + 1);
}

// GameMaker's global left-release event: it runs wherever the pointer is, not just over the
// sprite, which is why the Step event shows the hand over the whole window.
void tsl_Object_o_vexallogoanim_Mouse_56(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_vexallogoanim_Mouse_56");
    url_open_ext.Do(self, other, {kit::Str(kGamesPage), kit::Str("_blank")});
}

void tsl_Object_o_vexallogoanim_Other_7(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_vexallogoanim_Other_7");
    // The cursor belongs to the window and would stay a hand in the title room. GameMaker changes
    // rooms only after the event has ended, so the order of these calls does not cut any of them
    // off.
    window_set_cursor.Do(self, other, {Real(kCrDefault)});
    draw_texture_flush.Do(self, other, {});
    room_goto.Do(self, other, {Real(rm::rm_title)});
}

// Runs in the Draw GUI event, so the position (0, 0) is the corner of the GUI layer and does not
// move with a view.
void tsl_Object_o_vexallogoanim_Draw_64(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_vexallogoanim_Draw_64");
    draw_sprite.Do(self, other, {sprite_index.Get(self).Arg(), image_index.Get(self).Arg(), Real(0), Real(0)});
}

// The logo is drawn on the GUI layer only.
void tsl_Object_o_vexallogoanim_Draw_0(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_vexallogoanim_Draw_0");
}
