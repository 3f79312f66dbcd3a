// libFuzzer target: any byte string handed to the game load. It must either
// load whole or be refused with the running game left exactly as it was; it
// must never crash, hang or allocate without bound. A game that loads runs one
// frame and acts on its pending room change, as the main loop would next: a
// loaded value can be harmless to read and still ruin the frame after.
//
// Build (its own build directory, clang; the option instruments the engine too):
//   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DVELOCARA_FUZZ=ON
//   cmake --build build/fuzz --target fuzz_gamesave
// Run (the first input it tries is a real saved game of the scene):
//   build/fuzz/fuzz_gamesave -max_total_time=60
#include "Run/Run.h"
#include "Run/Run_GameSave.h"
#include "support/MemoryBuffer.h"
#include "support/SaveScene.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Made once and taken down by a handler registered after the engine's own
// static state exists, so it runs first at exit: a scene destroyed after that
// state would reach freed tables, and one never destroyed would leave its
// rooms unreachable once the room table is gone.
SaveScene& Scene()
{
    static SaveScene* scene = new SaveScene;
    return *scene;
}
void TakeDownScene()
{
    Scene().Destroy();
    delete &Scene();
}
std::string g_before;
std::vector<uint8_t> g_seed;

void Rebuild()
{
    Scene().Build(3);
    g_before = SaveScene::Describe();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    Rebuild();
    std::atexit(TakeDownScene);
    MemoryBuffer saved;
    Game_SaveToBuffer(&saved);
    g_seed = saved.Bytes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    // The empty input stands for the real saved game, so the fuzzer starts from it.
    MemoryBuffer buffer(size == 0 ? g_seed : std::vector<uint8_t>(data, data + size));
    if (Game_LoadFromBuffer(&buffer)) {
        Run_Frame();
        const int32_t code = NewRoomCode;
        if (code >= 0) SwitchRoom(code);
        NewRoomCode = kRoomChangeNone;
        Rebuild();
        return 0;
    }
    if (SaveScene::Describe() != g_before) {
        std::fprintf(stderr, "a refused saved game changed the running game\n");
        std::abort();
    }
    return 0;
}
