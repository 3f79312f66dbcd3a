// The older action, instance-creation, sound, tile and drawing calls, each a
// script with the old name that forwards to the newer built-in with the
// arguments the old call did not have.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include "Function/Function_Game.h"
#include "Object/Object_Event.h"

namespace {

// Each script stores 0 in its result, then forwards to one newer built-in, picking the old
// arguments by position and adding constants for the ones the old call lacked. Creating an
// instance, listing tiles and blending a tile hand a value back; the other forwarding scripts drop
// what the built-in returned, so their callers get 0. Creating an instance goes through the depth
// lookup, which reads a global table that tsl_Script___global_object_depths must have filled
// before the first instance is made.
const kit::Builtin alarm_set("alarm_set");
const kit::Builtin instance_create_depth("instance_create_depth");
const kit::Builtin array_length_1d("array_length_1d");
const kit::Builtin audio_play_sound("audio_play_sound");
const kit::Builtin audio_sound_gain("audio_sound_gain");
const kit::Builtin layer_get_all("layer_get_all");
const kit::Builtin layer_get_all_elements("layer_get_all_elements");
const kit::Builtin layer_get_element_type("layer_get_element_type");
const kit::Builtin layer_tile_blend("layer_tile_blend");
const kit::Builtin gpu_set_blendenable("gpu_set_blendenable");
const kit::Builtin gpu_set_alphatestenable("gpu_set_alphatestenable");
const kit::Builtin gpu_set_alphatestref("gpu_set_alphatestref");

// Shared by name with the script that fills it at start-up. The index is the object's own index,
// not its position in the asset list.
const kit::Var objectID2Depth("__objectID2Depth");

using kit::Real;

}  // namespace

RValue& tsl_Script_action_inherited(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_action_inherited");
    kit::Return(result, 0);
    Direct_EventInherited(self, other);
    return result;
}

// No arguments are passed on, so it is the calling instance that is destroyed.
RValue& tsl_Script_action_kill_object(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_action_kill_object");
    kit::Return(result, 0);
    Direct_InstanceDestroy(self, other, 0, nullptr);
    return result;
}

RValue& tsl_Script_action_set_alarm(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_action_set_alarm");
    kit::Return(result, 0);
    // The old call gives the steps first and the alarm number second, while alarm_set wants the
    // number first. Old arguments (30, 2) become alarm_set(2, 30).
    alarm_set.Do(self, other, {kit::Arg(argc, args, 1), kit::Arg(argc, args, 0)});
    return result;
}

RValue& tsl_Script_object_get_depth(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_object_get_depth");
    kit::Return(result, 0);
    const double object = kit::ArgReal(argc, args, 0);
    // The 0 already in the result is the answer whenever the test below fails. With a table of 50
    // cells, object 49 is read, while 50 and -1 both give 0.
    const RValue* table = objectID2Depth.Global();
    // An entry that was never written, or an object past the table, has depth 0.
    if (object >= 0 && object < kit::Length(table, 0)) kit::Return(result, kit::RealAt(table, 0, int(object)));
    return result;
}

RValue& tsl_Script_instance_create(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_instance_create");
    kit::Return(result, 0);
    // The new call needs a depth the old one never passed, so it is taken from the object in
    // argument 2. That same argument is passed on last, because instance_create_depth expects x,
    // y, depth, object.
    const double depth = kit::ScriptReal(tsl_Script_object_get_depth, self, other, {kit::Arg(argc, args, 2)});
    return kit::Return(result, kit::Call(instance_create_depth, self, other,
                                         {kit::Arg(argc, args, 0), kit::Arg(argc, args, 1), Real(depth),
                                          kit::Arg(argc, args, 2)}));
}

RValue& tsl_Script_sound_play(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_sound_play");
    kit::Return(result, 0);
    // The old call had neither priority nor looping, so each sound gets priority 10 and plays
    // once. The handle of the playing sound is not returned.
    audio_play_sound.Do(self, other, {kit::Arg(argc, args, 0), Real(10), Real(0)});
    return result;
}

RValue& tsl_Script_sound_volume(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_sound_volume");
    kit::Return(result, 0);
    // The last argument is the fade time; 0 makes the new volume apply at once.
    audio_sound_gain.Do(self, other, {kit::Arg(argc, args, 0), kit::Arg(argc, args, 1), Real(0)});
    return result;
}

RValue& tsl_Script_tile_get_ids(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_tile_get_ids");
    kit::Return(result, 0);
    kit::Value ids;
    // This makes the value an array before the search starts. If nothing is found the caller gets
    // one cell holding -1, not an empty array; the first match overwrites it, because count still
    // is 0.
    kit::Put(kit::At(ids.Ptr(), 0), -1);
    int count = 0;
    kit::Value layers = kit::Call(layer_get_all, self, other, {});
    const int n = int(array_length_1d.Real(self, other, {layers.Arg()}));
    for (int i = 0; i < n; ++i) {
        kit::Value elements = kit::Call(layer_get_all_elements, self, other, {Real(kit::RealAt(&*layers, 0, i))});
        const int m = int(array_length_1d.Real(self, other, {elements.Arg()}));
        for (int j = 0; j < m; ++j) {
            const double element = kit::RealAt(&*elements, 0, j);
            // Elements of all layers are walked and only those of type 7 are kept, packed without
            // gaps in the order they are met.
            if (kit::Equal(layer_get_element_type.Real(self, other, {Real(element)}), 7))
                kit::Put(kit::At(ids.Ptr(), count++), element);
        }
    }
    return kit::Return(result, std::move(ids));
}

RValue& tsl_Script_tile_set_blend(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_tile_set_blend");
    kit::Return(result, 0);
    // Unlike the drawing switches below, this one passes on what the built-in returned.
    return kit::Return(result,
                       kit::Call(layer_tile_blend, self, other, {kit::Arg(argc, args, 0), kit::Arg(argc, args, 1)}));
}

RValue& tsl_Script_draw_enable_alphablend(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_draw_enable_alphablend");
    kit::Return(result, 0);
    gpu_set_blendenable.Do(self, other, {kit::Arg(argc, args, 0)});
    return result;
}

RValue& tsl_Script_draw_set_alpha_test(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_draw_set_alpha_test");
    kit::Return(result, 0);
    // Only switches the test on or off; the reference value is separate state, set by the next
    // script.
    gpu_set_alphatestenable.Do(self, other, {kit::Arg(argc, args, 0)});
    return result;
}

RValue& tsl_Script_draw_set_alpha_test_ref_value(CInstance* self, CInstance* other, RValue& result, int argc,
                                                 RValue** args)
{
    kit::TraceGuard trace("tsl_Script_draw_set_alpha_test_ref_value");
    kit::Return(result, 0);
    gpu_set_alphatestref.Do(self, other, {kit::Arg(argc, args, 0)});
    return result;
}
