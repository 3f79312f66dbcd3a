// Variable access by target (all instances, an object, an instance id), the
// global variables with their flags, and the scope chain.
#pragma once

#include "Code/RValue.h"

#include <cstdint>
#include <deque>
#include <vector>

struct RValue;
class CInstance;
class IBuffer;
class KTObjectBase;

constexpr int TARGET_ALL = -3;
constexpr int TARGET_NOONE = -4;

// Set when a target read finds no instance; cleared at the start of each target read.
extern bool g_VariableNoInstanceFound;

const char* Target_GetObjectName(int target);
bool Variable_GetValueOfTarget(int target, int id, int arrayIndex, RValue* out);
bool Variable_SetValueOnTargets(int target, int id, int arrayIndex, RValue* value);
bool Variable_GetSlotOfTarget(int target, int slot, int arrayIndex, RValue* out);
bool Variable_SetSlotOnTargets(int target, int slot, int arrayIndex, RValue* value);

bool Variable_GetGlobalValue(int id, int arrayIndex, RValue* out);
void Variable_SetGlobalValue(int id, int arrayIndex, RValue* value);

bool Variable_IsGlobalFlagged(int id);
void Variable_SetGlobalFlag(int id, bool flagged);
void Variable_PrepareGlobalFlags();
void Variable_FreeGlobalFlags();
int Variable_GlobalFlagCount();
// Replaces the flag array with length zero bytes (0 frees it).
void Variable_ResizeGlobalFlags(int length);

// The globals part of a saved game: the global count, each global value, the
// flag count and each flag. Saving gives false when a global holds a value
// without a saved form. Loading reports "Save game format has changed" for
// another global count; false when the data is short, damaged or of another
// game, and then no global or flag has changed.
bool Variable_SaveGlobals(IBuffer* buffer);
bool Variable_LoadGlobals(IBuffer* buffer);
// The globals block read whole and checked, not yet applied (a game load
// stages every block before it changes anything). Whatever is not applied is
// released with it.
struct SavedGlobals
{
    std::deque<RValue> values;  // a deque: no value moves while an array names it as owner
    std::vector<uint8_t> flags;
    SavedGlobals() = default;
    SavedGlobals(const SavedGlobals&) = delete;
    SavedGlobals& operator=(const SavedGlobals&) = delete;
    ~SavedGlobals();
};
bool Variable_ReadGlobals(IBuffer* buffer, SavedGlobals* out);
void Variable_ApplyGlobals(SavedGlobals* saved);

bool Variable_GetLocal(int id, int arrayIndex, RValue* out);
void Variable_SetLocal(int id, int arrayIndex, RValue* value);
bool Variable_DeleteLocal(int id, int arrayIndex);
