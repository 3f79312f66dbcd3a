// The backends behind Window_Host (internal to host/window).
#pragma once

#include "host/window/Window.h"

#include <memory>

namespace host {

std::unique_ptr<IHostWindow> MakeNullWindow();
// The SDL key codes that give a virtual key; returns how many were written.
int Window_SdlKeycodesOf(int32_t virtualKey, int32_t* out, int max);
// Null when SDL video cannot start.
std::unique_ptr<IHostWindow> MakeSdlWindow();

}  // namespace host
