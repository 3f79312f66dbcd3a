// The game's global initialisation: the three global scripts the engine runs
// once before the first room, the globals of the older action interface, the
// forced layer depth and draw colour, and the object depth table that
// instance_create reads.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <algorithm>
#include <iterator>

namespace {

const kit::Builtin newArray("@@NewTSLArray@@");
const kit::Builtin layer_force_draw_depth("layer_force_draw_depth");
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin array_length_1d("array_length_1d");
const kit::Builtin asset_get_index("asset_get_index");

const kit::Var part_syst("__part_syst");
const kit::Var part_emit("__part_emit");
const kit::Var part_type("__part_type");
const kit::Var argument_relative("__argument_relative");
const kit::Var objectDepths("__objectDepths");
const kit::Var objectNames("__objectNames");
const kit::Var objectID2Depth("__objectID2Depth");

using kit::Real;

void RunScript(const char* frame, TSLScriptFunction script, CInstance* self, CInstance* other)
{
    kit::TraceGuard trace(frame, 2);
    kit::CallScript(script, self, other, {});
}

}  // namespace

RValue& tsl_Script___init_action(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script___init_action");
    kit::Return(result, 0);
    kit::Put(part_syst.Global(), -1);
    kit::Put(part_emit.Global(), kit::Call(newArray, self, other, {}));
    kit::Put(argument_relative.Global(), 0);
    kit::Put(part_type.Global(), kit::Call(newArray, self, other, {}));
    for (int i = 0; i <= 15; ++i) {
        kit::Put(kit::At(part_type.Global(), i), -1);
        kit::Put(kit::At(part_emit.Global(), i), -1);
    }
    return result;
}

RValue& tsl_Script___init_global(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script___init_global");
    kit::Return(result, 0);
    layer_force_draw_depth.Do(self, other, {RValue_Bool(true), Real(0)});
    draw_set_colour.Do(self, other, {Real(0)});
    kit::CallScript(tsl_Script___init_background, self, other, {});
    return result;
}

RValue& tsl_Script___global_object_depths(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script___global_object_depths");
    kit::Return(result, 0);
    // The table is the game's asset table: every object with the depth its
    // instances get from instance_create.
    // A global's cell stays where it is made, so each is looked up once.
    RValue* const depths = objectDepths.Global();
    RValue* const names = objectNames.Global();
    // The last cells first: each table is made at its full length at once
    // rather than grown a cell at a time.
    constexpr int kCount = int(std::size(assets::kObjects));
    kit::At(depths, kCount - 1);
    kit::At(names, kCount - 1);
    int i = 0;
    for (const assets::Row& row : assets::kObjects) {
        kit::Put(kit::At(depths, i), row.depth);
        kit::Put(kit::At(names, i), row.name);
        ++i;
    }
    const int n = int(array_length_1d.Real(self, other, {kit::Value::Copy(*depths).Arg()}));
    RValue* const byId = objectID2Depth.Global();
    kit::Put(byId, kit::Call(newArray, self, other, {}));
    int largest = -1;
    for (i = 0; i < n && i < kCount; ++i)
        largest = std::max(largest, assets::kObjects[i].index);
    if (largest >= 0) kit::At(byId, largest);
    for (i = 0; i < n; ++i) {
        // The names of the table are the objects' own: asset_get_index gives
        // each its index (GameAssets.EveryNameResolvesToTheIndexTheCodeCompiledIn),
        // so it is asked only of a name the table does not hold.
        double id;
        if (i < int(std::size(assets::kObjects))) {
            id = assets::kObjects[i].index;
        } else {
            const RValue& name = names->pRefArray->m_pRows[0].m_pItems[i];
            id = asset_get_index.Real(self, other, {name});
        }
        if (id >= 0) kit::Put(kit::At(byId, int(id)), kit::RealAt(depths, 0, i));
    }
    return result;
}

void tsl_GlobalScript_0(CInstance* self, CInstance* other)
{
    RunScript("tsl_GlobalScript_0", tsl_Script___init_action, self, other);
}
void tsl_GlobalScript_1(CInstance* self, CInstance* other)
{
    RunScript("tsl_GlobalScript_1", tsl_Script___init_global, self, other);
}
void tsl_GlobalScript_2(CInstance* self, CInstance* other)
{
    RunScript("tsl_GlobalScript_2", tsl_Script___global_object_depths, self, other);
}
