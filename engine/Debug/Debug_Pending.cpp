/*
 * Both functions return at once, so calling them changes no state.
 */
#include "Debug/Debug_Pending.h"

void Debug_Tick() {}
void Debugger_ResetForRestart() {}
