// Declarations of every compiled function of the game, from its function list
// (game/GameFunctions.def).
#pragma once

#include "Code/CompiledGameLink.h"

// Turns the function list into prototypes, one macro for each kind of row. Script rows take
// arguments and return an RValue, the others take only the two instances; the names must match
// those CompiledGame.cpp pastes together for its function table.
#define GAME_SCRIPT(name) RValue& tsl_Script_##name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
#define GAME_EVENT(object, event, number) void tsl_Object_##object##_##event##_##number(CInstance* self, CInstance* other);
#define GAME_GLOBAL(number) void tsl_GlobalScript_##number(CInstance* self, CInstance* other);
#define GAME_ROOMCREATE(room) void tsl_Room_##room##_Create(CInstance* self, CInstance* other);
#define GAME_ROOMCC(room, n) void tsl_RoomCC_##room##_##n##_Create(CInstance* self, CInstance* other);
#include "game/GameFunctions.def"
#undef GAME_SCRIPT
#undef GAME_EVENT
#undef GAME_GLOBAL
#undef GAME_ROOMCC
#undef GAME_ROOMCREATE
