#include "Object/Object_Main.h"

#include "Code/Code_NameIndex.h"
#include "Code/Code_Script.h"
#include "Debug/Console.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Runner/Runner_Form.h"
#include "Runner/Runner_Reader.h"

#include "host/clock/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <utility>
#include <vector>

bool g_ObjectSpriteMarker = false;

namespace {

constexpr int kBuckets = 512;

// Indices below this are also found through ObjectTable::first.
constexpr int kDirectIndexLimit = 1 << 20;

// Chained table keyed by object index; new nodes go to the bucket's tail.
struct ObjectTable
{
    std::list<std::pair<int, CObject*>, PoolAllocator<std::pair<int, CObject*>>> buckets[kBuckets];
    // The object a bucket walk finds first for each index under
    // kDirectIndexLimit, null where there is none: lookups by index run for
    // every instance in every event pass, so they skip the walk.
    std::vector<CObject*> first;
    // Names to the index a walk of the buckets finds first under that name:
    // asset and constant lookups by name run hundreds of times at start-up.
    // Made on the first lookup after any object or name changed.
    NameIndex byName;
    bool byNameValid = false;
    // The handlers of the objects held here, a few hundred records that live
    // as long as their objects, taken from blocks rather than one by one from
    // the heap. The objects go before the table (Object_Shutdown), or are
    // deleted while it stands (Object_Delete).
    std::vector<std::unique_ptr<CEvent[]>> eventBlocks;
    size_t eventsUsed = 0;
    // The loaded objects' names, for the same reason.
    NameText names;
    // Something was entered (an object, a handler or a name): a table never
    // entered into is the same as a new one.
    bool used = false;
};

constexpr size_t kEventBlock = 256;

// What a walk of the index's bucket finds first.
CObject* WalkBucket(const ObjectTable& table, int index)
{
    for (auto& [key, object] : table.buckets[index & (kBuckets - 1)])
        if (key == index) return object;
    return nullptr;
}

bool Direct(int index) { return index >= 0 && index < kDirectIndexLimit; }

ObjectTable* g_table = nullptr;
int g_objectCount = 0;

ObjectTable& Table()
{
    if (g_table == nullptr) g_table = new ObjectTable;
    return *g_table;
}

}  // namespace

void Object_Init()
{
    // The load starts the table afresh and so does the object chunk: the
    // second finds the first's table untouched.
    g_objectCount = 0;
    if (g_table != nullptr && !g_table->used) return;
    Object_Shutdown();
    g_table = new ObjectTable;
}

void Object_Insert(int index, CObject* object)
{
    ObjectTable& table = Table();
    Object_EventsChanged();
    table.used = true;
    table.buckets[index & (kBuckets - 1)].emplace_back(index, object);
    table.byNameValid = false;
    if (!Direct(index)) return;
    const size_t at = static_cast<size_t>(index);
    if (at >= table.first.size()) table.first.resize(at + 1, nullptr);
    table.first[at] = WalkBucket(table, index);
}

CObject* Object_Get(int index)
{
    if (g_table == nullptr) return nullptr;
    if (Direct(index)) {
        const size_t at = static_cast<size_t>(index);
        return at < g_table->first.size() ? g_table->first[at] : nullptr;
    }
    return WalkBucket(*g_table, index);
}

bool Object_Exists(int index) { return Object_Get(index) != nullptr; }

char* Object_KeepName(const CObject* owner, const char* name)
{
    if (owner == nullptr || name == nullptr || g_table == nullptr || Object_Get(owner->m_index) != owner)
        return nullptr;
    g_table->used = true;
    return g_table->names.Copy(name);
}

CEvent* Object_NewEvent(const CObject* owner)
{
    if (owner == nullptr || g_table == nullptr || Object_Get(owner->m_index) != owner) return new CEvent;
    ObjectTable& table = *g_table;
    table.used = true;
    if (table.eventBlocks.empty() || table.eventsUsed == kEventBlock) {
        table.eventBlocks.push_back(std::make_unique<CEvent[]>(kEventBlock));
        table.eventsUsed = 0;
    }
    CEvent* ev = &table.eventBlocks.back()[table.eventsUsed++];
    ev->m_inBlock = true;
    return ev;
}

const char* Object_GetName(int index)
{
    CObject* o = Object_Get(index);
    if (o == nullptr) return "<undefined>";
    return o->m_name != nullptr ? o->m_name : "";
}

int Object_FindByName(const char* name)
{
    if (g_table == nullptr || name == nullptr) return -1;
    ObjectTable& table = *g_table;
    if (!table.byNameValid) {
        table.byName.Clear();
        table.byName.Reserve(size_t(std::max(g_objectCount, 0)));
        for (auto& bucket : table.buckets)
            for (auto& [key, object] : bucket)
                if (object->m_name != nullptr) table.byName.Add(object->m_name, key);
        table.byNameValid = true;
    }
    return table.byName.Find(name);
}

void Object_ForgetNames()
{
    if (g_table != nullptr) g_table->byNameValid = false;
}

int Object_Count() { return g_objectCount; }

void Object_SetCount(int count) { g_objectCount = count; }

int Object_Add()
{
    const int index = g_objectCount;
    auto* o = new CObject(index);
    char buffer[40];
    snprintf(buffer, sizeof buffer, "__newobject%d", index);
    o->TakeName(strdup(buffer));
    Object_Insert(index, o);
    ++g_objectCount;
    return index;
}

void Object_Delete(int index)
{
    if (g_table == nullptr) return;
    Object_EventsChanged();
    auto& bucket = g_table->buckets[index & (kBuckets - 1)];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->first == index) {
            CObject* o = it->second;
            bucket.erase(it);
            g_table->byNameValid = false;
            if (Direct(index) && static_cast<size_t>(index) < g_table->first.size())
                g_table->first[static_cast<size_t>(index)] = WalkBucket(*g_table, index);
            // Entries of other objects that point at this object's handlers go with it.
            Object_ForEach([&](CObject* other) {
                for (auto e = other->m_events.begin(); e != other->m_events.end();) {
                    if (e->second != nullptr && e->second->m_owner == index && other != o)
                        e = other->m_events.erase(e);
                    else
                        ++e;
                }
            });
            delete o;
            return;
        }
    }
}

void Object_ClearInstanceLists()
{
    Object_ForEach([](CObject* o) {
        o->m_instances.Clear();
        o->AllInstances().Clear();
    });
}

void Object_ForEachRaw(void (*fn)(CObject*, void*), void* user)
{
    if (g_table == nullptr) return;
    for (auto& bucket : g_table->buckets)
        for (auto& entry : bucket)
            fn(entry.second, user);
}

bool Object_Prepare()
{
    g_pStartupLog->Output("Preparing %d objects:\n", g_objectCount);
    return true;
}

void Object_Shutdown()
{
    Object_EventsChanged();
    if (g_table != nullptr) {
        // Inherited entries point at other objects' records: forget them first.
        for (auto& bucket : g_table->buckets)
            for (auto& entry : bucket)
                entry.second->DropInherited();
        for (auto& bucket : g_table->buckets)
            for (auto& entry : bucket)
                delete entry.second;
        delete g_table;
        g_table = nullptr;
    }
    g_objectCount = 0;
}

namespace {

// Resolves an object's collision handlers: its parent's first, then entries for
// the descendants of every object it handles collisions with.
void ResolveCollisions(CObject* o)
{
    if ((o->m_flags & kObjCollisionResolved) != 0) return;
    o->m_flags |= kObjCollisionResolved;
    Object_EventsChanged();
    if (o->m_parent != nullptr) ResolveCollisions(o->m_parent);

    std::vector<std::pair<int, CEvent*>> own;
    for (auto& [key, ev] : o->m_events)
        if ((key >> 32) == ev_collision) own.emplace_back(static_cast<int>(static_cast<int32_t>(key & 0xFFFFFFFF)), ev);
    std::sort(own.begin(), own.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& [otherIndex, ev] : own) {
        CObject* other = Object_Get(otherIndex);
        if (other == nullptr || other->m_children.empty()) continue;
        // Depth first through the children maps; a child that already has an
        // entry is not descended into.
        std::vector<CObject*> stack{other};
        while (!stack.empty()) {
            CObject* at = stack.back();
            stack.pop_back();
            for (auto& [childIndex, child] : at->m_children) {
                if (!o->m_events.try_emplace(Event_Key(ev_collision, childIndex), ev).second) continue;
                stack.push_back(child);
            }
        }
    }
    if (o->m_parent != nullptr) {
        for (auto& [key, ev] : o->m_parent->m_events) {
            if ((key >> 32) != ev_collision) continue;
            const int otherIndex = static_cast<int>(static_cast<int32_t>(key & 0xFFFFFFFF));
            if (Object_Exists(otherIndex)) o->m_events.try_emplace(key, ev);
        }
    }
}

}  // namespace

bool Object_LinkParents()
{
    std::vector<CObject*> objects;
    objects.reserve(size_t(std::max(g_objectCount, 0)));
    Object_ForEach([&](CObject* o) { objects.push_back(o); });

    for (CObject* o : objects) {
        o->m_parent = nullptr;
        if (o->m_parentIndex >= 0 && o->m_parentIndex <= 99999) {
            CObject* parent = Object_Get(o->m_parentIndex);
            if (parent != nullptr) {
                o->m_parent = parent;
                parent->AddChild(o);
            }
        }
    }

    // A chain of parents that comes back to an object it passed would make
    // every walk up the ancestors endless: refuse the data.
    const size_t limit = objects.size();
    for (CObject* o : objects) {
        size_t steps = 0;
        for (CObject* p = o->m_parent; p != nullptr; p = p->m_parent) {
            if (++steps > limit || p == o) {
                g_pDebugConsole->Output("chunk OBJT: the parents of object %d (%s) form a cycle\n", o->m_index,
                                        o->m_name != nullptr ? o->m_name : "");
                return false;
            }
        }
    }

    const int64_t start = Timing_Time();
    Object_EventsChanged();
    for (CObject* o : objects) {
        if (o->m_parentIndex < 0) continue;
        // The ancestors' handlers the object has none of its own for (an
        // entry once made is kept: the nearest ancestor's wins).
        for (CObject* p = o->m_parent; p != nullptr; p = p->m_parent)
            for (auto& [key, ev] : p->m_events)
                o->m_events.try_emplace(key, ev);
    }
    for (CObject* o : objects)
        ResolveCollisions(o);
    g_pDebugConsole->Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(Timing_Time() - start));
    return true;
}

bool Object_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize)
{
    Object_Init();
    ChunkReader r(gameData, gameSize, "OBJT", payload, length);
    AssetTable table;
    if (!r.ReadAssetTableReported(table, 32)) return false;
    g_objectCount = static_cast<int>(table.count);
    // The direct index at its full length at once, rather than grown object
    // by object: an index not yet entered reads as null either way.
    if (table.count < uint32_t(kDirectIndexLimit)) Table().first.resize(table.count, nullptr);
    // Loading objects adds no code, so the answer holds for the whole chunk.
    const bool withCode = Code_GameHasCode();
    for (uint32_t i = 0; i < table.count; ++i) {
        const uint32_t at = table.offsets[i];
        if (at == 0) continue;
        auto* o = new CObject(static_cast<int>(i));
        Object_Insert(static_cast<int>(i), o);
        if (!o->LoadFromChunk(r, at, withCode)) {
            g_pDebugConsole->Output("%s\n", r.Error().c_str());
            return false;
        }
        o->SetLoadedName(r.StringAt(at));
    }
    if (!r.Ok()) {
        g_pDebugConsole->Output("%s\n", r.Error().c_str());
        return false;
    }
    return Object_LinkParents();
}

bool Object_LoadChunk(uint8_t* payload, uint32_t length)
{
    return Object_LoadChunk(payload, length, GameData_Data(), GameData_Size());
}

void Object_Reset()
{
    Object_Shutdown();
    Object_EventState = ObjectEventState{};
}
