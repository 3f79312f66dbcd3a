// The SDL2 capture backend behind Capture_ListEndpoints and Capture_MakeStream
// (internal to host/audio).
#pragma once

#include "host/audio/Capture.h"

namespace host {

bool SdlCapture_ListEndpoints(std::vector<CaptureEndpoint>& out, std::string& error);
std::unique_ptr<IAudioCapture> SdlCapture_MakeStream(const std::string& id, std::string& error);

}  // namespace host
