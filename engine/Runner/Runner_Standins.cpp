// TEMPORARY weak stand-ins; see Runner_Standins.h.
#include "Runner/Runner_Standins.h"

#include "Runner/Main.h"

#define STANDIN __attribute__((weak))

STANDIN int64_t Run_Tick() { return 60; }
STANDIN void Run_Start() { g_RunState = 1; }
STANDIN void Run_EndGame() {}
STANDIN void Run_ClearPendingLists() {}
STANDIN void Run_FreeCarriedInstances() {}
STANDIN void Timing_Init() {}
STANDIN void Crc32_InitTable() {}
