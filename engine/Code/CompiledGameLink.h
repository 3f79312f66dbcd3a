// The record through which the compiled game hands the loader its function
// table, its variable and built-in references and its call-trace head.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;
struct TraceFrame;

// One variable name the compiled code uses; id is set at load. hash is the
// name's NameHash when the name is a literal (a kit reference's: the compiler
// worked it out, and the name lives as long as the program), else 0; the load
// then measures and hashes the name itself (as it does for a literal whose
// hash happens to be 0).
//
// A row made without values is left as it is (no field is written): a kit
// reference fills its row as it lists it, at each of some two thousand
// references made before main.
struct VariableRefEntry
{
    const char* name;
    int32_t id;
    uint32_t hash;

    VariableRefEntry() = default;
    constexpr VariableRefEntry(const char* name_, int32_t id_, uint32_t hash_ = 0) : name(name_), id(id_), hash(hash_)
    {
    }
};

// One built-in the compiled code calls through the gateway; index is set at
// load. hash as for a variable reference.
struct BuiltinRefEntry
{
    const char* name;
    int32_t index;
    uint32_t hash;

    BuiltinRefEntry() = default;
    constexpr BuiltinRefEntry(const char* name_, int32_t index_, uint32_t hash_ = 0)
        : name(name_), index(index_), hash(hash_)
    {
    }
};

// Event handlers, room and instance creation code and global scripts.
using TSLEventFunction = void (*)(CInstance* self, CInstance* other);
// Scripts: set result, return it.
using TSLScriptFunction = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);

// Row i is the native code of code entry i; one of the two functions is set.
// A row whose name and functions are all null ends the table.
struct CompiledFunctionEntry
{
    const char* name;
    TSLEventFunction function;
    TSLScriptFunction script;
};

struct CompiledGameLink
{
    const uint8_t* dataImage;  // null: read the game data file
    uint32_t dataImageSize;
    int32_t globalCount;              // variable slots on the global object (0 or less: from VARI)
    int32_t instanceCount;            // variable slots on instances (0 or less: from VARI)
    int32_t functionCount;            // rows of the function table = number of code entries
    VariableRefEntry** variableRefs;  // null-terminated
    BuiltinRefEntry** builtinRefs;    // null-terminated
    const CompiledFunctionEntry* functions;
    TraceFrame** traceHead;  // the global holding the innermost trace frame
};

// Supplied by the compiled game (game/CompiledGame.cpp): fills the record and
// returns it.
CompiledGameLink* CompiledGame_GetLink(CompiledGameLink* link);

// The engine library never names the compiled game: the program hands it
// CompiledGame_GetLink at start, and a test hands it a function that fills a
// record of its own. With no source set the loader sees an empty game (no image,
// no references, no functions).
using CompiledGameLinkSource = CompiledGameLink* (*)(CompiledGameLink* link);
void CompiledGameLink_SetSource(CompiledGameLinkSource source);
CompiledGameLinkSource CompiledGameLink_GetSource();
// Clears the record and fills it from the source.
CompiledGameLink* CompiledGameLink_Fill(CompiledGameLink* link);

// Binding at load (second pass). Before the global object exists: defines the
// game's own variables (the first instance-count / global-count rows) and gives
// every row still at -1 the index of the built-in variable of its name.
void CompiledGameLink_DefineVariables(CompiledGameLink* link, int globalCount, int instanceCount);
// After the chunks: every variable row gets its id by name, every built-in row
// its function index. False when a built-in name does not resolve; the message
// ("Unable to find built-in function %s") names it.
bool CompiledGameLink_Bind(CompiledGameLink* link, char* message, int messageSize);

// Number of rows in the function table before its end row, and the row by code index.
int CompiledGameLink_CountFunctions(const CompiledGameLink* link);
const CompiledFunctionEntry* CompiledGameLink_Function(const CompiledGameLink* link, int codeIndex);
