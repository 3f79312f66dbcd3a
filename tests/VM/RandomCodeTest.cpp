// Arbitrary instruction words, as the fuzz target gives them but from a fixed
// seed: whatever the check accepts runs (errors suppressed, a bounded number
// of instructions or branches) through both run loops without touching memory
// outside the code or the stack.
#include "Code/Instance.h"
#include "VMFixture.h"

#include <random>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

const char* kProgram = R"(
.script helper args=1
  push.v arg.0
  push.s "text"
  conv.s.v
  add.v.v
  ret.v
)";

struct RandomCodeTest : VMFixture
{
};

// A word likely to be meaningful: a known top byte, random types and low half.
uint32_t RandomWord(std::mt19937& rng)
{
    static const uint8_t kTops[] = {0xC0, 0x80, 0xC1, 0xC2, 0xC3, 0x84, 0x45, 0x05, 0x86, 0x07, 0x08, 0x09,
                                    0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                    0xB6, 0xB7, 0xB8, 0x99, 0xD9, 0xBA, 0xBB, 0x9C, 0x9D, 0x9E, 0xFF};
    const uint32_t pick = rng();
    if ((pick & 7) == 0) return rng();  // now and then anything at all
    const uint32_t top = kTops[(pick >> 3) % sizeof kTops];
    const uint32_t types = (rng() & 0x77) | ((rng() & 7) == 0 ? 0x88 : 0);
    uint32_t low = rng() & 0xFFFF;
    if ((rng() & 3) != 0) low = uint32_t(int32_t(rng() % 16) - 14) & 0xFFFF;  // small scopes and counts
    if (top == 0xB6 || top == 0xB7 || top == 0xB8 || top == 0xBA || top == 0xBB)
        return (top << 24) | (uint32_t(int32_t(rng() % 9) - 4) & 0x7FFFFF);
    return (top << 24) | (types << 16) | low;
}

}  // namespace

TEST_F(RandomCodeTest, AcceptedCodeRunsWithinItsBounds)
{
    ASSERT_TRUE(Load(kProgram));
    auto* self = new CInstance(0, 0, 100001, 0, false);
#if defined(__SANITIZE_ADDRESS__)
    // Entries a program leaves on its stack are not released when its run ends
    // (their kinds are not kept at run time): random programs leave strings behind.
    __lsan::ScopedDisabler leaksAreExpected;
#endif
    std::mt19937 rng(777);
    int accepted = 0;
    g_bErrorsSuppressed = true;
    VM_State.stepLimit = 2000;
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint32_t> words(1 + rng() % 12);
        for (uint32_t& w : words)
            w = (rng() & 3) == 0 ? (rng() % 8) : RandomWord(rng);
        CCode* code = VM_NewCode("random", words.data(), int(words.size()), int(rng() % 3), 0);
        for (const bool debugLoop : {true, false}) {
            VM_State.debuggerConnected = debugLoop;
            VM_State.steps = 0;
            RValue args[1] = {RValue_Real(1)};
            RValue result;
            result = RValue_Undefined();
            VM_ExecuteCode(code, self, self, &result, nullptr, 1, args, 0, nullptr);
            RValue_Free(&result);
        }
        if (code->m_bytecode->m_checked == 1) ++accepted;
        delete code;
    }
    VM_State.debuggerConnected = false;
    VM_State.stepLimit = 0;
    g_bErrorsSuppressed = false;
    delete self;
    // Enough programs pass the check for the run to mean something.
    EXPECT_GT(accepted, 100) << accepted;
}
