// The data-structure registry: id tables, DsMutex, the owning-mark rule, the
// collector's walk and shutdown.
#include "Function/Function_Data_Structures.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Platform/MemoryManager.h"
#include "Platform/Mutex.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

// Keeps the id tables for maps, lists, stacks, queues, grids and priorities. An id is an index
// into its table: Store fills the lowest free slot, and Release empties it and hands the object
// back for deletion. One mutex guards the tables, and because functions holding it call others
// that lock it, the same thread must be able to take it again. Marks in an element's kind say that
// its container owns a nested map or list; DS_DestroyOwned acts on them, and Reaches follows them
// to detect ownership loops. The collector and shutdown walk the same tables.
DS_RegistryState DS_Registry;

namespace {

Mutex& DsMutex()
{
    // Built on first use, so code running during static initialisation can already lock it.
    static Mutex mutex("DsMutex");
    return mutex;
}

// The lowest free slot, or a new one at the end; DsMutex is held.
template <typename T> int AllocIdHeld(DS_Table<T>& table)
{
    // Freed ids are handed out again, so an old id may later name a different structure; the map
    // serial exists to tell the two apart.
    if (!table.freeIds.Empty()) return table.freeIds.TakeLowest();
    if (table.count >= table.capacity) {
        // Grown by half again, so a document of many structures reallocates
        // a few dozen times, not once every 16 ids.
        const int32_t capacity = std::max<int32_t>(16, table.capacity + table.capacity / 2);
        table.slots = static_cast<T**>(MEM_REALLOC(table.slots, sizeof(T*) * static_cast<size_t>(capacity)));
        table.capacity = capacity;
    }
    return table.count++;
}

// The same, under DsMutex.
template <typename T> int AllocId(DS_Table<T>& table)
{
    DS_LockGuard lock;
    return AllocIdHeld(table);
}

// Stores an object under a new id.
template <typename T> int Store(DS_Table<T>& table, T* object)
{
    DS_LockGuard lock;
    // Taking the id and filling the slot happen under one lock, so other threads that lock never
    // see the id without its object.
    const int id = AllocIdHeld(table);
    table.slots[id] = object;
    return id;
}

template <typename T> T* Release(DS_Table<T>& table, int id)
{
    DS_LockGuard lock;
    if (id < 0 || id >= table.count) return nullptr;
    T* object = table.slots[id];
    if (object == nullptr) return nullptr;  // already free, and already on the heap
    // The slot is emptied before the caller deletes the object, so a lookup made during the delete
    // no longer finds it.
    table.slots[id] = nullptr;
    table.freeIds.Add(id);
    return object;
}

template <typename T> int CountOccupied(const DS_Table<T>& table)
{
    DS_LockGuard lock;
    int n = 0;
    for (int i = 0; i < table.count; ++i)
        n += table.slots[i] != nullptr;
    return n;
}

template <typename T> void DeleteAll(DS_Table<T>& table)
{
    // Deleting one structure may release others it owns, in this table too. Release then returns
    // null for their slots, and deleting null does nothing.
    for (int i = 0; i < table.count; ++i)
        delete Release(table, i);
}

template <typename T, typename F> void ForEachIn(const DS_Table<T>& table, F f)
{
    // Takes no lock; the collector functions that call it hold DsMutex for the whole walk.
    for (int i = 0; i < table.count; ++i)
        if (table.slots[i] != nullptr) f(table.slots[i]);
}

}  // namespace

void DS_LockMutex() { DsMutex().Lock(); }
void DS_UnlockMutex() { DsMutex().Unlock(); }

// Reserves an id without storing an object; the slot is the caller's to fill. The create functions
// below use Store, which does both.
int DS_AllocMapId() { return AllocId(DS_Registry.maps); }
int DS_AllocListId() { return AllocId(DS_Registry.lists); }
int DS_AllocStackId() { return AllocId(DS_Registry.stacks); }
int DS_AllocQueueId() { return AllocId(DS_Registry.queues); }
int DS_AllocGridId() { return AllocId(DS_Registry.grids); }
int DS_AllocPriorityId() { return AllocId(DS_Registry.priorities); }
CDS_Map* DS_ReleaseMapId(int id) { return Release(DS_Registry.maps, id); }
CDS_List* DS_ReleaseListId(int id) { return Release(DS_Registry.lists, id); }
CDS_Stack* DS_ReleaseStackId(int id) { return Release(DS_Registry.stacks, id); }
CDS_Queue* DS_ReleaseQueueId(int id) { return Release(DS_Registry.queues, id); }
CDS_Grid* DS_ReleaseGridId(int id) { return Release(DS_Registry.grids, id); }
CDS_Priority* DS_ReleasePriorityId(int id) { return Release(DS_Registry.priorities, id); }

int DS_ListCreate() { return Store(DS_Registry.lists, new CDS_List); }
int DS_MapCreate(int buckets) { return Store(DS_Registry.maps, new CDS_Map(buckets)); }
int DS_StackCreate() { return Store(DS_Registry.stacks, new CDS_Stack); }

int DS_GridCreate(int width, int height)
{
    if (!DS_GridSizeAllowed(width, height)) return -1;
    // Starts empty and is sized afterwards, so a failed allocation shows up as a false return. The
    // grid is registered only once it has its cells, and a failure uses up no id.
    auto* grid = new CDS_Grid(0, 0);
    if (!grid->SetSize(width, height)) {  // the cells could not be had
        delete grid;
        return -1;
    }
    return Store(DS_Registry.grids, grid);
}

void DS_ReportMissing() { Error_ReportRuntime("Data structure with index does not exist.", false); }

CDS_List* DS_FindList(int id)
{
    CDS_List* list = DS_Registry.lists.Get(id);
    if (list == nullptr) DS_ReportMissing();
    return list;
}

CDS_Map* DS_MapGetById(int id)
{
    // The lock covers only the lookup. A caller that goes on using the pointer while other threads
    // may destroy maps must hold DsMutex itself, as the nested built-ins do around NestedId.
    DS_LockGuard lock;
    return DS_Registry.maps.Get(id);
}

void DS_MapDestroyById(int id) { delete DS_ReleaseMapId(id); }

uint64_t DS_MapSerialById(int id)
{
    DS_LockGuard lock;
    const CDS_Map* map = DS_Registry.maps.Get(id);
    // 0 stands for an id with no map.
    return map != nullptr ? map->m_serial : 0;
}

bool DS_MapDestroyIfSerial(int id, uint64_t serial)
{
    CDS_Map* map = nullptr;
    {
        DS_LockGuard lock;
        const CDS_Map* held = DS_Registry.maps.Get(id);
        // Test and release share one lock, so the id cannot change hands between them. If map 3
        // was destroyed and its id reused by a map with another serial, this returns false and the
        // new map stays.
        if (held == nullptr || held->m_serial != serial) return false;
        map = DS_ReleaseMapId(id);
    }
    delete map;
    return true;
}
void DS_ListDestroyById(int id) { delete DS_ReleaseListId(id); }

void DS_DestroyOwned(const RValue* element)
{
    const uint32_t marks = element->kind & (DS_MARK_MAP | DS_MARK_LIST);
    if (marks == 0) return;
    RValue plain = *element;
    // The marks share the kind field with the type, so they are removed before the number is read.
    // This is done on a copy, which is freed again.
    plain.kind &= RVALUE_KIND_MASK;
    const int id = RValue_ToInt32(&plain);
    RValue_Free(&plain);
    DS_LockGuard lock;
    // A structure being cleared further up an ownership cycle is left to that
    // clear; its slot is freed before it is deleted, so a second mark of it
    // finds the slot free.
    if (marks & DS_MARK_MAP) {
        CDS_Map* map = DS_Registry.maps.Get(id);
        if (map != nullptr && !map->m_clearing) delete DS_ReleaseMapId(id);
    } else {
        CDS_List* list = DS_Registry.lists.Get(id);
        if (list != nullptr && !list->m_clearing) delete DS_ReleaseListId(id);
    }
}

namespace {

// Calls f(kind, id) for every structure that (kind, id) owns through its marks.
template <typename F> void ForEachOwned(int kind, int id, F f)
{
    auto visit = [&](const RValue* v) {
        const uint32_t marks = v->kind & (DS_MARK_MAP | DS_MARK_LIST);
        if (marks == 0) return;
        RValue plain;
        // Filled field by field instead of by copying the RValue, so no reference is taken and
        // nothing needs freeing.
        plain.v64 = v->v64;
        plain.flags = 0;
        plain.kind = v->kind & RVALUE_KIND_MASK;
        // Only numeric kinds can be an id here; a marked value of another kind counts as owning
        // nothing.
        if (plain.Kind() != RValueKind::Number && plain.Kind() != RValueKind::Int32 &&
            plain.Kind() != RValueKind::Int64 && plain.Kind() != RValueKind::Bool)
            return;
        f((marks & DS_MARK_MAP) ? DS_KIND_MAP : DS_KIND_LIST, RValue_ToInt32(&plain));
    };
    if (kind == DS_KIND_LIST) {
        if (CDS_List* list = DS_Registry.lists.Get(id))
            for (int i = 0; i < list->Size(); ++i)
                visit(list->GetElement(i));
    } else if (kind == DS_KIND_MAP) {
        if (CDS_Map* map = DS_Registry.maps.Get(id)) map->ForEach([&](CDS_MapEntry* e) { visit(&e->m_value); });
    }
}

bool Reaches(int fromKind, int fromId, int toKind, int toId, int depth)
{
    // If map 1 owns list 2 and is now to go into list 2, the search starts at map 1, follows its
    // mark to list 2 and matches here, so the caller refuses the mark.
    if (fromKind == toKind && fromId == toId) return true;
    if (depth > 10000) return true;  // deeper than any sound tree: refuse
    bool found = false;
    ForEachOwned(fromKind, fromId, [&](int k, int i) {
        // The walk cannot be stopped from inside the callback, so after a match the remaining
        // elements are skipped by this test.
        if (!found) found = Reaches(k, i, toKind, toId, depth + 1);
    });
    return found;
}

}  // namespace

bool DS_OwnershipWouldCycle(int containerKind, int containerId, int ownedKind, int ownedId)
{
    DS_LockGuard lock;
    // Searches from the structure to be owned down to the container: a path that way would become
    // a loop once the container owned it.
    return Reaches(ownedKind, ownedId, containerKind, containerId, 0);
}

// The sign is dropped, so -0.001 sets 0.001.
void DS_SetPrecision(double precision) { DS_Registry.precision = std::fabs(precision); }

// Counts filled slots, as table.count includes freed ones: five lists made and two destroyed give
// 3.
int DS_CountLists() { return CountOccupied(DS_Registry.lists); }
int DS_CountMaps() { return CountOccupied(DS_Registry.maps); }
int DS_CountGrids() { return CountOccupied(DS_Registry.grids); }
int DS_CountQueues() { return CountOccupied(DS_Registry.queues); }
int DS_CountStacks() { return CountOccupied(DS_Registry.stacks); }
int DS_CountPriorities() { return CountOccupied(DS_Registry.priorities); }

bool DS_MapAddRealPair(int mapId, const char* key, double real)
{
    // Unlike DS_MapAddReal, a null key or a missing map gives false here without a report.
    if (key == nullptr) return false;
    DS_LockGuard lock;
    CDS_Map* map = DS_Registry.maps.Get(mapId);
    if (map == nullptr) return false;
    map->AddNamedValue(key, real);
    return true;
}

int DS_MapCreateFromPairs(int count, ...)
{
    // Filled before Store gives it an id, so no other thread can reach a half-filled map.
    CDS_Map* map = new CDS_Map;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        // Each entry is a key, a double and a text, and all three are read even when the key is
        // null, or the next entry would start in the wrong place. Callers must write 5.0, not 5,
        // since va_arg does not convert.
        const char* key = va_arg(args, const char*);
        const double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        if (key != nullptr) map->AddNamedValue(key, real, text);
    }
    va_end(args);
    return Store(DS_Registry.maps, map);
}

void DS_GCCollectRoots(GC_ObjectList* list)
{
    DS_LockGuard lock;
    ForEachIn(DS_Registry.maps, [&](CDS_Map* m) { m->GatherGCRoots(list); });
    ForEachIn(DS_Registry.lists, [&](CDS_List* l) { l->GatherGCRoots(list); });
    ForEachIn(DS_Registry.stacks, [&](CDS_Stack* s) { s->GatherGCRoots(list); });
    ForEachIn(DS_Registry.queues, [&](CDS_Queue* q) { q->GatherGCRoots(list); });
    ForEachIn(DS_Registry.grids, [&](CDS_Grid* g) { g->GatherGCRoots(list); });
    ForEachIn(DS_Registry.priorities, [&](CDS_Priority* p) { p->GatherGCRoots(list); });
}

void DS_GCMark(uint32_t* bitmap, int bitCount)
{
    DS_LockGuard lock;
    ForEachIn(DS_Registry.maps, [&](CDS_Map* m) { m->MarkGCReferences(bitmap, bitCount); });
    ForEachIn(DS_Registry.lists, [&](CDS_List* l) { l->MarkGCReferences(bitmap, bitCount); });
    ForEachIn(DS_Registry.stacks, [&](CDS_Stack* s) { s->MarkGCReferences(bitmap, bitCount); });
    ForEachIn(DS_Registry.queues, [&](CDS_Queue* q) { q->MarkGCReferences(bitmap, bitCount); });
    ForEachIn(DS_Registry.grids, [&](CDS_Grid* g) { g->MarkGCReferences(bitmap, bitCount); });
    ForEachIn(DS_Registry.priorities, [&](CDS_Priority* p) { p->MarkGCReferences(bitmap, bitCount); });
}

void DS_DestroyAll()
{
    DS_LockGuard lock;
    // Structures owned by a map leave their own tables along with it, so the later passes find
    // those slots empty.
    DeleteAll(DS_Registry.maps);
    DeleteAll(DS_Registry.lists);
    DeleteAll(DS_Registry.stacks);
    DeleteAll(DS_Registry.queues);
    DeleteAll(DS_Registry.grids);
    DeleteAll(DS_Registry.priorities);
    // Comes after the deletes, when the tables hold no more maps.
    DS_MapReleaseSpareStorage();
}

void DS_Reset()
{
    DS_LockGuard lock;
    DS_DestroyAll();
    MEM_FREE(DS_Registry.maps.slots);
    MEM_FREE(DS_Registry.lists.slots);
    MEM_FREE(DS_Registry.stacks.slots);
    MEM_FREE(DS_Registry.queues.slots);
    MEM_FREE(DS_Registry.grids.slots);
    MEM_FREE(DS_Registry.priorities.slots);
    // The slot arrays have just been freed, so their pointers, counts and free ids must go too; a
    // later create then starts from an empty table. The precision also returns to its default.
    DS_Registry = DS_RegistryState{};
}

// ---- Entry points for native code --------------------------------------------

void DS_ListAddInt64(int listId, int64_t value)
{
    if (CDS_List* list = DS_FindList(listId)) {
        const RValue v = RValue_Int64(value);
        list->Add(&v);
    }
}

void DS_ListAddMap(int listId, int mapId)
{
    if (CDS_List* list = DS_FindList(listId)) {
        const RValue v = RValue_Real(mapId);
        list->Add(&v);
        // The map is added as a plain number first and marked only if no loop would result. A
        // refused map therefore stays in the list as a bare id that the list does not own.
        if (!DS_OwnershipWouldCycle(DS_KIND_LIST, listId, DS_KIND_MAP, mapId))
            list->GetElement(list->Size() - 1)->kind |= DS_MARK_MAP;
    }
}

void DS_ListClearById(int listId)
{
    if (CDS_List* list = DS_FindList(listId)) list->Clear();
}
