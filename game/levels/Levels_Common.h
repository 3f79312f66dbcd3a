// What the level objects share: the engine calls they make through the kit
// and the instance alarms they set.
#pragma once

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include "Object/Object_Event.h"

namespace levels {

// Names are bound when the game loads, so they live at namespace scope
// (constructed before the load), never as function statics.
inline const kit::Builtin kInstanceExists("instance_exists");
inline const kit::Builtin kInstanceDestroy("instance_destroy");
inline const kit::Builtin kPlaceMeeting("place_meeting");
inline const kit::Var kAlarm("alarm");
inline const kit::Var kPaused("paused");
inline bool Exists(CInstance* self, CInstance* other, int object)
{
    return kit::Truth(kInstanceExists.Real(self, other, {kit::Real(object)}));
}
inline bool Meets(CInstance* self, CInstance* other, double x, double y, int object)
{
    return kit::Truth(kPlaceMeeting.Real(self, other, {kit::Real(x), kit::Real(y), kit::Real(object)}));
}
inline int Create(CInstance* self, CInstance* other, double x, double y, int object)
{
    return int(kit::ScriptReal(tsl_Script_instance_create, self, other, {kit::Real(x), kit::Real(y), kit::Real(object)}));
}
inline void Destroy(CInstance* self, CInstance* other) { kInstanceDestroy.Do(self, other, {}); }

// Alarm n of an instance.
inline double Alarm(CInstance* self, int n)
{
    RValue out;
    Variable_GetValue(self, kAlarm.Id(), n, &out);
    return kit::Value::Take(std::move(out)).Real();
}
inline void SetAlarm(CInstance* self, int n, double steps)
{
    kit::Value v(steps);
    Variable_SetValue(self, kAlarm.Id(), n, v.Ptr());
}
// A number of the first instance of an object; the fallback when there is
// none or the variable was never set.
inline double NumberOf(const kit::Var& v, int object, double fallback)
{
    kit::Value r = v.Of(object);
    const RValueKind k = (*r).Kind();
    return k == RValueKind::Number || k == RValueKind::Bool || k == RValueKind::Int32 || k == RValueKind::Int64
               ? r.Real()
               : fallback;
}
// A number of an instance's own; the fallback when it was never set.
inline double Own(const kit::Var& v, CInstance* self, double fallback)
{
    kit::Value r = v.Get(self);
    const RValueKind k = (*r).Kind();
    return k == RValueKind::Number || k == RValueKind::Bool || k == RValueKind::Int32 || k == RValueKind::Int64
               ? r.Real()
               : fallback;
}
inline bool Paused()
{
    return kit::Truth(NumberOf(kPaused, obj::o_hevendor, 0));
}

}  // namespace levels
