// The backends behind Gpu_Device (internal to host/gpu).
#pragma once

#include "host/gpu/Gpu.h"

#include <memory>
#include <string>

namespace host {

// Keeps every presented frame for read-back only.
std::unique_ptr<IGpuDevice> MakeNullGpu();
// Shows presented frames in the SDL window of host/window; null without one.
std::unique_ptr<IGpuDevice> MakeSdlGpu();
// The OpenGL device (see Gpu_SelectHardware); null with the reason when it cannot be made.
std::unique_ptr<IGpuDevice> MakeGlGpu(bool acceptSoftwareRasteriser, std::string& reason);

}  // namespace host
