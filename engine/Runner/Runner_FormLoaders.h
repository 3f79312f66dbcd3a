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

// Rooms, fonts and backgrounds (Room_Init, Room_LoadChunk, Font_Init,
// Font_LoadChunk, Background_FreeAll, Background_LoadChunk). The stand-ins
// check the asset offset table and keep it.
void Pending_RoomInit();
bool Pending_RoomLoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize);
bool Pending_RoomOrderRead(const uint8_t* header, uint32_t headerLength);
void Pending_FontInit();
bool Pending_FontLoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize);
void Pending_BackgroundFreeAll();
bool Pending_BackgroundLoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize);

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

// Support_ShowMessageBox.
void Pending_ShowMessageBox(const char* text);
