/*
 * Defines the shared exit code, which starts out as zero.
 */
#include "Base/Globals.h"

int32_t g_ExitCode = 0;
