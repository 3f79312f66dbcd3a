// libFuzzer target: any byte string given as the game data goes through both
// loading passes. A malformed file must fail with a message, never crash,
// hang or allocate without bound.
//
// Build (its own build directory, clang; the option instruments the engine too):
//   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DVELOCARA_FUZZ=ON
//   cmake --build build/fuzz --target fuzz_load
// Run with the sample data as a seed:
//   mkdir -p build/fuzz/corpus && cp build/fuzz/data.win build/fuzz/corpus/
//   build/fuzz/fuzz_load build/fuzz/corpus -max_total_time=60
#include "Code/CompiledGameLink.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_Form.h"
#include "Runner/Runner_Startup.h"
#include "Variable/Variable_BuiltIn.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

std::vector<uint8_t> g_image;

CompiledGameLink* FuzzLink(CompiledGameLink* link)
{
    link->dataImage = g_image.data();
    link->dataImageSize = static_cast<uint32_t>(g_image.size());
    return link;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The consoles print every chunk; keep the fuzzer's own output readable.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24)) return 0;
    g_image.assign(data, data + size);
    CompiledGameLink_SetSource(FuzzLink);
    // One pass of the restart loop without its window and main loop: what one
    // input loads (rooms, layers, scripts, objects, the global object and the
    // data block) is freed before the next, as between two passes. Of the
    // engine globals a pass sets up, the loader needs the game state and the
    // built-in variable names; the built-in constants, which it never reads,
    // would cost more than the load itself.
    Game_ResetState();
    Variable_BuiltIn_Init();
    if (RunnerLoadGame(nullptr) && GameData_ReadHeaderChunks(GameData_Data(), GameData_Size())) LoadGameData();
    Runner_Shutdown();
    Game_FreeState();
    return 0;
}
