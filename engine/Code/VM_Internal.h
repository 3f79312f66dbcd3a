// What the interpreter's modules share: stack access, the handlers of each
// family and the helpers they have in common.
#pragma once

#include "Code/Code_Script.h"
#include "Code/RValue.h"
#include "Code/VM_Exec.h"

#include <cstdint>
#include <cstring>

namespace vm {

inline uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int32_t I32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int64_t I64(const uint8_t* p)
{
    int64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline double F64(const uint8_t* p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
inline float F32(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void* Ptr(const uint8_t* p)
{
    void* v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// A 32-bit entry fills its whole word, so a word read back as 64 bits is defined.
inline void PutI32(uint8_t* p, int32_t v)
{
    const int64_t w = v;
    std::memcpy(p, &w, 8);
}
inline void PutF32(uint8_t* p, float v)
{
    uint64_t w = 0;
    std::memcpy(&w, &v, 4);
    std::memcpy(p, &w, 8);
}
inline void PutI64(uint8_t* p, int64_t v) { std::memcpy(p, &v, 8); }
inline void PutF64(uint8_t* p, double v) { std::memcpy(p, &v, 8); }
inline void PutPtr(uint8_t* p, const void* v)
{
    uint64_t w = reinterpret_cast<uintptr_t>(v);
    std::memcpy(p, &w, 8);
}
inline RValue* Val(uint8_t* p) { return reinterpret_cast<RValue*>(p); }
// Writes a value into a stack slot that owns none (a new entry, or the place
// of entries already released or moved): whatever bytes are there are stale
// and must not be released.
inline void PutValue(uint8_t* p, const RValue& v) { std::memcpy(p, static_cast<const void*>(&v), sizeof(RValue)); }

// Stack bytes of each type code (index by the 4-bit type).
extern const uint8_t kStackSize[16];
extern const uint8_t kOperandSize[16];

// The end of a run: pc past the code, the handler index at the map's end.
void EndRun(VMExecContext* ctx);
// Every 4096th branch pumps the window's messages (long loops keep the window
// alive). A step limit counts the branches of the fast loop in 4096s and ends
// the run once they pass it. The caller has counted the branch.
void PumpMessages(VMExecContext* ctx);
// Branch to a byte offset of the running code.
inline void BranchTo(VMExecContext* ctx, int32_t target)
{
    ctx->pc = target;
    ctx->nextIndex = ctx->offsetMap != nullptr ? ctx->offsetMap[target >> 2] : 0;
}

// Reads the entry of type `type` at p as a value (counted copy for a value
// entry, a new String for a string entry, which is left to its owner).
void ReadEntryAsValue(RValue* out, uint32_t type, const uint8_t* p);
// Releases the entry of type `type` at p (strings and values).
void ReleaseEntry(uint32_t type, uint8_t* p);
// A new RefString holding a copy of text (null text: a null pointer).
RefString* NewRefString(const char* text);
RefString* NewRefStringOfLength(int length);
// The text of a string entry.
inline const char* EntryText(const uint8_t* p)
{
    auto* rec = static_cast<RefString*>(Ptr(p));
    return rec != nullptr ? rec->m_pText : nullptr;
}
void ReleaseStringEntry(const uint8_t* p);

// The name of a variable id as the error texts show it.
const char* VariableName(VMExecContext* ctx, int scope, int id);

// The run-ending flag of VM_Error: handlers that call out check it.
bool RunAborted(const VMExecContext* ctx);

// Handlers, by family.
uint8_t* Push(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushLocal(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushGlobal(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushBuiltin(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushShort(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* Pop(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPopLocal(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoDup(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoConv(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoConvIntToVar(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPopNull(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);

uint8_t* DoMul(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoDiv(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoRem(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoMod(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoAdd(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoSub(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoAnd(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoOr(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoXor(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoNeg(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoNot(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoShl(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoShr(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoSet(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);

uint8_t* DoBranch(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoBranchTrue(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoBranchFalse(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoCall(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoCallScript(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoCallBuiltin(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushEnv(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPopEnv(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoRet(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoExit(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);

// The decoded program of a buffer whose handlers are chosen (count
// instructions): a block from the memory manager holding count + 1 entries
// and the data of the joined steps.
void* BuildProgram(const VMBuffer* buffer, const VMHandler* handlers, int count);

// The fast run loop over the decoded program, from the context's next
// instruction until the code ends, an error ends the run or a throw is pending
// that another run catches. Returns the stack top.
uint8_t* RunFast(VMExecContext* ctx, uint8_t* sp);

// The rarer halves of a call and its return, out of line.
void EnterLocals(CCode* code, VMExecContext* ctx, KTObjectBase* locals, KTObjectBase* bound);
void DisposeCalleeLocals(VMExecContext* ctx);
// Releases the values from `from` up to `end`.
void FreeValues(RValue* from, RValue* end) __attribute__((cold, noinline));

// Stack bytes below the block's start that a call keeps free.
constexpr int kCallMargin = 1024;

// The running code's buffer fields, from its code entry's prepared buffer.
inline void LoadBuffer(VMExecContext* ctx, const VMBuffer* buffer)
{
    ctx->code = buffer->m_data;
    ctx->codeSize = buffer->m_size;
    ctx->offsetMap = buffer->m_offsetMap;
    ctx->program = static_cast<const VMDecoded*>(buffer->m_program);
}

// Switches the context to a code entry whose buffer is prepared (so it has its
// offset map), at its entry point.
inline void LoadCode(VMExecContext* ctx, CCode* code)
{
    const VMBuffer* buffer = code->m_bytecode;
    ctx->codeEntry = code;
    LoadBuffer(ctx, buffer);
    ctx->pc = code->m_entryOffset;
    ctx->nextIndex = buffer->m_offsetMap[ctx->pc >> 2];
}

// Writes the frame of a nested call below sp (the callee's arguments): what
// the caller's context has that the call changes, with the caller going on at
// pc (instruction nextIndex) of its decoded program. Returns the frame.
// A callee whose code never changes self or other (calleeKeeps) returns with
// the caller's, which the frame then need not keep.
// The caller's argument count and frame are given (the fast loop keeps its own copies).
inline VMCallFrame* PushFrame(uint8_t* sp, VMExecContext* ctx, int32_t callerArgc, uint8_t* callerFrame, int32_t pc,
                              int32_t nextIndex, const VMDecoded* program, bool calleeKeeps = false)
{
    auto* frame = reinterpret_cast<VMCallFrame*>(sp - sizeof(VMCallFrame));
    frame->pc = pc;
    frame->nextIndex = nextIndex;
    frame->program = program;
    frame->argc = callerArgc;
    frame->frameBase = callerFrame;
    if (calleeKeeps) {
        frame->localsGiven = ctx->localsGiven | 2;
    } else {
        frame->localsGiven = ctx->localsGiven;
        frame->self = ctx->self;
        frame->other = ctx->other;
    }
    frame->locals = ctx->locals;
    frame->code = ctx->codeEntry;
    return frame;
}

// The end of every entry into code: the new frame becomes the context's base,
// the callee's locals object is made (none for code that has none) and the
// depth counts the call. Returns the frame's address, the callee's stack top.
inline uint8_t* EnterFrame(CCode* code, VMExecContext* ctx, VMCallFrame* frame, KTObjectBase* locals,
                           KTObjectBase* bound)
{
    ctx->frameBase = reinterpret_cast<uint8_t*>(frame);
    if ((code->m_flags & 4) != 0) {
        // No locals object: nothing to make or dispose of.
        ctx->locals = nullptr;
        ctx->localsGiven = 1;
    } else {
        EnterLocals(code, ctx, locals, bound);
    }
    ++ctx->callDepth;
    return reinterpret_cast<uint8_t*>(frame);
}

// The stack bytes below the arguments that a call of a ready code entry needs:
// its frame, what its code uses and the value it returns.
inline int32_t CallNeed(const CCode* code)
{
    return int32_t(sizeof(VMCallFrame)) + code->m_bytecode->m_maxStack + int32_t(sizeof(RValue));
}

// The nested call of a checked and prepared code entry: its frame below the
// argc arguments on top, the context switched to it. Returns the frame.
inline uint8_t* EnterCode(CCode* code, int argc, uint8_t* sp, VMExecContext* ctx, KTObjectBase* locals,
                          KTObjectBase* bound)
{
    const int need = CallNeed(code);
    if (__builtin_expect(sp - ctx->stackBlock < kCallMargin + need, false)) sp = VM_GrowStack(sp, ctx, need);
    VMCallFrame* frame = PushFrame(sp, ctx, ctx->argc, ctx->frameBase, ctx->pc, ctx->nextIndex, ctx->program);
    ctx->args = Val(sp);
    ctx->argc = argc;
    g_pArgumentValues = ctx->args;
    g_ArgumentCount = argc;
    LoadCode(ctx, code);
    return EnterFrame(code, ctx, frame, locals, bound);
}

// Puts the caller's context of the innermost frame back but for its
// arguments and frame (its code entry and locals; its buffer's fields, the
// argument globals and where it goes on are left to the caller), releasing the
// callee's arguments (given: the fast loop keeps its own copy); the callee's
// locals are the caller's to dispose of first. Returns the address above the
// frame and the callee's arguments.
inline uint8_t* ReturnToCaller(VMExecContext* ctx, const VMCallFrame* frame, CCode* code, RValue* calleeArgs,
                               int calleeArgc)
{
    --ctx->callDepth;
    if (__builtin_expect(ctx->tryTop != nullptr, false)) VM_DropTryRecords(ctx);
    const int32_t given = frame->localsGiven;
    if ((given & 2) == 0) {
        ctx->self = frame->self;
        ctx->other = frame->other;
    }
    ctx->codeEntry = code;
    ctx->localsGiven = given & 1;
    ctx->locals = frame->locals;
    // Arguments are mostly numbers, and mostly one; the release of others is
    // kept out of line.
    if (__builtin_expect(calleeArgc == 1, true)) {
        if (__builtin_expect(calleeArgs->kind != uint32_t(RValueKind::Number) && RValue_NeedsFree(calleeArgs), false))
            FreeValues(calleeArgs, calleeArgs + 1);
    } else {
        for (RValue *arg = calleeArgs, *end = calleeArgs + calleeArgc; arg != end; ++arg) {
            if (__builtin_expect(RValue_NeedsFree(arg), false)) {
                FreeValues(arg, end);
                break;
            }
        }
    }
    return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(frame)) + sizeof(VMCallFrame) +
           sizeof(RValue) * size_t(calleeArgc);
}

// The same with the callee's arguments the context's, and the caller's
// frame and arguments put back.
inline uint8_t* RestoreCaller(VMExecContext* ctx, const VMCallFrame* frame, CCode* code)
{
    uint8_t* above = ReturnToCaller(ctx, frame, code, ctx->args, ctx->argc);
    ctx->frameBase = frame->frameBase;
    ctx->args = VM_FrameArgs(frame->frameBase);
    ctx->argc = frame->argc;
    return above;
}

// Closes the innermost frame of the run: the caller's state back, the
// callee's locals (unless given) and arguments released. Returns the address
// above the frame and the callee's arguments.
inline uint8_t* PopFrame(VMExecContext* ctx)
{
    auto* frame = reinterpret_cast<VMCallFrame*>(ctx->frameBase);
    CCode* code = frame->code;
    if (code == nullptr) {
        --ctx->callDepth;
        if (ctx->tryTop != nullptr) VM_DropTryRecords(ctx);
        return ctx->frameBase + sizeof(VMCallFrame);
    }
    if (ctx->localsGiven == 0) DisposeCalleeLocals(ctx);
    uint8_t* above = RestoreCaller(ctx, frame, code);
    VMBuffer* buffer = code->m_bytecode;
    if (__builtin_expect(buffer->m_program == nullptr, false)) VMBuffer_Prepare(buffer);
    LoadBuffer(ctx, buffer);
    g_pArgumentValues = ctx->args;
    g_ArgumentCount = ctx->argc;
    ctx->pc = frame->pc;
    ctx->nextIndex = ctx->offsetMap[ctx->pc >> 2];
    return above;
}

// Stack bytes of the result an arithmetic instruction pushes for its word.
int ArithResultSize(uint32_t opcode, uint32_t word);
// The stack bytes a variable access takes from the stack besides the value:
// array index, scope word and the object (and key) values of scopes -9 and -10.
// scopeFromStack is set when the scope is only known at run time.
int VariableOperandBytes(uint32_t refWord, uint32_t instrWord, bool* scopeFromStack);

// The with-frame's largest size, which the load-time check counts it as.
constexpr int kWithFrameMax = 5 * VM_STACK_WORD;

// Whether a numeric difference satisfies comparison kind 1..6 (<, <=, ==, !=,
// >=, >) within the comparison epsilon; other kinds are false.
inline bool Decide(int kind, double diff)
{
    const double eps = Value_CompareEpsilon;
    switch (kind) {
    case 1:
        return diff < -eps;
    case 2:
        return diff <= eps;
    case 3:
        return diff >= -eps && diff <= eps;
    case 4:
        return diff < -eps || diff > eps;
    case 5:
        return diff >= -eps;
    case 6:
        return diff > eps;
    default:
        return false;
    }
}

}  // namespace vm
