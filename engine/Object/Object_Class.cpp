#include "Object/Object_Class.h"

#include "Object/Object_Event.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_Reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

ObjectInstanceNode* ObjectInstanceList::TakeNode()
{
    if (m_spare != nullptr) {
        ObjectInstanceNode* node = m_spare;
        m_spare = node->next;
        *node = ObjectInstanceNode{};
        return node;
    }
    if (m_blocks.empty() || m_blockUsed == m_blockSize) {
        // Each block twice the last, up to a size that keeps a long list's
        // blocks few without making a short list's first one large.
        m_blockSize = m_blocks.empty() ? 8 : std::min<size_t>(m_blockSize * 2, 1024);
        m_blocks.push_back(std::make_unique<ObjectInstanceNode[]>(m_blockSize));
        m_blockUsed = 0;
    }
    return &m_blocks.back()[m_blockUsed++];
}

void ObjectInstanceList::Append(CInstance* instance)
{
    ObjectInstanceNode* node = TakeNode();
    node->instance = instance;
    if (last != nullptr)
        last->next = node;
    else
        first = node;
    last = node;
    ++count;
}

bool ObjectInstanceList::Remove(CInstance* instance)
{
    for (ObjectInstanceNode *node = first, *previous = nullptr; node != nullptr; previous = node, node = node->next) {
        if (node->instance != instance) continue;
        if (previous != nullptr)
            previous->next = node->next;
        else
            first = node->next;
        if (node->next == nullptr) last = previous;
        --count;
        if (count == 0) {
            // An empty list starts its blocks afresh, so that the next
            // instances' nodes stand in order again.
            Clear();
        } else {
            node->next = m_spare;
            m_spare = node;
        }
        return true;
    }
    return false;
}

void ObjectInstanceList::Clear()
{
    m_blocks.clear();
    m_spare = nullptr;
    m_blockSize = 0;
    m_blockUsed = 0;
    first = last = nullptr;
    count = 0;
}

namespace {

// What reserving room for four children gives the map.
const size_t kChildBuckets = [] {
    ObjectChildMap m;
    m.reserve(4);
    return m.bucket_count();
}();

// An empty handler map with room reserved for eight handlers. Copying it
// gives a new map the same buckets and growth point as reserving would,
// without working out the bucket count again for every object.
const ObjectEventMap& ReservedEventMap()
{
    static const ObjectEventMap map = [] {
        ObjectEventMap m;
        m.reserve(8);
        return m;
    }();
    return map;
}

}  // namespace

CObject::CObject(int index) : m_events(ReservedEventMap()), m_index(index)
{
    // The members start as Reset leaves them. The children's map takes its
    // buckets with the first child (most objects have none), the same
    // buckets it was always given.
}

CObject::~CObject()
{
    Reset();
    delete[] m_physicsPoints;
}

uint32_t g_ObjectEventsStamp = 0;

void CObject::Reset()
{
    Object_EventsChanged();
    m_spriteIndex = -1;
    m_flags = kObjVisible | kObjCollisions;
    m_depth = 0;
    m_parentIndex = -1;
    m_parent = nullptr;
    m_maskIndex = -1;
    if (m_name != nullptr) {
        if (!m_nameKept) free(m_name);
        m_name = nullptr;
        m_nameKept = false;
        Object_ForgetNames();
    }
    m_instances.Clear();
    m_allInstances.Clear();
    m_allSeparate = !m_children.empty();
    // Own handlers belong to this object; inherited entries point at ancestors' records.
    // One own handler may stand under several keys (collisions with the other
    // object's descendants): delete each record once.
    if (!m_events.empty()) {
        std::unordered_set<CEvent*> own;
        for (auto& [key, ev] : m_events)
            if (ev != nullptr && ev->m_owner == m_index) own.insert(ev);
        for (CEvent* ev : own)
            CEvent::Dispose(ev);
        m_events.clear();
    }
    m_animationEndCheckedSize = kEventsUnchecked;
}

CEvent* CObject::FindEvent(int type, int subtype) const
{
    auto it = m_events.find(Event_Key(type, subtype));
    return it == m_events.end() ? nullptr : it->second;
}

CEvent* CObject::FindOwnEvent(int type, int subtype) const
{
    CEvent* ev = FindEvent(type, subtype);
    return (ev != nullptr && ev->m_owner == m_index) ? ev : nullptr;
}

void CObject::DropInherited()
{
    Object_EventsChanged();
    for (auto it = m_events.begin(); it != m_events.end();) {
        if (it->second == nullptr || it->second->m_owner != m_index)
            it = m_events.erase(it);
        else
            ++it;
    }
    m_animationEndCheckedSize = kEventsUnchecked;
}

bool CObject::IsDescendantOf(int index) const
{
    // Bounded by the object count so that a damaged parent chain cannot loop.
    int guard = Object_Count() + 1;
    int p = m_parentIndex;
    while (p >= 0 && guard-- > 0) {
        if (p == index) return true;
        CObject* parent = Object_Get(p);
        if (parent == nullptr) return false;
        p = parent->m_parentIndex;
    }
    return false;
}

void CObject::MarkInCollisionTree()
{
    m_flags |= kObjInCollisionTree;
    for (auto& [childIndex, child] : m_children)
        if (child != nullptr && (child->m_flags & (kObjCollisionPair | kObjInCollisionTree)) == 0)
            child->MarkInCollisionTree();
}

void CObject::AddInstance(CInstance* instance)
{
    m_instances.Append(instance);
    int guard = Object_Count() + 1;
    for (CObject* o = this; o != nullptr && guard-- > 0; o = o->m_parent)
        if (o->m_allSeparate) o->m_allInstances.Append(instance);
}

void CObject::RemoveInstance(CInstance* instance)
{
    m_instances.Remove(instance);
    int guard = Object_Count() + 1;
    for (CObject* o = this; o != nullptr && guard-- > 0; o = o->m_parent)
        if (o->m_allSeparate) o->m_allInstances.Remove(instance);
}

void CObject::AddChild(CObject* child)
{
    SeparateAllInstances();
    if (m_children.bucket_count() < kChildBuckets) m_children.reserve(4);
    m_children[child->m_index] = child;
}

void CObject::Reparent(CObject* parent)
{
    Object_EventsChanged();
    if (parent == m_parent) return;
    ObjectInstanceList& mine = AllInstances();
    if (mine.count > 0 && m_parent != nullptr) {
        std::unordered_set<CInstance*> moving;
        for (ObjectInstanceNode* n = mine.first; n != nullptr; n = n->next)
            moving.insert(n->instance);
        int guard = Object_Count() + 1;
        for (CObject* o = m_parent; o != nullptr && guard-- > 0; o = o->m_parent)
            o->AllInstances().RemoveIf([&](CInstance* i) { return moving.count(i) != 0; });
    }
    if (m_parent != nullptr) m_parent->m_children.erase(m_index);
    m_parent = parent;
    if (parent == nullptr) return;
    parent->AddChild(this);
    int guard = Object_Count() + 1;
    for (CObject* o = parent; o != nullptr && guard-- > 0; o = o->m_parent)
        for (ObjectInstanceNode* n = mine.first; n != nullptr; n = n->next)
            o->AllInstances().Append(n->instance);
}

void CObject::SeparateAllInstances()
{
    if (m_allSeparate) return;
    m_allInstances.Clear();
    for (ObjectInstanceNode* n = m_instances.first; n != nullptr; n = n->next)
        m_allInstances.Append(n->instance);
    m_allSeparate = true;
}

void CObject::SetName(const char* name)
{
    if (!m_nameKept) free(m_name);
    m_nameKept = false;
    m_name = (name != nullptr && name[0] != '\0') ? strdup(name) : nullptr;
    Object_ForgetNames();
}

void CObject::SetLoadedName(const char* name)
{
    if (!m_nameKept) free(m_name);
    m_name = nullptr;
    m_nameKept = false;
    if (name != nullptr && name[0] != '\0') {
        m_name = Object_KeepName(this, name);
        m_nameKept = m_name != nullptr;
        if (m_name == nullptr) m_name = strdup(name);
    }
    Object_ForgetNames();
}

void CObject::TakeName(char* name)
{
    if (!m_nameKept) free(m_name);
    m_nameKept = false;
    m_name = name;
    Object_ForgetNames();
}

namespace {

// Reads `count` 32-bit fields from file offset `at` on: in place when they all
// lie in the data, else one after another through the checked reads, which
// say where the first one leaves it (and give 0 from there on).
void ReadFields(ChunkReader& r, uint32_t at, uint32_t* out, uint32_t count)
{
    if (r.Ok() && uint64_t(at) + 4 * uint64_t(count) <= r.Size()) {
        std::memcpy(out, r.Data() + at, 4 * size_t(count));
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        out[i] = r.U32(at + 4 * i);
}

// Loads the `count` handlers of event type `type` whose record offsets follow
// the count at file offset `list` (their range checked). Kept out of the loop
// over an object's lists, so that the loop, which mostly meets empty lists,
// keeps its few values in registers.
[[gnu::noinline]] bool LoadEventList(CObject& o, ChunkReader& r, uint32_t type, uint32_t list, uint32_t count,
                                     bool withCode)
{
    const uint8_t* records = r.Data() + uint64_t(list) + 4;
    Object_EventsChanged();
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t record;
        std::memcpy(&record, records + uint64_t(k) * 4, 4);
        const int32_t subtype = r.I32(record);
        CEvent* ev = Object_NewEvent(&o);
        ev->m_owner = o.m_index;
        const int64_t key = Event_Key(static_cast<int>(type), subtype);
        auto [it, added] = o.m_events.try_emplace(key, ev);
        if (!added) {
            CEvent::Dispose(it->second);
            it->second = ev;
        }
        if (!ev->LoadFromChunk(r, record + 4, withCode)) return false;
    }
    return true;
}

float FieldFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

bool CObject::LoadFromChunk(ChunkReader& r, uint32_t at, bool withCode)
{
    Reset();
    // The fields are read before any is stored, so that the reader's state
    // stays in registers from one read to the next.
    uint32_t field[7];
    ReadFields(r, at + 4, field, 7);
    int32_t sprite = int32_t(field[0]);
    if ((static_cast<uint32_t>(sprite) & 0x70000000u) == 0) {
        if ((static_cast<uint32_t>(sprite) & 0x80000000u) != 0) g_ObjectSpriteMarker = true;
        sprite = static_cast<int32_t>(static_cast<uint32_t>(sprite) & 0x7FFFFFFFu);
    }
    m_spriteIndex = sprite;
    m_flags = kObjCollisions | (field[1] != 0 ? kObjVisible : 0) | (field[2] != 0 ? kObjSolid : 0) |
              (field[4] != 0 ? kObjPersistent : 0);
    m_depth = int32_t(field[3]);
    m_parentIndex = int32_t(field[5]);
    m_maskIndex = int32_t(field[6]);

    uint32_t events = at + 32;
    const uint8_t version = g_GameInfo.version;
    if (version >= 6) {
        uint32_t physics[9];
        ReadFields(r, at + 32, physics, 9);
        const uint32_t n = physics[8];
        uint32_t points = at + 68;
        m_usesPhysics = physics[0] != 0;
        m_sensor = physics[1] != 0;
        m_shape = int32_t(physics[2]);
        m_density = FieldFloat(physics[3]);
        m_restitution = FieldFloat(physics[4]);
        m_group = int32_t(physics[5]);
        m_linearDamping = FieldFloat(physics[6]);
        m_angularDamping = FieldFloat(physics[7]);
        m_friction = 0.2f;
        m_awake = true;
        m_kinematic = false;
        if (version >= 9) {
            uint32_t later[3];
            ReadFields(r, at + 68, later, 3);
            m_friction = FieldFloat(later[0]);
            m_awake = later[1] != 0;
            m_kinematic = later[2] != 0;
            points = at + 80;
        }
        if (!r.CheckRange(points, n, 8)) return r.Fail("object %d: %u physics points leave the file", m_index, n);
        delete[] m_physicsPoints;
        m_physicsPoints = n != 0 ? new float[n * 2] : nullptr;
        m_physicsPointCount = static_cast<int>(n);
        for (uint32_t i = 0; i < n * 2; ++i)
            m_physicsPoints[i] = r.F32(points + i * 4);
        events = points + n * 8;
    }

    const uint32_t typeCount = r.U32(events);
    if (!r.CheckRange(events + 4, typeCount, 4))
        return r.Fail("object %d: %u event types leave the file", m_index, typeCount);
    // The list offsets lie in the data once their range is checked, so they
    // are read in place, and so is a list's count when the count lies in the
    // data. Most of an object's lists are empty: one whose count is 0 is
    // passed over with that one read, its range being the count's own. A
    // count that cannot be read goes through the checked read, which fails
    // the reader (it gives 0), and the range check then says why.
    const uint8_t* data = r.Data();
    const uint64_t size = r.Size();
    const uint8_t* const offsets = data + uint64_t(events) + 4;
    const uint8_t* const end = offsets + uint64_t(typeCount) * 4;
    for (const uint8_t* at = offsets; at != end; at += 4) {
        uint32_t list;
        std::memcpy(&list, at, 4);
        uint32_t count;
        if (uint64_t(list) + 4 <= size) {
            std::memcpy(&count, data + list, 4);
            if (count == 0) continue;
        } else {
            count = r.U32(list);
        }
        const auto type = static_cast<uint32_t>((at - offsets) / 4);
        if (uint64_t(list) + 4 + uint64_t(count) * 4 > size && !r.CheckRange(list + 4, count, 4))
            return r.Fail("object %d: event list of type %u leaves the file", m_index, type);
        if (!LoadEventList(*this, r, type, list, count, withCode)) return false;
    }
    return r.Ok();
}
