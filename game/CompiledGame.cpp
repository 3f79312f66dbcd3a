// The compiled game's link record: its function table is generated from the
// game's function list, so a function's code index is its place in that list
// and no row number is kept by hand; the reference lists are the built-ins and
// variables the game's files declare.
#include "Code/CompiledGameLink.h"
#include "game/GameFunctions.h"
#include "game/kit/Kit.h"

namespace {

// Static rows, the terminator last: the record points at them as they are.
constexpr CompiledFunctionEntry kFunctions[] = {
#define GAME_SCRIPT(name) kit::ScriptRow("tsl_Script_" #name, tsl_Script_##name),
#define GAME_EVENT(object, event, number) \
    kit::EventRow("tsl_Object_" #object "_" #event "_" #number, tsl_Object_##object##_##event##_##number),
#define GAME_GLOBAL(number) kit::EventRow("tsl_GlobalScript_" #number, tsl_GlobalScript_##number),
#define GAME_ROOMCREATE(room) kit::EventRow("tsl_Room_" #room "_Create", tsl_Room_##room##_Create),
#define GAME_ROOMCC(room, n) kit::EventRow("tsl_RoomCC_" #room "_" #n "_Create", tsl_RoomCC_##room##_##n##_Create),
#include "game/GameFunctions.def"
#undef GAME_SCRIPT
#undef GAME_EVENT
#undef GAME_GLOBAL
#undef GAME_ROOMCC
#undef GAME_ROOMCREATE
    CompiledFunctionEntry{nullptr, nullptr, nullptr},
};

kit::LinkTables& Tables()
{
    static kit::LinkTables tables(kit::LinkTables::StaticRows{}, kFunctions);
    return tables;
}

}  // namespace

CompiledGameLink* CompiledGame_GetLink(CompiledGameLink* link) { return Tables().Fill(link); }
