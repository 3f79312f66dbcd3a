// Script objects: the base of everything a value of kind Object can hold, its
// variable slots and member map, the table of live objects and the free lists.
#pragma once

#include "Base/Hash.h"
#include "Code/RValue.h"

#include <cstddef>
#include <cstdint>

class KTObjectBase;
class CInstance;
class CScript;

// Object kinds (KTObjectBase::m_kind, a byte).
enum : int
{
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR = 2,
    OBJECT_KIND_SCRIPTREF = 3,
    // The global object: not a method, not a struct; it must never be mistaken
    // for either by code that asks what an object is.
    OBJECT_KIND_GLOBAL = 4,
};

// KTObjectBase::m_flags (a byte)
constexpr uint32_t KTOBJECT_FLAG_EXTENSIBLE = 0x1;
constexpr uint32_t KTOBJECT_FLAG_DISPOSED = 0x2;
// A locals object that a function value took as its scope: it outlives its
// call and is left to the collector.
constexpr uint32_t KTOBJECT_FLAG_KEPT_SCOPE = 0x4;

// The kind word written into the slot cells of instances and methods.
constexpr uint32_t KTOBJECT_KIND_UNSET = 0xFFFFFF;
constexpr uint32_t KTOBJECT_KIND_UNDEFINED = 5;

// The member map: variable id -> member cell, the engine's hash map with at
// least 8 entries. Cell pointers stay valid while the map grows: the map only
// holds them.
class KTMemberMap : public CHashMap<int, RValue*>
{
public:
    explicit KTMemberMap(int capacity = 8) : CHashMap<int, RValue*>(capacity < 8 ? 8 : capacity) {}

    RValue* Find(int key) const
    {
        RValue* const* cell = CHashMap::Find(key);
        return cell != nullptr ? *cell : nullptr;
    }
    // Removes the key (backward shift); returns the cell it held or null.
    RValue* Remove(int key)
    {
        RValue* cell = Find(key);
        if (cell != nullptr) Delete(key);
        return cell;
    }
    // The next used entry's cell (start with *pos = 0); null at the end.
    RValue* NextEntry(int* pos, int* outKey)
    {
        Element* e = CHashMap::NextEntry(pos, outKey);
        return e != nullptr ? e->v : nullptr;
    }
};

// The collector thread's private lists that FreeMembers may fill instead of the shared ones.
struct GCThreadFreeLists
{
    RValue* cellHead = nullptr;
    RValue* cellTail = nullptr;
};

using KTGetOwnPropertyHook = void (*)(KTObjectBase* self, RValue* out, const char* name);
// 0 rejected, 1 done, 2 rejected with a TypeError due.
using KTDefineOwnPropertyHook = int (*)(KTObjectBase* self, const char* name, RValue* value, bool doThrow);
using KTDeletePropertyHook = bool (*)(KTObjectBase* self, RValue* out, const char* name, bool doThrow);

// Root interface of every script object.
class CInstanceBase
{
public:
    virtual ~CInstanceBase() = default;
    virtual RValue* GetOrCreateSlot(int id) = 0;
};

// A script object's own blocks, property hooks and class name. The hooks
// and the name outlive a stay in the free-object pool; the blocks do not.
struct KTObjectExtra
{
    void* ownedBlock1 = nullptr;
    void* ownedBlock2 = nullptr;
    const char* className = nullptr;
    KTGetOwnPropertyHook getOwnProperty = nullptr;
    KTDefineOwnPropertyHook defineOwnProperty = nullptr;
    KTDeletePropertyHook deleteProperty = nullptr;
};

class KTObjectBase : public CInstanceBase
{
public:
    KTObjectBase(int slotCount, uint32_t defaultKind);
    ~KTObjectBase() override;
    KTObjectBase(const KTObjectBase&) = delete;
    KTObjectBase& operator=(const KTObjectBase&) = delete;

    RValue* GetOrCreateSlot(int id) override;
    RValue* GetOrCreateSlotFast(int id);
    // The flat slot array entry when there is one (and the id is inside it), else the member cell.
    RValue* GetSlotPtr(int id);
    // The member cell or null; makes the member map when missing, never a cell.
    RValue* FindSlot(int id);

    RValue* GetOrCreateMemberByName(const char* name);
    RValue* FindMember(const char* name);
    bool HasMember(const char* name);
    bool IsExtensible() const { return (m_flags & KTOBJECT_FLAG_EXTENSIBLE) != 0; }

    uint32_t AddString(const char* name, const char* text, uint32_t propertyFlags);
    uint32_t AddValue(const char* name, const RValue* value, uint32_t propertyFlags);
    uint32_t AddInt(const char* name, int value, uint32_t propertyFlags);
    uint32_t AddReal(const char* name, double value, uint32_t propertyFlags);
    uint32_t AddObject(const char* name, KTObjectBase* object, uint32_t propertyFlags);
    uint32_t AddPtr(const char* name, void* pointer, uint32_t propertyFlags);
    uint32_t AddBool(const char* name, bool value, uint32_t propertyFlags);

    // Replaces this object's member map with copies of every member of the other
    // (the map it had is freed, its cells returned).
    void CopyMembersFrom(KTObjectBase* other);

    // Releases every member; cells go to the thread's private list when given,
    // else to the shared free-cell list.
    static void FreeMembers(KTObjectBase* object, GCThreadFreeLists* threadLists);

    // Collector marking (bitmap of ObjectTable indexes).
    void Mark(uint32_t* bitmap, int bitCount);

    KTMemberMap* Members() const { return m_members; }

    // The kind word a new member cell starts with.
    uint32_t DefaultKind() const { return m_defaultUndefined ? KTOBJECT_KIND_UNDEFINED : KTOBJECT_KIND_UNSET; }
    void SetDefaultKind(uint32_t kind) { m_defaultUndefined = kind == KTOBJECT_KIND_UNDEFINED; }

    // The script-object record's fields: null until set.
    const char* ClassName() const { return m_extra != nullptr ? m_extra->className : nullptr; }
    void* OwnedBlock1() const { return m_extra != nullptr ? m_extra->ownedBlock1 : nullptr; }
    void* OwnedBlock2() const { return m_extra != nullptr ? m_extra->ownedBlock2 : nullptr; }
    KTGetOwnPropertyHook GetOwnPropertyHook() const { return m_extra != nullptr ? m_extra->getOwnProperty : nullptr; }
    KTDefineOwnPropertyHook DefineOwnPropertyHook() const
    {
        return m_extra != nullptr ? m_extra->defineOwnProperty : nullptr;
    }
    KTDeletePropertyHook DeletePropertyHook() const { return m_extra != nullptr ? m_extra->deleteProperty : nullptr; }
    // Clearing the class name makes no record.
    void SetClassName(const char* name)
    {
        if (name != nullptr || m_extra != nullptr) Extra()->className = name;
    }
    // The record, made when missing.
    KTObjectExtra* Extra();
    // Frees the owned blocks (the hooks and class name stay).
    void FreeOwnedBlocks();

    RValue* m_slots = nullptr;
    KTObjectBase* m_next = nullptr;
    KTObjectBase* m_outer = nullptr;
    KTObjectBase* m_prototype = nullptr;
    KTMemberMap* m_members = nullptr;
    // What only script objects of the scripting library carry; an instance or
    // a plain struct has none, so the base object stays small.
    KTObjectExtra* m_extra = nullptr;
    int m_slotCount = 0;
    int m_slotCapacity = 0;
    int m_textVisitStamp = 0;
    int m_markStamp = 0;
    int m_creationStamp = 0;
    int m_tableIndex = -1;
    uint8_t m_kind = OBJECT_KIND_STRUCT;
    uint8_t m_flags = KTOBJECT_FLAG_EXTENSIBLE;
    uint8_t m_generation = 0;  // below GC_GENERATIONS
    // New member cells start Undefined rather than Unset (the two kinds made).
    bool m_defaultUndefined = false;
};

// A method or function reference: a script or a built-in routine bound to a self.
using CScriptRefRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
using CScriptRefHook = void (*)(RValue* result, KTObjectBase* self, KTObjectBase* other, int argc, RValue* args);

class CScriptRef : public KTObjectBase
{
public:
    CScriptRef(int slotCount, uint32_t defaultKind);
    ~CScriptRef() override;

    CScript* m_callScript = nullptr;        // null for a built-in routine
    CScriptRefRoutine m_callCpp = nullptr;  // null for a script
    int m_callCppArgs = -1;                 // the built-in row's argument count
    RValue m_boundSelf;                     // Unset at creation
    RValue m_boundOther;                    // Unset at creation
    void* m_codeEntry = nullptr;
    CScriptRefHook m_callHook = nullptr;
    CScriptRefHook m_constructHook = nullptr;
};

// Makes an object (from the free-object pool first) and registers it.
KTObjectBase* KTObjectBase_Alloc(int slotCount, uint32_t defaultKind, bool withSlotArray);
// Deletes every pooled object (game end).
void KTObjectBase_FreePool();
// Number of objects waiting in the free-object pool.
int KTObjectBase_PoolCount();

// Slot cells: taken from the free-cell list first, else from the 1 MB cell pages.
RValue* KTCell_Alloc();
void KTCell_Free(RValue* cell);
// Splices a list of released cells (linked through their first word) onto the free-cell list.
void KTCell_SpliceFreeList(RValue* head, RValue* tail);
// Puts an object whose members were freed into the free-object pool (outer scope cleared).
void KTObjectBase_PushPool(KTObjectBase* object);
void KTObjectBase_SplicePool(KTObjectBase* head, KTObjectBase* tail, int count);

// The table of every registered object; an object's index is its bit in the collector's bitmap.
struct ObjectTableState
{
    KTObjectBase** entries = nullptr;
    int capacity = 0;
    int count = 0;
    int searchStart = 0;
};
extern ObjectTableState g_ObjectTable;

int ObjectTable_Add(KTObjectBase* object);
// Nulls the object's entry, lowers the count and search start, table index -1.
void ObjectTable_Remove(KTObjectBase* object);
// Frees the table itself (shutdown; objects are not touched).
void ObjectTable_Free();

// The object holding the game's global variables (slot = id - 100000).
extern KTObjectBase* g_pGlobal;
// Makes the global object (generation 3, kind of its own) for the given number of globals.
KTObjectBase* GlobalObject_Create(int globalCount);
// Forgets the global object (the collector frees it with everything else at shutdown).
void GlobalObject_Clear();

// The game's instance-variable count: the slot count every instance is made with.
extern int g_InstanceVariableCount;
// The game's global-variable count (the number of global slots saved and loaded).
extern int g_GlobalVariableCount;
