#include "Code/Code_Function.h"

#include "Code/Code_Error.h"
#include "Code/Code_Interface.h"
#include "Code/Code_NameIndex.h"
#include "Code/Code_Script.h"
#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Extension/Extension_Main.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

BuiltinFunctionRow* g_pBuiltinFunctions = nullptr;
int32_t g_BuiltinFunctionCount = 0;
int32_t g_BuiltinFunctionCapacity = 0;

namespace {
constexpr int32_t kGrowRows = 500;
// The engine registers a little over two thousand built-ins at each start: the
// first block holds them all, so the rows are not copied on the way.
constexpr int32_t kFirstRows = 2560;

// Row indexes by name, the first row of a name only (the one a linear search
// finds): an open-addressed table of row + 1 (0 is empty), grown to stay at most
// half full. Rows are only ever added at the end or all cleared. A row is
// entered as it is registered, while its name's hash is at hand and the row is
// still in the cache; when the table has to grow, the index catches up with
// the rows added since on the next lookup. Each row's hash is kept, so a
// growing table re-enters the rows without hashing their names again and a
// probe compares names only where the hashes agree.
std::vector<int32_t> g_NameSlots;
std::vector<uint32_t> g_RowHashes;
int32_t g_IndexedRows = 0;
// Room for the first block's rows at most half full, so the start-up's
// built-ins are entered as they come and never entered again.
constexpr size_t kFirstSlots = 8192;
static_assert(kFirstSlots >= 2 * size_t(kFirstRows) && (kFirstSlots & (kFirstSlots - 1)) == 0);

// The slot holding `name` (whose hash is `hash`), or the empty slot where it would go.
size_t NameSlot(const char* name, uint32_t hash)
{
    const size_t mask = g_NameSlots.size() - 1;
    size_t at = hash & mask;
    for (;; at = (at + 1) & mask) {
        const int32_t slot = g_NameSlots[at];
        if (slot == 0) return at;
        if (g_RowHashes[size_t(slot - 1)] == hash && std::strcmp(g_pBuiltinFunctions[slot - 1].name, name) == 0)
            return at;
    }
}

// Enters the next row not yet in the index, unless an earlier row has its name.
void IndexNextRow()
{
    const size_t at = NameSlot(g_pBuiltinFunctions[g_IndexedRows].name, g_RowHashes[size_t(g_IndexedRows)]);
    if (g_NameSlots[at] == 0) g_NameSlots[at] = g_IndexedRows + 1;
    ++g_IndexedRows;
}

// Whether the index holds room for `rows` rows at most half full.
bool IndexHolds(int32_t rows) { return size_t(rows) * 2 <= g_NameSlots.size(); }

void IndexRows()
{
    if (g_IndexedRows == g_BuiltinFunctionCount) return;
    if (!IndexHolds(g_BuiltinFunctionCount)) {
        size_t size = kFirstSlots;
        while (size < size_t(g_BuiltinFunctionCount) * 2)
            size *= 2;
        g_NameSlots.assign(size, 0);
        g_IndexedRows = 0;
    }
    while (g_IndexedRows < g_BuiltinFunctionCount)
        IndexNextRow();
}

// The first row named `name` (whose NameHash is `hash`), or -1.
int32_t FindRow(const char* name, uint32_t hash)
{
    IndexRows();
    if (g_NameSlots.empty()) return -1;
    return g_NameSlots[NameSlot(name, hash)] - 1;
}
}  // namespace

void Function_Register(const char* name, BuiltinFunction routine, int argc)
{
    if (name == nullptr) return;
    const size_t length = std::strlen(name);
    if (length > static_cast<size_t>(kBuiltinNameMax)) {
        g_pDebugConsole->Output("Function_Register: built-in name longer than %d characters: %s\n", kBuiltinNameMax,
                                name);
        return;
    }
    if (g_BuiltinFunctionCount >= g_BuiltinFunctionCapacity) {
        BuiltinFunctionRow* rows = nullptr;
        int32_t capacity = 0;
        if (g_pBuiltinFunctions == nullptr) {
            // The first block is not cleared: no row at or past the count is
            // read (every reader stops at the count, the index holds only rows
            // below it), and each row is written whole as it is registered
            // except its name's bytes past the terminator, which nothing reads.
            // Its pages are touched only as far as the rows reach.
            capacity = kFirstRows;
            rows = static_cast<BuiltinFunctionRow*>(MemoryManager::Alloc(
                sizeof(BuiltinFunctionRow) * static_cast<size_t>(capacity), __FILE__, __LINE__, false));
        } else {
            capacity = g_BuiltinFunctionCapacity + kGrowRows;
            rows = static_cast<BuiltinFunctionRow*>(MemoryManager::ReAlloc(
                g_pBuiltinFunctions, sizeof(BuiltinFunctionRow) * static_cast<size_t>(capacity), __FILE__, __LINE__));
            // Blocks that were already large enough are kept as they are; clear the new rows.
            if (rows != nullptr)
                std::memset(static_cast<void*>(rows + g_BuiltinFunctionCapacity), 0,
                            sizeof(BuiltinFunctionRow) * static_cast<size_t>(capacity - g_BuiltinFunctionCapacity));
        }
        if (rows == nullptr) return;
        g_pBuiltinFunctions = rows;
        g_BuiltinFunctionCapacity = capacity;
        g_RowHashes.reserve(size_t(capacity));
        if (g_NameSlots.empty()) g_NameSlots.assign(kFirstSlots, 0);
    }
    BuiltinFunctionRow& row = g_pBuiltinFunctions[g_BuiltinFunctionCount];
    std::memcpy(row.name, name, length + 1);
    row.routine = routine;
    row.argc = argc;
    row.extra = -1;
    g_RowHashes.push_back(NameHash(name, length));
    ++g_BuiltinFunctionCount;
    // Entered now unless the index is behind (it grows on the next lookup).
    if (g_IndexedRows == g_BuiltinFunctionCount - 1 && IndexHolds(g_BuiltinFunctionCount)) IndexNextRow();
}

void Function_Replace(const char* name, BuiltinFunction routine)
{
    if (name == nullptr) return;
    const int32_t i = FindRow(name, NameHash(name));
    if (i >= 0) {
        g_pBuiltinFunctions[i].routine = routine;
        return;
    }
}

bool Function_Find(const char* name, int* id)
{
    *id = -1;
    if (name == nullptr || name[0] == '\0') return false;
    // The scripts' index and the rows' take the same hash.
    const uint32_t hash = NameHash(name);
    // A script hides an extension function and a built-in of the same name,
    // and an extension function hides a built-in.
    const int script = Script_FindByName(name, hash);
    if (script >= 0) {
        *id = kFunctionScriptIdBase + script;
        return true;
    }
    const int extension = Extension_FindFunction(name);
    if (extension >= 0) {
        *id = kFunctionExtensionIdBase + extension;
        return true;
    }
    if (!CompiledCodeBuild && std::strcmp(name, "script_execute") == 0) {
        *id = kFunctionScriptExecuteId;
        return true;
    }
    const int32_t i = FindRow(name, hash);
    if (i < 0) return false;
    *id = i;
    return true;
}

void Function_GetByIndex(int index, const BuiltinFunctionRow** row, BuiltinFunction* routine, int* argc)
{
    if (index < 0 || index >= g_BuiltinFunctionCount) return;
    const BuiltinFunctionRow& r = g_pBuiltinFunctions[index];
    if (row != nullptr) *row = &r;
    if (routine != nullptr) *routine = r.routine;
    if (argc != nullptr) *argc = r.argc;
}

const BuiltinFunctionRow* Function_GetRow(int index)
{
    if (index < 0 || index >= g_BuiltinFunctionCount) return nullptr;
    return &g_pBuiltinFunctions[index];
}

void Function_Clear()
{
    MemoryManager::Free(g_pBuiltinFunctions);
    g_pBuiltinFunctions = nullptr;
    g_BuiltinFunctionCount = 0;
    g_BuiltinFunctionCapacity = 0;
    g_NameSlots.clear();
    g_RowHashes.clear();
    g_IndexedRows = 0;
}

namespace {

// A request the system cannot satisfy (a huge text or inflated block under a
// memory limit) ends the built-in with the runtime error instead of the process.
template <typename Call> void Guarded(Call call)
{
    try {
        call();
    }
    catch (const std::bad_alloc&) {
        Error_Runtime("%s: not enough memory for the request", g_pCurrentBuiltin != nullptr ? g_pCurrentBuiltin->name
                                                                                            : "built-in function");
    }
    catch (const std::length_error&) {
        Error_Runtime("%s: not enough memory for the request", g_pCurrentBuiltin != nullptr ? g_pCurrentBuiltin->name
                                                                                            : "built-in function");
    }
}

}  // namespace

void Function_CallRoutine(BuiltinFunction routine, int declared, RValue& result, CInstance* self, CInstance* other,
                          int argc, RValue* args)
{
    if (argc < 0) argc = 0;
    if (declared <= argc) {
        Guarded([&] { routine(result, self, other, argc, args); });
        return;
    }
    // Only a call that passes too few values comes here; the block is exactly as
    // long as the row says, so a routine that reads further is caught by the checks.
    std::unique_ptr<RValue[]> padded(new RValue[static_cast<size_t>(declared)]);
    for (int i = 0; i < declared; ++i) {
        if (i < argc)
            std::memcpy(static_cast<void*>(&padded[static_cast<size_t>(i)]), &args[i], sizeof(RValue));
        else
            padded[static_cast<size_t>(i)] = RValue_Undefined();
    }
    Guarded([&] { routine(result, self, other, argc, padded.get()); });
}
