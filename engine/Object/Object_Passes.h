// The frame's event passes.
#pragma once

#include <cstdint>

// Read and increased by every pass; instances newer than a pass's value get
// none of its events.
extern int64_t g_StepStamp;

void Run_ProcessStepEvents(int subtype);
void Run_ProcessAlarms();
void Run_ProcessTimeLines();
void Run_ProcessOtherEvents();
void Run_ProcessAsyncEvents();
void Run_PerformAsyncEvent(int subtype);
