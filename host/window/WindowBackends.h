// The backends behind Window_Host (internal to host/window).
#pragma once

#include <memory>

#include "host/window/Window.h"

namespace host {

std::unique_ptr<IHostWindow> MakeNullWindow();
// Null when SDL video cannot start.
std::unique_ptr<IHostWindow> MakeSdlWindow();

}  // namespace host
