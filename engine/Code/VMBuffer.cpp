// Code buffers of the interpreter: the per-buffer handler index, the check
// made before a buffer first runs, the text forms (type suffixes, opcode
// names, the disassembler) and the line-table lookups.
#include "Code/Code_Function.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/RValue.h"
#include "Code/VM_Exec.h"
#include "Code/VM_Internal.h"
#include "Debug/Console.h"
#include "Platform/MemoryManager.h"
#include "Runner/Runner_Form.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vm;

namespace {

// Length of an instruction in bytes: the 4-byte word, plus an operand only when the flag is set,
// sized by the type in bits 16 to 19. Code that steps through a buffer here goes through this, so
// all walks agree on where instructions start.
inline int InstrSize(uint32_t word)
{
    return 4 + ((word & VM_WORD_HAS_OPERAND) ? kOperandSize[(word >> 16) & 0xF] : 0);
}

// Picks a specialised handler where the word and operand already settle the case, and otherwise
// the general one for the opcode. hasOperandBytes is false when the operand would run past the
// buffer; the operand is then not read and the general handler is taken.
VMHandler ChooseHandler(uint32_t word, const uint8_t* operand, bool hasOperandBytes)
{
    const uint32_t op = VM_Opcode(word);
    const bool withOperand = (word & VM_WORD_HAS_OPERAND) != 0 && hasOperandBytes;
    if (op == VMOP_POP && VM_Type1(word) == VMT_VAR && VM_Type2(word) == VMT_VAR && int16_t(word & 0xFFFF) == -7 &&
        withOperand)
        return DoPopLocal;
    // 0x52 is type 2 (.i) in the low nibble and type 5 (.v) in the high one, so this is int to
    // value. The mode bits must be zero, because a set mode can choose the result in place of the
    // second type.
    if (op == VMOP_CONV && (word & 0xF00) == 0 && ((word >> 16) & 0xFF) == 0x52) return DoConvIntToVar;
    if (op == VMOP_CALL && VM_Type1(word) == VMT_INT && withOperand) {
        // The order of the tests matters: ids below kFunctionScriptIdBase are settled first, then
        // the extension ids and script_execute are sent to the general call, and what is left
        // between the bases is a script.
        const int32_t index = I32(operand);
        if (index < kFunctionScriptIdBase) return DoCallBuiltin;
        if (index > kFunctionExtensionIdBase || index == kFunctionScriptExecuteId) return DoCall;
        return DoCallScript;
    }
    return VM_OpcodeHandlers[op];
}

}  // namespace

// Builds the tables for running a buffer, once: a non-null m_handlers marks the buffer as prepared
// and makes later calls return at once. It walks the code twice, first to count the instructions
// and then to fill tables of that size.
void VMBuffer_Prepare(VMBuffer* buffer)
{
    if (buffer == nullptr || buffer->m_handlers != nullptr) return;
    MemoryManager::Free(buffer->m_program);
    buffer->m_program = nullptr;
    const int size = buffer->m_size > 0 ? buffer->m_size : 0;
    const uint8_t* data = buffer->m_data;
    int count = 0;
    for (int at = 0; at + 4 <= size; at += InstrSize(U32(data + at)))
        ++count;
    // One entry more than there are instructions, for the exit handler that closes the table.
    auto* handlers =
        static_cast<VMHandler*>(MemoryManager::Alloc(sizeof(VMHandler) * size_t(count + 1), __FILE__, __LINE__, true));
    // Indexed by byte offset / 4 and giving the instruction number, with one extra entry for the
    // offset just past the code. In 16 bytes of code holding a 12-byte and a 4-byte instruction,
    // map[0] is 0, map[3] is 1 and map[4] is 2.
    auto* map =
        static_cast<int32_t*>(MemoryManager::Alloc(sizeof(int32_t) * size_t(size / 4 + 1), __FILE__, __LINE__, true));
    int k = 0;
    bool keepsInstances = true;
    for (int at = 0; at + 4 <= size; ++k) {
        const uint32_t word = U32(data + at);
        const int n = InstrSize(word);
        const uint32_t op = VM_Opcode(word);
        // A single with-block or break instruction anywhere in the buffer, reachable or not,
        // clears the flag for the whole buffer.
        if (op == VMOP_PUSHENV || op == VMOP_POPENV || op == VMOP_BREAK) keepsInstances = false;
        map[at / 4] = k;
        handlers[k] = ChooseHandler(word, data + at + 4, at + n <= size);
        at += n;
    }
    // A jump to the end of the code is legal, so that offset maps to the closing DoExit; running
    // off the last instruction arrives there too.
    map[size / 4] = k;
    handlers[k] = DoExit;
    buffer->m_handlers = handlers;
    buffer->m_offsetMap = map;
    buffer->m_keepsInstances = keepsInstances;
    // The buffer already holds its handlers and offset map when BuildProgram receives it; k counts
    // the real instructions without the closing exit.
    buffer->m_program = BuildProgram(buffer, handlers, k);
}

// ---- The check before a first run --------------------------------------------------

namespace {

// No code block may use more stack than this at once.
constexpr int kMaxStackUse = 4 * 1024 * 1024;

// The check follows what each stack entry holds, not only the stack's height:
// a number (any 8-byte scalar), a string pointer, a value, or a with-frame.
// Reading a string pointer where a number was pushed would follow a wild
// pointer, so every instruction must find the kinds it takes.
constexpr char K_NUM = 'n';
constexpr char K_STR = 's';
constexpr char K_VAL = 'v';
constexpr char K_WITH = 'w';

// Stack bytes one entry of a kind takes. A with-frame is counted at its maximum size, so heights
// summed from this are an upper bound where frames are involved.
int KindBytes(char k) { return k == K_VAL ? 16 : k == K_WITH ? kWithFrameMax : 8; }

// The kind of an entry of a type; 0 for types without an entry.
char KindOf(uint32_t t)
{
    if (t <= VMT_BOOL || t == VMT_ERROR) return K_NUM;
    if (t == VMT_VAR) return K_VAL;
    if (t == VMT_STRING || t == VMT_DEBUGSTRING) return K_STR;
    return 0;
}

// State of one validation run. It is a work-list walk over the reachable code: Flow records the
// stack on the first arrival at an instruction and queues it, and later arrivals are only
// compared. As each word is queued at most once, the walk ends even when the code loops.
struct Check
{
    const VMBuffer* buffer;
    const uint8_t* data;
    int size;
    std::vector<int8_t> starts;  // per 4-byte word: an instruction starts there
    std::vector<int8_t> seen;
    std::vector<std::string> states;  // per word: the kinds on the stack, bottom first
    std::vector<int> work;
    int maxHeight = 0;
    std::string error;

    // Records the message with its code offset in front, for example "at 0xc: " for offset 12, and
    // returns false so that callers can fail and assign their result in one expression. Text
    // beyond 199 characters is cut.
    bool Fail(int at, const char* fmt, ...) __attribute__((format(printf, 3, 4)))
    {
        char text[200];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        char where[32];
        std::snprintf(where, sizeof where, "at 0x%x: ", unsigned(at));
        error = std::string(where) + text;
        return false;
    }

    // Carries a stack state along one edge of the control flow. It fails if the target is outside
    // the code, is not the start of an instruction, or was reached before with another stack.
    bool Flow(int from, int target, const std::string& state)
    {
        if (target < 0 || target > size) return Fail(from, "jump to 0x%x lies outside the code", unsigned(target));
        if (target == size) return true;  // the end of the code ends the run
        // Alignment is tested first, since dividing by 4 would round a misaligned target down to a
        // word that may well be a start.
        if ((target & 3) != 0 || !starts[size_t(target / 4)])
            return Fail(from, "jump to 0x%x does not land on an instruction", unsigned(target));
        const size_t w = size_t(target / 4);
        if (!seen[w]) {
            seen[w] = 1;
            states[w] = state;
            work.push_back(target);
            return true;
        }
        // The kinds must match entry by entry, not just in height: "nv" and "vn" are both 24 bytes
        // but make different demands on the code that follows.
        if (states[w] != state) return Fail(from, "the stack differs where paths meet at 0x%x", unsigned(target));
        return true;
    }
};

}  // namespace

namespace vm {

// Bytes the result of a two-operand instruction takes on the stack, 16 for a value and 8 for a
// scalar or string pointer. The mode in bits 8 to 11 can force a value, with a rule that differs
// by opcode; otherwise a value results when either operand is one. With two ints and mode 2, add
// gives 16 but sub gives 8.
int ArithResultSize(uint32_t opcode, uint32_t word)
{
    const uint32_t mode = (word >> 8) & 0xF;
    bool objectRegime;
    switch (opcode) {
    case VMOP_REM:
        objectRegime = false;
        break;
    case VMOP_ADD:
        objectRegime = mode >= 1;
        break;
    case VMOP_SUB:
    case VMOP_MUL:
    case VMOP_DIV:
    case VMOP_MOD:
        objectRegime = mode == 1;
        break;
    default:
        objectRegime = mode != 0;
        break;
    }
    if (objectRegime) return 16;
    return (VM_Type1(word) == VMT_VAR || VM_Type2(word) == VMT_VAR) ? 16 : 8;
}

// Bytes of stack a variable access uses for its operands, apart from any value being stored. The
// optional array index counts one stack word. A scope taken from the stack counts another and ends
// the sum, because the scope in the instruction word then has no say.
int VariableOperandBytes(uint32_t ref, uint32_t instrWord, bool* scopeFromStack)
{
    int bytes = 0;
    if ((ref & VM_REF_NO_INDEX) == 0) bytes += VM_STACK_WORD;
    if ((ref & VM_REF_SCOPE_IN_WORD) == 0) {
        bytes += VM_STACK_WORD;
        *scopeFromStack = true;
        return bytes;
    }
    *scopeFromStack = false;
    const int scope = int16_t(instrWord & 0xFFFF);
    // Scope -9 has one 16-byte value on the stack and scope -10 has two. The check in
    // VMBuffer_Validate takes the same entries, so the two must change together.
    if (scope == -9) bytes += 16;
    if (scope == -10) bytes += 32;
    return bytes;
}

}  // namespace vm

// Proves by simulation that code started at entryOffset finds the right kinds of entries on its
// stack and jumps only to instructions. A linear pass marks the instruction starts, then the work
// list follows each reachable path. The verdict and the greatest stack height are left in the
// buffer, and errorOut is written only on failure.
bool VMBuffer_Validate(VMBuffer* buffer, int entryOffset, char* errorOut, size_t errorSize)
{
    Check c{};
    c.buffer = buffer;
    c.data = buffer->m_data;
    c.size = buffer->m_size;
    // Exits go through here so that m_checked and m_maxStack are set together; a refused buffer
    // gets a maximum of 0.
    auto finish = [&](bool ok) {
        buffer->m_checked = ok ? 1 : 0;
        buffer->m_maxStack = ok ? c.maxHeight : 0;
        if (!ok && errorOut != nullptr && errorSize > 0) std::snprintf(errorOut, errorSize, "%s", c.error.c_str());
        return ok;
    };
    if (c.size < 0 || (c.size & 3) != 0 || (c.size > 0 && c.data == nullptr)) {
        c.error = "the code size is not a whole number of words";
        return finish(false);
    }
    // An entry point equal to the size is accepted: nothing is queued, and the check passes with a
    // stack use of 0.
    if (entryOffset < 0 || entryOffset > c.size || (entryOffset & 3) != 0) {
        c.error = "the entry point lies outside the code";
        return finish(false);
    }
    const size_t words = size_t(c.size / 4);
    c.starts.assign(words, 0);
    c.seen.assign(words, 0);
    c.states.assign(words, {});
    // This pass covers unreachable code as well, so an operand cut off at the end fails the buffer
    // even if no path leads there. Flow depends on the starts being complete before the first edge
    // is followed.
    for (int at = 0; at < c.size;) {
        const uint32_t word = U32(c.data + at);
        const int n = InstrSize(word);
        if (at + n > c.size) return finish(c.Fail(at, "the operand runs past the end of the code"));
        c.starts[size_t(at / 4)] = 1;
        at += n;
    }
    if (entryOffset < c.size) {
        if (!c.starts[size_t(entryOffset / 4)]) {
            c.error = "the entry point is not an instruction";
            return finish(false);
        }
        // The entry point begins with an empty stack. Marking it seen here means a jump back to it
        // must also arrive with an empty stack.
        c.seen[size_t(entryOffset / 4)] = 1;
        c.work.push_back(entryOffset);
    }
    while (!c.work.empty()) {
        const int at = c.work.back();
        c.work.pop_back();
        // Worked on as a copy: the recorded state has to stay as it was on arrival, because later
        // edges into this instruction are compared with it.
        std::string st = c.states[size_t(at / 4)];
        const uint32_t word = U32(c.data + at);
        const int next = at + InstrSize(word);
        const bool imm = (word & VM_WORD_HAS_OPERAND) != 0;
        const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
        const uint8_t* operand = c.data + at + 4;
        bool ok = true;
        // Pops one entry of the given kind. After a failure it does nothing more, so several takes
        // can follow one another unchecked and the first error message survives.
        auto take = [&](char kind) -> bool {
            if (!ok) return false;
            if (st.empty()) return ok = c.Fail(at, "the instruction takes more than the stack holds");
            const char top = st.back();
            // Scalars of any type share a word; nothing else may be read as another kind.
            if (top != kind) return ok = c.Fail(at, "the instruction takes a '%c' entry where a '%c' lies", kind, top);
            st.pop_back();
            return true;
        };
        // Types that have no stack entry take nothing and count as success.
        auto takeType = [&](uint32_t t) {
            const char k = KindOf(t);
            return k == 0 ? ok : take(k);
        };
        auto put = [&](char kind) {
            if (kind != 0) st.push_back(kind);
        };
        // The entries of a variable access: array index, scope word, object and key values.
        auto takeVarOperands = [&](uint32_t ref, bool withRef) {
            if (withRef) {
                if ((ref & VM_REF_NO_INDEX) == 0) take(K_NUM);
                if ((ref & VM_REF_SCOPE_IN_WORD) == 0) {
                    take(K_NUM);
                    return;
                }
            }
            const int scope = int16_t(word & 0xFFFF);
            if (scope == -9 || scope == -10) take(K_VAL);
            if (scope == -10) take(K_VAL);
        };
        bool fallthrough = true;
        switch (VM_Opcode(word)) {
        case VMOP_PUSH:
            if (t1 == VMT_VAR) {
                takeVarOperands(imm ? U32(operand) : 0, imm);
                put(K_VAL);
            } else if (t1 <= VMT_DEBUGSTRING) {
                if (!imm) {
                    ok = c.Fail(at, "push without its operand");
                    break;
                }
                // Comparing as unsigned covers both ends with one test: index -1 becomes
                // 4294967295 and is refused like any index that is too large.
                if (t1 == VMT_STRING && uint32_t(I32(operand)) >= uint32_t(GameData_StringCount()))
                    ok = c.Fail(at, "string %d does not exist", I32(operand));
                if (t1 == VMT_DEBUGSTRING && uint32_t(I32(operand)) >= uint32_t(VM_State.debugStringCount))
                    ok = c.Fail(at, "debugger string %d does not exist", I32(operand));
                put(KindOf(t1));
            } else if (t1 == VMT_ERROR) {
                put(K_NUM);
            }
            break;
        case VMOP_PUSHLOC:
        case VMOP_PUSHGLB:
        case VMOP_PUSHBLTN:
            // These forms take nothing from the stack, but they need a type whose operand has room
            // for the 4-byte reference.
            if (!imm || kOperandSize[t1] < 4) ok = c.Fail(at, "variable push without its reference");
            put(K_VAL);
            break;
        case VMOP_PUSHI:
            put(K_NUM);
            break;
        case VMOP_POP:
            if (t1 == VMT_INT || t1 == VMT_VAR) {
                if (!imm || kOperandSize[t1] < 4) {
                    ok = c.Fail(at, "pop without its reference");
                    break;
                }
                const bool formV = t1 == VMT_VAR;
                // Delete and undefined are allowed only in the value form. They have no stack
                // entry of their own, so just the variable's operands are taken.
                const bool valueType = t2 == VMT_DOUBLE || t2 == VMT_INT || t2 == VMT_LONG || t2 == VMT_BOOL ||
                                       t2 == VMT_VAR || t2 == VMT_STRING;
                if (!valueType && !(formV && (t2 == VMT_DELETE || t2 == VMT_UNDEFINED))) {
                    ok = c.Fail(at, "pop of an entry of type %u", t2);
                    break;
                }
                // The two forms differ in order. In the value form the variable's operands lie on
                // top of the value being stored; in the int form the value is on top and the
                // operands are beneath it.
                if (formV) {
                    takeVarOperands(U32(operand), true);
                    takeType(t2);
                } else {
                    takeType(t2);
                    takeVarOperands(U32(operand), true);
                }
                // A delete hands back a value, so unlike the other stores it leaves an entry
                // behind.
                if (t2 == VMT_DELETE) put(K_VAL);
            } else if (t1 == VMT_ERROR) {
                // The exchange of the top entry with the entries of the same size beneath it.
                const int s = kStackSize[t2];
                const int cb = VM_STACK_WORD * int(int8_t(word & 0xFF));
                const int move = int(int8_t((word >> 8) & 0xFF));
                // Accepted only when the byte count in the word equals the size of one entry of
                // type t2, the move count is zero and the top entry has just that size.
                if (s == 0 || cb != s || move != 0 || st.empty() || KindBytes(st.back()) != s) {
                    ok = c.Fail(at, "the move form reaches outside whole entries");
                    break;
                }
                const char top = st.back();
                st.pop_back();
                int sum = 0;
                // Walks down until the entries passed add up to s bytes, then slides the top entry
                // in below them. With s = 16, "nnv" becomes "vnn": the value changes places with
                // two scalars.
                size_t k = st.size();
                while (k > 0 && sum < s)
                    sum += KindBytes(st[--k]);
                // The sum misses s if the stack runs out or if a 16-byte value straddles the
                // boundary; half a value must never be moved. A with-frame has to stay where its
                // popenv expects it.
                if (sum != s || st.substr(k).find(K_WITH) != std::string::npos) {
                    ok = c.Fail(at, "the move form reaches outside whole entries");
                    break;
                }
                st.insert(st.begin() + long(k), top);
            } else {
                ok = c.Fail(at, "pop of form %u", t1);
            }
            break;
        case VMOP_DUP: {
            const char k = t1 <= 6 ? KindOf(t1) : 0;
            if ((word & 0x7F00) != 0) {
                if (t1 == VMT_VAR) {
                    // Exchange form: the top f entries trade places with the e entries beneath
                    // them. A low byte of 0x21 gives f = 2 and e = 1, so a, b, c with c on top
                    // becomes b, c, a. All entries involved must be values, so the kinds read the
                    // same afterwards.
                    const size_t f = (word >> 4) & 0xF, e = word & 0xF;
                    if (st.size() < f + e || st.find_first_not_of(K_VAL, st.size() - f - e) != std::string::npos)
                        ok = c.Fail(at, "dup exchanges entries that are not values");
                    else
                        std::rotate(st.end() - long(f + e), st.end() - long(f), st.end());
                }
                break;
            }
            if (k == 0) break;
            const size_t depth = (word & 0x8000) ? size_t(word & 0x7FFF) + 1 : size_t(word & 0x7FFF) + 1;
            if (st.size() < depth || st.find_first_not_of(k, st.size() - depth) != std::string::npos) {
                ok = c.Fail(at, "dup copies entries of another kind");
                break;
            }
            // With the high bit one entry is added, without it the whole group is repeated. For
            // low bits of 1 the depth is 2, so "vv" becomes "vvv" in the first form and "vvvv" in
            // the second.
            if (word & 0x8000)
                put(k);
            else
                st.append(depth, k);
            break;
        }
        case VMOP_CONV:
            if (t1 > VMT_STRING) {
                ok = c.Fail(at, "conversion from type %u", t1);
                break;
            }
            takeType(t1);
            // The mode bits come before the second type: 0x100 always yields a number and 0x200
            // always a value, whatever t2 says.
            if (word & 0x100)
                put(K_NUM);
            else if (word & 0x200)
                put(K_VAL);
            else if (t2 > VMT_STRING)
                ok = c.Fail(at, "conversion to type %u", t2);
            else
                put(KindOf(t2));
            break;
        case VMOP_MUL:
        case VMOP_DIV:
        case VMOP_REM:
        case VMOP_MOD:
        case VMOP_ADD:
        case VMOP_SUB:
        case VMOP_AND:
        case VMOP_OR:
        case VMOP_XOR:
        case VMOP_SHL:
        case VMOP_SHR:
        case VMOP_SET:
            if ((t1 > VMT_STRING && t1 != VMT_UNDEFINED) || (t2 > VMT_STRING && t2 != VMT_UNDEFINED)) {
                ok = c.Fail(at, "operands of types %u and %u", t2, t1);
                break;
            }
            // The first type describes the top entry, which was pushed last, and the second type
            // the one beneath it.
            takeType(t1);
            takeType(t2);
            // A comparison always leaves a number. For the rest an 8-byte result is a string
            // pointer only when both operands are strings; calling it a number would let later
            // code misread the pointer.
            if (VM_Opcode(word) == VMOP_SET)
                put(K_NUM);
            else if (ArithResultSize(VM_Opcode(word), word) == 16)
                put(K_VAL);
            else
                put(t1 == VMT_STRING && t2 == VMT_STRING ? K_STR : K_NUM);
            break;
        case VMOP_NEG:
        case VMOP_NOT: {
            if (t1 > VMT_STRING) {
                ok = c.Fail(at, "operand of type %u", t1);
                break;
            }
            const uint32_t mode = (word >> 8) & 0xF;
            takeType(t1);
            // The two part ways only in mode 1, where neg leaves a value and not leaves a number.
            // Mode 2 or a string operand gives a value in both; otherwise the kind is kept.
            if (VM_Opcode(word) == VMOP_NEG)
                put((mode == 1 || mode == 2 || t1 == VMT_STRING) ? K_VAL : KindOf(t1));
            else
                put(mode == 1 ? K_NUM : (mode == 2 || t1 == VMT_STRING) ? K_VAL : KindOf(t1));
            break;
        }
        case VMOP_B:
            fallthrough = false;
            // Branch distances count words from the branch instruction itself: 3 words at 0x20
            // lead to 0x2c.
            ok = c.Flow(at, at + 4 * VM_BranchWords(word), st);
            break;
        case VMOP_BT:
        case VMOP_BF:
            // The condition is popped before the edge is followed, so the target and the next
            // instruction both see the stack without it.
            if (take(K_NUM)) ok = c.Flow(at, at + 4 * VM_BranchWords(word), st);
            break;
        case VMOP_CALL: {
            const int argc = int(word & 0xFFFF);
            if (t1 == VMT_INT && imm) {
                const int32_t index = I32(operand);
                if (index < 0 || (index < kFunctionScriptIdBase && index >= g_BuiltinFunctionCount)) {
                    ok = c.Fail(at, "call of function %d, which does not exist", index);
                    break;
                }
                if (index == kFunctionScriptExecuteId && argc < 1) {
                    ok = c.Fail(at, "script_execute without the script");
                    break;
                }
            } else if (t1 == VMT_VAR) {
                take(K_VAL);
                take(K_VAL);
            } else {
                ok = c.Fail(at, "call of type %u", t1);
                break;
            }
            // Stops at the first failure, so a huge argument count on a short stack does not run
            // on. Arguments are always whole values, and every call leaves one value as its
            // result.
            for (int i = 0; i < argc && ok; ++i)
                take(K_VAL);
            put(K_VAL);
            break;
        }
        case VMOP_PUSHENV:
            // Bit 23 of the word tells whether the target of the with is a whole value or a
            // number.
            take((word & 0x800000) ? K_VAL : K_NUM);
            if (!ok) break;
            put(K_WITH);
            // The jump carries the with-frame along, as does falling through, because a popenv
            // reached by either way must find the frame on top.
            ok = c.Flow(at, at + 4 * VM_BranchWords(word), st);
            break;
        case VMOP_POPENV:
            if (st.empty() || st.back() != K_WITH) {
                ok = c.Fail(at, "popenv without its with-frame on top");
                break;
            }
            // The jump back into the body keeps the frame, while the path that falls through has
            // it removed below; the order of the two steps makes that difference. The form with
            // 0xF0 in its type byte has no jump and only drops the frame.
            if (((word >> 16) & 0xFF) != 0xF0) ok = c.Flow(at, at + 4 * VM_BranchWords(word), st);
            st.pop_back();
            break;
        case VMOP_RET:
            fallthrough = false;
            takeType(t1);
            break;
        case VMOP_EXIT:
            fallthrough = false;
            break;
        case VMOP_POPZ:
            if (t1 <= 6) takeType(t1);
            break;
        case VMOP_BREAK:
            if ((word >> 24) != 0xFF) {
                if (t1 <= 6) takeType(t1);
            } else if ((word & 0xFFFF) == 0xFFFF && (st.empty() || st.back() != K_NUM)) {
                ok = c.Fail(at, "index check without an index on top");
            }
            break;
        }
        if (!ok) return finish(false);
        // Summed afresh from the kinds after the instruction has taken effect. The largest sum
        // over all reachable instructions becomes the buffer's m_maxStack.
        int height = 0;
        for (char k : st)
            height += KindBytes(k);
        if (height > kMaxStackUse) return finish(c.Fail(at, "the code uses more than %d bytes of stack", kMaxStackUse));
        if (height > c.maxHeight) c.maxHeight = height;
        // Falling through is an edge like a jump and must agree with earlier arrivals. When next
        // equals the size, Flow accepts it as the end of the run.
        if (fallthrough && !c.Flow(at, next, st)) return finish(false);
    }
    return finish(true);
}

// Wraps a copy of the given words in a code object whose buffer owns the copy, so the caller may
// drop its own. A zero or negative count gives a size of 0 with a small block still allocated.
CCode* VM_NewCode(const char* name, const uint32_t* words, int wordCount, int localsCount, int argWord)
{
    auto* code = new CCode(-1, 0);
    auto* buffer = new VMBuffer();
    const size_t bytes = size_t(wordCount > 0 ? wordCount : 0) * 4;
    auto* data = static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 4));
    if (bytes > 0) std::memcpy(data, words, bytes);
    buffer->m_data = data;
    buffer->m_ownsData = true;
    buffer->m_size = int(bytes);
    buffer->m_localsCount = localsCount;
    buffer->m_argWord = argWord;
    code->m_bytecode = buffer;
    code->m_name = name;
    code->m_localsCount = uint16_t(localsCount);
    // The argument word packs two fields: the low 13 bits are the argument count and the next
    // three the flags. 0x2002 means two arguments and flags 1.
    code->m_argCount = uint16_t(argWord & 0x1FFF);
    code->m_flags = uint16_t((argWord >> 13) & 7);
    return code;
}

// ---- Text forms ------------------------------------------------------------------------

const char* VM_TypeSuffix(uint32_t type)
{
    static const char* const kSuffix[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                            ".~", ".u", "",   "",   "",   "",   "",   ".e"};
    // The mask keeps any input inside the 16 entries; types without a suffix give empty text.
    return kSuffix[type & 0xF];
}

// Matches the whole top byte, so the operand bit counts too: 0x05 and 0x45 have separate names,
// while 0x99 and 0xD9 are both a call. Other bytes give "unknown", never null.
const char* VM_OpcodeName(uint32_t top)
{
    switch (top & 0xFF) {
    case 0x05:
        return "popv";
    case 0x07:
        return "conv";
    case 0x08:
        return "mul";
    case 0x09:
        return "div";
    case 0x0A:
        return "rem";
    case 0x0B:
        return "mod";
    case 0x0C:
        return "add";
    case 0x0D:
        return "sub";
    case 0x0E:
        return "and";
    case 0x0F:
        return "or";
    case 0x10:
        return "xor";
    case 0x11:
        return "neg";
    case 0x12:
        return "not";
    case 0x13:
        return "shl";
    case 0x14:
        return "shr";
    case 0x15:
        return "set";
    case 0x45:
        return "pop";
    case 0x80:
        return "pushv";
    case 0x84:
        return "push.i";
    case 0x86:
        return "dup";
    case 0x99:
    case 0xD9:
        return "call";
    case 0x9C:
        return "ret";
    case 0x9D:
        return "exit";
    case 0x9E:
        return "popz";
    case 0xB6:
        return "b";
    case 0xB7:
        return "bt";
    case 0xB8:
        return "bf";
    case 0xBA:
        return "pushenv";
    case 0xBB:
        return "popenv";
    case 0xC0:
        return "push";
    case 0xC1:
        return "push.l";
    case 0xC2:
        return "push.g";
    case 0xC3:
        return "push.b";
    case 0xFF:
        return "break";
    default:
        return "unknown";
    }
}

// Writes one console line per instruction: address, offset, raw bytes, name with type suffixes,
// then the operand in readable form. It needs neither VMBuffer_Prepare nor VMBuffer_Validate to
// have run.
void VM_Disassemble(const char* scriptName, VMBuffer* buffer, tagIConsole* console)
{
    if (buffer == nullptr || console == nullptr) return;
    const uint8_t* data = buffer->m_data;
    const int size = buffer->m_size;
    for (int at = 0; at + 4 <= size;) {
        const uint32_t word = U32(data + at);
        int n = InstrSize(word);
        if (at + n > size) n = size - at;
        char piece[256];
        std::string line;
        std::snprintf(piece, sizeof piece, "[%08llx] %08x : ",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data + at) & 0xFFFFFFFFu),
                      unsigned(at));
        line += piece;
        std::string bytes;
        for (int i = 0; i < n; ++i) {
            std::snprintf(piece, sizeof piece, "%02x", data[at + i]);
            bytes += piece;
        }
        // Pads the hex digits to 25 columns, which leaves one space after a 12-byte instruction
        // (24 digits) and 17 after a bare word (8 digits).
        bytes.append(bytes.size() < 25 ? 25 - bytes.size() : 1, ' ');
        line += bytes;
        const uint32_t top = word >> 24;
        std::string name = VM_OpcodeName(top);
        int width = int(name.size());
        if ((word & VM_WORD_OFFSET_FORM) == 0) {
            if ((word & VM_WORD_ONE_TYPE) == 0) {
                name += VM_TypeSuffix(VM_Type1(word));
                name += VM_TypeSuffix(VM_Type2(word));
                width += 4;
            } else {
                name += VM_TypeSuffix(VM_Type1(word));
                width += 2;
            }
        }
        line += name;
        // Names are filled up to 10 columns, counting two for each suffix: "conv.i.v" is 8 wide
        // and gets two spaces.
        if (width < 10) line.append(size_t(10 - width), ' ');
        const uint8_t* operand = data + at + 4;
        if ((word & VM_WORD_HAS_OPERAND) != 0) {
            switch (VM_Type1(word)) {
            case VMT_DOUBLE:
                std::snprintf(piece, sizeof piece, "%f", F64(operand));
                break;
            case VMT_FLOAT:
                std::snprintf(piece, sizeof piece, "%f", double(F32(operand)));
                break;
            case VMT_INT: {
                const int32_t v = I32(operand);
                // Only a call below the script ids has a row in the function table; any other int
                // operand is printed as a number.
                const BuiltinFunctionRow* row = top == 0xD9 && v < kFunctionScriptIdBase ? Function_GetRow(v) : nullptr;
                if (row != nullptr)
                    std::snprintf(piece, sizeof piece, "%s", row->name);
                else
                    std::snprintf(piece, sizeof piece, "%d", v);
                break;
            }
            case VMT_LONG:
                std::snprintf(piece, sizeof piece, "%lld", static_cast<long long>(I64(operand)));
                break;
            case VMT_BOOL:
                std::snprintf(piece, sizeof piece, "%s", I32(operand) == 1 ? "true" : "false");
                break;
            case VMT_VAR: {
                const uint32_t ref = U32(operand);
                if (ref & VM_REF_SCOPE_IN_WORD) {
                    int scope = int16_t(word & 0xFFFF);
                    // The word has just 16 bits for the scope, so this flag moves it up into the
                    // instance id range: 3 in the word stands for 100003.
                    if (ref & VM_REF_SCOPE_PLUS_ID) scope += 100000;
                    const char* var = Code_Variable_GetName(scriptName, scope, int(ref & VM_REF_ID_MASK));
                    std::snprintf(piece, sizeof piece, "$%s$", var != nullptr ? var : "<unknown>");
                } else {
                    // The scope is on the stack here and known only at run time, so no name can be
                    // looked up.
                    std::snprintf(piece, sizeof piece, "$unknown$");
                }
                break;
            }
            case VMT_STRING: {
                const char* text = GameData_String(I32(operand));
                // Text too long for the 256-byte piece is cut, not overrun.
                std::snprintf(piece, sizeof piece, "\"%s\"", text != nullptr ? text : "");
                break;
            }
            case VMT_DEBUGSTRING: {
                const int32_t i = I32(operand);
                const char* text = (i >= 0 && i < VM_State.debugStringCount) ? VM_State.debugStrings[i] : nullptr;
                std::snprintf(piece, sizeof piece, "\"%s\"", text != nullptr ? text : "");
                break;
            }
            case VMT_ERROR:
                std::snprintf(piece, sizeof piece, "%d", int(int16_t(word & 0xFFFF)));
                break;
            default:
                piece[0] = '\0';
                break;
            }
            line += piece;
        } else if ((word & VM_WORD_OFFSET_FORM) != 0) {
            // Shown as the absolute target offset, computed as in VMBuffer_Validate, so it can be
            // matched against the offset column.
            std::snprintf(piece, sizeof piece, "0x%08x", unsigned(at + 4 * VM_BranchWords(word)));
            line += piece;
        }
        // Passed as an argument and not as the format, since a string operand in the line may
        // contain percent signs.
        console->Output("%s\n", line.c_str());
        at += n;
    }
}

// ---- Line table ---------------------------------------------------------------------------

const VMLineEntry* VM_FindLineEntry(const VMBuffer* lineTable, int codeOffset)
{
    if (lineTable == nullptr || lineTable->m_data == nullptr) return nullptr;
    const int count = lineTable->m_size / int(sizeof(VMLineEntry));
    if (count <= 0) return nullptr;
    const auto* entries = reinterpret_cast<const VMLineEntry*>(lineTable->m_data);
    if (entries[0].codeOffset > codeOffset) return nullptr;
    // The last entry at or before the offset (the later of equal ones).
    int lo = 0, hi = count;
    // Throughout, entry lo is at or before the offset and hi is past it or at the end. For offsets
    // 0, 8, 8, 20 and a search for 10, lo goes to 2, hi to 3, and entry 2 is returned.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (entries[mid].codeOffset <= codeOffset)
            lo = mid;
        else
            hi = mid;
    }
    return &entries[lo];
}

namespace {

// Advances over one UTF-8 character.
const char* NextChar(const char* p)
{
    // Staying on the terminator lets callers step again at the end of the text without leaving it.
    if (*p == '\0') return p;
    ++p;
    while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80)
        ++p;
    return p;
}

}  // namespace

int VM_SourceLineOf(const VMLineEntry* entry, const char* source, char** outName)
{
    if (entry == nullptr || source == nullptr) return -1;
    int n = entry->sourcePosition;
    const int length = int(std::strlen(source));
    if (n > length - 1) n = length - 1;
    if (n < 0) return -1;
    int lines = 0;
    const char* p = source;
    for (int i = 0; i < n && *p != '\0'; ++i) {
        const bool newline = *p == '\n';
        p = NextChar(p);
        if (!newline) continue;
        ++lines;
        const char* second = NextChar(p);
        if (*p != '\0' && std::strncmp(second, "#line ", 6) == 0) {
            const char* q = second + 6;
            const char* nameStart = q;
            while (*q != '\0' && *q != ' ' && *q != '\t' && *q != '\n')
                ++q;
            // The name is set only when a directive is met, otherwise outName is left untouched.
            // It is a malloc block that the caller has to free.
            if (outName != nullptr) {
                const size_t len = size_t(q - nameStart);
                *outName = static_cast<char*>(std::malloc(len + 1));
                std::memcpy(*outName, nameStart, len);
                (*outName)[len] = '\0';
            }
            while (*q == ' ' || *q == '\t')
                ++q;
            const int number = std::atoi(q);
            return lines - 1 + number;
        }
    }
    return lines + 1;
}

// Text of the source line an entry points at, without its newline and at most 255 bytes. It never
// returns null, but the result is a static buffer that the next call overwrites, so copy it if it
// must last.
const char* VM_SourceLineText(const VMLineEntry* entry, const char* source)
{
    static char text[256];
    if (entry == nullptr || source == nullptr) return "<unknown source line>";
    int chars = 0;
    for (const char* p = source; *p != '\0'; p = NextChar(p))
        ++chars;
    int n = entry->sourcePosition;
    // Clamped in characters, the unit of the position, so one past the end selects the last line.
    if (n > chars - 1) n = chars - 1;
    const char* p = source;
    const char* lineStart = source;
    for (int i = 0; i < n && *p != '\0'; ++i) {
        const bool newline = *p == '\n';
        p = NextChar(p);
        // Only newlines before the position move the start, so a position on a newline still
        // belongs to the line it ends.
        if (newline) lineStart = p;
    }
    size_t k = 0;
    for (const char* q = lineStart; *q != '\0' && *q != '\n' && k < 255; ++q)
        text[k++] = *q;
    text[k] = '\0';
    return text;
}
