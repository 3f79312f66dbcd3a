// Code entries (`CCode`), the code list and table, the code runner, scripts
// (`CScript`) with their registry, and the prepare step that binds scripts and
// runs the global initialisation code.
#pragma once

#include "Code/Code_ObjectPool.h"

#include <cstdint>

struct RValue;
struct RefString;
class CInstance;
struct CompiledFunctionEntry;

// The compiled game's function table (row i runs code entry i) is the loaded
// link record's; a test may hand over a table of its own (null goes back to the link's).
void Code_SetCompiledFunctions(const CompiledFunctionEntry* rows, int count);
// True when code entries can be made (the game brings compiled code).
bool Code_GameHasCode();
// Checks the bytecode of every code entry of the loaded data that runs as
// bytecode (jumps, operands and stack use, with the call operands as the load
// left them) and reports each malformed one on the debug console. The code
// buffers of such an entry are refused from then on (those already made and
// those made later): it never runs, and a run of it stops with the runtime
// error. Returns the number of entries refused.
int Code_CheckBytecode();

// Bytecode block of one code entry (only when the game data brings bytecode).
class VMBuffer
{
public:
    virtual ~VMBuffer();
    int m_size = 0;
    int m_localsCount = 0;
    int m_argWord = 0;
    const uint8_t* m_data = nullptr;
    bool m_ownsData = false;
    // Built by VMBuffer_Prepare: a handler per instruction and, per 4-byte
    // word of the code, the index of the instruction that starts there.
    const void* m_handlers = nullptr;
    int32_t* m_offsetMap = nullptr;
    // The decoded form the fast run loop reads (one entry per instruction and
    // one past the end).
    void* m_program = nullptr;
    // Also by VMBuffer_Prepare: the code has no with-block (nor a break word,
    // which may cover one), so its own run of it never changes self or other.
    bool m_keepsInstances = false;
    // Set by VMBuffer_Validate: -1 before, then 0 refused or 1 accepted, and
    // the most stack bytes the code uses at once.
    int m_checked = -1;
    int m_maxStack = 0;
};

class CCode
{
public:
    OBJECTPOOL_CLASS_NEW(CCode)
    CCode(int codeIndex, int flag);
    virtual ~CCode();
    void Destroy();

    CCode* m_next = nullptr;
    int m_kind = 1;
    int m_valid = 1;
    const char* m_source = "";
    VMBuffer* m_bytecode = nullptr;
    VMBuffer* m_lineTable = nullptr;
    const char* m_errorSource = "";
    const char* m_name = nullptr;
    int m_codeIndex = -1;
    const CompiledFunctionEntry* m_compiled = nullptr;
    int m_notInList = 0;
    int m_entryOffset = 0;
    uint16_t m_localsCount = 0;
    uint16_t m_argCount : 13 = 0;
    uint16_t m_flags : 3 = 0;
};

// The code list (every entry with a code index of 0 or more, newest first).
extern CCode* g_pFirstCode;
extern int g_TotalCodeBlocks;

int Code_AddEntry(int codeIndex, int flag);
// Keeps count slots of the table for entries made later (all empty until
// filled) and answers the first; a room keeps its instances' slots this way
// until it is built.
int Code_ReserveEntries(int count);
// Fills a kept slot as Code_AddEntry would have; a slot already filled or
// outside the table is left as it is.
void Code_FillEntry(int slot, int codeIndex, int flag);
CCode* Code_GetByIndex(int slot);
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag);
bool Code_ExecuteReportError(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag);
bool Code_ExecuteOrErrorText(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag);
void Code_FreeTable();
void Code_Finalize();

// Switched off by "-oldexec": then no code runs.
extern bool g_CodeRunningEnabled;

class CScript
{
public:
    OBJECTPOOL_CLASS_NEW(CScript)
    explicit CScript(const char* name);
    virtual ~CScript();
    bool Compile();
    class CCode* GetCode() const { return m_code; }

    char* m_sourceStream = nullptr;                     // stored text of old games (owned)
    CCode* m_code = nullptr;                            // bytecode mode (owned)
    const CompiledFunctionEntry* m_compiled = nullptr;  // compiled mode
    int m_codeIndex = -1;
    char* m_sourceText = nullptr;  // oldest format's text (owned)
    const char* m_name = nullptr;
    int m_zero = 0;
};

// The arguments of the running script (argument0.., argument_count).
extern RValue* g_pArgumentValues;
extern int g_ArgumentCount;

// SCPT payload of length bytes inside the loaded block gameData/gameSize.
// False, with a message on the debug console, when the chunk is malformed.
bool Script_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize);
// The same over the loaded game data block.
bool Script_LoadChunk(uint8_t* payload, uint32_t length);
CScript* Script_Get(int index);
bool Script_Exists(int index);
int Script_Count();
const char* Script_GetName(int index);
int Script_FindByName(const char* name);
// The same, for a caller that already holds the name's NameHash.
int Script_FindByName(const char* name, uint32_t hash);
CScript* Script_FindCodeOwner(const char* name);
void Script_FreeAll();
// Runs script `index` with argc values from `args` (may be null when argc is 0);
// the values are freed afterwards. False for an index that names no script.
bool Script_Execute(int index, CInstance* self, CInstance* other, int argc, RValue* result, RValue* args);
// Runs a compiled script with the caller's argument pointers, freeing nothing
// (the gateway's path for a reference resolved to a script id).
bool Script_CallDirect(int index, CInstance* self, CInstance* other, int argc, RValue* result, RValue** args);
// Runs a script with no arguments and drops its result (timeline moments).
void Script_ExecuteNoResult(int index, CInstance* self, CInstance* other);
bool Script_Prepare();

// The lists of code indexes run at game start (GLOB) and at game end (TSEN):
// the chunk payloads (a count, then the code indexes).
void Script_SetGlobalInitList(const uint8_t* payload, uint32_t length);
void Script_SetGameEndList(const uint8_t* payload, uint32_t length);
int Script_GlobalInitCount();
int Script_GameEndCount();
// Runs the game-end code entries, in order, with the global object as self and other.
void Script_RunGameEnd();
