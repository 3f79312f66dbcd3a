// libFuzzer target: any file that game code names to sprite_add goes through
// the run-time sprite path (the file read, the choice of decoder by the first
// bytes, the JPEG, GIF and PNG decoders with the PNG retry, the strip cut, the
// textures, the bounding box and the masks) and must give a sprite or -1,
// never a crash, hang or unbounded allocation.
//
// The first input byte picks the frame count and the flags; the rest is the
// file. Built and run like fuzz_load (see its opening comment):
//   cmake --build build/fuzz --target fuzz_sprite_add
//   build/fuzz/fuzz_sprite_add -max_total_time=300
#include "Code/Code_Function.h"
#include "Code/RValue.h"
#include "Code/Code_Interface.h"
#include "Function/Function_RuntimeAssets.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Runner/Main.h"
#include "Sprite/Sprite_Main.h"

#include "host/gpu/Gpu.h"
#include "host/window/Window.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path g_folder;
int g_addIndex = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    g_folder = std::filesystem::temp_directory_path() / ("velocara-fuzz-sprite-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_folder);
    Runner_SetSaveDirectoryCache(g_folder.string() + "/");
    host::Window_Select(true);
    host::WindowCreateParams params;
    params.width = 64;
    params.height = 64;
    host::Window_Host().Create(params);
    host::Gpu_Select(true);
    if (!Graphics_Init(&host::Window_Host(), 64, 64, 0)) std::abort();
    RuntimeAssets_RegisterBuiltins();
    if (!Function_Find("sprite_add", &g_addIndex)) std::abort();
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 22)) return 0;
    const uint8_t options = data[0];
    // The extension does not choose the decoder; it is varied only so that
    // every name form reaches the loader.
    static const char* const kNames[4] = {"input.png", "input.jpg", "input.gif", "input.JSON"};
    const char* name = kNames[options & 3];
    {
        std::ofstream file(g_folder / name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    RValue args[6];
    RValue_MakeString(&args[0], name);
    args[1] = RValue_Real(double((options >> 2) & 7));  // frames 0..7
    args[2] = RValue_Real((options >> 5) & 1);          // remove background
    args[3] = RValue_Real((options >> 6) & 1);          // smooth
    args[4] = RValue_Real(3);
    args[5] = RValue_Real(-2);
    RValue* pointers[6] = {&args[0], &args[1], &args[2], &args[3], &args[4], &args[5]};
    RValue result = RValue_Undefined();
    VM_CallBuiltin(nullptr, nullptr, result, 6, g_addIndex, pointers);
    RValue_Free(&result);
    RValue_Free(&args[0]);
    // Nothing added is kept: the next input starts from an empty table.
    Sprite_FreeAll();
    std::filesystem::remove(g_folder / name);
    return 0;
}
