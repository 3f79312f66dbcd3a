// Instances: construction, object binding and change, the id table, the
// depth-ordered list, the pending lists and copying.
#include "Code/Instance.h"

#include "Animation/SkeletonAnimation_Class.h"
#include "Base/Hash.h"
#include "Code/Code_GC.h"
#include "Code/Code_Variable.h"
#include "Code/RValue.h"
#include "Collision/Collision_Tree.h"
#include "Javascript/Javascript_Object.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Physics/Physics.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Variable/Variable_BuiltIn.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

InstanceFrameState Instance_State;
InstanceCounts Instance_Counts;

InstanceList* Instance_RoomActiveList() { return Run_Room != nullptr ? &Run_Room->m_Active : nullptr; }
InstanceList* Instance_RoomDeactivatedList() { return Run_Room != nullptr ? &Run_Room->m_Deactive : nullptr; }

namespace {
// The id table starts with this many buckets and doubles as the room fills.
constexpr int kInstanceIdBuckets = 512;
CHash<CInstance>* g_InstanceIds = nullptr;

CHash<CInstance>& IdTable()
{
    if (g_InstanceIds == nullptr) g_InstanceIds = new CHash<CInstance>(kInstanceIdBuckets);
    return *g_InstanceIds;
}

// The instance allocator: line-aligned slots of one record each, carved from
// blocks that are kept for the life of the process, with a free list through
// the slots. An aligned heap block per record cost its size plus the heap's
// header and alignment slack; a busy room holds tens of thousands. Instances
// are made and freed on the main thread only. Free slots are poisoned for the
// address checker, so a use after free still stops there.
constexpr size_t kSlotAlign = 64;
constexpr size_t kSlotSize = (sizeof(CInstance) + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
constexpr size_t kSlotsPerBlock = 64;

struct SlotAllocator
{
    void* freeList = nullptr;
    std::vector<void*> blocks;

    void* Take()
    {
        if (freeList == nullptr) Grow();
        void* slot = freeList;
        ASAN_UNPOISON_MEMORY_REGION(slot, kSlotSize);
        freeList = *static_cast<void**>(slot);
        return slot;
    }
    void Give(void* slot)
    {
        *static_cast<void**>(slot) = freeList;
        freeList = slot;
        ASAN_POISON_MEMORY_REGION(slot, kSlotSize);
    }
    void Grow()
    {
        auto* block = static_cast<char*>(::operator new(kSlotSize * kSlotsPerBlock, std::align_val_t(kSlotAlign)));
        blocks.push_back(block);
        for (size_t i = kSlotsPerBlock; i-- > 0;)
            Give(block + i * kSlotSize);
    }
};

// Never destroyed: instances may outlive static destruction at exit, and the
// blocks stay reachable for the leak checker.
SlotAllocator& Slots()
{
    static auto* slots = new SlotAllocator;
    return *slots;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Solid, visible and persistent flags and the tree handling of an object binding.
void ApplyObjectFlags(CInstance* self, CObject* object)
{
    if (object->m_flags & kObjSolid) {
        self->m_flags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        CollisionTree_MarkDirty(self);
    } else {
        self->m_flags &= ~INSTANCE_SOLID;
        if (!CollisionTree_KeepsAllInstances() && !(object->m_flags & (kObjCollisionPair | kObjInCollisionTree)))
            CollisionTree_RemoveInstance(self);
    }
    if (object->m_flags & kObjVisible)
        self->m_flags |= INSTANCE_VISIBLE;
    else
        self->m_flags &= ~INSTANCE_VISIBLE;
    if (object->m_flags & kObjPersistent)
        self->m_flags |= INSTANCE_PERSISTENT;
    else
        self->m_flags &= ~INSTANCE_PERSISTENT;
}
}  // namespace

// ---------------------------------------------------------------------------

CInstance::CInstance(float x, float y, int id, int objectIndex, bool addToObjectList)
    : KTObjectBase(g_InstanceVariableCount, KTOBJECT_KIND_UNSET)
{
    m_kind = OBJECT_KIND_INSTANCE;
    m_collisionStamp = Instance_State.collisionPassCounter;
    m_stepStamp = Instance_State.stepStamp;
    m_id = id;
    for (int& alarm : m_alarms)
        alarm = -1;
    SetObject(objectIndex, addToObjectList);
    m_x = m_xstart = m_xprevious = x;
    m_y = m_ystart = m_yprevious = y;
    m_imageIndex = 0.0f;
    m_imageSpeed = 1.0f;
    m_imageXScale = m_imageYScale = 1.0f;
    m_imageAngle = 0.0f;
    m_imageAlpha = 1.0f;
    m_imageBlend = 0xFFFFFF;
    m_direction = m_speed = m_friction = m_gravity = m_hspeed = m_vspeed = 0.0f;
    m_gravityDirection = 270.0f;
    m_bbox = InstanceBBox{};
    m_pPathTimeline = nullptr;
    m_pCreationCode = nullptr;
    m_layerId = -1;

    ObjectTable_Add(this);
    if (GC_State.enabled) {
        m_generation = 0;
        m_creationStamp = GC_State.collectionNumber;
        if (m_tableIndex >= 0) g_GCGenerations[0].range.Include(m_tableIndex);
        // Struct-style access to an instance sees its built-in variables.
        for (int row = 0; row < g_BuiltinVariableCount; ++row) {
            const BuiltinVariableRow& r = g_BuiltinVariables[row];
            if (Variable_IsBuiltinGlobalName(r.name)) continue;
            KTObjectBase* pair = JS_MakeAccessorPair(r.getter, r.setter);
            if (pair != nullptr) AddObject(r.name, pair, RVALUE_FLAGS_NEW_VARIABLE);
        }
    }
}

CInstance::~CInstance()
{
    ++Instance_State.listChanges;
    Instance_State.changeDepth.Remove(this);
    bool changePending = Instance_State.changeObject.Remove(this);
    if (Instance_State.activateDeactivate.Remove(this)) Instance_State.listChanged = true;
    if (m_pPhysicsObject != nullptr) Physics_DestroyInstanceBody(this);
    delete m_pPathTimeline;
    m_pPathTimeline = nullptr;
    CollisionTree_RemoveInstance(this);
    // Only an object still in the table holds the instance in its lists.
    if (m_pObject != nullptr && Object_Get(m_objectIndex) == m_pObject) m_pObject->RemoveInstance(this);
    if (changePending && PreviousObject() != nullptr) PreviousObject()->RemoveInstance(this);
    if (m_pSkeleton != nullptr) Skeleton_Free(m_pSkeleton);
    m_pSkeleton = nullptr;
    ObjectTable_Remove(this);
    if (GC_State.enabled) GC_ForgetObject(this);
    CollisionTree_RemoveInstance(this);
    delete m_pRare;
    m_pRare = nullptr;
    m_flags &= ~INSTANCE_DESTROYED;  // no longer counted among the marked
}

void* CInstance::operator new(std::size_t size, std::align_val_t align)
{
    // Only whole records come here (the class has no subclasses).
    if (size > kSlotSize || static_cast<size_t>(align) > kSlotAlign) throw std::bad_alloc();
    return Slots().Take();
}

void CInstance::operator delete(void* p, std::align_val_t) noexcept
{
    if (p != nullptr) Slots().Give(p);
}

InstanceRare* CInstance::Rare(const void* value)
{
    if (m_pRare == nullptr && value != nullptr) m_pRare = new InstanceRare;
    return m_pRare;
}

void CInstance::SetPreviousObject(CObject* object)
{
    if (InstanceRare* rare = Rare(object)) rare->previousObject = object;
}

void CInstance::SetPreCreationCode(CCode* code)
{
    if (InstanceRare* rare = Rare(code)) rare->preCreationCode = code;
}

void CInstance::SetObject(int objectIndex, bool addToObjectList)
{
    if (m_pObject != nullptr) m_pObject->RemoveInstance(this);
    ++Instance_State.listChanges;
    m_objectIndex = objectIndex == -1 ? 0 : objectIndex;
    m_pObject = Object_Get(m_objectIndex);
    if (m_pObject == nullptr) return;
    if (addToObjectList) m_pObject->AddInstance(this);
    m_maskIndex = m_pObject->m_maskIndex;
    m_depth = (float)m_pObject->m_depth;
    ApplyObjectFlags(this, m_pObject);
    SetSpriteIndex(m_pObject->m_spriteIndex);
    m_flags |= INSTANCE_BBOX_DIRTY;
    CollisionTree_MarkDirty(this);
}

void CInstance::ChangeObject(int objectIndex)
{
    bool pending = Instance_State.changeObject.Contains(this);
    Instance_State.changeObject.Add(this);
    if (!pending) SetPreviousObject(m_pObject);
    ++Instance_State.listChanges;
    m_objectIndex = objectIndex;
    m_pObject = Object_Get(objectIndex);
    if (m_pObject == nullptr) return;
    m_maskIndex = m_pObject->m_maskIndex;
    if (!g_GameInfo.newerModel) m_depth = (float)m_pObject->m_depth;
    ApplyObjectFlags(this, m_pObject);
    SetSpriteIndex(m_pObject->m_spriteIndex);
    if (!g_GameInfo.newerModel) Instance_State.changeDepth.Add(this);
    if (m_pPhysicsObject != nullptr) Physics_DestroyInstanceBody(this);
    if (m_pObject->m_usesPhysics) CreatePhysicsBody(Physics_CurrentRoom());
    m_flags |= INSTANCE_BBOX_DIRTY;
    CollisionTree_MarkDirty(this);
}

void CInstance::ApplyObjectChange()
{
    if (PreviousObject() != nullptr) PreviousObject()->RemoveInstance(this);
    SetPreviousObject(nullptr);
    if (m_pObject != nullptr) m_pObject->AddInstance(this);
    InstanceList* active = Instance_RoomActiveList();
    if (!(m_flags & INSTANCE_DEACTIVATED) && active != nullptr) {
        active->Remove(this);
        active->InsertByDepth(this);
    }
}

void CInstance::SetDeactivated(bool deactivated)
{
    if (!deactivated && (m_flags & INSTANCE_DEACTIVATED)) CollisionTree_MarkDirty(this);
    uint32_t before = m_flags;
    if (deactivated)
        m_flags |= INSTANCE_DEACTIVATED;
    else
        m_flags &= ~INSTANCE_DEACTIVATED;
    if (before != m_flags) {
        Instance_State.listChanged = true;
        Instance_State.activeListChanged = true;
    }
}

void CInstance::CopyFrom(CInstance* source, bool addToObjectList)
{
    if (m_pObject != nullptr) m_pObject->RemoveInstance(this);
    m_framesAtLastRead = -1.0f;
    m_id = source->m_id;
    m_spriteIndex = source->m_spriteIndex;
    m_imageIndex = source->m_imageIndex;
    m_imageSpeed = source->m_imageSpeed;
    m_imageXScale = source->m_imageXScale;
    m_imageYScale = source->m_imageYScale;
    m_imageAngle = source->m_imageAngle;
    m_imageAlpha = source->m_imageAlpha;
    m_imageBlend = source->m_imageBlend;
    m_maskIndex = source->m_maskIndex;
    m_depth = source->m_depth;
    m_x = source->m_x;
    m_y = source->m_y;
    m_xstart = source->m_xstart;
    m_ystart = source->m_ystart;
    m_xprevious = source->m_xprevious;
    m_yprevious = source->m_yprevious;
    m_direction = source->m_direction;
    m_speed = source->m_speed;
    m_friction = source->m_friction;
    m_gravityDirection = source->m_gravityDirection;
    m_gravity = source->m_gravity;
    m_hspeed = source->m_hspeed;
    m_vspeed = source->m_vspeed;
    if (source->m_flags & INSTANCE_BBOX_DIRTY) {
        m_flags |= INSTANCE_BBOX_DIRTY;
        CollisionTree_MarkDirty(this);
    } else {
        m_flags &= ~INSTANCE_BBOX_DIRTY;
    }
    m_bbox = source->m_bbox;
    ++Instance_State.listChanges;
    m_objectIndex = source->m_objectIndex;
    m_pObject = source->m_pObject;
    if (addToObjectList && m_pObject != nullptr) m_pObject->AddInstance(this);
    std::memcpy(m_alarms, source->m_alarms, sizeof m_alarms);
    if (source->m_members != nullptr) CopyMembersFrom(source);
    m_flags = source->m_flags;
    if (const PathTimelineState* p = source->m_pPathTimeline) {
        PathTimelineState* d = GetPathTimeline();
        d->pathIndex = p->pathIndex;
        d->pathPosition = Clamp01(p->pathPosition);
        d->pathSpeed = p->pathSpeed;
        d->pathScale = p->pathScale;
        d->pathOrientation = p->pathOrientation;
        d->pathEndAction = p->pathEndAction;
        d->pathPositionPrevious = p->pathPositionPrevious;
        d->timelineIndex = p->timelineIndex;
        d->timelinePrevPosition = p->timelinePrevPosition;
        d->timelinePosition = p->timelinePosition;
        d->timelineSpeed = p->timelineSpeed;
    }
    m_pCreationCode = source->m_pCreationCode;
    SetPreCreationCode(source->PreCreationCode());
    if (source->m_pSkeleton != nullptr) {
        if (m_pSkeleton != nullptr) Skeleton_Free(m_pSkeleton);
        m_pSkeleton = Skeleton_Copy(source->m_pSkeleton);
    }
    m_layerId = source->m_layerId;
}

int CInstance::GetAlarm(int index) const
{
    if (index < 0 || index >= INSTANCE_ALARM_COUNT) return -1;
    return m_alarms[index];
}

void CInstance::SetAlarm(int index, int value)
{
    if (index < 0 || index >= INSTANCE_ALARM_COUNT) return;
    m_alarms[index] = value;
}

PathTimelineState* CInstance::GetPathTimeline()
{
    if (m_pPathTimeline == nullptr) m_pPathTimeline = new PathTimelineState();
    return m_pPathTimeline;
}

void CInstance::SetPathIndex(int index) { GetPathTimeline()->pathIndex = index; }
void CInstance::SetPathPosition(float position) { GetPathTimeline()->pathPosition = Clamp01(position); }
void CInstance::SetPathPositionPrevious(float position) { GetPathTimeline()->pathPositionPrevious = Clamp01(position); }
void CInstance::SetPathSpeed(float speed) { GetPathTimeline()->pathSpeed = speed; }
void CInstance::SetPathScale(float scale) { GetPathTimeline()->pathScale = scale; }
void CInstance::SetPathOrientation(float orientation) { GetPathTimeline()->pathOrientation = orientation; }
void CInstance::SetPathEndAction(int action) { GetPathTimeline()->pathEndAction = action; }
void CInstance::SetPathXStart(float x) { GetPathTimeline()->pathXStart = x; }
void CInstance::SetPathYStart(float y) { GetPathTimeline()->pathYStart = y; }
void CInstance::SetTimelineIndex(int index) { GetPathTimeline()->timelineIndex = index; }

void CInstance::CreatePhysicsBody(CRoom* room)
{
    if (m_pObject == nullptr || !m_pObject->m_usesPhysics || !Physics_RoomHasWorld(room)) return;
    Physics_CreateInstanceBody(this, room);
}

void CInstance::RecreatePhysicsBody(CRoom* room)
{
    if (m_pPhysicsObject != nullptr) Physics_DestroyInstanceBody(this);
    CreatePhysicsBody(room);
}

void CInstance::UpdateSimpleDraw()
{
    if (m_imageXScale == 1.0f && m_imageYScale == 1.0f && m_imageAngle == 0.0f && m_imageBlend == 0xFFFFFF &&
        m_imageAlpha == 1.0f)
        m_flags |= INSTANCE_SIMPLE_DRAW;
    else
        m_flags &= ~INSTANCE_SIMPLE_DRAW;
}

// ---------------------------------------------------------------------------
// The depth-ordered room list

void InstanceList::InsertByDepth(CInstance* instance)
{
    ++Instance_State.listChanges;
    ++count;
    instance->m_listDepth = instance->m_depth;
    if (head == nullptr) {
        instance->m_pPrev = instance->m_pNext = nullptr;
        head = tail = instance;
        return;
    }
    CInstance* after = tail;
    while (after != nullptr && instance->m_depth < after->m_listDepth)
        after = after->m_pPrev;
    if (after == nullptr) {
        instance->m_pPrev = nullptr;
        instance->m_pNext = head;
        head->m_pPrev = instance;
        head = instance;
        return;
    }
    instance->m_pPrev = after;
    instance->m_pNext = after->m_pNext;
    if (after->m_pNext != nullptr)
        after->m_pNext->m_pPrev = instance;
    else
        tail = instance;
    after->m_pNext = instance;
}

void InstanceList::Append(CInstance* instance)
{
    ++Instance_State.listChanges;
    instance->m_pNext = nullptr;
    instance->m_pPrev = tail;
    if (tail != nullptr)
        tail->m_pNext = instance;
    else
        head = instance;
    tail = instance;
    ++count;
}

bool InstanceList::Remove(CInstance* instance)
{
    ++Instance_State.listChanges;
    if (instance->m_pPrev != nullptr)
        instance->m_pPrev->m_pNext = instance->m_pNext;
    else if (head == instance)
        head = instance->m_pNext;
    else
        return true;  // not in this list
    if (instance->m_pNext != nullptr)
        instance->m_pNext->m_pPrev = instance->m_pPrev;
    else
        tail = instance->m_pPrev;
    instance->m_pNext = instance->m_pPrev = nullptr;
    --count;
    return true;
}

// ---------------------------------------------------------------------------
// Pending lists

bool InstancePendingList::Contains(const CInstance* instance) const
{
    for (int i = 0; i < count; ++i)
        if (items[i] == instance) return true;
    return false;
}

bool InstancePendingList::Add(CInstance* instance)
{
    if (Contains(instance)) return false;
    if (count == capacity) {
        int grown = capacity == 0 ? 32 : capacity * 2;
        items = static_cast<CInstance**>(std::realloc(items, sizeof(CInstance*) * (size_t)grown));
        capacity = grown;
    }
    items[count++] = instance;
    return true;
}

bool InstancePendingList::Remove(CInstance* instance)
{
    for (int i = 0; i < count; ++i) {
        if (items[i] == instance) {
            std::memmove(&items[i], &items[i + 1], sizeof(CInstance*) * (size_t)(count - i - 1));
            --count;
            return true;
        }
    }
    return false;
}

void InstancePendingList::Clear() { count = 0; }

void InstancePendingList::Free()
{
    std::free(items);
    items = nullptr;
    count = capacity = 0;
}

// ---------------------------------------------------------------------------
// The instance-id table

void InstanceIdTable_Insert(int id, CInstance* instance)
{
    CHash<CInstance>& t = IdTable();
    t.Insert(id, instance);
    // Ids are handed out in sequence, so with as many buckets as instances a
    // bucket holds about one: a lookup stays short however full the room.
    if (t.Count() > t.BucketCount()) t.Rehash(t.BucketCount() * 2);
}
bool InstanceIdTable_Delete(int id) { return IdTable().Delete(id); }
CInstance* InstanceIdTable_Find(int id) { return IdTable().Find(id); }
int InstanceIdTable_Count() { return IdTable().Count(); }

void InstanceIdTable_Clear(int mode)
{
    CHash<CInstance>& t = IdTable();
    // Records come from the instance allocator, not the memory manager, so
    // freeing them is done here, and the table only drops its nodes.
    if (mode == CHash<CInstance>::kClearFree || mode == CHash<CInstance>::kClearDestruct) {
        for (int b = 0; b < t.BucketCount(); ++b)
            for (auto* node = t.Buckets()[b].first; node != nullptr; node = node->next) {
                if (node->value == nullptr) continue;
                if (mode == CHash<CInstance>::kClearDestruct) node->value->~CInstance();
                CInstance::operator delete(node->value, std::align_val_t(alignof(CInstance)));
                node->value = nullptr;
            }
        mode = CHash<CInstance>::kClearKeep;
    }
    t.Clear(static_cast<CHash<CInstance>::ClearMode>(mode));
}

void InstanceIdTable_ForEach(void (*fn)(CInstance*, void*), void* user)
{
    // Grouped by id & 511 first, as in a table of its first size, so the
    // order does not depend on how far the table has grown.
    CHash<CInstance>& t = IdTable();
    const int buckets = t.BucketCount();
    const int groups = buckets < kInstanceIdBuckets ? buckets : kInstanceIdBuckets;
    for (int g = 0; g < groups; ++g) {
        for (int b = g; b < buckets; b += groups) {
            for (auto* node = t.Buckets()[b].first; node != nullptr;) {
                auto* next = node->next;
                fn(node->value, user);
                node = next;
            }
        }
    }
}

void Instance_DeleteAll()
{
    CHash<CInstance>& t = IdTable();
    for (int b = 0; b < t.BucketCount(); ++b) {
        while (auto* node = t.Buckets()[b].first) {
            CInstance* instance = node->value;
            t.Delete(node->key);
            delete instance;
        }
    }
    t.Clear(CHash<CInstance>::kClearDelete);
    t.Rehash(kInstanceIdBuckets);
}

void Instance_Reset()
{
    Instance_DeleteAll();
    Instance_State.changeDepth.Free();
    Instance_State.changeObject.Free();
    Instance_State.activateDeactivate.Free();
    // The change count runs on: a record of an earlier game's list must not
    // match a count the next game happens to reach.
    const uint64_t changes = Instance_State.listChanges;
    Instance_State = InstanceFrameState{};
    Instance_State.listChanges = changes + 1;
}
