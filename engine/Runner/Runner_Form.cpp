// The game data file: reading it, the two passes and the chunk dispatch.
#include "Runner/Runner_Form.h"

#include "Code/CompiledGameLink.h"

namespace {
std::string g_LastError;
}

bool RunnerLoadGame(const char*) { return false; }
bool GameData_ReadHeaderChunks(uint8_t*, uint32_t) { return false; }
bool GameData_LoadChunks(uint8_t*, uint32_t) { return false; }
bool LoadGameData() { return false; }
void GameData_Free() {}
const std::string& GameData_LastError() { return g_LastError; }
uint8_t* GameData_Data() { return nullptr; }
uint32_t GameData_Size() { return 0; }
bool GameData_ContainsPointer(const void*) { return false; }
const char* GameData_GameFile() { return ""; }
int GameData_StringCount() { return 0; }
const char* GameData_String(int) { return nullptr; }
CompiledGameLink* GameData_Link() { return nullptr; }
int GameData_FunctionCount() { return 0; }
TraceFrame** GameData_TraceHead() { return nullptr; }
bool GameData_HasCode() { return false; }
const uint8_t* GameData_Variables(uint32_t* words) { if (words) *words = 0; return nullptr; }
uint32_t GameData_TexturePageOffset(uint32_t* length) { if (length) *length = 0; return 0; }
int GameData_TextureCount() { return 0; }
int GameData_TextureId(int) { return -1; }
const uint8_t* GameData_DebugInfo() { return nullptr; }
const uint8_t* GameData_DebugScripts() { return nullptr; }
const uint8_t* GameData_DebugInstances(uint32_t* length) { if (length) *length = 0; return nullptr; }
bool DebugFile_Read(uint8_t*, uint32_t) { return false; }
