// libFuzzer target: the WebSocket frame reader. Any bytes, fed in the slices
// the first byte chooses, give messages, pings, a close or a refusal, never a
// message over the limit; a frame written by the engine reads back whole.
//
//   cmake --build build/fuzz --target fuzz_net_websocket
//   build/fuzz/fuzz_net_websocket -max_total_time=300
#include "Networking/Net_Wire.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t slice = size_t(data[0]) + 1;
    WebSocketReader reader;
    std::vector<uint8_t> message;
    for (size_t at = 1; at < size; at += slice) {
        reader.Feed(data + at, std::min(slice, size - at));
        for (;;) {
            const WebSocketEvent e = reader.Next(message);
            if (e == WebSocketEvent::NeedMore) break;
            if (e == WebSocketEvent::Close || e == WebSocketEvent::Refused) return 0;
            if (message.size() > kNetMaxMessage) std::abort();
        }
    }
    // Round trip: the input as one payload, masked by its first byte's choice.
    const std::vector<uint8_t> frame = WebSocket_Frame(data, size, (data[0] & 1) != 0, 0x01020304u * data[0]);
    WebSocketReader back;
    back.Feed(frame.data(), frame.size());
    if (back.Next(message) != WebSocketEvent::Message || message != std::vector<uint8_t>(data, data + size))
        std::abort();
    return 0;
}
