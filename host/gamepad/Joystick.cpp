// The legacy joystick calls, over the gamepad stand-in.
#include "host/gamepad/Joystick.h"

#include "host/gamepad/Gamepad.h"

namespace host {

namespace {

bool s_disabled = false;

}  // namespace

bool Joystick_GetPosition(int id, JoystickPosition& out)
{
    // Tested before Gamepad_Host is called, so a disabled or out-of-range query never reaches the
    // backend.
    if (s_disabled || id < 0 || id > 1) return false;
    return Gamepad_Host().GetLegacyPosition(id, out);
}

bool Joystick_GetCaps(int id, JoystickCaps& out)
{
    if (s_disabled || id < 0 || id > 1) return false;
    return Gamepad_Host().GetLegacyCaps(id, out);
}

void Joystick_Rescan() { Gamepad_Host().RescanLegacy(); }

void Joystick_SetDisabled(bool disabled)
{
    s_disabled = disabled;
    // Drops handles opened earlier; after enabling again, the next query opens the devices afresh.
    if (disabled) Joystick_Rescan();
}

}  // namespace host
