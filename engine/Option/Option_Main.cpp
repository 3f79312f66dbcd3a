// The game header, the options chunk and "options.ini".
#include "Option/Option_Main.h"

#include "Runner/Runner_Reader.h"

GameInfo g_GameInfo;
OptionsState g_Options;
uint32_t g_OptionsDrawColour = 0xFFFFFFFF;
IniSettings g_IniSettings;

uint32_t GameInfo_RoomOrderPosition(uint8_t version)
{
    if (version >= 14) return 128;
    if (version == 13) return 124;
    if (version == 12) return 120;
    if (version == 11) return 112;
    if (version == 10) return 104;
    if (version >= 8) return 100;
    return 60;
}

bool GameInfo_ReadFirstPass(ChunkReader&) { return true; }
bool GameInfo_Read(ChunkReader&) { return true; }
bool GameInfo_ObjectRuntime() { return (g_GameInfo.infoFlags & INFO_OBJECT_RUNTIME) != 0; }
bool Options_Get(uint64_t flag) { return (g_Options.flags & flag) != 0; }
void Options_Reset() { g_Options = OptionsState(); }
bool Options_LoadChunk(ChunkReader&) { return true; }
void Options_SetInAWindow(bool) {}
void Options_SetCommandLineGiven(const IniCommandLineGiven&) {}
bool OptionsIni::Load(const std::string&) { return false; }
void OptionsIni::Parse(const std::string&) {}
const char* OptionsIni::Get(const char*, const char*) const { return nullptr; }
void Options_ReadIni(const OptionsIni&) {}
void Runner_ReadDefaultIni(const OptionsIni&) {}
