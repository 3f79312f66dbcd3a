// Variable names and ids.
#include "Code/Code_Variable.h"

#include "Code/Code_Error.h"
#include "Code/Code_GC.h"
#include "Code/Code_NameIndex.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Support/Support_NameMap.h"
#include "Variable/Variable_BuiltIn.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {
// A list of owned names indexed by slot; a null entry is an index without a name.
// The used count is the index past the highest entry ever stored.
struct NameList
{
    std::vector<char*> items;
    int used = 0;
    // Every entry below this one holds a name: the search for a free entry
    // starts here, so adding many names stays linear.
    int filledBelow = 0;

    NameList() = default;
    NameList(const NameList&) = delete;
    NameList& operator=(const NameList&) = delete;
    ~NameList() { Free(); }

    int Capacity() const { return (int)items.size(); }

    void SetLength(int n)
    {
        for (size_t i = (size_t)n; i < items.size(); ++i)
            delete[] items[i];
        items.resize((size_t)n, nullptr);
        if (used > n) used = n;
        if (filledBelow > n) filledBelow = n;
    }

    void Free()
    {
        for (char* s : items)
            delete[] s;
        items.clear();
        used = 0;
        filledBelow = 0;
    }

    void Set(int index, const char* name)
    {
        delete[] items[(size_t)index];
        items[(size_t)index] = Copy(name);
        if (used < index + 1) used = index + 1;
    }

    const char* Get(int index) const
    {
        if (index < 0 || index >= Capacity()) return nullptr;
        return items[(size_t)index];
    }

    int Find(const char* name) const
    {
        for (int i = 0; i < used && i < Capacity(); ++i)
            if (items[(size_t)i] != nullptr && std::strcmp(items[(size_t)i], name) == 0) return i;
        return -1;
    }

    // Stores a copy at the first empty entry below the used count, else at the used
    // count. A full list doubles first, so a run-time name always gets a place of its own.
    int AddToFreeSlot(const char* name)
    {
        int index = used;
        for (int i = filledBelow; i < used && i < Capacity(); ++i) {
            if (items[(size_t)i] == nullptr) {
                index = i;
                break;
            }
        }
        filledBelow = index + 1;
        if (index >= Capacity()) {
            int grown = Capacity() < 8 ? 8 : Capacity() * 2;
            while (grown <= index)
                grown *= 2;
            items.resize((size_t)grown, nullptr);
        }
        Set(index, name);
        return index;
    }

    static char* Copy(const char* name)
    {
        size_t n = std::strlen(name);
        char* c = new char[n + 1];
        std::memcpy(c, name, n + 1);
        return c;
    }
};

struct LocalRow
{
    std::string codeName;
    std::vector<std::string> names;
};

NameList g_GlobalNames;
NameList g_InstanceNames;
// Name -> instance variable id, with the entry order kept for reverse lookups.
NameMap<int>* g_NameToId = nullptr;
std::vector<std::pair<std::string, int>> g_NameToIdOrder;
// The names given ids by name alone, in order; the index points at the copies.
std::vector<const char*> g_AddedNames;
NameText g_AddedText;
NameIndex g_AddedIndex;  // name -> its row in g_AddedNames
std::vector<LocalRow> g_Locals;
int g_DataFormat = 17;

void EnsureMap()
{
    if (g_NameToId == nullptr) {
        g_NameToId = new NameMap<int>();
        g_NameToId->reserve(128);
    }
}

// Names looked up lately, by the address of their text: the engine's own
// names and the strings of game code are looked up again and again (every
// member read and write by name). An entry keeps a copy of the name, so other
// text later found at the same address is not taken for it; any change of the
// name map empties every thread's entries (through the stamp).
struct NameCacheEntry
{
    const char* text = nullptr;
    int id = -1;
    char name[20] = {};
};
struct NameCache
{
    uint32_t stamp = 0;
    NameCacheEntry entries[256];
};
std::atomic<uint32_t> g_NameMapStamp{1};
// Made on a thread's first lookup: as a thread-local table it would be copied
// into every thread the program starts, most of which never look a name up.
thread_local std::unique_ptr<NameCache> t_NameCache;

void ForgetCachedNames() { g_NameMapStamp.fetch_add(1, std::memory_order_relaxed); }

void MapSet(const char* name, int id)
{
    ForgetCachedNames();
    EnsureMap();
    auto it = g_NameToId->find(std::string_view(name));
    if (it != g_NameToId->end()) {
        it->second = id;
        for (auto& e : g_NameToIdOrder)
            if (e.first == name) e.second = id;
        return;
    }
    g_NameToId->emplace(name, id);
    g_NameToIdOrder.emplace_back(name, id);
}

int MapFindUncached(const char* name)
{
    if (g_NameToId == nullptr) return -1;
    auto it = g_NameToId->find(std::string_view(name));
    return it == g_NameToId->end() ? -1 : it->second;
}

int MapFind(const char* name)
{
    if (name == nullptr) return -1;
    if (!t_NameCache) t_NameCache = std::make_unique<NameCache>();
    NameCache& cache = *t_NameCache;
    const uint32_t stamp = g_NameMapStamp.load(std::memory_order_relaxed);
    if (cache.stamp != stamp) {
        for (NameCacheEntry& e : cache.entries)
            e.text = nullptr;
        cache.stamp = stamp;
    }
    const auto address = reinterpret_cast<uintptr_t>(name);
    NameCacheEntry& e = cache.entries[(address * 0x9E3779B97F4A7C15ull) >> 56];
    if (e.text == name && std::strcmp(e.name, name) == 0) return e.id;
    const int id = MapFindUncached(name);
    const size_t length = std::strlen(name);
    if (length < sizeof e.name) {
        e.text = name;
        e.id = id;
        std::memcpy(e.name, name, length + 1);
    }
    return id;
}

const LocalRow* FindLocals(const char* codeName)
{
    if (codeName == nullptr) return nullptr;
    for (const LocalRow& row : g_Locals)
        if (row.codeName == codeName) return &row;
    return nullptr;
}

bool IsGlobalWithoutRuntime(KTObjectBase* object)
{
    return object != nullptr && object == g_pGlobal && !GC_State.enabled;
}
}  // namespace

void Code_Variable_Init(int globalCount, int instanceCount)
{
    g_GlobalNames.Free();
    g_InstanceNames.Free();
    g_GlobalNames.SetLength(globalCount > 0 ? globalCount : 0);
    g_InstanceNames.SetLength(instanceCount > 0 ? instanceCount : 0);
    delete g_NameToId;
    g_NameToId = nullptr;
    g_NameToIdOrder.clear();
    ForgetCachedNames();
    EnsureMap();
}

void Code_Variable_Free()
{
    g_GlobalNames.Free();
    g_InstanceNames.Free();
    delete g_NameToId;
    g_NameToId = nullptr;
    g_NameToIdOrder.clear();
    ForgetCachedNames();
    g_AddedNames.clear();
    g_AddedIndex.Clear();
    g_AddedText.Clear();
    g_Locals.clear();
}

void Code_Variable_SetDataFormat(int version) { g_DataFormat = version; }

void Code_Variable_AddLocals(const char* codeEntryName, int count, const char* const* names)
{
    LocalRow row;
    row.codeName = codeEntryName ? codeEntryName : "";
    for (int i = 0; i < count; ++i)
        row.names.emplace_back(names[i] ? names[i] : "");
    g_Locals.push_back(std::move(row));
}

void Code_Variable_ClearLocals() { g_Locals.clear(); }

int Code_Variable_Define(const char* name, int scope, int index)
{
    switch (scope) {
    case VARSCOPE_GLOBAL_OR_SELF: {
        int g = Code_Variable_FindGlobal(name);
        if (g >= 0) return g + VARIABLE_SLOT_BASE;
        int id = MapFind(name);
        if (id >= 0) return id + VARIABLE_SLOT_BASE;
        return Variable_BuiltIn_Find(name);
    }
    case VARSCOPE_GLOBAL:
        if (index >= 0 && index < g_GlobalNames.Capacity()) g_GlobalNames.Set(index, name);
        return index + VARIABLE_SLOT_BASE;
    case VARSCOPE_SELF:
        if (index >= 0 && index < g_InstanceNames.Capacity()) g_InstanceNames.Set(index, name);
        MapSet(name, index);
        return index + VARIABLE_SLOT_BASE;
    default:
        return index + VARIABLE_SLOT_BASE;
    }
}

int Code_Variable_FindOrAddName(const char* name)
{
    if (name == nullptr) return -1;
    // Hashed once for the built-ins' index and the added names'.
    return Code_Variable_FindOrAddName(name, NameHash(name), false);
}

int Code_Variable_FindOrAddName(const char* name, uint32_t hash, bool literal)
{
    if (name == nullptr) return -1;
    const int builtin = Variable_BuiltIn_Find(name, hash);
    if (builtin >= 0) return builtin;
    // Looked for once: a new name takes the slot the search ended at.
    const int row = int(g_AddedNames.size());
    const int found = g_AddedIndex.FindOrAdd(name, hash, row, [literal](const char* text) {
        const char* kept = literal ? text : g_AddedText.Copy(text);
        g_AddedNames.push_back(kept);
        return kept;
    });
    return VARIABLE_SLOT_BASE + (found >= 0 ? found : row);
}

void Code_Variable_ReserveNames(int count)
{
    if (count <= 0) return;
    g_AddedNames.reserve(g_AddedNames.size() + size_t(count));
    g_AddedIndex.Reserve(g_AddedIndex.Count() + size_t(count));
}

int Code_Variable_FindOrAdd(KTObjectBase* object, const char* name)
{
    if (name == nullptr) return -1;
    if (IsGlobalWithoutRuntime(object)) {
        int g = Code_Variable_FindGlobal(name);
        if (g >= 0) return g;
        return g_GlobalNames.AddToFreeSlot(name);
    }
    int id = MapFind(name);
    if (id >= 0) return id;
    int index = g_InstanceNames.AddToFreeSlot(name);
    MapSet(name, index);
    return index;
}

int Code_Variable_Find(KTObjectBase* object, const char* name)
{
    if (name == nullptr) return -1;
    if (IsGlobalWithoutRuntime(object)) return Code_Variable_FindGlobal(name);
    return MapFind(name);
}

int Code_Variable_FindId(const char* name) { return name ? MapFind(name) : -1; }

uint32_t Code_Variable_NameStamp() { return g_NameMapStamp.load(std::memory_order_relaxed); }

int Code_Variable_FindGlobal(const char* name) { return name ? g_GlobalNames.Find(name) : -1; }

const char* Code_Variable_GetName(const char* codeEntryName, int scope, int id)
{
    static const char kUnknown[] = "<unknown variable>";
    if (id < VARIABLE_SLOT_BASE) return Variable_BuiltIn_GetName(id);
    int e = id - VARIABLE_SLOT_BASE;
    if (g_DataFormat <= 14) return e < (int)g_AddedNames.size() ? g_AddedNames[(size_t)e] : kUnknown;
    switch (scope) {
    case VARSCOPE_GLOBAL: {
        const char* n = e < g_GlobalNames.used ? g_GlobalNames.Get(e) : nullptr;
        return n ? n : kUnknown;
    }
    case VARSCOPE_LOCAL:
    case VARSCOPE_LOCAL2: {
        const LocalRow* row = FindLocals(codeEntryName);
        if (row == nullptr && GC_State.enabled && codeEntryName != nullptr) {
            const CScript* script = Script_FindCodeOwner(codeEntryName);
            if (script != nullptr && script->m_name != nullptr) {
                std::string alt = std::string("tsl_Script_") + script->m_name;
                row = FindLocals(alt.c_str());
            }
        }
        if (row != nullptr && e < (int)row->names.size()) return row->names[(size_t)e].c_str();
        return kUnknown;
    }
    case VARSCOPE_MEMBER:
    case VARSCOPE_SELF:
    case VARSCOPE_CHAIN:
        break;
    default:
        if (scope <= VARIABLE_SLOT_BASE) return kUnknown;
        break;
    }
    if (e < g_InstanceNames.used)
        if (const char* n = g_InstanceNames.Get(e)) return n;
    for (size_t i = g_NameToIdOrder.size(); i-- > 0;)
        if (g_NameToIdOrder[i].second == e) return g_NameToIdOrder[i].first.c_str();
    return kUnknown;
}

int Code_Variable_FindForDebugger(const char* name, int kind)
{
    if (name == nullptr) return -1;
    int builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    if (kind == 1 || kind == 3) {
        int id = MapFind(name);
        if (id >= 0) return id + VARIABLE_SLOT_BASE;
    }
    if (kind == 0 || kind == 3) {
        int g = Code_Variable_FindGlobal(name);
        if (g >= 0) return g + VARIABLE_SLOT_BASE;
    }
    if (kind == 2 || kind == 3) {
        const char* running = g_pCurrentCode != nullptr ? g_pCurrentCode->m_name : nullptr;
        if (const LocalRow* row = FindLocals(running))
            for (size_t i = 0; i < row->names.size(); ++i)
                if (row->names[i] == name) return (int)i + VARIABLE_SLOT_BASE;
    }
    return -1;
}

int Code_Variable_GlobalNameCount() { return g_GlobalNames.used; }
int Code_Variable_GlobalNameCapacity() { return g_GlobalNames.Capacity(); }
int Code_Variable_InstanceNameCount() { return g_InstanceNames.used; }
int Code_Variable_InstanceNameCapacity() { return g_InstanceNames.Capacity(); }
const char* Code_Variable_GlobalName(int index) { return g_GlobalNames.Get(index); }
const char* Code_Variable_InstanceName(int index) { return g_InstanceNames.Get(index); }
int Code_Variable_LocalsListCount() { return int(g_Locals.size()); }
const char* Code_Variable_LocalsListCode(int row)
{
    return row >= 0 && row < int(g_Locals.size()) ? g_Locals[size_t(row)].codeName.c_str() : nullptr;
}
int Code_Variable_LocalsListSize(int row)
{
    return row >= 0 && row < int(g_Locals.size()) ? int(g_Locals[size_t(row)].names.size()) : 0;
}
const char* Code_Variable_LocalsListName(int row, int index)
{
    if (row < 0 || row >= int(g_Locals.size())) return nullptr;
    const LocalRow& r = g_Locals[size_t(row)];
    return index >= 0 && index < int(r.names.size()) ? r.names[size_t(index)].c_str() : nullptr;
}
