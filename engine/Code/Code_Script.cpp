/*
 * Keeps a loaded game's code entries and scripts and runs them, either as functions compiled into
 * the program or as bytecode handed to the VM. A code index is looked up in the compiled function
 * table first and in the game data's code entries second. Script_LoadChunk comes before
 * Code_CheckBytecode, because it starts with Script_FreeAll, which drops the verdicts too;
 * Script_Prepare then binds each script and runs the global init list. A bytecode call goes from
 * Script_Execute through Code_Execute to the VM, its arguments travelling in g_pArgumentValues and
 * g_ArgumentCount.
 */
#include "Code/Code_Script.h"

#include "Code/Code_Error.h"
#include "Code/Code_Interface.h"
#include "Code/Code_NameIndex.h"
#include "Code/Code_Object.h"
#include "Code/CompiledGameLink.h"
#include "Code/RValue.h"
#include "Code/VM_Exec.h"
#include "Debug/Console.h"
#include "Debug/Profiler.h"
#include "Platform/MemoryManager.h"
#include "Runner/Runner_Form.h"
#include "Runner/Runner_Reader.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Newest first, linked through CCode::m_next. The list owns nothing: a CCode belongs to
// g_codeTable, to its script or to a stack frame, and unlinks itself in Destroy.
CCode* g_pFirstCode = nullptr;
int g_TotalCodeBlocks = 0;
bool g_CodeRunningEnabled = true;
// The arguments of the running script, borrowed from the caller. Script_Execute sets both values
// and puts the old ones back, so nested calls each see their own.
RValue* g_pArgumentValues = nullptr;
int g_ArgumentCount = 0;

namespace {

const CompiledFunctionEntry* g_functions = nullptr;
int g_functionCount = 0;

// Owns its entries. A slot number is a position here, not a code index, and a slot may hold null.
std::vector<CCode*> g_codeTable;

struct ScriptSlot
{
    // Null when the chunk's offset for this index is 0.
    CScript* script = nullptr;
    char* name = nullptr;  // in g_scriptNames
};
std::vector<ScriptSlot> g_scripts;
// The scripts' names, packed in blocks that go with the scripts.
NameText g_scriptNames;
// Script index by name (the last script of a name, as a search from the end
// finds it), built on the first lookup after the scripts are loaded.
NameIndex g_scriptIndex;  // points at the scripts' own names
bool g_scriptIndexBuilt = false;

// What the load-time check found for each code entry of the loaded data, so
// that an entry's code buffers are refused (or accepted) from the start.
struct CodeVerdict
{
    const uint8_t* bytecode = nullptr;
    int size = 0;
    // Below 0 means not checked, and AdoptVerdict then leaves the buffer alone.
    int checked = -1;
    int maxStack = 0;
};
// Indexed by code index; empty until Code_CheckBytecode meets an entry it has to check.
std::vector<CodeVerdict> g_verdicts;

void AdoptVerdict(int codeIndex, VMBuffer* buffer)
{
    if (buffer == nullptr || codeIndex < 0 || size_t(codeIndex) >= g_verdicts.size()) return;
    const CodeVerdict& v = g_verdicts[size_t(codeIndex)];
    // A verdict holds only for the very bytes that were checked, so both the address and the size
    // must match; otherwise the buffer keeps its own unchecked state.
    if (v.checked < 0 || v.bytecode != buffer->m_data || v.size != buffer->m_size) return;
    buffer->m_checked = v.checked;
    buffer->m_maxStack = v.maxStack;
}

std::vector<int32_t> g_globalInit;
std::vector<int32_t> g_gameEnd;

bool g_functionsSet = false;

// The function table: the one handed over explicitly, else the loaded link's.
const CompiledFunctionEntry* Functions(int* count)
{
    // The flag decides, not the count: a table handed over with 0 rows still hides the link's
    // table.
    if (g_functionsSet) {
        *count = g_functionCount;
        return g_functions;
    }
    const CompiledGameLink* link = GameData_Link();
    if (link == nullptr || link->functions == nullptr) {
        *count = 0;
        return nullptr;
    }
    *count = link->functionCount;
    return link->functions;
}

// Null means the index has no compiled function, which sends callers on to the bytecode. Negative
// indexes are allowed and give null.
const CompiledFunctionEntry* FunctionRow(int codeIndex)
{
    int count = 0;
    const CompiledFunctionEntry* rows = Functions(&count);
    if (rows == nullptr || codeIndex < 0 || codeIndex >= count) return nullptr;
    return &rows[codeIndex];
}

// The payload is a 32-bit count followed by that many 32-bit code indexes. The result is a copy,
// so the payload need not outlive the call; a null or too short payload gives an empty list.
std::vector<int32_t> ReadCodeList(const uint8_t* payload, uint32_t length)
{
    std::vector<int32_t> list;
    if (payload == nullptr || length < 4) return list;
    uint32_t count;
    memcpy(&count, payload, 4);
    // The stored count is cut to what the payload can hold. With length 14 and a count of 5, (14 -
    // 4) / 4 = 2, so two indexes are read and the last two bytes are ignored. This also keeps
    // count * 4 below from overflowing.
    const uint32_t fit = (length - 4) / 4;
    if (count > fit) count = fit;
    list.resize(count);
    if (count != 0) memcpy(list.data(), payload + 4, count * 4);
    return list;
}

}  // namespace

void Code_SetCompiledFunctions(const CompiledFunctionEntry* rows, int count)
{
    g_functions = rows;
    g_functionCount = rows != nullptr ? count : 0;
    // Passing null rows goes back to the table of the loaded link.
    g_functionsSet = rows != nullptr;
}

bool Code_GameHasCode()
{
    int count = 0;
    return (Functions(&count) != nullptr && count > 0) || GameData_CodeCount() > 0;
}

// Validates the bytecode of entries that have no compiled function and returns how many were
// refused. A refused entry is reported but does not stop the loop, so one call names all the bad
// ones.
int Code_CheckBytecode()
{
    int refused = 0;
    const int count = GameData_CodeCount();
    // The verdicts are laid out only once an entry is checked: a game whose
    // every entry is compiled ahead checks none, and an entry past the list
    // takes no verdict, as one with the default verdict would.
    g_verdicts.clear();
    for (int i = 0; i < count; ++i) {
        GameDataCodeEntry entry;
        if (FunctionRow(i) != nullptr || !GameData_CodeEntry(i, &entry) || entry.size == 0) continue;
        // Sized for all entries at once, so that a code index is also the position of its verdict.
        if (g_verdicts.empty()) g_verdicts.resize(size_t(count));
        VMBuffer buffer;
        buffer.m_data = entry.bytecode;
        buffer.m_size = static_cast<int>(entry.size);
        char why[256];
        if (!VMBuffer_Validate(&buffer, static_cast<int>(entry.entryOffset), why, sizeof why)) {
            g_pDebugConsole->Output("code entry %s: malformed bytecode, %s\n", entry.name != nullptr ? entry.name : "",
                                    why);
            ++refused;
        }
        g_verdicts[size_t(i)] = {buffer.m_data, buffer.m_size, buffer.m_checked, buffer.m_maxStack};
    }
    // Entries made while the data loaded take their verdict now; later ones when they are made.
    for (CCode* code = g_pFirstCode; code != nullptr; code = code->m_next)
        AdoptVerdict(code->m_codeIndex, code->m_bytecode);
    return refused;
}

VMBuffer::~VMBuffer()
{
    MemoryManager::Free(const_cast<void*>(m_handlers));
    MemoryManager::Free(m_offsetMap);
    MemoryManager::Free(m_program);
    // The data is released only when owned, and with free rather than the MemoryManager that the
    // other three blocks go back to.
    if (m_ownsData) free(const_cast<uint8_t*>(m_data));
}

CCode::CCode(int codeIndex, int flag) : m_codeIndex(codeIndex)
{
    // Compiled mode: the entry names the row of the compiled function table.
    const CompiledFunctionEntry* row = FunctionRow(codeIndex);
    GameDataCodeEntry entry;
    if (row != nullptr) {
        m_compiled = row;
        m_name = row->name;
    } else if (GameData_CodeEntry(codeIndex, &entry)) {
        // An entry the program has no compiled function for runs its bytecode.
        auto* buffer = new VMBuffer();
        // The bytecode is borrowed, not copied, so the memory the entry points into must outlive
        // this buffer.
        buffer->m_data = entry.bytecode;
        buffer->m_size = static_cast<int>(entry.size);
        buffer->m_localsCount = entry.locals;
        buffer->m_argWord = entry.argWord;
        m_bytecode = buffer;
        m_name = entry.name;
        m_entryOffset = static_cast<int>(entry.entryOffset);
        m_localsCount = entry.locals;
        // The low 13 bits are the argument count and the next three the flags: 0x6002 gives 2
        // arguments and flags 3.
        m_argCount = entry.argWord & 0x1FFF;
        m_flags = (entry.argWord >> 13) & 7;
        AdoptVerdict(codeIndex, buffer);
    }
    m_source = "";
    m_errorSource = m_source;
    m_valid = 1;
    m_kind = flag == 1 ? 2 : 1;
    // Only entries with a real index are listed and counted; m_notInList tells Destroy to skip the
    // search for the others.
    if (codeIndex >= 0) {
        m_next = g_pFirstCode;
        g_pFirstCode = this;
        ++g_TotalCodeBlocks;
    } else {
        m_notInList = 1;
    }
}

CCode::~CCode() { Destroy(); }

// May be called again, as the destructor does after an explicit call: the list flag is set and the
// pointers are nulled the first time.
void CCode::Destroy()
{
    if (m_notInList == 0) {
        for (CCode** at = &g_pFirstCode; *at != nullptr; at = &(*at)->m_next) {
            if (*at == this) {
                *at = m_next;
                --g_TotalCodeBlocks;
                break;
            }
        }
        m_notInList = 1;
    }
    delete m_bytecode;
    m_bytecode = nullptr;
    delete m_lineTable;
    m_lineTable = nullptr;
}

int Code_AddEntry(int codeIndex, int flag)
{
    const int slot = static_cast<int>(g_codeTable.size());
    // A slot is used up even when no entry is made, so the numbers handed out stay in step with
    // the calls.
    g_codeTable.push_back((Code_GameHasCode() && codeIndex != -1) ? new CCode(codeIndex, flag) : nullptr);
    return slot;
}

// Returns the first of the reserved slots: with 5 slots in the table, reserving 3 returns 5 and
// leaves slots 5 to 7 null for Code_FillEntry.
int Code_ReserveEntries(int count)
{
    const int slot = static_cast<int>(g_codeTable.size());
    if (count > 0) g_codeTable.resize(g_codeTable.size() + static_cast<size_t>(count), nullptr);
    return slot;
}

void Code_FillEntry(int slot, int codeIndex, int flag)
{
    // A filled slot is never overwritten, so a CCode pointer already handed out for it stays good.
    if (slot < 0 || slot >= static_cast<int>(g_codeTable.size()) || g_codeTable[static_cast<size_t>(slot)] != nullptr)
        return;
    if (Code_GameHasCode() && codeIndex != -1) g_codeTable[static_cast<size_t>(slot)] = new CCode(codeIndex, flag);
}

CCode* Code_GetByIndex(int slot)
{
    if (slot < 0 || slot >= static_cast<int>(g_codeTable.size())) return nullptr;
    return g_codeTable[static_cast<size_t>(slot)];
}

void Code_FreeTable()
{
    for (CCode* code : g_codeTable)
        delete code;
    g_codeTable.clear();
}

// Returns true on every path, including when there is nothing to run or running is switched off,
// so the result says nothing about errors in the code.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag)
{
    if (!g_CodeRunningEnabled || code == nullptr) return true;
    g_bErrorPending = false;
    // Code can run other code, so the outer entry and self are kept here and put back after the
    // call for later error reports.
    CCode* savedCode = g_pCurrentCode;
    CInstance* savedSelf = g_pCurrentSelfForErrors;
    g_pCurrentCode = code;
    g_pCurrentSelfForErrors = self;
    ProfileScope section(kProfileCode, code->m_codeIndex);
    // A compiled function wins over bytecode. It takes only self and other, so result is left
    // untouched on that path.
    if (code->m_compiled != nullptr && code->m_compiled->function != nullptr)
        code->m_compiled->function(self, other);
    else if (code->m_bytecode != nullptr && code->m_bytecode->m_size > 0)
        VM_ExecuteCode(code, self, other, result, nullptr, g_ArgumentCount, g_pArgumentValues, flag, nullptr);
    g_pCurrentCode = savedCode;
    g_pCurrentSelfForErrors = savedSelf;
    return true;
}

bool Code_ExecuteReportError(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag)
{
    return Code_Execute(self, other, code, result, flag);
}

bool Code_ExecuteOrErrorText(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag)
{
    return Code_Execute(self, other, code, result, flag);
}

void Code_Finalize() {}

CScript::CScript(const char* name) : m_name(name) {}

CScript::~CScript()
{
    free(m_sourceStream);
    free(m_sourceText);
    delete m_code;
    // The stamp moves when a script goes and when Compile gives it new code, so a binding
    // remembered under an older stamp can be told apart.
    ++VM_ScriptBindingStamp;
}

// Binds the script to its compiled function or else builds a CCode for its bytecode. Only the
// second case sets m_code, and Script_Execute and Script_CallDirect choose their path by that.
bool CScript::Compile()
{
    const CompiledFunctionEntry* row = FunctionRow(m_codeIndex);
    if (row != nullptr && row->script != nullptr) {
        m_compiled = row;
        return true;
    }
    // Without a compiled function the script runs the bytecode of its code entry.
    GameDataCodeEntry entry;
    if (!GameData_CodeEntry(m_codeIndex, &entry)) return false;
    // Compiling again replaces the earlier CCode, so pointers to it must not be kept across this
    // call.
    delete m_code;
    m_code = new CCode(m_codeIndex, 0);
    ++VM_ScriptBindingStamp;
    return m_code->m_bytecode != nullptr;
}

bool Script_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize)
{
    Script_FreeAll();
    ChunkReader r(gameData, gameSize, "SCPT", payload, length);
    g_scriptIndexBuilt = false;
    AssetTable table;
    if (!r.ReadAssetTableReported(table, 8)) return false;
    g_scripts.resize(table.count);
    // A game with code (compiled in, or a CODE chunk, even one whose entries
    // are all compiled) names its scripts' code entries; the oldest games store
    // each script's source text instead.
    const bool withCode = Code_GameHasCode() || GameData_HasCode();
    for (uint32_t i = 0; i < table.count; ++i) {
        const uint32_t at = table.offsets[i];
        // The slot stays null rather than being closed up, so that later scripts keep their
        // indexes.
        if (at == 0) continue;
        const char* name = r.StringAt(at);
        auto* script = new CScript(nullptr);
        script->m_codeIndex = r.I32(at + 4);
        if (!withCode) {
            // The word is the script's text when it is the offset of a whole
            // string; anything else stays the code index it would be.
            const uint32_t word = uint32_t(script->m_codeIndex);
            if (r.HoldsString(word)) {
                script->m_sourceText = strdup(r.String(word));
                script->m_codeIndex = -1;
            }
        }
        g_scripts[i].name = g_scriptNames.Copy(name != nullptr ? name : "");
        script->m_name = g_scripts[i].name;
        g_scripts[i].script = script;
    }
    // Read errors are looked at once, after the loop. On failure the scripts made so far stay in
    // the table until the next Script_FreeAll.
    if (!r.Ok()) {
        g_pDebugConsole->Output("%s\n", r.Error().c_str());
        return false;
    }
    return true;
}

CScript* Script_Get(int index)
{
    if (index < 0 || index >= Script_Count()) return nullptr;
    return g_scripts[static_cast<size_t>(index)].script;
}

bool Script_Exists(int index) { return Script_Get(index) != nullptr; }

int Script_Count() { return static_cast<int>(g_scripts.size()); }

const char* Script_GetName(int index)
{
    CScript* s = Script_Get(index);
    return (s != nullptr && s->m_name != nullptr) ? s->m_name : "<undefined>";
}

int Script_FindByName(const char* name) { return name != nullptr ? Script_FindByName(name, NameHash(name)) : -1; }

// The hash must be the one NameHash gives for the same name; this overload lets a caller that
// already has it skip the work.
int Script_FindByName(const char* name, uint32_t hash)
{
    if (name == nullptr) return -1;
    if (!g_scriptIndexBuilt) {
        g_scriptIndex.Clear();
        g_scriptIndex.Reserve(g_scripts.size());
        // Goes upwards so that a later script replaces an earlier one of the same name: of scripts
        // 3 and 9 with one name, 9 is found.
        for (size_t i = 0; i < g_scripts.size(); ++i) {
            const CScript* s = g_scripts[i].script;
            if (s != nullptr && s->m_name != nullptr) g_scriptIndex.Set(s->m_name, static_cast<int>(i));
        }
        g_scriptIndexBuilt = true;
    }
    const int found = g_scriptIndex.Find(name, hash);
    if (found < 0) return -1;
    const CScript* s = g_scripts[static_cast<size_t>(found)].script;
    return s != nullptr && s->m_name != nullptr && strcmp(s->m_name, name) == 0 ? found : -1;
}

// Several scripts may share one block of bytecode, each starting at its own offset; the owner is
// the one that starts at 0. If A starts at 0 and B at 120 in the same block, asking for either
// gives A. Scripts have no m_code before Compile, so this finds nothing until Script_Prepare has
// run.
CScript* Script_FindCodeOwner(const char* name)
{
    CScript* named = Script_Get(Script_FindByName(name));
    if (named == nullptr || named->m_code == nullptr || named->m_code->m_bytecode == nullptr) return nullptr;
    for (int i = Script_Count() - 1; i >= 0; --i) {
        CScript* s = g_scripts[static_cast<size_t>(i)].script;
        if (s == nullptr || s->m_code == nullptr || s->m_code->m_bytecode == nullptr) continue;
        if (s->m_code->m_entryOffset == 0 && s->m_code->m_bytecode->m_data == named->m_code->m_bytecode->m_data)
            return s;
    }
    return nullptr;
}

void Script_FreeAll()
{
    for (ScriptSlot& slot : g_scripts)
        delete slot.script;
    g_scripts.clear();
    // Names, index and scripts go together: script names and index keys point into these blocks.
    g_scriptNames.Clear();
    g_scriptIndex.Clear();
    g_scriptIndexBuilt = false;
    g_verdicts.clear();
}

namespace {

// Calls a compiled script; the caller's argument values stay as they are.
bool CallCompiled(CScript* script, CInstance* self, CInstance* other, int argc, RValue* result, RValue** argv)
{
    if (script->m_compiled == nullptr || script->m_compiled->script == nullptr) return true;
    RValue local;
    // The compiled function needs somewhere to write its result, so a local takes it when the
    // caller wants none and is released afterwards.
    RValue& out = result != nullptr ? *result : local;
    script->m_compiled->script(self, other, out, argc, argv);
    if (result == nullptr) RValue_Free(&local);
    return true;
}

}  // namespace

// Takes over the argument values: after a run each one is released and left Undefined. Callers
// that need theirs afterwards use Script_CallDirect. False means only that there is no such
// script.
bool Script_Execute(int index, CInstance* self, CInstance* other, int argc, RValue* result, RValue* args)
{
    CScript* script = Script_Get(index);
    if (script == nullptr) return false;
    // A null array counts as no arguments, which keeps the loops below off it.
    if (argc < 0 || args == nullptr) argc = 0;
    if (script->m_code != nullptr && (script->m_code->m_bytecode == nullptr || script->m_code->m_bytecode->m_size <= 0))
        return true;
    RValue* savedArgs = g_pArgumentValues;
    const int savedCount = g_ArgumentCount;
    g_pArgumentValues = args;
    g_ArgumentCount = argc;

    if (script->m_code != nullptr) {
        Code_ExecuteOrErrorText(self, other, script->m_code, result, self != nullptr);
    } else {
        // Compiled scripts take an array of pointers to values, while args is an array of values.
        std::vector<RValue*> pointers(static_cast<size_t>(argc));
        for (int i = 0; i < argc; ++i)
            pointers[static_cast<size_t>(i)] = &args[i];
        CallCompiled(script, self, other, argc, result, pointers.data());
    }

    for (int i = 0; i < argc; ++i) {
        RValue_Free(&args[i]);
        args[i].v64 = 0;
        args[i].flags = 0;
        args[i].kind = static_cast<uint32_t>(RValueKind::Undefined);
    }
    g_pArgumentValues = savedArgs;
    g_ArgumentCount = savedCount;
    return true;
}

bool Script_CallDirect(int index, CInstance* self, CInstance* other, int argc, RValue* result, RValue** args)
{
    CScript* script = Script_Get(index);
    if (script == nullptr) return false;
    if (script->m_code != nullptr) {
        // Bytecode runs on copies of the caller's values, which stay the caller's.
        std::vector<RValue> copies(static_cast<size_t>(argc > 0 ? argc : 0));
        for (int i = 0; i < argc; ++i)
            copies[static_cast<size_t>(i)] = *args[i];
        return Script_Execute(index, self, other, argc, result, copies.data());
    }
    return CallCompiled(script, self, other, argc, result, args);
}

void Script_ExecuteNoResult(int index, CInstance* self, CInstance* other)
{
    RValue result;
    // The result is asked for and released here, since a script may return a value that holds
    // memory.
    Script_Execute(index, self, other, 0, &result, nullptr);
    RValue_Free(&result);
}

namespace {

void RunCodeList(const std::vector<int32_t>& list)
{
    // The global object stands in as self and other, as the compiled code expects.
    auto* global = reinterpret_cast<CInstance*>(g_pGlobal);
    for (int32_t codeIndex : list) {
        // A temporary entry for each index: it joins the list of code entries while it runs and
        // leaves it when the loop body ends.
        CCode code(codeIndex, 0);
        Code_ExecuteReportError(global, global, &code, nullptr, 0);
    }
}

}  // namespace

bool Script_Prepare()
{
    // All scripts are bound before any init code runs, because that code may call any of them. The
    // first script that fails stops the start, and the init list is not run.
    for (int i = 0; i < Script_Count(); ++i) {
        CScript* s = Script_Get(i);
        if (s == nullptr || s->Compile()) continue;
        char text[1200];
        snprintf(text, sizeof text, "COMPILATION ERROR in Script: %s\n%s", s->m_name != nullptr ? s->m_name : "", "");
        Error_Show(text, true);
        return false;
    }
    RunCodeList(g_globalInit);
    return true;
}

void Script_SetGlobalInitList(const uint8_t* payload, uint32_t length) { g_globalInit = ReadCodeList(payload, length); }
void Script_SetGameEndList(const uint8_t* payload, uint32_t length) { g_gameEnd = ReadCodeList(payload, length); }
int Script_GlobalInitCount() { return static_cast<int>(g_globalInit.size()); }
int Script_GameEndCount() { return static_cast<int>(g_gameEnd.size()); }
void Script_RunGameEnd() { RunCodeList(g_gameEnd); }

bool Script_LoadChunk(uint8_t* payload, uint32_t length)
{
    return Script_LoadChunk(payload, length, GameData_Data(), GameData_Size());
}
