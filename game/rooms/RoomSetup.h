// What the room set-up code of every room shares: each placed instance with
// creation code gets one small function that turns it into a particular door,
// character, display or hero start.
#pragma once

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

namespace rooms {

struct Vars
{
    kit::Var target{"target"};
    kit::Var targetx{"targetx"};
    kit::Var targety{"targety"};
    kit::Var camflickx{"camflickx"};
    kit::Var camflicky{"camflicky"};
    kit::Var unlockflag{"unlockflag"};
    kit::Var lockflag{"lockflag"};
    kit::Var arrowoffset{"arrowoffset"};
    kit::Var d{"d"};
    kit::Var df{"df"};
    kit::Var dt{"dt"};
    kit::Var function{"function"};
    kit::Var subfunction{"subfunction"};
    kit::Var txt{"txt"};
    kit::Var color{"color"};
    kit::Var mode{"mode"};
    kit::Var ship{"ship"};
    kit::Var shipid{"shipid"};
    kit::Var spd{"spd"};
    kit::Var lookdir{"lookdir"};
    kit::Var drawh{"drawh"};
    kit::Var maxspd{"maxspd"};
    kit::Var x{"x"};
    kit::Var y{"y"};
    kit::Var image_index{"image_index"};
    kit::Var image_angle{"image_angle"};
    kit::Var sprite_index{"sprite_index"};
    kit::Var sprite_width{"sprite_width"};
    kit::Var visible{"visible"};
    kit::Var depth{"depth"};
    kit::Var flag{"flag"};
    kit::Var hiscore{"hiscore"};
    kit::Var permadeath{"permadeath"};
    kit::Var stats{"stats"};
    kit::Var char_{"char"};
};
// Made at start-up with the game's other names, so the link resolves them.
extern const Vars g_vars;
inline const Vars& V() { return g_vars; }

// A door of any kind: where it leads.
inline void Door(CInstance* self, double target) { V().target.Set(self, target); }
// A travel door with its camera nudge.
inline void Travel(CInstance* self, double target, double cx, double cy)
{
    V().target.Set(self, target);
    if (cx != 0) V().camflickx.Set(self, cx);
    if (cy != 0) V().camflicky.Set(self, cy);
}
// A door with an arrival point in the target room.
inline void Arrival(CInstance* self, double target, double tx, double ty, double cx, double cy)
{
    V().target.Set(self, target);
    V().targetx.Set(self, tx);
    V().targety.Set(self, ty);
    if (cx != 0) V().camflickx.Set(self, cx);
    if (cy != 0) V().camflicky.Set(self, cy);
}
// A copy of a global text, taken when the room starts.
inline void Say(CInstance* self, const kit::Var& text) { V().d.Set(self, kit::Value::Copy(*text.Global())); }
inline void Captain(CInstance* self, const kit::Var& before, double flag, const kit::Var& after)
{
    V().d.Set(self, kit::Value::Copy(*before.Global()));
    V().df.Set(self, flag);
    V().dt.Set(self, kit::Value::Copy(*after.Global()));
}
inline void Tooltip(CInstance* self, double function, double subfunction, const kit::Var& text)
{
    if (function != -1) V().function.Set(self, function);
    if (subfunction != -1) V().subfunction.Set(self, subfunction);
    V().txt.Set(self, kit::Value::Copy(*text.Global()));
}
inline void Timer(CInstance* self, double ship) { V().ship.Set(self, ship); }
inline void Map(CInstance* self, double shipid) { V().shipid.Set(self, shipid); }
inline void Exhibit(CInstance* self, double frame) { V().image_index.Set(self, frame); }
// The hero starts facing left without turning round first.
inline void FaceLeft(CInstance* self)
{
    V().lookdir.Set(self, -1);
    V().drawh.Set(self, -V().maxspd.Real(self));
}
double Chapter(CInstance* self, CInstance* other);
void Destroy(CInstance* self, CInstance* other);
// The legacy background 1 of the room at a quarter of its opacity.
void DimBackground(CInstance* self, CInstance* other);

}  // namespace rooms

// One placed instance's creation code: ROOMCC(room, n) { ... } with self and other.
#define ROOMCC(room, n)                                                                   \
    static void RoomCC_##room##_##n(CInstance* self, CInstance* other);                  \
    void tsl_RoomCC_##room##_##n##_Create(CInstance* self, CInstance* other)             \
    {                                                                                     \
        kit::TraceGuard trace("tsl_RoomCC_" #room "_" #n "_Create");                      \
        RoomCC_##room##_##n(self, other);                                                 \
    }                                                                                     \
    static void RoomCC_##room##_##n([[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other)
