// The built-in variable table: at most 500 rows of name, getter and setter; a
// row's index is the variable's id.
#pragma once

#include "Code/Code_NameKey.h"

#include <cstdint>

struct RValue;
class CInstance;

using BuiltinVariableGetter = bool (*)(CInstance* self, int arrayIndex, RValue* out);
using BuiltinVariableSetter = bool (*)(CInstance* self, int arrayIndex, RValue* value);

struct BuiltinVariableRow
{
    const char* name = nullptr;  // a built-in's literal, or the table's own copy
    BuiltinVariableGetter getter = nullptr;
    BuiltinVariableSetter setter = nullptr;
    bool canSet = false;
};

constexpr int BUILTIN_VARIABLE_MAX = 500;
constexpr int BUILTIN_VARIABLE_ID_LIMIT = 10000;

extern BuiltinVariableRow g_BuiltinVariables[BUILTIN_VARIABLE_MAX];
extern int g_BuiltinVariableCount;
// Rows at or after this index are the global variables.
extern int g_BuiltinVariableFirstGlobal;

void Variable_BuiltIn_Init();
// The row keeps a copy of the name.
void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
// The row keeps the literal itself, whose length and hash the compiler worked out.
void Variable_BuiltIn_Add(NameKey name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
int Variable_BuiltIn_Find(const char* name);
// The same, for a caller that already holds the name's NameHash.
int Variable_BuiltIn_Find(const char* name, uint32_t hash);
const char* Variable_BuiltIn_GetName(int id);
void Variable_BuiltIn_RegisterInstanceVariables();
void Variable_BuiltIn_RegisterGlobalVariables();

// Reads and writes any variable of an object by id (built-in row or slot).
bool Variable_GetValue(CInstance* self, int id, int arrayIndex, RValue* out);
bool Variable_SetValue(CInstance* self, int id, int arrayIndex, RValue* value);

void Variable_FreeTables();

// True when the name is one of the built-in variables that belong to the global scope.
bool Variable_IsBuiltinGlobalName(const char* name);
