// The legacy joystick calls: the first two devices of the gamepad stand-in
// (Gamepad.h), in the shape the multimedia joystick calls give them (axes
// 0..65535, a button mask, the point of view in hundredths of degrees, 65535
// when centred). Without joysticks every query fails.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct JoystickPosition
{
    uint32_t x = 32767, y = 32767, z = 32767, r = 32767, u = 32767, v = 32767;
    uint32_t buttons = 0;
    uint32_t pov = 65535;
};

struct JoystickCaps
{
    std::string name;  // at most 31 bytes
    int axes = 0;
    int buttons = 0;
    bool hasPov = false;
};

// False when joystick id (0 or 1) is absent.
bool Joystick_GetPosition(int id, JoystickPosition& out);
bool Joystick_GetCaps(int id, JoystickCaps& out);
// Forgets the opened joysticks so that the next query looks again.
void Joystick_Rescan();
// Tests: no joysticks are looked for.
void Joystick_SetDisabled(bool disabled);

}  // namespace host
