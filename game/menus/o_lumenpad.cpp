// The lumenpad portal's still logo: shown for 90 steps, fading out over the
// last four, then the title room with a new game's saved room.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <algorithm>

namespace {

// Times a single picture with alarm 0, which serves both as the clock and as the source of the
// fade. Create starts it, Draw turns the steps left into an alpha value, and Alarm_0 sets the
// saved room and changes to the title.
const kit::Builtin room_goto("room_goto");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");

const kit::Var alarm("alarm");
const kit::Var sprite_index("sprite_index");
const kit::Var image_index("image_index");
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var saveroom("saveroom");

using kit::Real;

// Steps left on alarm 0. The alarm is a built-in array, so it is read by index through the engine
// call and the result freed.
double Alarm0(CInstance* self)
{
    RValue out;
    Variable_GetValue(self, alarm.Id(), 0, &out);
    const double a = RValue_ToReal(&out);
    RValue_Free(&out);
    return a;
}

}  // namespace

void tsl_Object_o_lumenpad_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_lumenpad_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_lumenpad_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_lumenpad_Create_0");
    // The temporary value lives until the call returns, which is long enough for its pointer.
    Variable_SetValue(self, alarm.Id(), 0, kit::Value(90.0).Ptr());
}

void tsl_Object_o_lumenpad_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_lumenpad_Alarm_0");
    kit::Put(saveroom.Global(), rm::Beginning_Barracks);
    room_goto.Do(self, other, {Real(rm::rm_title)});
}

void tsl_Object_o_lumenpad_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_lumenpad_Draw_0");
    // Five or more steps left give 1.0 or more and are capped at 1; then 4, 3, 2 and 1 give 0.8,
    // 0.6, 0.4 and 0.2.
    draw_sprite_ext.Do(self, other,
                       {sprite_index.Get(self).Arg(), image_index.Get(self).Arg(), x_.Get(self).Arg(),
                        y_.Get(self).Arg(), Real(1), Real(1), Real(0), Real(16777215),
                        Real(std::min(1.0, Alarm0(self) * 0.2))});
}
