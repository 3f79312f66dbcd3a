#include "Object/Object_Lists.h"

#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Main.h"
#include "Object/Object_RunLink.h"
#include "Option/Option_Main.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

CollisionPair* g_CollisionPairs = nullptr;
int g_CollisionPairCount = 0;

namespace {

// The last subtype listed for each event type, or -1 for a type with no lists
// built here (collision lists stay empty: the pairs serve them).
constexpr int kLastListed[kObjectListTypes] = {
    /* create */ 0,     /* destroy */ 0,     /* alarm */ 12,   /* step */ 16,       /* collision */ -1,
    /* keyboard */ 128, /* mouse */ 128,     /* other */ 128,  /* draw */ 77,       /* keypress */ 128,
    /* keyrelease */ 128, /* 11 */ -1,       /* 12 */ -1,      /* gesture */ 128,   /* pre-create */ 0};

// Where a type's subtypes start among the listable (type, subtype) pairs:
// only those get a slot, so the index is a few hundred words rather than one
// for each of the 3,840 pairs.
struct ListedType
{
    int32_t firstSlot;
    int32_t lastSubtype;
};

constexpr std::array<ListedType, kObjectListTypes> kListed = [] {
    std::array<ListedType, kObjectListTypes> listed{};
    int slot = 0;
    for (int type = 0; type < kObjectListTypes; ++type) {
        listed[type] = ListedType{slot, kLastListed[type]};
        slot += kLastListed[type] + 1;
    }
    return listed;
}();

constexpr int kListSlots = kListed.back().firstSlot + kLastListed[kObjectListTypes - 1] + 1;

// The lists are kept side by side in the order they are first filled, and
// where says where each listable (type, subtype) list is: 0 for one never
// filled, which reads as the empty list, else its place plus one. A game
// fills a few dozen lists, so the count, the index and the lists in use share
// the table's first page, which is a page of its own: building and reading
// the lists fault in that one page, where tables with room for every pair
// spread them over some 100 KB and several pages.
struct alignas(4096) ListTable
{
    int listCount = 0;
    uint16_t where[kListSlots] = {};
    ObjectEventList lists[kListSlots];
};
ListTable s_table;
const ObjectEventList kNoList{};
int g_pairCapacity = 0;

// The storage the lists were given a build at a time: a build gives every
// list that lacks room the room it needs from one block, rather than growing
// each list a few entries at a time. Each block's first word names the block
// before it (plain memory, so that it outlives any order of destruction).
void* g_listBlocks = nullptr;

int* NewListBlock(size_t objects)
{
    auto* block = static_cast<uint8_t*>(malloc(sizeof(void*) + objects * sizeof(int)));
    if (block == nullptr) std::abort();
    std::memcpy(block, &g_listBlocks, sizeof(void*));
    g_listBlocks = block;
    return reinterpret_cast<int*>(block + sizeof(void*));
}

void FreeListBlocks()
{
    while (g_listBlocks != nullptr) {
        void* before;
        std::memcpy(&before, g_listBlocks, sizeof(void*));
        free(g_listBlocks);
        g_listBlocks = before;
    }
}

// The collision handlers the walk of the maps meets, object by object in
// index order: BuildPairs works from these rather than walking the maps again.
struct CollisionEntry
{
    CObject* object;
    int index;
    int other;
};

// Calls fn(slot, object) for each listed (type, subtype) of each object's own
// events, objects in index order, and notes in `collisions` each collision
// handler whose other object's index lies in the table's range.
template <typename Fn> void ForEachListed(std::vector<CollisionEntry>& collisions, Fn&& fn)
{
    const int count = Object_Count();
    for (int i = 0; i < count; ++i) {
        CObject* o = Object_Get(i);
        if (o == nullptr) continue;
        for (const auto& [key, event] : o->m_events) {
            if (event == nullptr) continue;
            const int64_t type = key >> 32;
            const int64_t sub = static_cast<int32_t>(key & 0xFFFFFFFF);
            if (type == ev_collision) {
                if (sub >= 0 && sub < count) collisions.push_back(CollisionEntry{o, i, int(sub)});
                continue;
            }
            if (type < 0 || type >= kObjectListTypes || sub < 0 || sub > kListed[type].lastSubtype) continue;
            fn(kListed[type].firstSlot + int(sub), i);
        }
    }
}

// Each listed (type, subtype) gets the objects with that event, in index order:
// one pass over each object's own events rather than a lookup per subtype.
// A first pass counts what each list holds (the lists are numbered in the
// order they are first filled), so that each gets its room at once.
void BuildLists(std::vector<CollisionEntry>& collisions)
{
    ListTable& t = s_table;
    // Kept lists start empty. At the first build the table's page has never
    // been touched, and a store brings it in with one fault, where a load
    // first would map the shared zero page and the store then fault again to
    // copy it: the first list's count is stored before the count of lists is
    // read (it is already 0 when there is no first list).
    t.lists[0].count = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    for (int i = 1; i < t.listCount; ++i)
        t.lists[i].count = 0;
    // The first pass notes each entry's list, so that the second fills the
    // lists from the notes rather than walking every object's map again.
    struct Entry
    {
        uint16_t list;
        int object;
    };
    std::vector<Entry> entries;
    // Room for a few handlers an object, so that the notes grow a step or two at most.
    entries.reserve(static_cast<size_t>(std::max(Object_Count(), 0)) * 4);
    ForEachListed(collisions, [&](int slot, int object) {
        uint16_t& where = t.where[slot];
        if (where == 0) where = static_cast<uint16_t>(++t.listCount);
        ++t.lists[where - 1].count;
        entries.push_back(Entry{static_cast<uint16_t>(where - 1), object});
    });
    size_t wanted = 0;
    for (int i = 0; i < t.listCount; ++i)
        if (t.lists[i].count > t.lists[i].capacity) wanted += static_cast<size_t>(t.lists[i].count);
    if (wanted > 0) {
        int* room = NewListBlock(wanted);
        for (int i = 0; i < t.listCount; ++i) {
            ObjectEventList& list = t.lists[i];
            if (list.count <= list.capacity) continue;
            if (!list.inBlock) free(list.objects);
            list.objects = room;
            list.inBlock = true;
            list.capacity = list.count;
            room += list.count;
        }
    }
    // Every list now has room for what it holds (its own storage when that
    // was large enough), so filling it needs no check.
    for (int i = 0; i < t.listCount; ++i)
        t.lists[i].count = 0;
    for (const Entry& e : entries) {
        ObjectEventList& list = t.lists[e.list];
        list.objects[list.count++] = e.object;
    }
}

// The pair list is kept when the header asks for it or the collision tree is
// not in use (the tree is forced on in the newer model).
bool Objects_PairListWanted()
{
    if (((g_GameInfo.featureMask >> 32) & 0x2000000u) != 0) return true;
    const bool tree = g_GameInfo.newerModel || Options_Get(OPT_COLLISION_TREE);
    return !tree;
}

bool PairPresent(int a, int b)
{
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    for (int k = 0; k < g_CollisionPairCount; ++k) {
        const CollisionPair& p = g_CollisionPairs[k];
        if ((p.i < p.j ? p.i : p.j) == lo && (p.i < p.j ? p.j : p.i) == hi) return true;
    }
    return false;
}

void BuildPairs(std::vector<CollisionEntry>& collisions)
{
    bool anyPhysics = false;
    Object_ForEach([&](CObject* o) { anyPhysics = anyPhysics || o->m_usesPhysics; });
    const bool buildList = Objects_PairListWanted() || anyPhysics;
    g_CollisionPairCount = 0;
    // The entries stand object by object in index order; each object's
    // others are taken in index order.
    for (size_t from = 0; from < collisions.size();) {
        size_t to = from + 1;
        while (to < collisions.size() && collisions[to].index == collisions[from].index)
            ++to;
        std::sort(collisions.begin() + std::ptrdiff_t(from), collisions.begin() + std::ptrdiff_t(to),
                  [](const CollisionEntry& a, const CollisionEntry& b) { return a.other < b.other; });
        CObject* oi = collisions[from].object;
        const int i = collisions[from].index;
        for (size_t k = from; k < to; ++k) {
            const int j = collisions[k].other;
            CObject* oj = Object_Get(j);
            oi->m_flags |= kObjCollisionPair;
            if (oj != nullptr) oj->m_flags |= kObjCollisionPair;
            if (!buildList || PairPresent(i, j)) continue;
            if (g_CollisionPairCount >= g_pairCapacity) {
                g_pairCapacity += 5;
                g_CollisionPairs = static_cast<CollisionPair*>(
                    realloc(g_CollisionPairs, sizeof(CollisionPair) * static_cast<size_t>(g_pairCapacity)));
            }
            g_CollisionPairs[g_CollisionPairCount++] = CollisionPair{i, j, oi, oj, 1};
        }
        from = to;
    }
}

}  // namespace

const ObjectEventList* ObjectLists_Get(int type, int subtype)
{
    if (type < 0 || type >= kObjectListTypes || subtype < 0 || subtype >= kObjectListSubtypes) return nullptr;
    const ListedType& listed = kListed[type];
    if (subtype > listed.lastSubtype) return &kNoList;
    const uint16_t where = s_table.where[listed.firstSlot + subtype];
    return where == 0 ? &kNoList : &s_table.lists[where - 1];
}

void ObjectLists_Build()
{
    std::vector<CollisionEntry> collisions;
    BuildLists(collisions);
    BuildPairs(collisions);
}

void ObjectLists_Free()
{
    ListTable& t = s_table;
    if (t.listCount > 0) {
        for (int i = 0; i < t.listCount; ++i) {
            if (!t.lists[i].inBlock) free(t.lists[i].objects);
            t.lists[i] = ObjectEventList{};
        }
        // The index is small, and on the page of the lists in use.
        std::fill(std::begin(t.where), std::end(t.where), uint16_t{0});
        t.listCount = 0;
    }
    FreeListBlocks();
    free(g_CollisionPairs);
    g_CollisionPairs = nullptr;
    g_CollisionPairCount = 0;
    g_pairCapacity = 0;
}

CInstanceIterator::CInstanceIterator(int target, CInstance* self, CInstance* other, bool includeDeactivated)
    : m_target(target), m_includeDeactivated(includeDeactivated)
{
    if (target == -1) {
        m_single = self;
        m_stage = -1;
    } else if (target == -2) {
        m_single = other;
        m_stage = -1;
    } else if (target == -3) {
        m_roomCursor = Events_RoomFirstInstance();
        m_stage = -2;
    } else if (target >= kFunctionScriptIdBase) {
        m_single = Instance_Find(target);
        m_stage = -1;
    } else {
        m_object = Object_Get(target);
        m_stage = 0;
        if (m_object != nullptr) {
            m_node = m_object->AllInstances().first;
            if (m_node == nullptr || m_node->instance == nullptr) {
                m_stage = 1;
                m_index = 0;
            }
        }
    }
}

CInstance* CInstanceIterator::Current()
{
    for (;;) {
        switch (m_stage) {
        case -2:
            return m_roomCursor;
        case -1:
            return m_single;
        case 0:
            return m_node != nullptr ? m_node->instance : nullptr;
        case 1:
        case 2: {
            const InstancePendingList& list =
                m_stage == 1 ? Instance_State.changeObject : Instance_State.activateDeactivate;
            for (; m_index < list.count; ++m_index) {
                CInstance* inst = list.items[m_index];
                if (inst != nullptr && inst->m_objectIndex == m_target) return inst;
            }
            m_index = 0;
            ++m_stage;
            break;
        }
        case 3: {
            if (!m_includeDeactivated) return nullptr;
            if (!m_scanStarted) {
                m_scanCursor = Events_RoomFirstDeactivated();
                m_scanStarted = true;
            }
            for (; m_scanCursor != nullptr; m_scanCursor = m_scanCursor->m_pNext) {
                CObject* o = m_scanCursor->m_pObject;
                if (m_scanCursor->m_objectIndex == m_target || (o != nullptr && o->IsDescendantOf(m_target)))
                    return m_scanCursor;
            }
            return nullptr;
        }
        default:
            return nullptr;
        }
    }
}

void CInstanceIterator::Next()
{
    switch (m_stage) {
    case -2:
        if (m_roomCursor != nullptr) m_roomCursor = m_roomCursor->m_pNext;
        break;
    case -1:
        m_single = nullptr;
        break;
    case 0:
        if (m_node != nullptr) m_node = m_node->next;
        if (m_node == nullptr || m_node->instance == nullptr) {
            m_stage = 1;
            m_index = 0;
        }
        break;
    case 1:
    case 2:
        ++m_index;
        break;
    case 3:
        if (m_scanCursor != nullptr) m_scanCursor = m_scanCursor->m_pNext;
        break;
    default:
        break;
    }
}
