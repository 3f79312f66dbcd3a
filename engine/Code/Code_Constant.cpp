#include "Code/Code_Constant.h"

// The table is filled once values can be held; until then nothing is defined.
void Constant_Add(const char*, const RValue&) {}
void Constant_AddReal(const char*, double) {}
bool Constant_IsValidName(const char*) { return false; }
bool Constant_Define(const char*, const char*) { return false; }
bool Code_Constant_Prepare(const char* const*, const char* const*, int) { return true; }
bool Constant_Lookup(const char*, RValue*) { return false; }
const RValue* Constant_FindNoCase(const char*) { return nullptr; }
void Constant_Clear() {}
void Constant_RegisterBuiltins(bool) {}
int32_t Constant_Count() { return 0; }
