// Process-wide engine state that several subsystems share and that has no
// better home.
#pragma once

#include <cstdint>

// The process exit code the entry point returns when its restart loop ends:
// 0 at start, the value given to game_end, 1 after a runtime error report that
// ends the game, a failed start-up step or a failed load.
extern int32_t g_ExitCode;
