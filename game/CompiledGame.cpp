// The compiled game's link record: its function table is generated from the
// game's function list, so a function's code index is its place in that list
// and no row number is kept by hand; the reference lists are the built-ins and
// variables the game's files declare.
#include "Code/Code_TextBlock.h"
#include "Code/CompiledGameLink.h"
#include "game/GameFunctions.h"
#include "game/kit/Kit.h"

#include <array>
#include <iterator>
#include <vector>

namespace {

// The function table is kept as a block of names, a kind for each row and an
// array of functions, and the rows the engine reads are put together at first
// use. A constant table of rows would hold a name pointer and a function
// pointer each, every one written by the loader at each start on a page that is
// then copied; the block and the kinds have nothing to write, and the functions,
// one pointer a row, take a third of the rows' room.
union Function {
    TSLEventFunction event;
    TSLScriptFunction script;
};

#define GAME_SCRIPT(name) "tsl_Script_" #name,
#define GAME_EVENT(object, event, number) "tsl_Object_" #object "_" #event "_" #number,
#define GAME_GLOBAL(number) "tsl_GlobalScript_" #number,
#define GAME_ROOMCREATE(room) "tsl_Room_" #room "_Create",
#define GAME_ROOMCC(room, n) "tsl_RoomCC_" #room "_" #n "_Create",
constexpr auto kNames = MakeTextBlock([] {
    return std::to_array<const char*>({
#include "game/GameFunctions.def"
    });
});
#undef GAME_SCRIPT
#undef GAME_EVENT
#undef GAME_GLOBAL
#undef GAME_ROOMCC
#undef GAME_ROOMCREATE

#define GAME_SCRIPT(name) true,
#define GAME_EVENT(object, event, number) false,
#define GAME_GLOBAL(number) false,
#define GAME_ROOMCREATE(room) false,
#define GAME_ROOMCC(room, n) false,
constexpr bool kIsScript[] = {
#include "game/GameFunctions.def"
};
#undef GAME_SCRIPT
#undef GAME_EVENT
#undef GAME_GLOBAL
#undef GAME_ROOMCC
#undef GAME_ROOMCREATE

#define GAME_SCRIPT(name) Function{.script = tsl_Script_##name},
#define GAME_EVENT(object, kind, number) Function{.event = tsl_Object_##object##_##kind##_##number},
#define GAME_GLOBAL(number) Function{.event = tsl_GlobalScript_##number},
#define GAME_ROOMCREATE(room) Function{.event = tsl_Room_##room##_Create},
#define GAME_ROOMCC(room, n) Function{.event = tsl_RoomCC_##room##_##n##_Create},
constexpr Function kFunctions[] = {
#include "game/GameFunctions.def"
};
#undef GAME_SCRIPT
#undef GAME_EVENT
#undef GAME_GLOBAL
#undef GAME_ROOMCC
#undef GAME_ROOMCREATE

static_assert(std::size(kFunctions) == kNames.size() && std::size(kIsScript) == kNames.size());

// The rows the engine reads, put together once, when the record is first asked
// for. The rows start cleared, so each is given its name and its one function.
std::vector<CompiledFunctionEntry> Rows()
{
    std::vector<CompiledFunctionEntry> rows;
    // One more for the terminator the table adds.
    rows.reserve(kNames.size() + 1);
    rows.resize(kNames.size());
    for (size_t i = 0; i < kNames.size(); ++i) {
        CompiledFunctionEntry& row = rows[i];
        row.name = kNames[i];
        if (kIsScript[i])
            row.script = kFunctions[i].script;
        else
            row.function = kFunctions[i].event;
    }
    return rows;
}

kit::LinkTables& Tables()
{
    static kit::LinkTables tables(Rows());
    return tables;
}

}  // namespace

CompiledGameLink* CompiledGame_GetLink(CompiledGameLink* link) { return Tables().Fill(link); }
