// libFuzzer target: any byte string given to the PNG decoder must decode or
// fail, never crash, hang or allocate without bound.
//
// Built and run like fuzz_load (see its opening comment):
//   cmake --build build/fuzz --target fuzz_png
//   build/fuzz/fuzz_png -max_total_time=60
#include "Graphics_API/PNG_Main.h"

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
    uint8_t* p = PNG_DecodeToRGBA(data, size, &w, &h, 2);
    PNG_FreeDecoded(p);
    return 0;
}
