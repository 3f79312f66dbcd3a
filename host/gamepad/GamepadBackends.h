// The backends behind Gamepad_Host (internal to host/gamepad).
#pragma once

#include "host/gamepad/Gamepad.h"

#include <memory>

namespace host {

std::unique_ptr<IHostGamepad> MakeNullGamepad();
// Null when SDL's joystick support cannot start.
std::unique_ptr<IHostGamepad> MakeSdlGamepad();

}  // namespace host
