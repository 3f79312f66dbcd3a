// The frame's event passes.
#pragma once

#include <cstdint>

void Run_ProcessStepEvents(int subtype);
// An alarm counts down only for objects listed for that alarm's event.
void Run_ProcessAlarms();
void Run_ProcessTimeLines();
void Run_ProcessOtherEvents();
void Run_ProcessAsyncEvents();
void Run_PerformAsyncEvent(int subtype);
