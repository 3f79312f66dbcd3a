// libFuzzer target: the WebSocket upgrade request parser of the engine's
// server and the answer check of its client. Any bytes must be accepted with a
// valid key, refused with a reason, or wait for more; an accepted request's
// length lies inside the bytes, and an answer is accepted only with the accept
// value of the key.
//
//   cmake --build build/fuzz --target fuzz_net_handshake
//   build/fuzz/fuzz_net_handshake -max_total_time=300
#include "Networking/Net_Wire.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const WebSocketUpgrade up = WebSocket_ParseUpgrade(data, size);
    if (up.ok && (!up.complete || up.length > size || up.key.size() != 24)) std::abort();
    if (up.complete && !up.ok && up.failure.empty()) std::abort();
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    size_t length = 0;
    if (WebSocket_CheckAnswer(data, size, key, &length) == 1) {
        if (length > size) std::abort();
        const std::string text(reinterpret_cast<const char*>(data), length);
        if (text.find(WebSocket_AcceptValue(key)) == std::string::npos) std::abort();
    }
    return 0;
}
