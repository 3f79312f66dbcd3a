// The bytecode interpreter: the instruction word and its operand types, the
// handler table, runs of code entries with nested script calls on the VM
// stack, runtime errors of a run, breakpoints, the disassembler and the line
// table lookups.
//
// This build is 64-bit: every stack entry takes a whole number of 8-byte
// words, so that values and pointers on the stack stay aligned. Doubles,
// floats, 32- and 64-bit integers, booleans and string pointers take one word
// (a 32-bit entry sits in the low half of its word), a value (`RValue`) two;
// with-frames are made of words that hold instance pointers; a call frame is
// the native `VMCallFrame` record. Where the instruction set counts in stack
// words (the move form of pop), a word is these 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;
struct RefString;
class CInstance;
class CCode;
class KTObjectBase;
class VMBuffer;
class CScript;
struct tagIConsole;
struct VMExecContext;
struct JSTryRecord;

// ---- The instruction word ------------------------------------------------------

enum VMType : uint32_t
{
    VMT_DOUBLE = 0,
    VMT_FLOAT = 1,
    VMT_INT = 2,
    VMT_LONG = 3,
    VMT_BOOL = 4,
    VMT_VAR = 5,
    VMT_STRING = 6,
    VMT_DEBUGSTRING = 7,
    VMT_DELETE = 8,
    VMT_UNDEFINED = 9,
    VMT_ERROR = 15,  // ".e": a 16-bit immediate in the word itself
};

enum VMOpcode : uint32_t
{
    VMOP_PUSH = 0,
    VMOP_PUSHLOC = 1,
    VMOP_PUSHGLB = 2,
    VMOP_PUSHBLTN = 3,
    VMOP_PUSHI = 4,
    VMOP_POP = 5,
    VMOP_DUP = 6,
    VMOP_CONV = 7,
    VMOP_MUL = 8,
    VMOP_DIV = 9,
    VMOP_REM = 10,
    VMOP_MOD = 11,
    VMOP_ADD = 12,
    VMOP_SUB = 13,
    VMOP_AND = 14,
    VMOP_OR = 15,
    VMOP_XOR = 16,
    VMOP_NEG = 17,
    VMOP_NOT = 18,
    VMOP_SHL = 19,
    VMOP_SHR = 20,
    VMOP_SET = 21,
    VMOP_B = 22,
    VMOP_BT = 23,
    VMOP_BF = 24,
    VMOP_CALL = 25,
    VMOP_PUSHENV = 26,
    VMOP_POPENV = 27,
    VMOP_RET = 28,
    VMOP_EXIT = 29,
    VMOP_POPZ = 30,
    VMOP_BREAK = 31,
};

constexpr uint32_t VM_WORD_OFFSET_FORM = 1u << 29;
constexpr uint32_t VM_WORD_HAS_OPERAND = 1u << 30;
constexpr uint32_t VM_WORD_ONE_TYPE = 1u << 31;

inline uint32_t VM_Opcode(uint32_t word) { return (word >> 24) & 0x1F; }
inline uint32_t VM_Type1(uint32_t word) { return (word >> 16) & 0xF; }
inline uint32_t VM_Type2(uint32_t word) { return (word >> 20) & 0xF; }
// The signed count of 4-byte words of the offset form.
inline int32_t VM_BranchWords(uint32_t word) { return int32_t(word << 9) >> 9; }

// Variable-reference word (immediate of push.v and pop.v).
constexpr uint32_t VM_REF_ID_MASK = 0x0FFFFFFF;
constexpr uint32_t VM_REF_NOT_CONFIGURABLE = 1u << 28;
constexpr uint32_t VM_REF_SCOPE_IN_WORD = 1u << 29;
constexpr uint32_t VM_REF_SCOPE_PLUS_ID = 1u << 30;
constexpr uint32_t VM_REF_NO_INDEX = 1u << 31;

// One stack word, in bytes.
constexpr int VM_STACK_WORD = 8;

// Size of the immediate of a type (low 4 bits looked at).
int VM_OperandSize(uint32_t type);
// Stack bytes of an entry of a type; 0 for types that have no stack entry.
int VM_StackEntrySize(uint32_t type);
const char* VM_TypeSuffix(uint32_t type);
const char* VM_OpcodeName(uint32_t topByte);

// Every handler: (word, stack top, the word after the instruction word, context)
// returns the new stack top.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx);
extern const VMHandler VM_OpcodeHandlers[32];

// One instruction of a prepared buffer, decoded once: the fast run loop reads
// these instead of the code words. A run of instructions that the fast loop
// executes as one step has the step's form and data in its first entry; the
// entries after it stay as they are, so a jump into the middle of such a run
// still works. Whatever the loop does not run itself goes to the
// instruction's handler `fn` with the instruction's operand in the code.
struct VMDecoded
{
    const void* target;  // where the fast loop runs the step's form
    VMHandler fn;        // the instruction's own handler
    uint32_t word;
    int32_t offset;  // of the instruction
    int32_t next;    // offset of the instruction after it
    int32_t aux;     // what the fast loop's own form of the instruction needs
    // A joined step's own data: the constant, the variable it reads (a local
    // slot or an argument), the local it stores into, and where it goes on.
    // A call of a script by its index keeps the script's decoded program in
    // place of the constant, and the stack bytes the call needs (with the
    // margin a call keeps free) in endIndex.
    union {
        double k;
        const VMDecoded* calleeProgram;
    };
    int32_t source;
    int32_t dest;
    int32_t endIndex;
    uint8_t step;  // the fast loop's form (0: call fn)
    uint8_t sourceKind;
    uint8_t outcomes;  // of a joined comparison; the opcode of joined arithmetic; see callee
    bool branchIfTrue;
    union {
        // A call of a script by its index: the script's code once it was found
        // ready, with the binding stamp it was found under (kept in dest) and
        // whether its code keeps its instances (outcomes 1).
        CCode* callee;
        // A joined comparison by < or > alone: where it goes on when the
        // comparison fails ([0]) and when it holds ([1]).
        int32_t goesOn[2];
    };
};
static_assert(sizeof(VMDecoded) == 64, "one decoded instruction per cache line");

// Bumped whenever a script's code entry is made or deleted, so that what a
// decoded call keeps of its script is known to be current. Never reset.
extern uint32_t VM_ScriptBindingStamp;

// ---- Runs -------------------------------------------------------------------

// A nested script call's record, kept on the VM stack just below its arguments.
// It holds only what the call changes: the caller's code entry (whose buffer
// gives the caller's code and map back) and decoded program, where the caller
// goes on, and the caller's argument count, locals and instances. The caller's
// arguments lie just above the caller's own frame (VM_FrameArgs). The frames
// are chained through the caller's frame address; when the stack block moves
// to a larger one, the chain's addresses move with it.
struct VMCallFrame
{
    int32_t pc;
    int32_t nextIndex;
    int32_t argc;
    // Whether the caller was given its locals object (bit 0), and whether the
    // callee's code never changes self or other (bit 1): such a frame keeps
    // no instances, as the callee returns with the caller's (VM_FrameKeepsInstances).
    int32_t localsGiven;
    const VMDecoded* program;  // the caller's decoded program (null: not prepared)
    uint8_t* frameBase;        // the caller's frame
    CInstance* self;
    CInstance* other;
    KTObjectBase* locals;
    CCode* code;  // null marks the outermost frame
};
static_assert(sizeof(VMCallFrame) % 16 == 0, "the frame keeps the values above it aligned");

// True when a frame keeps the caller's instances itself; otherwise they are
// those of the code the frame called.
inline bool VM_FrameKeepsInstances(const VMCallFrame* frame) { return (frame->localsGiven & 2) == 0; }

// The arguments of the code whose frame is at frameBase: every entry into code
// puts its frame just below its arguments.
inline RValue* VM_FrameArgs(uint8_t* frameBase) { return reinterpret_cast<RValue*>(frameBase + sizeof(VMCallFrame)); }

struct VMExecContext
{
    VMExecContext* newer = nullptr;
    VMExecContext* older = nullptr;
    uint8_t* stackBlock = nullptr;
    int32_t localsGiven = 0;
    KTObjectBase* locals = nullptr;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    RValue* args = nullptr;
    int32_t argc = 0;
    const uint8_t* code = nullptr;
    uint8_t* frameBase = nullptr;
    int32_t stackSize = 0;
    int32_t pc = 0;
    int32_t nextIndex = 0;
    int32_t callDepth = 0;
    // The call depth below which the fast loop makes a call itself: the room
    // the runs outside this one leave, none while script calls are traced
    // (the call handler writes the trace and checks the depth itself).
    int32_t callLimit = 0;
    int32_t codeSize = 0;
    int32_t instrOffset = 0;
    const int32_t* offsetMap = nullptr;
    const VMDecoded* program = nullptr;  // the running buffer's decoded instructions
    CCode* codeEntry = nullptr;          // the running entry (names in error texts)
    bool fromPool = false;
    int32_t retType = -1;   // type of the value a ret left on top at depth 0
    bool aborting = false;  // VM_Error ended the run
    // The try blocks entered and not yet left, innermost on top; each knows the
    // call depth of the frame that entered it, and goes when that frame ends.
    JSTryRecord* tryTop = nullptr;
    // Locals objects of this run that function values took as their scope:
    // those outlive their calls and are left to the collector.
    int32_t keptLocals = 0;
};

// Runs a code entry that carries bytecode. The argument values are copied (as
// bits) onto the VM stack; the result, when given, receives what the code
// returns (undefined when it returns nothing).
void VM_ExecuteCode(CCode* code, CInstance* self, CInstance* other, RValue* result, KTObjectBase* locals, int argc,
                    RValue* args, int flag, KTObjectBase* bound);
void VM_RunLoop(VMExecContext* ctx, RValue* result);
void VM_RunLoopDebug(VMExecContext* ctx, RValue* result, bool dispose);
// A nested call from bytecode; the argc values on top become its arguments.
uint8_t* VM_CallScript(CScript* script, int argc, uint8_t* sp, VMExecContext* ctx, KTObjectBase* locals,
                       KTObjectBase* bound);
uint8_t* VM_PopCallFrame(uint8_t* sp, VMExecContext* ctx);
// Makes sure `need` bytes are free below sp (plus a margin), moving the stack to
// a larger block when they are not.
uint8_t* VM_GrowStack(uint8_t* sp, VMExecContext* ctx, int need = 0);

// The runtime error of a run: reports (or, while errors are suppressed, only
// marks the error pending) and ends the running code.
void VM_Error(VMExecContext* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Nested script calls (all runs together) and nested runs allowed before the
// run stops with the stack-overflow error.
constexpr int VM_MAX_CALL_DEPTH = 65536;
constexpr int VM_MAX_NESTED_RUNS = 200;

// ---- State --------------------------------------------------------------------

struct VMPendingThrow
{
    bool pending = false;
    VMExecContext* catcher = nullptr;  // the context that set up the catch, or none
    RValue* value = nullptr;           // the thrown value (owned while pending)
    // Where the catcher goes on: the frame's call depth, the handler's code
    // offset, and the stack top as it was when the try block began (bytes below
    // the top of the stack block, which stay the same when the block grows; -1:
    // the frame's own base).
    int32_t depth = 0;
    int32_t handler = -1;
    int32_t stopOffset = -1;
    // Ends every run without a report of its own: the exception was reported
    // already, or code outside the bytecode catches it.
    bool silent = false;
};

struct VMBreakpoint
{
    uint32_t savedWord = 0;
    uint32_t* address = nullptr;  // null when free
    int32_t conditionSize = 0;
    const uint8_t* condition = nullptr;
};
constexpr int VM_BREAKPOINT_COUNT = 256;

struct VMState
{
    VMExecContext* current = nullptr;  // the innermost run
    int nestedRuns = 0;
    int totalDepth = 0;          // nested script calls of the runs outside the innermost one
    bool badRefsIgnore = false;  // debug_event "VMBadRefsIgnore" / "VMBadRefsCrash"
    bool trace = false;          // "-trace"
    bool disassemble = false;    // no option turns it on
    bool debuggerConnected = false;
    uint32_t branchCount = 0;
    VMPendingThrow thrown;
    VMBreakpoint breakpoints[VM_BREAKPOINT_COUNT];
    uint32_t instructionCounter = 0;
    const char* const* debugStrings = nullptr;  // strings sent with the debugger's code
    int debugStringCount = 0;
    // Instructions the debugging loop runs (and branches either loop takes,
    // counted in 4096s) before the run ends (0: no limit); the fuzz target
    // bounds its runs with it.
    uint64_t stepLimit = 0;
    uint64_t steps = 0;
};
extern VMState VM_State;
// Frees the pooled stack blocks and puts the state back as at process start.
void VM_Reset();
void VM_Finalize();

// Throws a script exception of the named error type from inside a handler;
// the run unwinds to the catching run, or reports it when none catches.
void VM_Throw(const char* errorType, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The handler search found a try block of a run: that run goes on at the
// handler with a copy of value on its stack once the runs inside it have ended.
void VM_CatchAt(VMExecContext* catcher, int depth, int handler, int stopOffset, const RValue* value);
// Ends every running run without a report (the exception was reported, or is
// caught outside the bytecode).
void VM_EndRunsSilently();
// Frees the try records of frames that have ended (deeper than the call depth).
void VM_DropTryRecords(VMExecContext* ctx) __attribute__((cold, noinline));

// ---- Breakpoints ------------------------------------------------------------------

void VM_InitBreakpoints();
void VM_ClearAllBreakpoints();
void VM_SetBreakpoint(uint32_t* address, int32_t conditionSize, const uint8_t* condition);
void VM_ClearBreakpoint(uint32_t* address);
VMBreakpoint* VM_FindBreakpoint(const uint32_t* address);
void VM_RestoreBreakpointWords();
void VM_ArmBreakpoints();
uint8_t* VM_DoBreak(uint32_t word, uint8_t* sp, VMExecContext* ctx, bool rerun);

// ---- Code buffers ------------------------------------------------------------------

// Builds the handler array and offset map of a buffer (once).
void VMBuffer_Prepare(VMBuffer* buffer);
// Checks that every jump lands on an instruction of the block, every operand
// lies inside it and names something that exists, and that the stack use
// stays inside the entry's own part of the stack at every instruction. Fills
// the buffer's stack need. False with a message in error (when given).
// The walk starts at the entry's first instruction (entryOffset).
bool VMBuffer_Validate(VMBuffer* buffer, int entryOffset, char* error, size_t errorSize);
// A bytecode code entry made from words (outside the code list); the words are copied.
CCode* VM_NewCode(const char* name, const uint32_t* words, int wordCount, int localsCount, int argWord);

// ---- Text forms ---------------------------------------------------------------------

void VM_Disassemble(const char* scriptName, VMBuffer* buffer, tagIConsole* console);
struct VMLineEntry
{
    int32_t codeOffset;
    int32_t sourcePosition;
};
const VMLineEntry* VM_FindLineEntry(const VMBuffer* lineTable, int codeOffset);
int VM_SourceLineOf(const VMLineEntry* entry, const char* source, char** outName);
const char* VM_SourceLineText(const VMLineEntry* entry, const char* source);

// The built-in debug_get_callstack: the call trace, innermost first, as an
// array of "name:line" texts (the name alone for a built-in) ending in 0.
void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
