// The graphics device stand-in's selection.
#include "host/gpu/Gpu.h"

#include "host/gpu/GpuBackends.h"
#include "host/window/Window.h"

#include <memory>

namespace host {

namespace {

std::unique_ptr<IGpuDevice> s_device;

}  // namespace

bool Gpu_Select(bool forceNull)
{
    s_device.reset();
    if (!forceNull && Window_Host().NativeHandle() != nullptr) s_device = MakeSdlGpu();
    if (!s_device) s_device = MakeNullGpu();
    return !s_device->IsNull();
}

IGpuDevice& Gpu_Device()
{
    if (!s_device) Gpu_Select(false);
    return *s_device;
}

}  // namespace host
