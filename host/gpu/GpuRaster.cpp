// The rasteriser and the built-in pipelines.
#include "host/gpu/GpuSoft.h"

namespace host {

void GpuRaster_Draw(const GpuPipelineState&, const GpuDraw&, const uint8_t*) {}

}  // namespace host
