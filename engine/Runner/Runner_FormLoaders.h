// The loaders the second pass hands chunks to, and TEMPORARY stand-ins for
// functions of modules whose owners have not landed them yet. Each Pending_
// function goes as soon as the real one is on main, and its call site calls
// the real one by name.
#pragma once

#include "Extension/Extension_Load.h"
#include "Graphics_API/Graphics_API_Load.h"
#include "Path/Path_Load.h"
#include "Sound/Sound_Load.h"
#include "Sprite/Sprite_Load.h"

#include <cstdint>

// Rooms (Room_Init, Room_LoadChunk, RoomOrder_Read): the room module is on
// main but cannot be linked until the instance lists it uses land. The
// stand-ins check the ROOM offset table and keep it.
void Pending_RoomInit();
bool Pending_RoomLoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize);
bool Pending_RoomOrderRead(const uint8_t* header, uint32_t headerLength);

// Variable names (Code_Variable_Init, Code_Variable_Define,
// Code_Variable_FindOrAddName, Code_Variable_AddLocals, Variable_BuiltIn_Find).
void Pending_VariablesInit(int globals, int instances, int locals);
int Pending_VariableDefine(const char* name, int scope, int id);
int Pending_VariableFindOrAdd(const char* name);
void Pending_VariableLocals(const char* codeName, int count, const char* const* names);
int Pending_BuiltinVariableFind(const char* name);
void Pending_GlobalNameAdd(const char* name);

// The global object (KTObjectBase_Alloc with its own kind, GC_StartThread).
void Pending_CreateGlobalObject();
