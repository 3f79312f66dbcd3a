// The graphics device stand-in's selection.
#include "host/gpu/Gpu.h"

#include "host/gpu/GpuBackends.h"
#include "host/window/Window.h"

#include <memory>
#include <string>

namespace host {

namespace {

std::unique_ptr<IGpuDevice> s_device;

}  // namespace

bool Gpu_Select(bool forceNull)
{
    // The old device is destroyed before its successor is made, so the two never coexist.
    s_device.reset();
    if (!forceNull && Window_Host().NativeHandle() != nullptr) s_device = MakeSdlGpu();
    // Covers a forced null device, a missing window and a failed MakeSdlGpu alike.
    if (!s_device) s_device = MakeNullGpu();
    return !s_device->IsNull();
}

bool Gpu_SelectHardware(bool acceptSoftwareRasteriser, std::string& reason)
{
    // The earlier device goes first: a window holds one renderer or context at a time.
    if (s_device && s_device->IsHardware()) s_device.reset();
    std::unique_ptr<IGpuDevice> device = MakeGlGpu(acceptSoftwareRasteriser, reason);
    if (!device) return false;
    s_device = std::move(device);
    return true;
}

GpuHandle IGpuDevice::CreateTextureFrom(const GpuTextureDesc& desc, GpuTexels&& texels)
{
    // Moving into a local consumes the caller's texels even when the checks below reject them.
    const GpuTexels taken = std::move(texels);
    // The pixel count must match exactly, as UpdateTexture reads every row: 4 x 2 needs 8. The
    // product is taken in size_t because desc has not been validated yet.
    if (desc.mipLevels != 1 || desc.format != GpuFormat::RGBA8 || desc.width != taken.width ||
        desc.height != taken.height || taken.pixels.size() != static_cast<size_t>(desc.width) * static_cast<size_t>(desc.height))
        return kGpuNone;
    const GpuHandle texture = CreateTexture(desc);
    if (texture != kGpuNone)
        UpdateTexture(texture, 0, nullptr, taken.pixels.data(), static_cast<uint32_t>(taken.width) * 4);
    return texture;
}

IGpuDevice& Gpu_Device()
{
    // Creates the device on first use.
    if (!s_device) Gpu_Select(false);
    return *s_device;
}

}  // namespace host
