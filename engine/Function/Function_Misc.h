// The misc family: performing events, alarms, debug output and commands, the
// game speed, extension options, dates and variable access by name.
#pragma once

#include <ctime>

class CInstance;
struct RValue;

// Registers the misc family's built-ins; the store switch and the newer mode
// (both known from the header) decide which rows exist.
void InitFunctions_Misc();

struct MiscState
{
    bool dateUseLocalTime = true;  // dates broken down in local time (else UTC)
};
extern MiscState Misc_State;
void Misc_Reset();

// The current time broken down in the zone the dates use; false when it
// cannot be broken down. Time comes from the engine's clock.
bool Date_CurrentTime(std::tm* out);

// show_debug_message for compiled code: the value's text on the output console.
void Direct_ShowDebugMessage(const RValue* value);
// event_user for compiled code: performs user event n (other event 10 + n) on self.
void Direct_EventUser(CInstance* self, CInstance* other, int n);
