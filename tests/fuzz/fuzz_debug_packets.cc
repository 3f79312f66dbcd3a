// libFuzzer target: what a served debugger client sends. The bytes, fed in
// the slices the first byte chooses, are cut into requests by the link's
// splitter, and every whole request is run by the command dispatch against a
// started game: no request may read outside itself, and a reply that goes out
// carries its own length. The token message reader gets the same bytes.
//
//   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DVELOCARA_FUZZ=ON
//   cmake --build build/fuzz --target fuzz_debug_packets
//   ASAN_OPTIONS=detect_leaks=0 build/fuzz/fuzz_debug_packets -max_total_time=300
// (the started game is never shut down, so the leak check at exit would report it).
#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"
#include "Debug/Debug_NetworkInterface.h"
#include "Option/Option_Main.h"
#include "Run/Run.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Asm.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

const char* kGame = R"(
.script target
  push.d 42
  pop.v.d global.g
  push.v global.g
  ret.v
)";

Harness* g_harness = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    std::vector<uint8_t> image;
    std::string error;
    if (!datawin::AssembleGame(kGame, &image, &error)) return 0;
    g_harness = new Harness();
    if (!g_harness->StartGame(image, {"-noaudio"})) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_harness == nullptr || size < 1) return 0;
    std::string_view token;
    size_t used = 0;
    if (Debug_ReadTokenMessage(data, size, &token, &used) == DebugRead::Item &&
        (used > size || token.size() == 0 || token.size() > kDebugMaxToken))
        std::abort();

    g_bErrorsSuppressed = true;
    VM_State.stepLimit = 20000;
    const size_t slice = size_t(data[0]) + 1;
    DebugRequestSplitter splitter;
    size_t fed = 0, taken = 0;
    for (size_t at = 1; at < size; at += slice) {
        const size_t n = std::min(slice, size - at);
        splitter.Feed(data + at, n);
        fed += n;
        for (;;) {
            const uint8_t* request = nullptr;
            size_t length = 0;
            const DebugRead r = splitter.Next(&request, &length);
            if (r == DebugRead::Refused) return 0;
            if (r == DebugRead::NeedMore) break;
            if (length < kDebugRequestHeaderSize || length > kDebugMaxRequest) std::abort();
            taken += length;
            // The request is copied to a block of its exact size, so a read past it is caught.
            std::vector<uint8_t> exact(request, request + length);
            VM_State.steps = 0;
            std::vector<uint8_t> reply;
            if (ProcessDebugPacket(exact.data(), exact.size(), &reply) && reply.size() >= 8) {
                uint32_t declared;
                std::memcpy(&declared, reply.data() + 4, 4);
                if (declared != reply.size()) std::abort();
            }
        }
        if (taken + splitter.Held() != fed) std::abort();
    }
    // What a request changed of the game's pause and the breakpoints goes back.
    Debug_ClearAllBreakpoints();
    Debug_SetPaused(false);
    Debug_Link.step = StepRequest{};
    Debug_Link.restartPending = false;
    Debug_Link.killRequested = false;
    NewRoomCode = -1;
    return 0;
}
