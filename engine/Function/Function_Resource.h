// The resource family: game code's run-time access to the assets of the game
// data (sprites, backgrounds, fonts, objects, paths, rooms, scripts,
// timelines, legacy sounds, textures and texture groups) and the two lookups
// by name. The built-ins keep no state of their own beyond the texture-debug
// level; every asset lives in the registry of its own subsystem.
#pragma once

#include <cstdint>

struct DeviceTexture;

// Registers every built-in of the family, at its place among the families;
// the newer-model flag of the game header decides the conditional rows.
void InitFunctions_Resource();

// texture_debug_messages: 0 quiet; otherwise the residency reports name
// textures of texture groups, and above 1 also textures of no group.
int32_t Texture_GetDebugLevel();
// The residency reports the renderer makes when the level is not 0: a
// resident device texture released, and a device texture made resident.
void Texture_ReportFlushed(const DeviceTexture* texture);
void Texture_ReportUnpacked(const DeviceTexture* texture);
