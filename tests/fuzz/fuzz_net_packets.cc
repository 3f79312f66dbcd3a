// libFuzzer target: the packet splitter of the engine's framed TCP protocol.
// Any bytes, fed in the slices the first bytes choose, must split into packets
// that never reach past what was fed, hold no more than one message's limit,
// and refuse lengths over it; the payload view stays inside its packet.
//
//   cmake --build build/fuzz --target fuzz_net_packets
//   build/fuzz/fuzz_net_packets -max_total_time=300
#include "Networking/Net_Wire.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t slice = size_t(data[0]) + 1;
    NetPacketReader reader;
    size_t fed = 0, taken = 0;
    for (size_t at = 1; at < size; at += slice) {
        const size_t n = std::min(slice, size - at);
        reader.Feed(data + at, n);
        fed += n;
        const uint8_t* packet = nullptr;
        size_t length = 0;
        for (;;) {
            const NetRead r = reader.Next(&packet, &length);
            if (r == NetRead::Refused) return 0;
            if (r == NetRead::NeedMore) break;
            if (length == 0 || length > kNetMaxMessage + kNetHeaderSize) std::abort();
            taken += length;
            const uint8_t* payload = nullptr;
            size_t payloadLength = 0;
            Net_PacketPayload(packet, length, &payload, &payloadLength);
            if (payload < packet || payload + payloadLength > packet + length) std::abort();
        }
        if (taken + reader.Held() != fed) std::abort();
    }
    return 0;
}
