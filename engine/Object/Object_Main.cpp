#include "Object/Object_Main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <utility>

#include "Debug/Console.h"
#include "Object/Object_Class.h"

bool g_ObjectSpriteMarker = false;

namespace {

constexpr int kBuckets = 512;

// Chained table keyed by object index; new nodes go to the bucket's tail.
struct ObjectTable
{
    std::list<std::pair<int, CObject*>> buckets[kBuckets];
};

ObjectTable* g_table = nullptr;
int g_objectCount = 0;

ObjectTable& Table()
{
    if (g_table == nullptr)
        g_table = new ObjectTable;
    return *g_table;
}

}  // namespace

void Object_Init()
{
    Object_Shutdown();
    g_table = new ObjectTable;
    g_objectCount = 0;
}

void Object_Insert(int index, CObject* object)
{
    Table().buckets[index & (kBuckets - 1)].emplace_back(index, object);
}

CObject* Object_Get(int index)
{
    if (g_table == nullptr)
        return nullptr;
    for (auto& [key, object] : g_table->buckets[index & (kBuckets - 1)])
        if (key == index)
            return object;
    return nullptr;
}

bool Object_Exists(int index) { return Object_Get(index) != nullptr; }

const char* Object_GetName(int index)
{
    CObject* o = Object_Get(index);
    if (o == nullptr)
        return "<undefined>";
    return o->m_name != nullptr ? o->m_name : "";
}

int Object_FindByName(const char* name)
{
    if (g_table == nullptr || name == nullptr)
        return -1;
    for (auto& bucket : g_table->buckets)
        for (auto& [key, object] : bucket)
            if (object->m_name != nullptr && strcmp(object->m_name, name) == 0)
                return key;
    return -1;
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
    if (g_table == nullptr)
        return;
    auto& bucket = g_table->buckets[index & (kBuckets - 1)];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->first == index) {
            CObject* o = it->second;
            bucket.erase(it);
            delete o;
            return;
        }
    }
}

void Object_ClearInstanceLists()
{
    Object_ForEach([](CObject* o) {
        o->m_instances.Clear();
        o->m_allInstances.Clear();
    });
}

void Object_ForEachRaw(void (*fn)(CObject*, void*), void* user)
{
    if (g_table == nullptr)
        return;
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
    if (g_table != nullptr) {
        for (auto& bucket : g_table->buckets)
            for (auto& entry : bucket)
                delete entry.second;
        delete g_table;
        g_table = nullptr;
    }
    g_objectCount = 0;
}

bool Object_LoadChunk(const uint8_t*, uint32_t)
{
    // Filled in with the data reader.
    Object_Init();
    return true;
}
