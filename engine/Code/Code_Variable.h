// Variable names and ids: the global and instance name lists, the name-to-id
// map, the added-name list of older games and the locals of each code entry.
#pragma once

#include <cstdint>

class KTObjectBase;

// Scope codes of variable references.
enum : int
{
    VARSCOPE_SELF = -1,
    VARSCOPE_GLOBAL = -5,
    VARSCOPE_GLOBAL_OR_SELF = -6,
    VARSCOPE_LOCAL = -7,
    VARSCOPE_MEMBER = -9,
    VARSCOPE_CHAIN = -11,
    VARSCOPE_LOCAL2 = -12,
};

constexpr int VARIABLE_SLOT_BASE = 100000;

// Empties and sizes both name lists and makes a new name-to-id map.
void Code_Variable_Init(int globalCount, int instanceCount);
// Frees every table (shutdown and tests).
void Code_Variable_Free();

// The data format of the loaded game (names of older games come from the added-name list).
void Code_Variable_SetDataFormat(int version);

// Locals of one code entry (the FUNC chunk's code-local records, one call per row).
void Code_Variable_AddLocals(const char* codeEntryName, int count, const char* const* names);
void Code_Variable_ClearLocals();

// A name of the VARI chunk; answers the id (or -1 for an unknown name of scope -6).
int Code_Variable_Define(const char* name, int scope, int index);
// The id of a name for older VARI data and the compiled game's variable references.
int Code_Variable_FindOrAddName(const char* name);
// The same for a name whose NameHash the caller holds. A name that lives as
// long as the program (`literal`: a compiled reference's) is kept itself when
// it is added; any other is copied.
int Code_Variable_FindOrAddName(const char* name, uint32_t hash, bool literal);
// Room for `count` more names of Code_Variable_FindOrAddName without growing on the way.
void Code_Variable_ReserveNames(int count);
// The slot of a named member on an object, creating the name when new.
int Code_Variable_FindOrAdd(KTObjectBase* object, const char* name);
int Code_Variable_Find(KTObjectBase* object, const char* name);
int Code_Variable_FindId(const char* name);
// Changes whenever a name is added or the names are made again: an id found
// by name stays right for as long as this gives the same number.
uint32_t Code_Variable_NameStamp();
int Code_Variable_FindGlobal(const char* name);
const char* Code_Variable_GetName(const char* codeEntryName, int scope, int id);
// kind 0 global, 1 instance, 2 local, 3 any.
int Code_Variable_FindForDebugger(const char* name, int kind);

// Inspection (debugger, tests).
int Code_Variable_GlobalNameCount();  // used entries of the global name list
int Code_Variable_GlobalNameCapacity();
int Code_Variable_InstanceNameCount();  // used entries of the instance name list
int Code_Variable_InstanceNameCapacity();
const char* Code_Variable_GlobalName(int index);    // null outside the list
const char* Code_Variable_InstanceName(int index);  // null outside the list
int Code_Variable_LocalsListCount();                // rows added by Code_Variable_AddLocals
const char* Code_Variable_LocalsListCode(int row);  // null outside the rows
int Code_Variable_LocalsListSize(int row);
const char* Code_Variable_LocalsListName(int row, int index);
