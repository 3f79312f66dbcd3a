// TEMPORARY weak stand-ins; see Runner_Standins.h.
#include "Runner/Runner_Standins.h"

#include <cstdio>
#include <string>

#include "Debug/Console.h"
#include "Runner/Main.h"
#include "Support/Support_Pending.h"

#define STANDIN __attribute__((weak))

STANDIN int64_t Run_Tick() { return 60; }
STANDIN void Run_Start() { g_RunState = 1; }
STANDIN void Run_EndGame() {}
STANDIN void Run_ClearPendingLists() {}
STANDIN void Run_FreeCarriedInstances() {}
STANDIN void Timing_Init() {}

namespace {
std::string s_standinBlock;
}

// Reads the whole game file, nothing more: the loader proper parses it.
STANDIN bool RunnerLoadGame()
{
    g_pStartupLog->Output("RunnerLoadGame: %s\n", g_GameFile.c_str());
    s_standinBlock.clear();
    if (g_GameFile.empty()) return false;
    FILE* f = std::fopen(g_GameFile.c_str(), "rb");
    bool ok = f != nullptr;
    if (f) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s_standinBlock.append(buf, n);
        ok = !std::ferror(f) && !s_standinBlock.empty();
        std::fclose(f);
    }
    if (!ok) {
        std::string text = "Unable to find game!!: " + g_GameFile;
        Support_ShowMessageBox(text.c_str());
        return false;
    }
    return true;
}
STANDIN void GameData_ReadHeaderChunks(uint8_t*, int64_t) {}
STANDIN bool LoadGameData() { return true; }
STANDIN void GameData_Free() { s_standinBlock.clear(); }
STANDIN uint8_t* GameData_Block() { return reinterpret_cast<uint8_t*>(s_standinBlock.data()); }
STANDIN int64_t GameData_Length() { return static_cast<int64_t>(s_standinBlock.size()); }
STANDIN void Game_ResetState() {}
STANDIN void Game_FreeState() {}
STANDIN int Game_WindowWidth() { return 640; }
STANDIN int Game_WindowHeight() { return 480; }
STANDIN bool Code_Constant_Prepare() { return true; }
STANDIN bool Script_Prepare() { return true; }
STANDIN bool TimeLine_Prepare() { return true; }
STANDIN bool Object_Prepare() { return true; }
STANDIN bool Room_Prepare() { return true; }
STANDIN void Crc32_InitTable() {}
STANDIN const char* Game_GetName() { return ""; }
