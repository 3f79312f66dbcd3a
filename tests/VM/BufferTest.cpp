// Code buffers without a game: the handler index and its specialised forms,
// the disassembly text, the line-table lookups and the breakpoint table.
#include "Code/Code_Error.h"
#include "Code/Code_Script.h"
#include "Code/VM_Exec.h"
#include "Code/VM_Internal.h"
#include "Runner/Runner_CommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Hands hand-written words and tables straight to the interpreter's helpers and checks what they
// make of them, without running any bytecode. A buffer made here points at the caller's words and
// does not copy them, so the vector must outlive it and must not grow. Preparing a buffer numbers
// its instructions and picks their handlers; the disassembler and the line lookups are given
// theirs unprepared. The breakpoint tests share the global VM_State and empty its table before
// they end.
VMBuffer Buffer(const std::vector<uint32_t>& words)
{
    VMBuffer b;
    b.m_data = reinterpret_cast<const uint8_t*>(words.data());
    b.m_size = int(words.size() * 4);
    return b;
}

}  // namespace

TEST(VMBufferIndex, EmptyBufferAndSpecialisedCalls)
{
    std::vector<uint32_t> none;
    VMBuffer empty = Buffer(none);
    VMBuffer_Prepare(&empty);
    // Even with no words there is a map with one entry to read.
    ASSERT_NE(empty.m_offsetMap, nullptr);
    EXPECT_EQ(empty.m_offsetMap[0], 0);

    // call.i to 499999 and to 500001 stay generic; 500000 and 100000 call a script directly.
    std::vector<uint32_t> words = {0xD9020000u, 499999u,     0xD9020000u, 500001u,     0xD9020000u,
                                   500000u,     0xD9020000u, 3u,          0xC0080000u, 0x9D020000u};
    VMBuffer b = Buffer(words);
    VMBuffer_Prepare(&b);
    // Handlers are counted by instruction, not by word: entry 2 belongs to the call at word 4,
    // since each call before it takes two words.
    auto* handlers = static_cast<const VMHandler*>(b.m_handlers);
    EXPECT_EQ(handlers[0], vm::DoCall);
    EXPECT_EQ(handlers[1], vm::DoCall);
    EXPECT_EQ(handlers[2], vm::DoCallScript);
    EXPECT_EQ(handlers[3], vm::DoCallBuiltin);
    // A word with an operand flag and type 8 has no immediate: the next instruction follows.
    EXPECT_EQ(b.m_offsetMap[8], 4);
    // Had word 8 taken an operand, word 9 would have been skipped and its entry left at 0.
    EXPECT_EQ(b.m_offsetMap[9], 5);
    // Map entries of operand words stay 0.
    EXPECT_EQ(b.m_offsetMap[1], 0);
}

TEST(VMBufferText, DisassemblyLines)
{
    // push.d 1.5; b -1 (to itself minus a word); call.i 3 (prints the built-in's name when one exists)
    const double d = 1.5;
    uint32_t bits[2];
    // Copying the bytes keeps their order in memory. 1.5 is 0x3FF8000000000000, which the first
    // line prints low byte first, ending in f83f.
    std::memcpy(bits, &d, 8);
    std::vector<uint32_t> words = {0xC0000000u, bits[0], bits[1], 0xB6FFFFFFu, 0x0C520000u};
    VMBuffer b = Buffer(words);
    TErrStreamConsole console;
    VM_Disassemble("test", &b, &console);
    std::string text = console.Text();
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        // Keeps what follows the first " : ". The split counts on each line having that mark and
        // ending in a newline.
        lines.push_back(line.substr(line.find(" : ") + 3));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "000000c0000000000000f83f push.d    1.500000");
    // The branch is word 3, at byte 12. Its low 24 bits are all ones, meaning -1 word, so the
    // target is 12 - 4 = 8.
    EXPECT_EQ(lines[1], "ffffffb6                 b         0x00000008");
    // The type byte 0x52 is printed low half first: 2 as .i, then 5 as .v.
    EXPECT_EQ(lines[2], "0000520c                 add.i.v   ");
    EXPECT_EQ(std::string(VM_OpcodeName(0x42)), "unknown");
    EXPECT_EQ(std::string(VM_TypeSuffix(0x17)), ".ds");
}

TEST(VMBufferText, LineTableLookups)
{
    const VMLineEntry entries[] = {{4, 0}, {8, 5}, {8, 9}, {20, 12}};
    VMBuffer table;
    table.m_data = reinterpret_cast<const uint8_t*>(entries);
    table.m_size = int(sizeof entries);
    EXPECT_EQ(VM_FindLineEntry(&table, 0), nullptr);
    EXPECT_EQ(VM_FindLineEntry(&table, 4), &entries[0]);
    // The last entry at or below the offset wins, so of the two entries for 8 the later is found.
    // Offset 0 lies before the first entry and finds none.
    EXPECT_EQ(VM_FindLineEntry(&table, 8), &entries[2]);
    EXPECT_EQ(VM_FindLineEntry(&table, 100), &entries[3]);
    EXPECT_EQ(VM_FindLineEntry(nullptr, 8), nullptr);

    const VMLineEntry start{0, 2};
    EXPECT_EQ(VM_SourceLineOf(&start, "no newlines here", nullptr), 1);
    const char* source = "a\nb\nc\n #line game 10\nxyz";
    const VMLineEntry after{0, 24};
    char* name = nullptr;
    EXPECT_EQ(VM_SourceLineOf(&after, source, &name), 12);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "game");
    // The name belongs to the caller, who must free it.
    std::free(name);
    EXPECT_EQ(VM_SourceLineOf(nullptr, source, nullptr), -1);
    const VMLineEntry second{0, 3};
    // Position 3 is the newline after b, which still counts as part of that line.
    EXPECT_STREQ(VM_SourceLineText(&second, source), "b");
    EXPECT_STREQ(VM_SourceLineText(nullptr, source), "<unknown source line>");
}

TEST(VMBreakpoints, TheTableHoldsTwoHundredFiftySixAndRestoresTheirWords)
{
    VM_InitBreakpoints();
    std::vector<uint32_t> code(300);
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = 0x9E000000u + uint32_t(i);
    // One more than the table holds: the last call finds no room and leaves code[256] out.
    for (int i = 0; i < 257; ++i)
        VM_SetBreakpoint(&code[size_t(i)], 0, nullptr);
    EXPECT_NE(VM_FindBreakpoint(&code[255]), nullptr);
    EXPECT_EQ(VM_FindBreakpoint(&code[256]), nullptr);
    VM_ArmBreakpoints();
    EXPECT_EQ(code[10], 0xFF0F0000u);
    EXPECT_EQ(code[256], 0x9E000000u + 256);
    VM_RestoreBreakpointWords();
    EXPECT_EQ(code[10], 0x9E000000u + 10);
    VM_ClearBreakpoint(&code[10]);
    EXPECT_EQ(VM_FindBreakpoint(&code[10]), nullptr);
    // The entries point into the local vector, so none may stay behind when it goes.
    VM_ClearAllBreakpoints();
    EXPECT_EQ(VM_FindBreakpoint(&code[0]), nullptr);
}

// The interpreter's reset and the breakpoint reset put back every field they
// changed, a filled breakpoint table included, and the next fill starts clean.
TEST(VMBreakpoints, ResetsClearTheStateAndAFilledTable)
{
    std::vector<uint32_t> code(4, 0x9E000001u);
    const uint8_t condition[2] = {1, 2};
    VMExecContext someRun;
    for (int round = 0; round < 2; ++round) {
        VM_SetBreakpoint(&code[1], 2, condition);
        VM_State.current = &someRun;
        VM_State.nestedRuns = 3;
        VM_State.totalDepth = 7;
        VM_State.badRefsIgnore = true;
        // Starts as the opposite of the switch, so the later check can fail whichever way the
        // switch is set.
        VM_State.trace = !g_Switches.scriptTrace;
        VM_State.disassemble = true;
        VM_State.debuggerConnected = true;
        VM_State.branchCount = 9;
        VM_State.thrown.pending = true;
        VM_State.thrown.catcher = &someRun;
        VM_State.thrown.depth = 4;
        VM_State.thrown.handler = 12;
        VM_State.thrown.stopOffset = 16;
        VM_State.thrown.silent = true;
        VM_State.instructionCounter = 5;
        VM_State.debugStringCount = 2;
        VM_State.stepLimit = 100;
        VM_State.steps = 50;
        if (round == 0)
            VM_Reset();
        else
            VM_InitBreakpoints();
        for (const VMBreakpoint& b : VM_State.breakpoints) {
            EXPECT_EQ(b.address, nullptr);
            EXPECT_EQ(b.savedWord, 0u);
            EXPECT_EQ(b.conditionSize, 0);
            EXPECT_EQ(b.condition, nullptr);
        }
        // In the second round this comes before VM_Reset, so it shows that VM_InitBreakpoints
        // clears the counter by itself.
        EXPECT_EQ(VM_State.instructionCounter, 0u);
        if (round == 1) {
            VM_Reset();
            EXPECT_EQ(VM_State.breakpoints[0].address, nullptr);
        }
        EXPECT_EQ(VM_State.current, nullptr);
        EXPECT_EQ(VM_State.nestedRuns, 0);
        EXPECT_EQ(VM_State.totalDepth, 0);
        EXPECT_FALSE(VM_State.badRefsIgnore);
        EXPECT_EQ(VM_State.trace, g_Switches.scriptTrace);
        EXPECT_FALSE(VM_State.disassemble);
        EXPECT_FALSE(VM_State.debuggerConnected);
        EXPECT_EQ(VM_State.branchCount, 0u);
        EXPECT_FALSE(VM_State.thrown.pending);
        EXPECT_EQ(VM_State.thrown.catcher, nullptr);
        EXPECT_EQ(VM_State.thrown.value, nullptr);
        EXPECT_EQ(VM_State.thrown.depth, 0);
        // The two offsets go back to -1, not 0.
        EXPECT_EQ(VM_State.thrown.handler, -1);
        EXPECT_EQ(VM_State.thrown.stopOffset, -1);
        EXPECT_FALSE(VM_State.thrown.silent);
        EXPECT_EQ(VM_State.debugStrings, nullptr);
        EXPECT_EQ(VM_State.debugStringCount, 0);
        EXPECT_EQ(VM_State.stepLimit, 0u);
        EXPECT_EQ(VM_State.steps, 0u);
    }
    // After a reset, setting one breakpoint fills the first entry afresh.
    VM_SetBreakpoint(&code[2], 0, nullptr);
    EXPECT_EQ(VM_State.breakpoints[0].address, &code[2]);
    EXPECT_EQ(VM_State.breakpoints[1].address, nullptr);
    VM_InitBreakpoints();
}
