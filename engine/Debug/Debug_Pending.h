// Debugger link entry points the tick calls; bodies pending until the
// debugger link is built.
#pragma once

void Debug_Tick();
void Debugger_ResetForRestart();
