// The table of named constants: the built-in constants, then the game's and
// the extensions' own. Later definitions of a name win.
#pragma once

#include "Code/Code_NameKey.h"

#include <cstddef>
#include <cstdint>

struct RValue;

void Constant_Add(const char* name, const RValue& value);
void Constant_AddReal(const char* name, double value);
// A built-in's constant: the table keeps `name` itself rather than a copy, so
// it must live as long as the program (a literal).
void Constant_AddBuiltin(const char* name, double value);
// The same for a literal whose length and hash the compiler worked out.
void Constant_AddBuiltin(NameKey name, double value);
// A built-in's constant in a table of them.
struct BuiltinConstantRow
{
    NameKey name;
    double value;
};
// Adds each row's constant in order, but only while Constant_Lookup finds
// nothing of that name (no constant, no asset).
void Constant_AddBuiltinsOnce(const BuiltinConstantRow* rows, size_t count);
template <size_t N> void Constant_AddBuiltinsOnce(const BuiltinConstantRow (&rows)[N])
{
    Constant_AddBuiltinsOnce(rows, N);
}
// Not empty, a letter or '_' first, then letters, digits or '_'.
bool Constant_IsValidName(const char* text);
// Defines a game or extension constant from its definition and value texts; an
// invalid name shows "Constant name %s  is not valid." and gives false.
bool Constant_Define(const char* definition, const char* valueText);
// Defines the named constants of the options chunk (names and value texts, in
// order); false at the first failure.
bool Code_Constant_Prepare(const char* const* names, const char* const* values, int count);
// asset_get_index: the asset tables first, then the constants from the latest.
// Without a match the value is the Number -1 and the result false.
bool Constant_Lookup(const char* name, RValue* out);
// The latest constant of that name, ignoring case; null when none.
const RValue* Constant_FindNoCase(const char* name);
// Frees every name and value.
void Constant_Clear();
// Adds the built-in constants (the new-model ones only when newModel is set),
// then the operating-system constants.
void Constant_RegisterBuiltins(bool newModel);
// Once the game header is read: the table's built-ins become those of the
// header's model (some exist in one model only, as ev_gesture and os_psp).
// The engine registers them before the game data is known (the key names of
// "options.ini" are read before the header), with the model then unknown.
// Nothing happens when the table holds no built-ins or already the right ones.
void Constant_SelectModel(bool newModel);
int32_t Constant_Count();
// The name of the constant at a table position, or null.
const char* Constant_GetName(int index);
// The value of the constant at a table position, or null.
const RValue* Constant_GetValue(int index);
