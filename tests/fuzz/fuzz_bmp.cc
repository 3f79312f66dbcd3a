// libFuzzer target: any byte string given to the BMP decoder must decode or
// fail, never crash, hang or allocate without bound.
//
// Built and run like fuzz_load (see its opening comment):
//   cmake --build build/fuzz --target fuzz_bmp
//   build/fuzz/fuzz_bmp -max_total_time=60
#include "Graphics/Graphics_Bitmap32.h"
#include "Platform/TBitmap.h"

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
    TBitmap bitmap;
    if (bitmap.LoadFromStream(data, size)) {
        CBitmap32 pixels(bitmap, true, true);
        (void)pixels;
    }
    return 0;
}
