// libFuzzer target: any byte string given to the JPEG decoder must decode or
// fail, never crash, hang or allocate without bound.
//
// Built and run like fuzz_load (see its opening comment):
//   cmake --build build/fuzz --target fuzz_jpeg
//   build/fuzz/fuzz_jpeg -max_total_time=60
#include "Graphics_API/JPEG_Main.h"
#include "Platform/MemoryManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t w = 0, h = 0;
    MemoryManager::Free(JPEG_DecodeToRGBA(data, size, &w, &h));
    return 0;
}
