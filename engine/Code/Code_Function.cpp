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

BuiltinFunctionRow* g_pBuiltinFunctions = nullptr;
int32_t g_BuiltinFunctionCount = 0;
int32_t g_BuiltinFunctionCapacity = 0;

// Every piece of the table's state is a plain pointer or number, so none of it
// is constructed or registered for destruction at process start.
namespace {
constexpr int32_t kGrowRows = 500;
// The engine registers a little over two thousand built-ins at each start: the
// first block holds them all, so the rows are not copied on the way.
constexpr int32_t kFirstRows = 2560;

// Each row's name hash (as many as the rows have room for), so a growing index
// re-enters the rows without hashing their names again and a probe compares
// names only where the hashes agree.
uint32_t* g_RowHashes = nullptr;

// Row indexes by name, the first row of a name only (the one a linear search
// finds): an open-addressed table of row + 1 (0 is empty), grown to stay at most
// half full. Rows are only ever added at the end or all cleared. A row is
// entered as it is registered, while its hash is at hand and the row is still
// in the cache; when the table has to grow, the index catches up with the rows
// added since on the next lookup.
int32_t* g_NameSlots = nullptr;
size_t g_SlotCount = 0;
int32_t g_IndexedRows = 0;
// Room for the first block's rows at most half full, so the start-up's
// built-ins are entered as they come and never entered again. (The slots come
// from the heap, which the program keeps in large pages: a static block would
// cost the start a page fault for each of its pages.)
constexpr size_t kFirstSlots = 8192;
static_assert(kFirstSlots >= 2 * size_t(kFirstRows) && (kFirstSlots & (kFirstSlots - 1)) == 0);

// The copies of names given at run time: blocks chained through their first
// bytes, freed together with the table.
constexpr size_t kNameBlock = 4096;
char* g_NameBlock = nullptr;  // the newest block
size_t g_NameBlockUsed = 0;

char* CopyName(const char* name, size_t length)
{
    const size_t n = length + 1;
    const size_t head = sizeof(char*);
    if (g_NameBlock == nullptr || g_NameBlockUsed + n > kNameBlock) {
        static_assert(kNameBlock >= sizeof(char*) + size_t(kBuiltinNameMax) + 1);
        char* block = static_cast<char*>(MemoryManager::Alloc(kNameBlock, __FILE__, __LINE__, false));
        if (block == nullptr) return nullptr;
        std::memcpy(block, &g_NameBlock, head);
        g_NameBlock = block;
        g_NameBlockUsed = head;
    }
    char* copy = g_NameBlock + g_NameBlockUsed;
    std::memcpy(copy, name, n);
    g_NameBlockUsed += n;
    return copy;
}

void FreeNames()
{
    while (g_NameBlock != nullptr) {
        char* previous;
        std::memcpy(&previous, g_NameBlock, sizeof previous);
        MemoryManager::Free(g_NameBlock);
        g_NameBlock = previous;
    }
    g_NameBlockUsed = 0;
}

// The slot holding `name` (whose hash is `hash`), or the empty slot where it would go.
size_t NameSlot(const char* name, uint32_t hash)
{
    const size_t mask = g_SlotCount - 1;
    size_t at = hash & mask;
    for (;; at = (at + 1) & mask) {
        const int32_t slot = g_NameSlots[at];
        if (slot == 0) return at;
        if (g_RowHashes[slot - 1] == hash && std::strcmp(g_pBuiltinFunctions[slot - 1].name, name) == 0) return at;
    }
}

// Enters the next row not yet in the index, unless an earlier row has its name.
void IndexNextRow()
{
    const size_t at = NameSlot(g_pBuiltinFunctions[g_IndexedRows].name, g_RowHashes[g_IndexedRows]);
    if (g_NameSlots[at] == 0) g_NameSlots[at] = g_IndexedRows + 1;
    ++g_IndexedRows;
}

// Whether the index holds room for `rows` rows at most half full.
bool IndexHolds(int32_t rows) { return size_t(rows) * 2 <= g_SlotCount; }

// Empty slots for at least `rows` rows at most half full; false when memory runs out.
bool NewSlots(int32_t rows)
{
    size_t size = kFirstSlots;
    while (size < size_t(rows) * 2)
        size *= 2;
    auto* slots = static_cast<int32_t*>(MemoryManager::Alloc(sizeof(int32_t) * size, __FILE__, __LINE__, true));
    if (slots == nullptr) return false;
    MemoryManager::Free(g_NameSlots);
    g_NameSlots = slots;
    g_SlotCount = size;
    g_IndexedRows = 0;
    return true;
}

void IndexRows()
{
    if (g_IndexedRows == g_BuiltinFunctionCount) return;
    if (!IndexHolds(g_BuiltinFunctionCount) && !NewSlots(g_BuiltinFunctionCount)) return;
    while (g_IndexedRows < g_BuiltinFunctionCount)
        IndexNextRow();
}

// The first row named `name` (whose NameHash is `hash`), or -1.
int32_t FindRow(const char* name, uint32_t hash)
{
    IndexRows();
    if (g_NameSlots == nullptr) return -1;
    return g_NameSlots[NameSlot(name, hash)] - 1;
}

// Room for `rows` rows in all; false when memory runs out (the table is then unchanged).
bool Reserve(int32_t rows)
{
    if (rows <= g_BuiltinFunctionCapacity) return true;
    int32_t capacity = g_BuiltinFunctionCapacity == 0 ? kFirstRows : g_BuiltinFunctionCapacity;
    while (capacity < rows)
        capacity += kGrowRows;
    const size_t rowBytes = sizeof(BuiltinFunctionRow) * static_cast<size_t>(capacity);
    const size_t hashBytes = sizeof(uint32_t) * static_cast<size_t>(capacity);
    if (g_pBuiltinFunctions == nullptr) {
        // The first block is not cleared: no row at or past the count is read
        // (every reader stops at the count, the index holds only rows below
        // it), and each row is written whole as it is registered. Its pages are
        // touched only as far as the rows reach.
        auto* table = static_cast<BuiltinFunctionRow*>(MemoryManager::Alloc(rowBytes, __FILE__, __LINE__, false));
        if (table == nullptr) return false;
        auto* hashes = static_cast<uint32_t*>(MemoryManager::Alloc(hashBytes, __FILE__, __LINE__, false));
        if (hashes == nullptr) {
            MemoryManager::Free(table);
            return false;
        }
        g_pBuiltinFunctions = table;
        g_RowHashes = hashes;
    } else {
        auto* table =
            static_cast<BuiltinFunctionRow*>(MemoryManager::ReAlloc(g_pBuiltinFunctions, rowBytes, __FILE__, __LINE__));
        if (table == nullptr) return false;
        // Blocks that were already large enough are kept as they are; clear the new rows.
        std::memset(static_cast<void*>(table + g_BuiltinFunctionCapacity), 0,
                    sizeof(BuiltinFunctionRow) * static_cast<size_t>(capacity - g_BuiltinFunctionCapacity));
        g_pBuiltinFunctions = table;
        auto* hashes = static_cast<uint32_t*>(MemoryManager::ReAlloc(g_RowHashes, hashBytes, __FILE__, __LINE__));
        if (hashes == nullptr) return false;  // the rows grew, the capacity stays
        g_RowHashes = hashes;
    }
    g_BuiltinFunctionCapacity = capacity;
    // The index is made with the first block (a failure leaves it to the next lookup).
    if (g_NameSlots == nullptr) NewSlots(capacity);
    return true;
}

// Appends a row whose name is `name` itself, the capacity being there.
inline void AppendRow(const char* name, uint32_t hash, BuiltinFunction routine, int argc)
{
    const int32_t i = g_BuiltinFunctionCount;
    BuiltinFunctionRow& row = g_pBuiltinFunctions[i];
    row.name = name;
    row.routine = routine;
    row.argc = argc;
    row.extra = -1;
    g_RowHashes[i] = hash;
    g_BuiltinFunctionCount = i + 1;
    // Entered now unless the index is behind (it grows on the next lookup);
    // a name whose first slot is free (nearly every one) takes it at once.
    if (g_IndexedRows == i && IndexHolds(i + 1)) {
        int32_t& first = g_NameSlots[hash & (g_SlotCount - 1)];
        if (first == 0) {
            first = i + 1;
            g_IndexedRows = i + 1;
        } else {
            IndexNextRow();
        }
    }
}

// Room for one more row.
inline bool RoomForOne()
{
    return g_BuiltinFunctionCount < g_BuiltinFunctionCapacity || Reserve(g_BuiltinFunctionCount + 1);
}

[[gnu::cold]] void ReportLongName(const char* name)
{
    g_pDebugConsole->Output("Function_Register: built-in name longer than %d characters: %s\n", kBuiltinNameMax, name);
}

inline bool NameFits(const char* name, size_t length)
{
    if (length <= static_cast<size_t>(kBuiltinNameMax)) return true;
    ReportLongName(name);
    return false;
}
}  // namespace

void Function_Register(const char* name, BuiltinFunction routine, int argc)
{
    if (name == nullptr) return;
    const size_t length = std::strlen(name);
    if (!NameFits(name, length) || !RoomForOne()) return;
    const char* copy = CopyName(name, length);
    if (copy == nullptr) return;
    AppendRow(copy, NameHash(name, length), routine, argc);
}

namespace {
// A row past the table's room or with a name too long: the rare way, kept out
// of the common one so that it saves and restores no registers.
[[gnu::noinline]] void RegisterSlowly(NameKey name, BuiltinFunction routine, int argc)
{
    if (!NameFits(name.text, name.length) || !RoomForOne()) return;
    AppendRow(name.text, name.hash, routine, argc);
}
}  // namespace

void Function_Register(NameKey name, BuiltinFunction routine, int argc)
{
    if (name.length > static_cast<uint32_t>(kBuiltinNameMax) || g_BuiltinFunctionCount >= g_BuiltinFunctionCapacity) {
        RegisterSlowly(name, routine, argc);
        return;
    }
    AppendRow(name.text, name.hash, routine, argc);
}

void Function_RegisterRows(const BuiltinSpec* rows, size_t count)
{
    // Room for the whole table at once (the rows' names all fit: the compiler
    // checked them); a table that reaches past the first block grows the table
    // as the single calls would.
    if (!Reserve(g_BuiltinFunctionCount + static_cast<int32_t>(count))) {
        for (size_t i = 0; i < count && RoomForOne(); ++i)
            AppendRow(rows[i].name, rows[i].hash, rows[i].routine, rows[i].argc);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        AppendRow(rows[i].name, rows[i].hash, rows[i].routine, rows[i].argc);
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
    return Function_Find(name, NameHash(name), id);
}

bool Function_Find(const char* name, uint32_t hash, int* id)
{
    *id = -1;
    if (name == nullptr || name[0] == '\0') return false;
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
    MemoryManager::Free(g_RowHashes);
    g_pBuiltinFunctions = nullptr;
    g_RowHashes = nullptr;
    g_BuiltinFunctionCount = 0;
    g_BuiltinFunctionCapacity = 0;
    MemoryManager::Free(g_NameSlots);
    g_NameSlots = nullptr;
    g_SlotCount = 0;
    g_IndexedRows = 0;
    FreeNames();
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
