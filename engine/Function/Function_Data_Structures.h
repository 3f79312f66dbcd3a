// The data-structure registry: six id tables (maps, lists, stacks, queues,
// grids, priority queues), the "DsMutex" lock, the shared precision and checked
// mode, and the registration of the ds_ built-ins.
//
// An id is a slot index within its kind; the lowest free slot is reused first
// and a table grows by half again when full. Every id allocation and release, and
// every walk of the tables (the collector's, ds_exists, DS_DestroyAll), holds
// DsMutex, because HTTP threads add to maps while the collector may walk the
// tables from its own thread.
#pragma once

#include "Support/Support_Data_Structures.h"

#include <cstdint>
#include <vector>

struct GC_ObjectList;
struct RValue;
class CInstance;

// ds_exists numbers the kinds.
enum DS_Kind
{
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

// The ids of a table given back and not yet handed out again, as a bit per
// id with a second level of a bit per word of the first (set: the word has a
// free id). The lowest is found with two bit scans past the lowest second-level
// word that may have a bit set, and every change is constant time: a document
// that destroys and makes thousands of structures costs no more per id than
// one of a few.
class DS_FreeIds
{
public:
    bool Empty() const { return m_count == 0; }
    // id is not in the set.
    void Add(int32_t id)
    {
        const size_t w = size_t(id) >> 6, top = w >> 6;
        if (w >= m_bits.size()) m_bits.resize(w + 1, 0);
        if (top >= m_words.size()) m_words.resize(top + 1, 0);
        m_bits[w] |= uint64_t(1) << (id & 63);
        m_words[top] |= uint64_t(1) << (w & 63);
        if (top < m_first) m_first = top;
        ++m_count;
    }
    // The lowest id of the set, taken out of it; the set is not empty.
    int32_t TakeLowest()
    {
        while (m_words[m_first] == 0)
            ++m_first;
        const size_t w = (m_first << 6) + size_t(__builtin_ctzll(m_words[m_first]));
        const int bit = __builtin_ctzll(m_bits[w]);
        m_bits[w] &= m_bits[w] - 1;
        if (m_bits[w] == 0) m_words[m_first] &= ~(uint64_t(1) << (w & 63));
        --m_count;
        return int32_t((w << 6) + size_t(bit));
    }

private:
    std::vector<uint64_t> m_bits;
    std::vector<uint64_t> m_words;
    size_t m_first = 0;  // no word of m_words below it has a bit set
    int32_t m_count = 0;
};

template <typename T> struct DS_Table
{
    int32_t capacity = 0;
    T** slots = nullptr;
    int32_t count = 0;  // one past the highest id ever given
    // The ids below `count` given back: the lowest of them is the next id
    // handed out (or `count` when there is none).
    DS_FreeIds freeIds;

    T* Get(int id) const { return id >= 0 && id < count ? slots[id] : nullptr; }
};

struct DS_RegistryState
{
    DS_Table<CDS_Map> maps;
    DS_Table<CDS_List> lists;
    DS_Table<CDS_Stack> stacks;
    DS_Table<CDS_Queue> queues;
    DS_Table<CDS_Grid> grids;
    DS_Table<CDS_Priority> priorities;
    double precision = 0.00000001;  // epsilon of every data-structure comparison
    bool checkedMode = true;        // ds_grid_get/ds_grid_set check their cells
};
extern DS_RegistryState DS_Registry;

void DS_LockMutex();
void DS_UnlockMutex();
struct DS_LockGuard
{
    DS_LockGuard() { DS_LockMutex(); }
    ~DS_LockGuard() { DS_UnlockMutex(); }
    DS_LockGuard(const DS_LockGuard&) = delete;
    DS_LockGuard& operator=(const DS_LockGuard&) = delete;
};

// Id allocation (the caller stores the new object in the slot) and release,
// both under DsMutex. Release returns what the slot held and frees the slot
// before the caller deletes it, so a structure reached again through an
// ownership cycle while it is being deleted is found gone.
int DS_AllocMapId();
int DS_AllocListId();
int DS_AllocStackId();
int DS_AllocQueueId();
int DS_AllocGridId();
int DS_AllocPriorityId();
CDS_Map* DS_ReleaseMapId(int id);
CDS_List* DS_ReleaseListId(int id);
CDS_Stack* DS_ReleaseStackId(int id);
CDS_Queue* DS_ReleaseQueueId(int id);
CDS_Grid* DS_ReleaseGridId(int id);
CDS_Priority* DS_ReleasePriorityId(int id);

// New structures, stored under a fresh id; the id is returned.
int DS_ListCreate();
int DS_MapCreate(int buckets = 256);
// -1 for a negative size or one above DS_GRID_MAX_CELLS.
int DS_GridCreate(int width, int height);
int DS_StackCreate();

// Lookups: the structure or null. DS_FindList reports "Data structure with
// index does not exist." for an invalid id; DS_MapGetById does not.
CDS_List* DS_FindList(int id);
CDS_Map* DS_MapGetById(int id);
// Destroys a map or list by id (its owned structures with it); a free slot or
// an id outside the table does nothing.
void DS_MapDestroyById(int id);
void DS_ListDestroyById(int id);
// The serial (CDS_Map::m_serial) of the map at id, 0 for none. Code that makes
// a map and destroys it later keeps the serial with the id and destroys it
// through DS_MapDestroyIfSerial: game code may destroy that map itself, and a
// new map may then take its id.
uint64_t DS_MapSerialById(int id);
// Destroys the map at id only while it is the map of that serial; true when
// it did.
bool DS_MapDestroyIfSerial(int id, uint64_t serial);

// The owning-mark rule of clearing: destroys the map (bit 31) or list (bit 30)
// that the element owns, unless it is gone or is being cleared already.
void DS_DestroyOwned(const RValue* element);
// True when marking an element of container (kind, id) as owning (ownedKind,
// ownedId) would make an ownership cycle: the owned structure is the container
// or owns it through its own marks. Such marks are refused.
bool DS_OwnershipWouldCycle(int containerKind, int containerId, int ownedKind, int ownedId);

void DS_SetPrecision(double precision);
// Re-registers ds_grid_get and ds_grid_set to the checked routines (on) or
// the unchecked ones (off); tsl_release_mode calls it.
void DS_SetCheckedMode(bool checked);

int DS_CountLists();
int DS_CountMaps();
int DS_CountGrids();
int DS_CountQueues();
int DS_CountStacks();
int DS_CountPriorities();

// Maps filled by native code.
bool DS_MapAddRealPair(int mapId, const char* key, double real);
// count triples (key text, real, value text or null); a new map's id.
int DS_MapCreateFromPairs(int count, ...);

// The collector's walk over all six tables, under DsMutex.
void DS_GCCollectRoots(GC_ObjectList* list);
void DS_GCMark(uint32_t* bitmap, int bitCount);
// Shutdown: destroys every data structure; the tables keep their counts.
void DS_DestroyAll();
// Destroys everything and forgets the tables (tests, restart).
void DS_Reset();

// Reports "Data structure with index does not exist." (not fatal).
void DS_ReportMissing();

// Registers the ds_ built-ins in their fixed order. The ds_map_ rows come
// from DS_RegisterMapBuiltins (the map family), at their place in the order.
void InitFunctions_DataStructures();
void DS_RegisterMapBuiltins();

// load_csv (registered by the file family): the id of a new grid holding the
// named CSV file's fields as strings, or -1.
void F_LoadCsv(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Entry points for compiled game code and native callers.
void Direct_DsStackPush(int argc, RValue* values);
RValue* Direct_DsStackPop(int id);
void DS_QueueDequeueById(int id, RValue* out);
int DS_QueueSizeById(int id);
void DS_ListAddInt64(int listId, int64_t value);
void DS_ListAddMap(int listId, int mapId);
void DS_ListClearById(int listId);
