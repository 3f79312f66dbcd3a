// Input services whose modules are not built yet: the platform's frame step
// and the gamepads replace these when they land.
#pragma once

// Adds the read-only operating-system variables (os_type, os_device, os_version,
// os_browser, browser_width, browser_height) to the built-in variable table.
void OS_RegisterVariables();
// os_type (0, the original platform) and os_version (major * 65536 + minor of
// the running kernel; -1 when unknown).
double OS_GetType();
double OS_GetVersion();

// The platform's once-a-frame step (queued achievements, the pause event).
void Kito_FrameStep();
// Announces the connected gamepads when the game restarts.
void Gamepad_AnnounceConnected();
