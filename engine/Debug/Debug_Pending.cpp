#include "Debug/Debug_Pending.h"

void Debug_Tick() {}
void Debugger_ResetForRestart() {}
void Profiler::BeginFrame() {}
void Profiler::EndFrame() {}
void Profiler::BeginStep() {}
void Profiler::EndStep() {}
