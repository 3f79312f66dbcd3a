// libFuzzer target: any byte string given as the instruction words of a code
// entry. The check before a first run must refuse what would reach outside the
// code or the entry's part of the stack; what it accepts must run without
// reading or writing out of bounds (errors suppressed), through both run
// loops: the debugging loop, bounded by its instruction count, and the fast
// loop over the decoded program with its joined steps, bounded by the
// branches it takes.
//
// Build (its own build directory, clang; the option instruments the engine too):
//   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DVELOCARA_FUZZ=ON
//   cmake --build build/fuzz --target fuzz_vm
//   build/fuzz/fuzz_vm -max_total_time=60 -detect_leaks=0
// (entries a program leaves on its stack are not released when its run ends).
#include "Code/Code_Error.h"
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Code/VM_Exec.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Asm.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A game with strings, variables and a script the fuzzed code can call.
const char* kGame = R"(
.script helper args=1
  push.v arg.0
  push.s "text"
  conv.s.v
  add.v.v
  ret.v
.script other
  push.v self.x
  push.v global.g
  pushloc l
  exit
)";

Harness* g_harness = nullptr;
CInstance* g_self = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    std::vector<uint8_t> image;
    std::string error;
    if (!datawin::AssembleGame(kGame, &image, &error)) return 0;
    g_harness = new Harness();
    // No sound: the mixing thread would outlive the run of a single input.
    if (!g_harness->StartGame(image, {"-noaudio"})) return 0;
    g_self = new CInstance(0, 0, 100001, 0, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_self == nullptr || size < 4 || size > 4096) return 0;
    // The first word gives the locals count and the argument word; the rest is code.
    uint32_t head;
    std::memcpy(&head, data, 4);
    std::vector<uint32_t> words((size - 4) / 4);
    if (!words.empty()) std::memcpy(words.data(), data + 4, words.size() * 4);
    CCode* code = VM_NewCode("fuzz", words.data(), int(words.size()), int(head & 0xFF), int((head >> 16) & 0xFFFF));
    g_bErrorsSuppressed = true;
    for (const bool debugLoop : {true, false}) {
        VM_State.debuggerConnected = debugLoop;
        VM_State.stepLimit = 20000;
        VM_State.steps = 0;
        RValue args[2] = {RValue_Real(1), RValue_Real(2)};
        RValue result;
        result = RValue_Undefined();
        VM_ExecuteCode(code, g_self, g_self, &result, nullptr, 2, args, 0, nullptr);
        RValue_Free(&result);
        if (VM_State.thrown.pending) {
            RValue_Free(VM_State.thrown.value);
            delete VM_State.thrown.value;
            VM_State.thrown = VMPendingThrow{};
        }
    }
    VM_State.debuggerConnected = false;
    delete code;
    return 0;
}
