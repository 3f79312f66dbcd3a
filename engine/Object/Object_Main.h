// The object table.
#pragma once

#include <cstdint>

class CEvent;
class CObject;

void Object_Init();
// Frees the object table and forgets the running event.
void Object_Reset();
// Loads the OBJT chunk (payload of length bytes inside the loaded file block
// gameData/gameSize, which record offsets refer to). False, with a message on
// the debug console, when the chunk is malformed or the parents form a cycle.
bool Object_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize);
// The same over the loaded game data block.
bool Object_LoadChunk(uint8_t* payload, uint32_t length);
// Links parents, spreads inherited and collision handlers; false on a parent cycle.
bool Object_LinkParents();
// Enters an object under an index (loading and tests).
void Object_Insert(int index, CObject* object);
// A new handler for `owner` to load: taken from the table's blocks when the
// table holds `owner` under its index (the table outlives it then), else
// from the heap. Either way CEvent::Dispose lets go of it.
CEvent* Object_NewEvent(const CObject* owner);
// A copy of `name` in the table's blocks of names, which go with the table,
// when the table holds `owner` under its index; null otherwise.
char* Object_KeepName(const CObject* owner, const char* name);
void Object_SetCount(int count);
bool Object_Prepare();
CObject* Object_Get(int index);
bool Object_Exists(int index);
const char* Object_GetName(int index);
int Object_FindByName(const char* name);
// Said whenever an object's name changes, so lookups by name see it.
void Object_ForgetNames();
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
