// The map family's operations for native code (filling the maps the engine
// makes for events and results) and the machine-bound map files.
#pragma once

#include <cstdint>

// Through ds_map_add (its checks and reports): the key as a new string.
void DS_MapAddReal(int mapId, const char* key, double real);
void DS_MapAddInt(int mapId, const char* key, int32_t value);
void DS_MapAddInt64(int mapId, const char* key, int64_t value);
void DS_MapAddString(int mapId, const char* key, const char* text);
void DS_MapAddList(int mapId, const char* key, int listId);
void DS_MapClearById(int mapId);
// Under DsMutex, for maps the caller has just made (the id is not checked).
bool DS_MapAddRealDirect(int mapId, const char* key, double real);
bool DS_MapAddStringDirect(int mapId, const char* key, const char* text);

// The 80-character machine key (lower-case hexadecimal): two SHA-1 digests of
// the machine's identity (/etc/machine-id) with a number of the program's own
// mixed in, interleaved word by word. A new text; the caller deletes it with delete[].
char* DS_SecureMachineKey();
// True when the first 80 characters of stored equal this machine's key.
bool DS_SecureKeyMatches(const char* stored);
