// The fast span routines for the common 2D case.
#include "host/gpu/GpuShade.h"

namespace host {

GpuSpanFn GpuShade_FastSpan(const GpuDrawContext&) { return nullptr; }

}  // namespace host
