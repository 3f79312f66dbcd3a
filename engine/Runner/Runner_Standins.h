// TEMPORARY stand-ins for functions of modules that other engineers are still
// writing. The definitions in Runner_Standins.cpp are weak, so the real ones
// replace them at link time; each line goes as soon as its module's header
// lands, and the call sites include that header instead.
#pragma once

#include <cstdint>

#include "Run/Run.h"
#include "host/clock/Clock.h"

// Rooms (engine/Room).
void Crc32_InitTable();
