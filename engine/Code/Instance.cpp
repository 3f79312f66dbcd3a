// Instances: construction, object binding and change, the id table, the
// depth-ordered list, the pending lists and copying.
#include "Code/Instance.h"

#include "Animation/SkeletonAnimation_Class.h"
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

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// The instance-id table: chained buckets keyed by id & (buckets - 1), new
// nodes at the end of their bucket, duplicate ids allowed (a find returns the
// first). Buckets hold the index of their first node and nodes the index of
// the next, and the nodes stand in pages of their own, reused through a free
// list: a node costs 16 bytes and a bucket 4, against a heap block of a
// pointer pair and its value per node and a pointer pair per bucket.
class InstanceIdMap
{
public:
    struct Node
    {
        int32_t key;
        int32_t next;  // the next node of the bucket (or of the free list), or -1
        CInstance* value;
    };

    InstanceIdMap() { Rehash(kInstanceIdBuckets); }

    int Count() const { return m_count; }
    int BucketCount() const { return static_cast<int>(m_buckets.size()); }

    void Insert(int32_t key, CInstance* value)
    {
        const int32_t index = TakeNode();
        Node& n = At(index);
        n.key = key;
        n.next = -1;
        n.value = value;
        int32_t* link = &m_buckets[Bucket(key)];
        while (*link >= 0)
            link = &At(*link).next;
        *link = index;
        ++m_count;
    }

    Node* FindNode(int32_t key)
    {
        for (int32_t i = m_buckets[Bucket(key)]; i >= 0; i = At(i).next)
            if (At(i).key == key) return &At(i);
        return nullptr;
    }
    CInstance* Find(int32_t key)
    {
        const Node* n = FindNode(key);
        return n != nullptr ? n->value : nullptr;
    }

    // Unlinks the first node with the key; false when none has it.
    bool Delete(int32_t key)
    {
        for (int32_t* link = &m_buckets[Bucket(key)]; *link >= 0; link = &At(*link).next) {
            const int32_t index = *link;
            if (At(index).key != key) continue;
            *link = At(index).next;
            GiveNode(index);
            --m_count;
            return true;
        }
        return false;
    }

    // Calls fn(node) for every node of bucket b in order; fn may delete the
    // node it is given, no other.
    template <typename Fn> void ForEachInBucket(int b, Fn fn)
    {
        for (int32_t i = m_buckets[size_t(b)]; i >= 0;) {
            const int32_t next = At(i).next;
            fn(At(i));
            i = next;
        }
    }
    // The first node of bucket b, or null.
    Node* First(int b) { return m_buckets[size_t(b)] >= 0 ? &At(m_buckets[size_t(b)]) : nullptr; }

    // Drops every node and the pages that held them; the bucket count stays.
    void Clear()
    {
        std::fill(m_buckets.begin(), m_buckets.end(), -1);
        m_pages.clear();
        m_pages.shrink_to_fit();
        m_used = 0;
        m_free = -1;
        m_count = 0;
    }

    // Spreads the nodes over a new bucket count (a power of two). When the
    // count grows, the nodes of a new bucket all come from one old bucket and
    // keep their order there, so a find still returns the first node inserted
    // with its key.
    void Rehash(int buckets)
    {
        if (buckets == BucketCount()) return;
        std::vector<int32_t> old;
        old.swap(m_buckets);
        m_buckets.assign(size_t(buckets), -1);
        std::vector<int32_t> tails(size_t(buckets), -1);
        for (int32_t first : old) {
            for (int32_t i = first; i >= 0;) {
                Node& n = At(i);
                const int32_t next = n.next;
                const size_t b = Bucket(n.key);
                n.next = -1;
                if (tails[b] >= 0)
                    At(tails[b]).next = i;
                else
                    m_buckets[b] = i;
                tails[b] = i;
                i = next;
            }
        }
    }

private:
    static constexpr int kPageShift = 10;  // 1,024 nodes, 16 KB, a page
    static constexpr int32_t kPageMask = (1 << kPageShift) - 1;

    size_t Bucket(int32_t key) const { return static_cast<size_t>(key & static_cast<int32_t>(m_buckets.size() - 1)); }
    Node& At(int32_t index) { return m_pages[size_t(index >> kPageShift)][size_t(index & kPageMask)]; }

    int32_t TakeNode()
    {
        if (m_free >= 0) {
            const int32_t index = m_free;
            m_free = At(index).next;
            return index;
        }
        if ((m_used & kPageMask) == 0) m_pages.push_back(std::make_unique<Node[]>(size_t(kPageMask) + 1));
        return m_used++;
    }
    void GiveNode(int32_t index)
    {
        Node& n = At(index);
        n.value = nullptr;
        n.next = m_free;
        m_free = index;
    }

    std::vector<int32_t> m_buckets;
    std::vector<std::unique_ptr<Node[]>> m_pages;
    int32_t m_used = 0;   // nodes handed out from the pages, free ones included
    int32_t m_free = -1;  // the free list's first node
    int m_count = 0;
};

InstanceIdMap* g_InstanceIds = nullptr;

InstanceIdMap& IdTable()
{
    if (g_InstanceIds == nullptr) g_InstanceIds = new InstanceIdMap;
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
    SetObject(objectIndex, addToObjectList);
    m_x = m_xstart = m_xprevious = x;
    m_y = m_ystart = m_yprevious = y;
    m_imageIndex = 0.0f;
    m_imageSpeed = 1.0f;
    m_imageXScale = m_imageYScale = 1.0f;
    m_imageAngle = 0.0f;
    m_imageAlpha = 1.0f;
    m_imageBlend = 0xFFFFFF;
    m_direction = m_speed = m_hspeed = m_vspeed = 0.0f;
    m_bbox = InstanceBBox{};
    m_layerId = -1;

    ObjectTable_Add(this);
    if (GC_State.enabled) {
        m_generation = 0;
        m_creationStamp = GC_State.collectionNumber;
        if (m_tableIndex >= 0) g_GCGenerations[0].range.Include(m_tableIndex);
        // Struct-style access to an instance sees its built-in variables: every
        // one but those of the game as a whole (enumerable only).
        for (int row = 0; row < g_BuiltinVariableCount; ++row) {
            const BuiltinVariableRow& r = g_BuiltinVariables[row];
            if (Var_IsGlobalBuiltin(r.name)) continue;
            KTObjectBase* pair = JS_MakeAccessorPair(r.getter, r.setter);
            if (pair != nullptr) AddObject(r.name, pair, RVALUE_FLAG_ENUMERABLE);
        }
    }
}

CInstance::~CInstance()
{
    ++Instance_State.listChanges;
    Instance_State.changeDepth.Remove(this);
    bool changePending = Instance_State.changeObject.Remove(this);
    if (Instance_State.activateDeactivate.Remove(this)) Instance_State.listChanged = true;
    if (PhysicsObject() != nullptr) Physics_DestroyInstanceBody(this);
    DropPathTimeline();
    CollisionTree_RemoveInstance(this);
    // Only an object still in the table holds the instance in its lists.
    if (m_pObject != nullptr && Object_Get(m_objectIndex) == m_pObject) m_pObject->RemoveInstance(this);
    if (changePending && PreviousObject() != nullptr) PreviousObject()->RemoveInstance(this);
    if (Skeleton() != nullptr) Skeleton_Free(Skeleton());
    SetSkeleton(nullptr);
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

InstanceRare* CInstance::Rare()
{
    if (m_pRare == nullptr) m_pRare = new InstanceRare;
    return m_pRare;
}

// A null written to an instance without the rare record leaves it without one.
void CInstance::SetPreviousObject(CObject* object)
{
    if (object != nullptr || m_pRare != nullptr) Rare()->previousObject = object;
}

void CInstance::SetPreCreationCode(CCode* code)
{
    if (code != nullptr || m_pRare != nullptr) Rare()->preCreationCode = code;
}

void CInstance::SetCreationCode(CCode* code)
{
    if (code != nullptr || m_pRare != nullptr) Rare()->creationCode = code;
}

void CInstance::SetPhysicsObject(void* object)
{
    if (object != nullptr || m_pRare != nullptr) Rare()->physicsObject = object;
}

void CInstance::SetSkeleton(void* skeleton)
{
    if (skeleton != nullptr || m_pRare != nullptr) Rare()->skeleton = skeleton;
}

namespace {
// Bit for bit, so that a -0 or a NaN written is what is read back.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

void CInstance::SetFriction(float friction)
{
    if (!SameBits(friction, 0.0f) || m_pRare != nullptr) Rare()->friction = friction;
}

void CInstance::SetGravity(float gravity)
{
    if (!SameBits(gravity, 0.0f) || m_pRare != nullptr) Rare()->gravity = gravity;
}

void CInstance::SetGravityDirection(float direction)
{
    if (!SameBits(direction, 270.0f) || m_pRare != nullptr) Rare()->gravityDirection = direction;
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
    if (PhysicsObject() != nullptr) Physics_DestroyInstanceBody(this);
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
    SetFriction(source->Friction());
    SetGravityDirection(source->GravityDirection());
    SetGravity(source->Gravity());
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
    if (source->m_pRare != nullptr)
        std::memcpy(Rare()->alarms, source->m_pRare->alarms, sizeof m_pRare->alarms);
    else if (m_pRare != nullptr)
        for (int& alarm : m_pRare->alarms)
            alarm = -1;
    if (source->m_members != nullptr) CopyMembersFrom(source);
    m_flags = source->m_flags;
    if (const PathTimelineState* p = source->PathTimeline()) {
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
    SetCreationCode(source->CreationCode());
    SetPreCreationCode(source->PreCreationCode());
    if (source->Skeleton() != nullptr) {
        if (Skeleton() != nullptr) Skeleton_Free(Skeleton());
        SetSkeleton(Skeleton_Copy(source->Skeleton()));
    }
    m_layerId = source->m_layerId;
}

int CInstance::GetAlarm(int index) const
{
    if (index < 0 || index >= INSTANCE_ALARM_COUNT || m_pRare == nullptr) return -1;
    return m_pRare->alarms[index];
}

void CInstance::SetAlarm(int index, int value)
{
    if (index < 0 || index >= INSTANCE_ALARM_COUNT) return;
    if (value != -1 || m_pRare != nullptr) Rare()->alarms[index] = value;
}

bool CInstance::CountDownAlarm(int index)
{
    if (index < 0 || index >= INSTANCE_ALARM_COUNT || m_pRare == nullptr) return false;
    int& alarm = m_pRare->alarms[index];
    if (alarm < 0) return false;
    return --alarm == 0;
}

PathTimelineState* CInstance::GetPathTimeline()
{
    InstanceRare* rare = Rare();
    if (rare->pathTimeline == nullptr) rare->pathTimeline = new PathTimelineState();
    return rare->pathTimeline;
}

void CInstance::DropPathTimeline()
{
    if (m_pRare == nullptr) return;
    delete m_pRare->pathTimeline;
    m_pRare->pathTimeline = nullptr;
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
    if (PhysicsObject() != nullptr) Physics_DestroyInstanceBody(this);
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
    InstanceIdMap& t = IdTable();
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
    InstanceIdMap& t = IdTable();
    // Records come from the instance allocator, so freeing one without its
    // destructor is done here. Deletion goes from the last bucket down.
    auto release = [mode](InstanceIdMap::Node& node) {
        CInstance* instance = node.value;
        if (instance == nullptr) return;
        if (mode == 1) {
            delete instance;
        } else {
            if (mode == 3) instance->~CInstance();
            CInstance::operator delete(instance, std::align_val_t(alignof(CInstance)));
        }
        node.value = nullptr;
    };
    if (mode == 1)
        for (int b = t.BucketCount() - 1; b >= 0; --b)
            t.ForEachInBucket(b, release);
    else if (mode == 2 || mode == 3)
        for (int b = 0; b < t.BucketCount(); ++b)
            t.ForEachInBucket(b, release);
    t.Clear();
}

void InstanceIdTable_ForEach(void (*fn)(CInstance*, void*), void* user)
{
    // Grouped by id & 511 first, as in a table of its first size, so the
    // order does not depend on how far the table has grown.
    InstanceIdMap& t = IdTable();
    const int buckets = t.BucketCount();
    const int groups = buckets < kInstanceIdBuckets ? buckets : kInstanceIdBuckets;
    for (int g = 0; g < groups; ++g)
        for (int b = g; b < buckets; b += groups)
            t.ForEachInBucket(b, [&](InstanceIdMap::Node& node) { fn(node.value, user); });
}

void Instance_DeleteAll()
{
    InstanceIdMap& t = IdTable();
    for (int b = 0; b < t.BucketCount(); ++b) {
        while (InstanceIdMap::Node* node = t.First(b)) {
            CInstance* instance = node->value;
            t.Delete(node->key);
            delete instance;
        }
    }
    t.Clear();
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
