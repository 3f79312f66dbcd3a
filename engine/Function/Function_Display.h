// The display and window built-ins, and the per-device pointer built-ins.
#pragma once

// Registers the display and window built-ins (their place is among the
// drawing family's rows).
void Display_RegisterBuiltins();
// Registers device_mouse_x and its siblings with their older Kito_ names
// (their place is among the platform family's rows).
void Pointer_RegisterBuiltins();
