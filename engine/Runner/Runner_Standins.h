// TEMPORARY stand-ins for functions of modules that other engineers are still
// writing. The definitions in Runner_Standins.cpp are weak, so the real ones
// replace them at link time; each line goes as soon as its module's header
// lands, and the call sites include that header instead.
#pragma once

#include <cstdint>

// Frame tick and room changes (engine/Run).
int64_t Run_Tick();
void Run_Start();
void Run_EndGame();
void Run_ClearPendingLists();
void Run_FreeCarriedInstances();
// Clock (host/clock).
void Timing_Init();
// Rooms (engine/Room).
void Crc32_InitTable();
