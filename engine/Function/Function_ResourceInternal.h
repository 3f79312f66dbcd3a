// Shared by the modules of the resource family: the registrars of its asset
// families, in the order the family registers them, and the conventions they
// all follow (argument forms, stubs, texture residency, arrays of indices).
#pragma once

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_Internal.h"

#include <cstdint>

void Resource_RegisterSprites();
void Resource_RegisterBackgrounds();
void Resource_RegisterTextures();
void Resource_RegisterSounds();
void Resource_RegisterFonts();
void Resource_RegisterScripts();
void Resource_RegisterPaths();
void Resource_RegisterTimelines();
void Resource_RegisterObjects();
void Resource_RegisterRooms();

// A flag read as a whole number and true above 0 (0.7 is false), where other
// built-ins take a flag as true above 0.5.
inline bool Resource_IntFlag(const RValue* args, int index) { return KTGetInt32(args, index) > 0; }

// A name result; a registry without a name for the index gives "<undefined>".
void Resource_SetName(RValue& result, const char* name);

// Rows this platform keeps only for their names.
BUILTIN(F_ResourceUnsupported);  // -1 and "unsupported function" on the debug console
BUILTIN(F_ResourceEmpty);        // 0

// Makes the texture behind a handle (a texture id or a page entry's handle)
// resident, or releases its device resources; a handle without a device
// texture is skipped without a message.
void Resource_TextureResidency(int32_t handle, bool prefetch);

// The walk of the _multi built-ins over a one-row array of asset indices. The
// result is -1 until the walk ends, then 0. Diagnostics begin with `prefix`
// ("sprite_prefetch_multi: "); `what` names the kind ("sprite",
// "background"), `kind` its index word ("Sprite id", "Background id").
// Each element that is a Number naming an existing asset goes to `each`.
void Resource_ForEachIndex(RValue& result, int argc, RValue* args, const char* prefix, const char* what,
                           const char* kind, bool (*exists)(int32_t), void (*each)(int32_t index, const char* prefix));
