// The game data file: reading it into one block, the two passes over its
// chunks and the dispatch of every chunk to the loader that owns it.
#pragma once

#include <cstdint>
#include <vector>
#include <string>

struct CompiledGameLink;
struct TraceFrame;

// Start-up step: finds the game file (or takes the compiled game's in-memory
// image), reads "options.ini" and the ".ktdebug" companion beside it, and reads
// the whole file into one writable block. False when there is no data: the
// message ("Unable to find game!!: %s") has been shown and the caller ends the
// pass with exit code 1.
bool RunnerLoadGame(const char* gameFile);

// The first pass (step "Get Resolution"): header, strings, variables, code
// list. False when the file is malformed: the message names the chunk.
bool GameData_ReadHeaderChunks(uint8_t* data, uint32_t length);
// The second pass: empties the registries, creates the global object, hands
// every chunk to its loader and binds the compiled game. False on an unknown
// chunk or a malformed file.
bool GameData_LoadChunks(uint8_t* data, uint32_t length);
// Logs "LoadGameData()" and runs the second pass over the loaded block.
bool LoadGameData();
// Shutdown: frees paths, timelines, the link record and the companion, and
// forgets the block.
void GameData_Free();

// Why the last load failed ("chunk XXXX: ..."); empty after a good load.
const std::string& GameData_LastError();

// The loaded block (null before RunnerLoadGame).
uint8_t* GameData_Data();
uint32_t GameData_Size();
// True when p points into the loaded block (texts and arrays of the data are
// shared, never copied and never freed).
bool GameData_ContainsPointer(const void* p);
// The game file as resolved by RunnerLoadGame (the first of the process).
const char* GameData_GameFile();

// STRG: the string table.
int GameData_StringCount();
const char* GameData_String(int index);  // null outside the table

// The link record kept for the pass (null before RunnerLoadGame).
CompiledGameLink* GameData_Link();
int GameData_FunctionCount();
TraceFrame** GameData_TraceHead();
// True when the file has a CODE chunk.
bool GameData_HasCode();
// CODE: the entries that carry bytecode (every entry was checked to lie inside
// the data when the chunk was read).
struct GameDataCodeEntry
{
    const char* name = nullptr;
    const uint8_t* bytecode = nullptr;
    uint32_t size = 0;
    uint16_t locals = 0;
    uint16_t argWord = 0;
    uint32_t entryOffset = 0;
};
int GameData_CodeCount();
bool GameData_CodeEntry(int index, GameDataCodeEntry* out);

// VARI: the payload and its length in words.
const uint8_t* GameData_Variables(uint32_t* words);
// TPAG: file offset and length of the payload (0 when absent).
uint32_t GameData_TexturePageOffset(uint32_t* length);
// TXTR: one device texture id per entry.
int GameData_TextureCount();
int GameData_TextureId(int index);

// ".ktdebug" companion: the DBGI, SCPT and INST payloads + 4 (null when absent).
const uint8_t* GameData_DebugInfo();
// The companion file's bytes as they were read (empty when there is none).
const std::vector<uint8_t>& GameData_DebugFileBytes();
const uint8_t* GameData_DebugScripts();
const uint8_t* GameData_DebugInstances(uint32_t* length);
// Reads a companion file image (the FORM of DBGI, SCPT and INST chunks). The
// block must stay alive while the pointers above are used.
bool DebugFile_Read(uint8_t* data, uint32_t length);
