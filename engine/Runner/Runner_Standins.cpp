// TEMPORARY weak stand-ins; see Runner_Standins.h.
#include "Runner/Runner_Standins.h"

#define STANDIN __attribute__((weak))

STANDIN void Crc32_InitTable() {}
