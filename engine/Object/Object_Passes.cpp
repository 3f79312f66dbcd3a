#include "Object/Object_Passes.h"

int64_t g_StepStamp = 0;

void Run_ProcessStepEvents(int) {}
void Run_ProcessAlarms() {}
void Run_ProcessTimeLines() {}
void Run_ProcessOtherEvents() {}
void Run_ProcessAsyncEvents() {}
void Run_PerformAsyncEvent(int) {}
