// A small bytecode assembler: program text to the CODE, SCPT, VARI and FUNC
// chunks of a game data file, for tests and benchmarks.
//
//   .script NAME [locals=N] [args=N] [flags=N]   a code entry that is also a script
//   .code NAME [locals=N] [args=N] [flags=N]     a code entry only
//   label:                                       a branch target
//   push.d 1.5 | push.f 1.5 | push.i 7 | push.l 7 | push.b 1 | push.s "text" | push.e -3
//   push.i @L           the byte offset of label L in the entry's code
//   push.v VAR          a variable (below)          pushv SCOPE   the scope-only form
//   pushloc VAR | pushglb VAR | pushbltn NAME | pushi N (the 16-bit form)
//   pop.T1.T2 VAR       store (T1 i or v, T2 the value's type: d i l b v s ~ u)
//   pop.e.T C MOVE      the move form
//   popz.T | dup.T N | conv.T1.T2 [N] | neg.T [N] | not.T [N]
//   add.T1.T2 [N] and sub mul div rem mod and or xor shl shr (T1 is the top entry's type;
//                       N fills bits 0-15: the mode nibble in bits 8-11, bit 15 for shr)
//   set.T1.T2 KIND      KIND lt le eq ne ge gt, or a number 1-15
//   b L | bt L | bf L | pushenv L | pushenv.obj L | popenv L | popenv.exit
//   call NAME ARGC      a script of this program, script_execute, or a built-in
//   call.v ARGC | ret.T | exit | break N | word N (a raw word)
//
// Types: d f i l b v s ds ~ u e. A variable is SCOPE.NAME, with "[]" after it
// when the array index is on the stack: self other all noone global local
// stack (the scope word on the stack) member key chain locals globalorself
// localorself, or an object index (5.x) or instance id (100001.x). arg.N is
// argument N; none.x the empty scope. A name that starts with "@" is a
// built-in variable, resolved when the file loads.
#pragma once

#include "tools/datawin/DataWin_Chunks.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace datawin {

struct AsmProgram
{
    std::vector<CodeEntry> entries;
    std::vector<Script> scripts;
    std::vector<std::string> globals;
    std::vector<std::string> instanceVars;
    std::vector<CodeLocals> locals;
    // Words that a load-time chain patches: name -> (entry, word index of the instruction).
    std::map<std::string, std::vector<std::pair<int, int>>> functionUses;
    std::map<std::string, std::vector<std::pair<int, int>>> builtinVarUses;
    // Set by AddAssembled("CODE"): where each entry's words went.
    std::vector<Mark> codeStarts;
};

// Assembles the text; strings are entered in w's pool. False with a message
// naming the line.
bool Assemble(DataWin& w, std::string_view text, AsmProgram* out, std::string* error);

// Writes the chunk `tag` of the program (CODE, SCPT, VARI or FUNC); CODE must
// come before VARI and FUNC, as in the usual chunk order.
Chunk& AddAssembled(DataWin& w, std::string_view tag, AsmProgram& program);

// A whole game data image: the program's chunks and the empty form of the
// rest, with one empty room. False (and the error) when the text does not assemble.
bool AssembleGame(std::string_view text, std::vector<uint8_t>* image, std::string* error, uint32_t infoFlags = 0);

}  // namespace datawin
