// Script objects, slots, member maps, the object table and the free lists.
#include "Code/Code_Object.h"

#include "Code/Code_GC.h"
#include "Code/Code_Variable.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Debug/Debug_NetworkInterface.h"
#include "host/os/System.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

ObjectTableState g_ObjectTable;
KTObjectBase* g_pGlobal = nullptr;
int g_InstanceVariableCount = 0;
int g_GlobalVariableCount = 0;

// ---------------------------------------------------------------------------
// Slot cells: 16-byte cells from 1 MB pages, recycled through the free-cell list.

namespace {
constexpr size_t kCellPageBytes = 1048576;
// Covers the 8-byte page link plus at most 15 bytes lost in rounding up to a 16-byte boundary, 23
// bytes in all.
constexpr size_t kCellPageHeader = 24;
constexpr int kCellsPerPage = 65535;
// The first page is a small one from the C heap, room for the cells loading a
// game makes (a few hundred): the heap lies in memory the program has
// touched already, so they cost no page of their own and no call to the
// system. The pages after it are of the full size, mapped on their own.
constexpr size_t kFirstCellPageBytes = 16384;
// With 16-byte cells this is 16384 / 16 - 1 = 1023; the full page follows the same sum, 1048576 /
// 16 - 1 = 65535.
constexpr int kCellsOnFirstPage = int(kFirstCellPageBytes / sizeof(RValue)) - 1;

// The newest page is used up when `untouched` has come down to `firstCell`. Both start as null, so
// the first allocation also finds them equal and adds a page.
struct CellPool
{
    void* pages = nullptr;  // linked by each page's first word
    // Cells never handed out yet: those below `untouched` on the newest page,
    // handed out from the top down. Nothing writes a cell before it is handed
    // out, so the system gives the page's memory only as it is used.
    RValue* untouched = nullptr;
    RValue* firstCell = nullptr;
    // The two counts follow cells taken from pages. Cells passing through g_pFreeCells change
    // neither, so usedCount tells how many cells were ever handed out, not how many are in use.
    int freeCount = 0;
    int usedCount = 0;
};
CellPool g_CellPool;
RValue* g_pFreeCells = nullptr;  // released cells, linked through their first word

KTObjectBase* g_pFreeObjects = nullptr;  // the free-object pool
int g_FreeObjectCount = 0;

// The link lies over the value's payload. A value must therefore be released before its cell is
// linked, and a cell taken from the list holds a stale pointer until its fields are written.
RValue*& CellLink(RValue* cell) { return *reinterpret_cast<RValue**>(cell); }

// Replaces `untouched` and `firstCell`, so it is called once the current page has no cells left;
// any still waiting there would be lost.
void CellPool_AddPage()
{
    // A full page is mapped on its own, as the memory pools' pages are: cells
    // are handed out from the top down, so a page costs the pages its cells use.
    const bool first = g_CellPool.pages == nullptr;
    const int count = first ? kCellsOnFirstPage : kCellsPerPage;
    char* page = static_cast<char*>(first ? std::malloc(kFirstCellPageBytes + kCellPageHeader)
                                          : host::Os_MapSparseBlock(kCellPageBytes + kCellPageHeader));
    if (page == nullptr) std::abort();
    *reinterpret_cast<void**>(page) = g_CellPool.pages;
    g_CellPool.pages = page;
    // Skips the link word, then rounds up to 16. A page at 0x1010 gives 0x1010 + 8 + 15 = 0x1027,
    // cut down to 0x1020, so the first cell starts 16 bytes in and the link stays untouched.
    uintptr_t start = (reinterpret_cast<uintptr_t>(page) + sizeof(void*) + 15) & ~uintptr_t(15);
    RValue* cells = reinterpret_cast<RValue*>(start);
    g_CellPool.firstCell = cells;
    // One past the last cell, because KTCell_Alloc steps down before it hands a cell out.
    g_CellPool.untouched = cells + count;
    g_CellPool.freeCount += count;
}

// Leaves a plain Undefined behind, so releasing the same slot again finds no reference to drop.
void ReleaseSlotValue(RValue* v)
{
    RValue_Free(v);
    v->v64 = 0;
    v->flags = 0;
    v->kind = uint32_t(RValueKind::Undefined);
}

// Writes the default kind into every slot of [from, to) unless it is Undefined.
void InitSlots(RValue* slots, int from, int to, uint32_t defaultKind)
{
    for (int i = from; i < to; ++i) {
        // The storage comes fresh from malloc or realloc with arbitrary bytes. Without these
        // writes a later RValue_Free would act on a random kind and pointer.
        slots[i].v64 = 0;
        slots[i].flags = 0;
        slots[i].kind = defaultKind == KTOBJECT_KIND_UNDEFINED ? uint32_t(RValueKind::Undefined) : defaultKind;
    }
}

// Empties the cells but leaves the map's entries pointing at them, so each caller deletes the map
// right afterwards. With thread lists the cells gather there instead of on the shared
// g_pFreeCells, to be joined to it later by KTCell_SpliceFreeList.
void FreeMemberMapCells(KTMemberMap* map, GCThreadFreeLists* lists)
{
    int pos = 0;
    int key = 0;
    while (RValue* cell = map->NextEntry(&pos, &key)) {
        ReleaseSlotValue(cell);
        if (lists) {
            CellLink(cell) = lists->cellHead;
            // The first cell freed stays the tail while later ones go in front: A, B, C freed in
            // turn give C, B, A with A as tail. Keeping the tail lets the whole chain be spliced
            // without walking it.
            if (lists->cellHead == nullptr) lists->cellTail = cell;
            lists->cellHead = cell;
        } else {
            KTCell_Free(cell);
        }
    }
}
}  // namespace

// Recycled cells go out before new ones. The cell's content is not set up: the caller must write
// payload, flags and kind, as GetOrCreateSlotFast and CopyMembersFrom do.
RValue* KTCell_Alloc()
{
    RValue* cell = g_pFreeCells;
    if (cell != nullptr) {
        g_pFreeCells = CellLink(cell);
        return cell;
    }
    if (g_CellPool.untouched == g_CellPool.firstCell) CellPool_AddPage();
    cell = --g_CellPool.untouched;
    --g_CellPool.freeCount;
    ++g_CellPool.usedCount;
    return cell;
}

// Takes back the cell alone. The value in it must already be released, since the link overwrites
// its payload.
void KTCell_Free(RValue* cell)
{
    CellLink(cell) = g_pFreeCells;
    g_pFreeCells = cell;
}

// Joins a chain in constant time. The tail must be the last cell reachable from head, because its
// link is overwritten and cells behind it would be lost.
void KTCell_SpliceFreeList(RValue* head, RValue* tail)
{
    if (head == nullptr) return;
    CellLink(tail) = g_pFreeCells;
    g_pFreeCells = head;
}

// The count is taken on trust and must equal the length of the chain, or KTObjectBase_PoolCount
// drifts from the real pool.
void KTObjectBase_SplicePool(KTObjectBase* head, KTObjectBase* tail, int count)
{
    if (head == nullptr) return;
    tail->m_next = g_pFreeObjects;
    g_pFreeObjects = head;
    g_FreeObjectCount += count;
}

// Does not free members or leave the object table. Both must be done before, because
// KTObjectBase_Alloc enters the object in the table again and does not clear old members.
void KTObjectBase_PushPool(KTObjectBase* object)
{
    object->m_outer = nullptr;
    object->m_next = g_pFreeObjects;
    g_pFreeObjects = object;
    ++g_FreeObjectCount;
}

int KTObjectBase_PoolCount() { return g_FreeObjectCount; }

// ---------------------------------------------------------------------------
// KTObjectBase

KTObjectBase::KTObjectBase(int slotCount, uint32_t defaultKind)
    : m_slotCount(slotCount), m_slotCapacity(slotCount), m_markStamp(GC_State.collectionNumber),
      m_creationStamp(GC_State.collectionNumber), m_defaultUndefined(defaultKind == KTOBJECT_KIND_UNDEFINED)
{
}

KTObjectExtra* KTObjectBase::Extra()
{
    if (m_extra == nullptr) m_extra = new KTObjectExtra;
    return m_extra;
}

// The blocks are released with std::free, so they must come from the C heap. The pointers are
// cleared because m_extra itself survives FreeMembers and goes along with a pooled object.
void KTObjectBase::FreeOwnedBlocks()
{
    if (m_extra == nullptr) return;
    std::free(m_extra->ownedBlock1);
    std::free(m_extra->ownedBlock2);
    m_extra->ownedBlock1 = m_extra->ownedBlock2 = nullptr;
}

// Does not take the object out of the object table; that has to happen first, as
// KTObjectBase_FreePool relies on and as ~CScriptRef does in its own body.
KTObjectBase::~KTObjectBase()
{
    if (Debug_HandlesHeld) Debug_ForgetTarget(this);
    if (m_members != nullptr) {
        FreeMemberMapCells(m_members, nullptr);
        delete m_members;
        m_members = nullptr;
    }
    if (m_slots != nullptr) {
        // Runs to the capacity and not to m_slotCount, because a reused object can have more slots
        // than its current count.
        for (int i = 0; i < m_slotCapacity; ++i)
            RValue_Free(&m_slots[i]);
        std::free(m_slots);
        m_slots = nullptr;
    }
    FreeOwnedBlocks();
    delete m_extra;
    m_extra = nullptr;
}

RValue* KTObjectBase::GetOrCreateSlot(int id) { return GetOrCreateSlotFast(id); }

// The map stores pointers to cells, and cells do not move, so a returned pointer stays good when
// the map grows. It ends when the cell is freed.
RValue* KTObjectBase::GetOrCreateSlotFast(int id)
{
    if (m_members == nullptr) m_members = new KTMemberMap(8);
    // One search of the map finds the member or the place its entry goes.
    return *m_members->FindOrInsert(id, [this] {
        RValue* cell = KTCell_Alloc();
        cell->v64 = 0;
        cell->flags = 0;
        cell->kind = DefaultKind();
        return cell;
    });
}

// Ids inside the slot array are indexed directly and all others live in the map. With a capacity
// of 4, id 2 is m_slots[2], while id 4 or a negative id gets a map cell, made on first use.
RValue* KTObjectBase::GetSlotPtr(int id)
{
    if (m_slots != nullptr && id >= 0 && id < m_slotCapacity) return &m_slots[id];
    return GetOrCreateSlotFast(id);
}

// Searches the member map alone, so a value held in the slot array is not found here. An object
// without a map gets an empty one first.
RValue* KTObjectBase::FindSlot(int id)
{
    if (m_members == nullptr) m_members = new KTMemberMap(8);
    return m_members->Find(id);
}

RValue* KTObjectBase::GetOrCreateMemberByName(const char* name)
{
    int id = Code_Variable_FindOrAdd(this, name);
    if (id < 0) return nullptr;
    return GetSlotPtr(id);
}

// Null means the name has no id. When it has one, GetSlotPtr may create the cell, so a pointer
// does not prove that the member existed; HasMember answers that without creating anything.
RValue* KTObjectBase::FindMember(const char* name)
{
    int id = Code_Variable_Find(this, name);
    if (id < 0) return nullptr;
    return GetSlotPtr(id);
}

bool KTObjectBase::HasMember(const char* name)
{
    if (m_members == nullptr) return false;
    int id = Code_Variable_Find(this, name);
    if (id < 0) return false;
    RValue* cell = m_members->Find(id);
    // A cell can exist just because someone asked for its pointer; while it is still Unset the
    // member counts as absent.
    return cell != nullptr && cell->Kind() != RValueKind::Unset;
}

namespace {
// The slot a named member of this object is written through; null when refused.
RValue* NamedSlotForAdd(KTObjectBase* object, const char* name)
{
    // Tested before the name is looked up, so a refused member does not cause a new id to be made.
    if (!object->IsExtensible()) return nullptr;
    int id = Code_Variable_FindOrAdd(object, name);
    if (id < 0) return nullptr;
    RValue* slot = object->GetSlotPtr(id);
    // Releases the old value but leaves the stale payload and kind in place; every caller must
    // overwrite the value, its kind and its flags.
    RValue_Free(slot);
    return slot;
}
}  // namespace

// Like the other Add methods it returns the given flags even when the object refused the member,
// so the result does not tell whether anything was stored.
uint32_t KTObjectBase::AddString(const char* name, const char* text, uint32_t propertyFlags)
{
    RValue* slot = NamedSlotForAdd(this, name);
    if (slot == nullptr) return propertyFlags;
    RValue_MakeString(slot, text);
    slot->flags = propertyFlags;
    return propertyFlags;
}

uint32_t KTObjectBase::AddValue(const char* name, const RValue* value, uint32_t propertyFlags)
{
    RValue* slot = NamedSlotForAdd(this, name);
    if (slot == nullptr) return propertyFlags;
    // Copying the value can store an object reference, and the barrier takes its owner from the
    // top of this stack. Placement new builds over the slot that was already released, so nothing
    // is freed twice.
    GCContext_Push(this);
    new (slot) RValue(*value);
    GCContext_Pop();
    slot->flags = propertyFlags;
    return propertyFlags;
}

uint32_t KTObjectBase::AddInt(const char* name, int value, uint32_t propertyFlags)
{
    // A double holds every 32-bit integer exactly, so no value is rounded.
    return AddReal(name, (double)value, propertyFlags);
}

uint32_t KTObjectBase::AddReal(const char* name, double value, uint32_t propertyFlags)
{
    RValue* slot = NamedSlotForAdd(this, name);
    if (slot == nullptr) return propertyFlags;
    slot->val = value;
    slot->kind = uint32_t(RValueKind::Number);
    slot->flags = propertyFlags;
    return propertyFlags;
}

uint32_t KTObjectBase::AddObject(const char* name, KTObjectBase* object, uint32_t propertyFlags)
{
    RValue* slot = NamedSlotForAdd(this, name);
    if (slot == nullptr) return propertyFlags;
    // Clears all eight bytes first, so that no old bits remain beside the pointer where pointers
    // are narrower than the payload.
    slot->v64 = 0;
    slot->pObj = object;
    slot->kind = uint32_t(RValueKind::Object);
    slot->flags = propertyFlags;
    // The pointer was written directly and not through an RValue copy, so the barrier has to be
    // called by hand, after the store.
    GC_WriteBarrier(this, object);
    return propertyFlags;
}

uint32_t KTObjectBase::AddPtr(const char* name, void* pointer, uint32_t propertyFlags)
{
    RValue* slot = NamedSlotForAdd(this, name);
    if (slot == nullptr) return propertyFlags;
    slot->v64 = 0;
    slot->ptr = pointer;
    slot->kind = uint32_t(RValueKind::Ptr);
    slot->flags = propertyFlags;
    return propertyFlags;
}

uint32_t KTObjectBase::AddBool(const char* name, bool value, uint32_t propertyFlags)
{
    RValue* slot = NamedSlotForAdd(this, name);
    if (slot == nullptr) return propertyFlags;
    // A bool is kept as a double as well, 1.0 or 0.0; the kind alone sets it apart from a number.
    slot->val = value ? 1.0 : 0.0;
    slot->kind = uint32_t(RValueKind::Bool);
    slot->flags = propertyFlags;
    return propertyFlags;
}

// Replaces this object's map with a copy of the other's; values in slot arrays are not touched.
// When the other has no map, this object keeps its own members. Copying from itself is turned away
// because the source map would be deleted before it was read.
void KTObjectBase::CopyMembersFrom(KTObjectBase* other)
{
    if (other == nullptr || other->m_members == nullptr || other == this) return;
    // The map being replaced gives its values and cells back before it goes.
    if (m_members != nullptr) {
        FreeMemberMapCells(m_members, nullptr);
        delete m_members;
    }
    m_members = new KTMemberMap(8);
    GCContext_Push(this);
    int pos = 0;
    int key = 0;
    while (RValue* src = other->m_members->NextEntry(&pos, &key)) {
        RValue* cell = KTCell_Alloc();
        new (cell) RValue(*src);
        cell->flags = src->flags;
        m_members->Insert(key, cell);
    }
    GCContext_Pop();
}

// Empties an object so that it can be pooled, while the object and its m_extra record stay.
// Capacity drops to 0 together with the slot array, which makes the next KTObjectBase_Alloc that
// wants slots allocate a new one. The prototype is cleared here because the allocator does not
// reset it.
void KTObjectBase::FreeMembers(KTObjectBase* object, GCThreadFreeLists* threadLists)
{
    if (object->m_slots != nullptr) {
        for (int i = 0; i < object->m_slotCapacity; ++i)
            ReleaseSlotValue(&object->m_slots[i]);
        std::free(object->m_slots);
        object->m_slots = nullptr;
        object->m_slotCount = 0;
        object->m_slotCapacity = 0;
    }
    if (object->m_members != nullptr) {
        FreeMemberMapCells(object->m_members, threadLists);
        delete object->m_members;
        object->m_members = nullptr;
    }
    object->FreeOwnedBlocks();
    object->m_prototype = nullptr;
}

// ---------------------------------------------------------------------------
// Allocation and the free-object pool

KTObjectBase* KTObjectBase_Alloc(int slotCount, uint32_t defaultKind, bool withSlotArray)
{
    if (slotCount < 0) slotCount = 0;
    KTObjectBase* object = g_pFreeObjects;
    if (object != nullptr) {
        g_pFreeObjects = object->m_next;
        --g_FreeObjectCount;
        object->m_next = nullptr;
        // A pooled object does not pass through the constructor again, so its fields are set one
        // by one. A field added to the class needs its starting value here or in FreeMembers, or
        // it carries over from the previous use.
        object->m_flags = KTOBJECT_FLAG_EXTENSIBLE;
        object->m_textVisitStamp = 0;
        object->m_markStamp = GC_State.collectionNumber;
        if (object->m_slotCapacity < slotCount) {
            int oldCapacity = object->m_slotCapacity;
            object->m_slotCapacity = slotCount;
            if (withSlotArray && object->m_slots != nullptr) {
                object->m_slots = static_cast<RValue*>(
                    std::realloc(static_cast<void*>(object->m_slots), sizeof(RValue) * (size_t)slotCount));
                // Just the added part is filled in: growing from 4 to 10 slots writes slots 4 to
                // 9.
                InitSlots(object->m_slots, oldCapacity, slotCount, uint32_t(RValueKind::Undefined));
            }
        }
        object->m_slotCount = slotCount;
        object->SetDefaultKind(defaultKind);
        object->m_kind = OBJECT_KIND_STRUCT;
        if (object->m_slots != nullptr && defaultKind != KTOBJECT_KIND_UNDEFINED)
            for (int i = 0; i < object->m_slotCapacity; ++i)
                object->m_slots[i].kind = defaultKind;
    } else {
        object = new KTObjectBase(slotCount, defaultKind);
    }
    if (withSlotArray && object->m_slots == nullptr) {
        int capacity = slotCount > object->m_slotCapacity ? slotCount : object->m_slotCapacity;
        // At least one slot is allocated, since malloc of 0 bytes may return null. The capacity
        // still says 0 then, so GetSlotPtr sends each id to the map.
        object->m_slots = static_cast<RValue*>(std::malloc(sizeof(RValue) * (size_t)(capacity > 0 ? capacity : 1)));
        object->m_slotCapacity = capacity;
        InitSlots(object->m_slots, 0, capacity, defaultKind);
    }
    ObjectTable_Add(object);
    object->m_generation = 0;
    object->m_creationStamp = GC_State.collectionNumber;
    // A new object belongs to generation 0, whose index range must cover it: a range of 10 to 20
    // becomes 10 to 25 for index 25. Index -1 means the table did not take the object.
    if (GC_State.enabled && object->m_tableIndex >= 0) g_GCGenerations[0].range.Include(object->m_tableIndex);
    return object;
}

void KTObjectBase_FreePool()
{
    while (g_pFreeObjects != nullptr) {
        // The link is read before the delete, which ends the object's memory.
        KTObjectBase* next = g_pFreeObjects->m_next;
        delete g_pFreeObjects;
        g_pFreeObjects = next;
    }
    g_FreeObjectCount = 0;
}

// ---------------------------------------------------------------------------
// The object table

int ObjectTable_Add(KTObjectBase* object)
{
    ObjectTableState& t = g_ObjectTable;
    if (t.count >= t.capacity) {
        // Grows by half each time: 128, 192, 288, 432.
        int newCapacity = t.capacity == 0 ? 128 : t.capacity * 3 / 2;
        auto* entries =
            static_cast<KTObjectBase**>(std::realloc(t.entries, sizeof(KTObjectBase*) * (size_t)newCapacity));
        if (entries == nullptr) return -1;
        // The search below takes null to mean free, and realloc leaves the new part unset.
        for (int i = t.capacity; i < newCapacity; ++i)
            entries[i] = nullptr;
        t.entries = entries;
        t.capacity = newCapacity;
    }
    int index = t.searchStart;
    for (int tries = 0; tries < t.capacity; ++tries) {
        if (index >= t.capacity) index = 0;
        if (t.entries[index] == nullptr) {
            t.entries[index] = object;
            ++t.count;
            // Points at the entry just filled, so the next search steps past it in one try instead
            // of starting from 0.
            t.searchStart = index;
            object->m_tableIndex = index;
            return index;
        }
        ++index;
    }
    // No free entry: the object is not counted, since nothing holds it.
    object->m_tableIndex = -1;
    return -1;
}

void ObjectTable_Remove(KTObjectBase* object)
{
    // A freed object goes back to its pool and may come again as another.
    if (Debug_HandlesHeld) Debug_ForgetTarget(object);
    ObjectTableState& t = g_ObjectTable;
    int index = object->m_tableIndex;
    // The entry must still name this object. A stale index thus cannot clear another object's
    // entry, and a second removal does nothing because the index is -1 by then.
    if (index < 0 || index >= t.capacity || t.entries[index] != object) return;
    t.entries[index] = nullptr;
    --t.count;
    // Keeps low gaps in use: with entries 0 to 4 taken, removing entry 2 moves the start to 2, and
    // the next object gets index 2.
    if (index < t.searchStart) t.searchStart = index;
    object->m_tableIndex = -1;
}

// Frees the array of pointers, not the objects it names.
void ObjectTable_Free()
{
    std::free(g_ObjectTable.entries);
    g_ObjectTable = ObjectTableState{};
}

// ---------------------------------------------------------------------------
// Method references

CScriptRef::CScriptRef(int slotCount, uint32_t defaultKind) : KTObjectBase(slotCount, defaultKind)
{
    // A method reference is made with plain new, so the table entry and the generation 0 range,
    // which KTObjectBase_Alloc handles for pooled objects, are set here.
    m_kind = OBJECT_KIND_SCRIPTREF;
    ObjectTable_Add(this);
    if (GC_State.enabled && m_tableIndex >= 0) g_GCGenerations[0].range.Include(m_tableIndex);
}

CScriptRef::~CScriptRef()
{
    RValue_Free(&m_boundSelf);
    RValue_Free(&m_boundOther);
    // The base destructor, which frees the members, runs after this body and does not touch the
    // table, so the entry has to go here.
    ObjectTable_Remove(this);
}

// ---------------------------------------------------------------------------
// The global object

KTObjectBase* GlobalObject_Create(int globalCount)
{
    KTObjectBase* global = new KTObjectBase(globalCount, KTOBJECT_KIND_UNSET);
    global->m_kind = OBJECT_KIND_GLOBAL;
    ObjectTable_Add(global);
    // The global object starts in the oldest generation, 3, so it is that generation's range that
    // must cover its index, whether or not the collector is on.
    global->m_generation = GC_GENERATIONS - 1;
    if (global->m_tableIndex >= 0) g_GCGenerations[GC_GENERATIONS - 1].range.Include(global->m_tableIndex);
    // A remembered set lists older objects that may refer to younger ones; the global object is
    // entered at once, before any variable is stored in it.
    GC_RememberedSet_Add(GC_GENERATIONS - 1, global);
    g_pGlobal = global;
    g_GlobalVariableCount = globalCount;
    return global;
}

// Drops the pointer alone; the object stays in the object table and is not freed here.
void GlobalObject_Clear() { g_pGlobal = nullptr; }
