// The object table.
#pragma once

#include <cstdint>

class CObject;

void Object_Init();
// Loads the OBJT chunk; false (with the message shown) when the data is malformed
// or the parents form a cycle.
bool Object_LoadChunk(const uint8_t* body, uint32_t size);
bool Object_Prepare();
CObject* Object_Get(int index);
bool Object_Exists(int index);
const char* Object_GetName(int index);
int Object_FindByName(const char* name);
int Object_Count();
int Object_Add();
void Object_Delete(int index);
void Object_ClearInstanceLists();
void Object_Shutdown();
// Calls fn for every existing object in table order.
template <typename Fn> void Object_ForEach(Fn&& fn);

// Marker set by sprite fields that carry bit 31 (shown by the debug overlay).
extern bool g_ObjectSpriteMarker;

// Implementation detail of Object_ForEach.
void Object_ForEachRaw(void (*fn)(CObject*, void*), void* user);
template <typename Fn> void Object_ForEach(Fn&& fn)
{
    Object_ForEachRaw([](CObject* o, void* u) { (*static_cast<Fn*>(u))(o); }, &fn);
}
