// The helpers of the room set-up code.
#include "game/rooms/RoomSetup.h"

namespace {

const kit::Builtin instance_destroy("instance_destroy");

}  // namespace

namespace rooms {

const Vars g_vars;

double Chapter(CInstance* self, CInstance* other) { return kit::ScriptReal(tsl_Script_scr_chapternr, self, other, {}); }

void Destroy(CInstance* self, CInstance* other) { instance_destroy.Do(self, other, {}); }

void DimBackground(CInstance* self, CInstance* other)
{
    // The debug room, the museum and the four Dazezid rooms call this from their create code, so
    // changing these arguments changes the look of all six.
    kit::CallScript(tsl_Script___background_set, self, other, {kit::Real(14), kit::Real(1), kit::Real(0.25)});
}

}  // namespace rooms
