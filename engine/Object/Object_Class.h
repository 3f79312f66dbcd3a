// The object asset: name, parent, flags and its map of event handlers, with the
// lists of its instances.
#pragma once

#include "Code/Code_ObjectPool.h"
#include "Object/Object_Event.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CInstance;
class CEvent;
class CObject;
class ChunkReader;

// Node of an object's instance list. The list is walked forward only, and a
// removal finds its node by walking, so a node has no backward link.
struct ObjectInstanceNode
{
    ObjectInstanceNode* next = nullptr;
    CInstance* instance = nullptr;
};

struct ObjectInstanceList
{
    ObjectInstanceNode* first = nullptr;
    ObjectInstanceNode* last = nullptr;
    int count = 0;

    ObjectInstanceList() = default;
    ~ObjectInstanceList() { Clear(); }
    ObjectInstanceList(const ObjectInstanceList&) = delete;
    ObjectInstanceList& operator=(const ObjectInstanceList&) = delete;

    void Append(CInstance* instance);
    bool Remove(CInstance* instance);
    // Removes every instance for which pred(instance) is true, the others keeping their order.
    template <typename Pred> void RemoveIf(Pred pred)
    {
        for (ObjectInstanceNode *node = first, *previous = nullptr, *next = nullptr; node != nullptr; node = next) {
            next = node->next;
            if (!pred(node->instance)) {
                previous = node;
                continue;
            }
            if (previous != nullptr)
                previous->next = next;
            else
                first = next;
            if (next == nullptr) last = previous;
            --count;
            node->next = m_spare;
            m_spare = node;
        }
        if (count == 0) Clear();
    }
    void Clear();

private:
    // The list's nodes come from blocks of its own, so that a walk of the
    // list reads them one after another rather than from wherever the heap
    // put each. A removed node waits in `m_spare` for the next append.
    ObjectInstanceNode* TakeNode();
    std::vector<std::unique_ptr<ObjectInstanceNode[]>> m_blocks;
    ObjectInstanceNode* m_spare = nullptr;
    size_t m_blockSize = 0;
    size_t m_blockUsed = 0;
};

// Object flags.
constexpr int kObjSolid = 0x1;
constexpr int kObjVisible = 0x2;
constexpr int kObjPersistent = 0x4;
constexpr int kObjCollisionPair = 0x8;
constexpr int kObjCollisions = 0x10;
constexpr int kObjInCollisionTree = 0x20;
constexpr int kObjCollisionResolved = 0x40;

// Key of the event map: (type << 32) | sign-extended subtype.
inline int64_t Event_Key(int type, int subtype)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) |
                                static_cast<uint64_t>(static_cast<int64_t>(subtype)));
}

struct EventKeyHash
{
    size_t operator()(int64_t key) const
    {
        const uint64_t m = (uint64_t{0x9E3779B9} << 32) | 0x7F4A7C55;
        return static_cast<size_t>(((static_cast<uint64_t>(key) * m >> 32) + 1) & 0x7FFFFFFF);
    }
};

// Moves g_ObjectEventsStamp on (Object_Event.h): whatever may change the
// handlers an object's map finds calls it.
inline void Object_EventsChanged() { ++g_ObjectEventsStamp; }

// An object's handlers by Event_Key, and its children by index. Their nodes
// and bucket arrays come from the pool of loaded records: a game's objects
// make several hundred of them while it loads.
using ObjectEventMap = std::unordered_map<int64_t, CEvent*, EventKeyHash, std::equal_to<int64_t>,
                                          PoolAllocator<std::pair<const int64_t, CEvent*>>>;
using ObjectChildMap =
    std::unordered_map<int, CObject*, std::hash<int>, std::equal_to<int>, PoolAllocator<std::pair<const int, CObject*>>>;

class CObject
{
public:
    OBJECTPOOL_CLASS_NEW(CObject)
    explicit CObject(int index);
    ~CObject();
    void Reset();
    // Fills the object from its OBJT record at file offset `at`. withCode:
    // whether the game has code, so that the handlers get code entries (the
    // same answer for every object of a chunk, asked once for all of them).
    bool LoadFromChunk(ChunkReader& r, uint32_t at, bool withCode);
    CEvent* FindEvent(int type, int subtype) const;
    bool HasEvent(int type, int subtype) const { return FindEvent(type, subtype) != nullptr; }
    CEvent* FindOwnEvent(int type, int subtype) const;
    // Whether an animation-end handler (other 7) stands in the map, the
    // object's own or inherited. Asked for every instance whose animation
    // wraps, every frame, so the answer is kept until the map changes.
    bool HasAnimationEndEvent() const
    {
        if (m_events.size() != m_animationEndCheckedSize) {
            m_hasAnimationEnd = m_events.count(Event_Key(ev_other, 7)) != 0;
            m_animationEndCheckedSize = m_events.size();
        }
        return m_hasAnimationEnd;
    }
    void DropInherited();
    bool IsDescendantOf(int index) const;
    void MarkInCollisionTree();
    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);
    void SetName(const char* name);
    // As SetName, for an object the table holds: the copy goes to the table's
    // blocks of names (Object_KeepName) rather than one by one to the heap.
    void SetLoadedName(const char* name);
    void TakeName(char* name);

    char* m_name = nullptr;
    CObject* m_parent = nullptr;
    ObjectChildMap m_children;
    ObjectEventMap m_events;
    // The map's size when HasAnimationEndEvent last looked: entries are added
    // anywhere (loading, inheritance), which changes the size; whatever takes
    // entries away sets this back to kEventsUnchecked.
    static constexpr size_t kEventsUnchecked = ~size_t{0};
    mutable size_t m_animationEndCheckedSize = kEventsUnchecked;
    mutable bool m_hasAnimationEnd = false;
    float* m_physicsPoints = nullptr;
    int m_physicsPointCount = 0;
    bool m_usesPhysics = false;
    bool m_sensor = false;
    bool m_awake = true;
    bool m_kinematic = false;
    int m_shape = 0;
    int m_group = 0;
    float m_density = 0.5f;
    float m_restitution = 0.1f;
    float m_linearDamping = 0.1f;
    float m_angularDamping = 0.1f;
    float m_friction = 0.2f;
    ObjectInstanceList m_instances;  // instances of this object
    // Instances of this object and its descendants. Until the object first
    // gains a child that is the object's own list, kept once rather than twice.
    ObjectInstanceList& AllInstances() { return m_allSeparate ? m_allInstances : m_instances; }
    // Makes `child` a child of this object (its m_parent is the caller's to set).
    void AddChild(CObject* child);
    // Leaves the parent it has and takes `parent` (null for none). The
    // instances of this object and its descendants leave the old ancestors'
    // lists of all and join the new ones', so that no list keeps an instance
    // that a later removal would no longer find.
    void Reparent(CObject* parent);
    int m_flags = kObjVisible | kObjCollisions;
    int m_spriteIndex = -1;
    int m_depth = 0;
    int m_parentIndex = -1;
    int m_maskIndex = -1;
    int m_index = 0;

private:
    bool m_nameKept = false;  // m_name lies in the object table's blocks, not on the heap
    // Gives the object a list of all its instances of its own, a copy of its own list.
    void SeparateAllInstances();
    ObjectInstanceList m_allInstances;  // through AllInstances(), once separate
    bool m_allSeparate = false;
};
