// Debugger link and profiler entry points the tick calls; bodies pending until
// the debugger link and the profiler are built.
#pragma once

void Debug_Tick();
void Debugger_ResetForRestart();

struct Profiler
{
    static void BeginFrame();
    static void EndFrame();
    static void BeginStep();
    static void EndStep();
};
