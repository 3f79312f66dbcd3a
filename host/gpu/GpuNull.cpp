// The device of runs without a display: frames are kept in the back buffer for
// read-back and never shown.
#include "host/gpu/GpuBackends.h"
#include "host/gpu/GpuSoft.h"

namespace host {

namespace {

class NullGpu final : public SoftDevice
{
public:
    bool IsNull() const override { return true; }
    bool GetDisplayMode(GpuDisplayMode& mode) const override
    {
        mode = GpuDisplayMode{1920, 1080, 60, 32};
        return true;
    }

protected:
    bool ShowFrame(const uint32_t*, int32_t, int32_t, uint32_t) override { return true; }
};

}  // namespace

std::unique_ptr<IGpuDevice> MakeNullGpu() { return std::make_unique<NullGpu>(); }

}  // namespace host
