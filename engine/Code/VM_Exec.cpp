// Runs of bytecode: the run entry, the two run loops, nested script calls and
// their frames, the stack blocks, runtime errors, script exceptions,
// breakpoints and debug_get_callstack.
#include "Code/VM_Exec.h"

#include "Base/Globals.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_GC.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/CompiledGameLink.h"
#include "Code/RefArray.h"
#include "Code/TraceFrame.h"
#include "Code/VM_Internal.h"
#include "Debug/Console.h"
#include "Debug/Debug_NetworkInterface.h"
#include "Debug/Profiler.h"
#include "Function/Function_Game.h"
#include "Javascript/Javascript_Object.h"
#include "Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Runner/Runner_CommandLine.h"

#include "host/os/MessageBox.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Executes bytecode on a stack that grows downwards, with one VMExecContext per run.
// VM_ExecuteCode links its context into the chain headed by VM_State.current, checks the code,
// lays out arguments and an outermost frame at the top of a block, and hands over to one of the
// run loops. A script called from bytecode stays in the same run behind a VMCallFrame, while
// native code that calls back starts a nested run. Handlers signal trouble through state: an error
// sets the context's aborting flag and an exception fills VM_State.thrown, and the loop then
// closes the frames. The depth counts and argument globals are shared by all runs, so each run
// puts them back as it ends.
VMState VM_State;
uint32_t VM_ScriptBindingStamp = 0;

namespace vm {

// Indexed by VMType, with 0 for the types above 7. A value is the one 16-byte stack entry, yet its
// operand in the code is just the 4-byte reference word.
const uint8_t kStackSize[16] = {8, 8, 8, 8, 8, 16, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kOperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

void EndRun(VMExecContext* ctx)
{
    // Moving pc to the end makes the loop condition fail after the current handler returns. Alone
    // this looks like code that ran off its end, so an error must also set aborting. The offset
    // map is read one entry past the last code word: a codeSize of 12 reads entry 3.
    ctx->pc = ctx->codeSize;
    ctx->nextIndex = ctx->offsetMap != nullptr ? ctx->offsetMap[ctx->codeSize >> 2] : 0;
}

bool RunAborted(const VMExecContext* ctx) { return ctx->aborting; }

// Records are released with delete (RefString::Release).
RefString* NewRefStringOfLength(int length)
{
    auto* rec = new RefString;
    RefString_NewOfLength(rec, length);
    return rec;
}

RefString* NewRefString(const char* text)
{
    auto* rec = new RefString;
    RefString_NewCopy(rec, text);
    return rec;
}

void ReleaseStringEntry(const uint8_t* p) { RefString_ReleaseChecked(static_cast<RefString*>(Ptr(p))); }

void ReleaseEntry(uint32_t type, uint8_t* p)
{
    // Values and strings are the entries that own something; the numeric types need no release.
    if (type == VMT_VAR) {
        RValue_Free(Val(p));
        Val(p)->kind = uint32_t(RValueKind::Undefined);
    } else if (type == VMT_STRING || type == VMT_DEBUGSTRING) {
        ReleaseStringEntry(p);
    }
}

void ReadEntryAsValue(RValue* out, uint32_t type, const uint8_t* p)
{
    // The old contents of out are overwritten, not freed, so the caller must pass a slot that owns
    // nothing. Integers and floats widen to a real, while a 64-bit integer keeps its own kind.
    out->flags = 0;
    switch (type) {
    case VMT_DOUBLE:
        *out = RValue_Real(F64(p));
        break;
    case VMT_FLOAT:
        *out = RValue_Real(F32(p));
        break;
    case VMT_INT:
        *out = RValue_Real(I32(p));
        break;
    case VMT_LONG:
        *out = RValue_Int64(I64(p));
        break;
    case VMT_BOOL:
        *out = RValue_Bool(I32(p) != 0);
        break;
    case VMT_STRING:
    case VMT_DEBUGSTRING: {
        auto* rec = static_cast<RefString*>(Ptr(p));
        RValue_InitUnset(out);
        out->kind = uint32_t(RValueKind::String);
        out->pRefString = rec;
        // The entry keeps its own reference, so whoever pops it must still release it, as
        // TakeResult does.
        if (rec != nullptr) RefString_AddReference(rec);
        break;
    }
    case VMT_VAR:
        RValue_InitUnset(out);
        *out = *reinterpret_cast<const RValue*>(p);
        break;
    default:
        *out = RValue_Undefined();
        break;
    }
}

const char* VariableName(VMExecContext* ctx, int scope, int id)
{
    const char* codeName = ctx->codeEntry != nullptr ? ctx->codeEntry->m_name : nullptr;
    const char* name = Code_Variable_GetName(codeName, scope, id);
    // Callers can format the result with %s without testing it for null.
    return name != nullptr ? name : "<unknown variable>";
}

}  // namespace vm

using namespace vm;

namespace {

constexpr int kBlockSize = 0x8000;
constexpr int kGrowStep = 16 * 1024;
constexpr int kGrowMargin = kCallMargin;

// The stack pool: 32 KB blocks, reused run after run.
std::vector<uint8_t*> g_freeBlocks;
// Lists each block made for the pool, idle or in use, so VM_Reset can free them all; g_freeBlocks
// holds the idle ones alone.
std::vector<uint8_t*> g_poolBlocks;

uint8_t* TakeBlock()
{
    if (!g_freeBlocks.empty()) {
        uint8_t* b = g_freeBlocks.back();
        g_freeBlocks.pop_back();
        return b;
    }
    auto* b = static_cast<uint8_t*>(MemoryManager::AllocAligned(kBlockSize, 16, __FILE__, __LINE__, false));
    // This fill happens once, when the block is made. A reused block still holds what the last run
    // left, so code must not count on the contents of unused stack.
    std::memset(b, 0x78, kBlockSize);
    g_poolBlocks.push_back(b);
    return b;
}

void GiveBlock(VMExecContext* ctx)
{
    // The null test here and the clearing at the end make a second call for the same block do
    // nothing.
    if (ctx->stackBlock == nullptr) return;
    if (ctx->fromPool)
        g_freeBlocks.push_back(ctx->stackBlock);
    else
        MemoryManager::Free(ctx->stackBlock);
    ctx->stackBlock = nullptr;
}

void DisposeLocals(KTObjectBase* locals)
{
    // Locals flagged as a kept scope outlive the call, because a function value still refers to
    // them; they are left to the collector.
    if (locals == nullptr || (locals->m_flags & KTOBJECT_FLAG_KEPT_SCOPE) != 0) return;
    GC_ForgetObject(locals);
    GC_FreeObject(locals);
}

void SetBoundObject(KTObjectBase* locals, KTObjectBase* bound)
{
    if (locals == nullptr || !GameInfo_ObjectRuntime()) return;
    GCContext_Push(locals);
    // Slot 0 of a locals object holds the bound object. The old value is freed before the slot is
    // overwritten, and the write barrier follows the store; a null bound object leaves the slot
    // undefined.
    RValue* slot = locals->GetSlotPtr(0);
    RValue_Free(slot);
    slot->pObj = bound;
    slot->flags = 5;
    slot->kind = uint32_t(bound != nullptr ? RValueKind::Object : RValueKind::Undefined);
    if (bound != nullptr) GC_WriteBarrier(locals, bound);
    GCContext_Pop();
}

void StackOverflow(const char* name)
{
    name = name != nullptr ? name : "";
    if (g_bHeadless)
        Error_Runtime("Stack overflow detected - %s", name);
    else
        host::Os_ShowMessageBox("Stack overflow...", name);
    // This function does not return, so its callers need no path for going on after it.
    std::exit(1);
}

// Copies a value held by the stack into *out as the result of a run.
void TakeResult(VMExecContext* ctx, uint8_t* sp, RValue* result)
{
    // A negative retType means nothing was returned, and sp at the frame base means the stack is
    // empty. In both cases result stays as the caller set it. Otherwise its old value is freed
    // first, so it must be a valid value on entry.
    if (result == nullptr || ctx->retType < 0 || sp >= ctx->frameBase) return;
    RValue_Free(result);
    if (ctx->retType == VMT_VAR) {
        // The bits move to result and the stack entry is not released, so ownership passes over
        // without a change of counts.
        std::memcpy(static_cast<void*>(result), sp, sizeof(RValue));
        return;
    }
    ReadEntryAsValue(result, uint32_t(ctx->retType), sp);
    ReleaseEntry(uint32_t(ctx->retType), sp);
}

// Frames of nested calls left when a run ends early (an error or an
// exception) are closed one by one, so their locals and arguments are released.
uint8_t* UnwindFrames(uint8_t* sp, VMExecContext* ctx)
{
    // Each pop lowers callDepth by one, so this ends with the run's outermost code current again.
    while (ctx->callDepth > 0)
        sp = VM_PopCallFrame(sp, ctx);
    return sp;
}

// The report of a script exception that no run catches.
void ReportUncaught(VMExecContext* ctx)
{
    VMPendingThrow& t = VM_State.thrown;
    // Read now because the reset below wipes the whole record.
    const bool silent = t.silent;
    std::string text = "unhandled exception";
    // Only a thrown string supplies the text; a thrown value of another kind is reported with the
    // general wording.
    if (t.value != nullptr && t.value->Kind() == RValueKind::String) text = Value_StringOrEmpty(t.value);
    if (t.value != nullptr) {
        RValue_Free(t.value);
        delete t.value;
    }
    // Clearing the record also lets new runs start, since VM_ExecuteCode refuses to start one
    // while an exception is pending.
    t = VMPendingThrow{};
    ctx->aborting = false;
    if (silent) return;
    Error_MarkPending(text.c_str());
    if (g_bErrorsSuppressed) return;
    Error_ReportRuntime(text.c_str(), true);
    g_ExitCode = 1;
    if (!g_bGameRunning) std::exit(1);
}

// The run that set up the catch goes on at the handler: the frames inside the
// one that holds the try block are closed, the stack is cut back to where it
// was when the try block began, and the thrown value is pushed.
uint8_t* CatchThrow(VMExecContext* ctx)
{
    VMPendingThrow& t = VM_State.thrown;
    while (ctx->callDepth > t.depth)
        PopFrame(ctx);
    // The offset counts down from the top of the block, so it still fits after the stack has
    // grown. With a 32768-byte stack and an offset of 96, the stack is cut back to byte 32672 of
    // the block.
    uint8_t* resume = t.stopOffset >= 0 ? ctx->stackBlock + ctx->stackSize - t.stopOffset : ctx->frameBase;
    uint8_t* sp = resume - sizeof(RValue);
    // The stack takes over the value's bits, which is why there is no RValue_Free before the
    // delete, unlike where a pending value is dropped.
    std::memcpy(sp, static_cast<void*>(t.value), sizeof(RValue));
    delete t.value;
    BranchTo(ctx, t.handler);
    t = VMPendingThrow{};
    JS_Exception.unwinding = false;
    return sp;
}

// The inner loop runs until pc reaches the end of the current code; the outer one decides what
// that end means: a failed run, the end of the outermost code, or the end of a nested script whose
// caller goes on. An exception is looked for after every step, since a handler can only report it
// through VM_State. If another run catches it, or none does, this run unwinds.
template <bool Debug> void RunLoop(VMExecContext* ctx, RValue* result)
{
    uint8_t* sp = ctx->frameBase;
    const int savedArgc = g_ArgumentCount;
    for (;;) {
        if constexpr (!Debug) {
            // The decoding of every instruction was done when its buffer was prepared.
            while (ctx->pc < ctx->codeSize) {
                sp = RunFast(ctx, sp);
                if (VM_State.thrown.pending) {
                    if (VM_State.thrown.catcher == ctx) {
                        sp = CatchThrow(ctx);
                        continue;
                    }
                    break;
                }
            }
        } else {
            while (ctx->pc < ctx->codeSize) {
                const int32_t pc = ctx->pc;
                // VM_DoBreak finds its breakpoint through this offset, as pc has already moved on
                // when a handler runs.
                ctx->instrOffset = pc;
                // A step ends before the instruction where it stops.
                if (Debug_Link.step.kind >= 0 && Debug_StepStopsAt(ctx)) Debug_BreakForStep(ctx);
                uint32_t word = U32(ctx->code + pc);
                int32_t next = pc + 4;
                if (word & VM_WORD_HAS_OPERAND) next += kOperandSize[(word >> 16) & 0xF];
                // pc moves past the instruction before its handler runs, so a branch, call or
                // return simply overwrites it. A double operand at pc 8 gives 8 + 4 + 8 = 20.
                ctx->pc = next;
                ++ctx->nextIndex;
                // With a limit of 100, the 101st instruction is stopped before it runs. The run
                // then counts as aborted, so its result is dropped.
                if (VM_State.stepLimit != 0 && ++VM_State.steps > VM_State.stepLimit) {
                    ctx->aborting = true;
                    EndRun(ctx);
                    break;
                }
                // Serves the debugger every 20000 instructions, so that a long script does not
                // leave it without an answer.
                if (VM_State.debuggerConnected && ++VM_State.instructionCounter >= 20000) {
                    VM_State.instructionCounter = 0;
                    Debug_ServiceFromScript();
                }
                sp = VM_OpcodeHandlers[(word >> 24) & 0x1F](word, sp, ctx->code + pc + 4, ctx);
                if (VM_State.thrown.pending) {
                    if (VM_State.thrown.catcher == ctx) {
                        sp = CatchThrow(ctx);
                        continue;
                    }
                    break;
                }
            }
        }
        if (ctx->aborting || VM_State.thrown.pending) {
            sp = UnwindFrames(sp, ctx);
            // Keeps TakeResult from reading a return value off a stack that was cut short.
            ctx->retType = -1;
            break;
        }
        if (ctx->callDepth == 0) break;
        // A script that runs off its end returns 0.
        sp = VM_PopCallFrame(sp, ctx);
        sp -= sizeof(RValue);
        PutValue(sp, RValue_Real(0.0));
    }
    g_ArgumentCount = savedArgc;
    // Records deeper than the given depth are freed, so -1 frees those of depth 0 as well.
    if (ctx->tryTop != nullptr) JS_FreeTryRecords(&ctx->tryTop, -1);
    // The result and the arguments lie in the stack block, so both must be dealt with before
    // GiveBlock. At this point callDepth is 0, so args and argc are the run's own again.
    TakeResult(ctx, sp, result);
    // The run's own copies of its arguments.
    for (int i = 0; i < ctx->argc; ++i)
        RValue_Free(&ctx->args[i]);
    GiveBlock(ctx);
}

}  // namespace

void VM_RunLoop(VMExecContext* ctx, RValue* result) { RunLoop<false>(ctx, result); }

void VM_RunLoopDebug(VMExecContext* ctx, RValue* result, bool dispose)
{
    RunLoop<true>(ctx, result);
    // Applies to locals that were handed in. VM_ExecuteCode passes false and disposes of the
    // locals it made itself, so they are not freed twice.
    if (dispose && ctx->localsGiven > 0) {
        DisposeLocals(ctx->locals);
        ctx->locals = nullptr;
    }
}

namespace {

// Checks the code once; a refused block stops the run that would use it.
bool CodeIsSound(VMExecContext* ctx, CCode* code)
{
    VMBuffer* buffer = code->m_bytecode;
    // m_checked is negative before the first check, 0 once the code is refused and 1 once it has
    // passed. The reason is printed on the first check only, but every later attempt to run a
    // refused block raises the error again.
    if (buffer->m_checked < 0) {
        char error[256];
        if (!VMBuffer_Validate(buffer, code->m_entryOffset, error, sizeof error))
            g_pDebugConsole->Output("bytecode of %s refused: %s\n", code->m_name ? code->m_name : "", error);
    }
    if (buffer->m_checked == 0) {
        VM_Error(ctx, "Malformed bytecode in %s", code->m_name != nullptr ? code->m_name : "<unknown>");
        return false;
    }
    VMBuffer_Prepare(buffer);
    return true;
}

}  // namespace

void VM_ExecuteCode(CCode* code, CInstance* self, CInstance* other, RValue* result, KTObjectBase* locals, int argc,
                    RValue* args, int, KTObjectBase* bound)
{
    // On this return and the one for a pending exception, result is left untouched.
    if (code == nullptr || code->m_bytecode == nullptr || code->m_bytecode->m_size <= 0) return;
    // While an exception unwinds the runs (to the run that catches it, or out
    // of all of them), native code on the way starts no new run.
    if (VM_State.thrown.pending) return;
    if (VM_State.trace) g_pDebugConsole->Output("script = %s\n", code->m_name != nullptr ? code->m_name : "");
    // Each nested run is also a native recursion of this function, so their number is bounded
    // separately from the script call depth.
    if (VM_State.nestedRuns >= VM_MAX_NESTED_RUNS) StackOverflow(code->m_name);
    if (argc < 0 || args == nullptr) argc = 0;

    VMExecContext ctx;
    ctx.self = self;
    ctx.other = other;
    ctx.older = VM_State.current;
    // The calls of the run outside count while this one runs.
    const int outerDepth = VM_State.totalDepth;
    if (ctx.older != nullptr) {
        ctx.older->newer = &ctx;
        // Once this run is innermost, totalDepth covers the calls of every run outside it. If
        // those runs hold 5 and 10 calls, it is 15 and the limit below becomes 65536 - 15 = 65521.
        VM_State.totalDepth += ctx.older->callDepth;
    }
    ctx.callLimit = VM_State.trace ? 0 : VM_MAX_CALL_DEPTH - VM_State.totalDepth;
    VM_State.current = &ctx;
    ++VM_State.nestedRuns;

    if (!CodeIsSound(&ctx, code)) {
        // No block has been taken and no argument global changed yet, so only the chain and the
        // two counts are undone. Without this the outer run would keep a pointer to a context that
        // no longer exists.
        VM_State.current = ctx.older;
        if (ctx.older != nullptr) ctx.older->newer = nullptr;
        VM_State.totalDepth = outerDepth;
        --VM_State.nestedRuns;
        return;
    }
    // The block holds the arguments, the frame header and what the code uses.
    const int need =
        int(sizeof(RValue)) * (argc + 1) + int(sizeof(VMCallFrame)) + code->m_bytecode->m_maxStack + kGrowMargin;
    ctx.stackSize = kBlockSize;
    if (need <= kBlockSize) {
        ctx.stackBlock = TakeBlock();
        ctx.fromPool = true;
    } else {
        // Rounds up to a multiple of 16384: a need of 40000 bytes gives 49152. Such a block does
        // not come from the pool and is freed when the run ends.
        ctx.stackSize = (need + kGrowStep - 1) / kGrowStep * kGrowStep;
        ctx.stackBlock =
            static_cast<uint8_t*>(MemoryManager::AllocAligned(size_t(ctx.stackSize), 16, __FILE__, __LINE__, false));
    }
    uint8_t* top = ctx.stackBlock + ctx.stackSize - sizeof(RValue);
    // From the top down lie one spare value, the arguments and the frame. In a 32768-byte block
    // with two arguments, the arguments start at 32720 and the 64-byte frame at 32656.
    auto* argBase = reinterpret_cast<RValue*>(top - sizeof(RValue) * size_t(argc));
    for (int i = 0; i < argc; ++i) {
        // The memory is raw, so each slot is made a valid value before the assignment reads it as
        // one.
        RValue_InitUnset(&argBase[i]);
        argBase[i] = args[i];
    }
    ctx.frameBase = reinterpret_cast<uint8_t*>(argBase) - sizeof(VMCallFrame);
    auto* header = reinterpret_cast<VMCallFrame*>(ctx.frameBase);
    // The zeroed code pointer marks this frame as the outermost, which is where the frame walk in
    // VM_GrowStack stops.
    std::memset(static_cast<void*>(header), 0, sizeof(VMCallFrame));

    RValue* savedArgs = g_pArgumentValues;
    const int savedArgc = g_ArgumentCount;
    g_pArgumentValues = argBase;
    g_ArgumentCount = argc;
    ctx.args = argBase;
    ctx.argc = argc;
    LoadCode(&ctx, code);

    // Given locals win over the code's flag here. localsGiven is 0 only for an object made below,
    // and that is what decides at the end whether it is disposed of.
    if (locals != nullptr) {
        ctx.locals = locals;
        ctx.localsGiven = 1;
    } else if ((code->m_flags & 4) != 0) {
        // Flagged to need no locals, as a direct call of it runs.
        ctx.locals = nullptr;
        ctx.localsGiven = 1;
    } else {
        ctx.locals = VM_NewLocalsObject(code->m_bytecode->m_localsCount);
        ctx.localsGiven = 0;
    }
    SetBoundObject(ctx.locals, bound);
    if (VM_State.disassemble) VM_Disassemble(code->m_name, code->m_bytecode, g_pDebugConsole);

    if (VM_State.debuggerConnected)
        VM_RunLoopDebug(&ctx, result, false);
    else
        VM_RunLoop(&ctx, result);

    // An inner run leaves the exception pending, so the runs outside it unwind too; only the
    // outermost one reports it.
    if (VM_State.thrown.pending && ctx.older == nullptr) ReportUncaught(&ctx);
    VM_State.current = ctx.older;
    if (ctx.older != nullptr) ctx.older->newer = nullptr;
    VM_State.totalDepth = outerDepth;
    --VM_State.nestedRuns;
    g_pArgumentValues = savedArgs;
    g_ArgumentCount = savedArgc;
    ScratchText_Reset();
    if (ctx.localsGiven == 0) DisposeLocals(ctx.locals);
}

uint8_t* VM_GrowStack(uint8_t* sp, VMExecContext* ctx, int need)
{
    // The distance from the block's start to sp is the free room, because the stack grows towards
    // the start.
    if (sp - ctx->stackBlock >= kGrowMargin + need) return sp;
    // 16 KB at a time; a stack that is already large grows by a quarter, so deep
    // recursion does not copy the whole stack for every few frames.
    int grow = std::max(kGrowStep, (ctx->stackSize / 4) / kGrowStep * kGrowStep);
    // At 32768 bytes a quarter rounds down to nothing, so the stack grows by 16384; at 163840
    // bytes it grows by 32768. This loop adds steps when a single large need exceeds that.
    while ((sp - ctx->stackBlock) + grow < kGrowMargin + need)
        grow += kGrowStep;
    const int newSize = ctx->stackSize + grow;
    auto* block = static_cast<uint8_t*>(MemoryManager::AllocAligned(size_t(newSize), 16, __FILE__, __LINE__, false));
    // The old contents go to the high end, so the new room opens below sp and offsets counted from
    // the top stay true.
    std::memcpy(block + grow, ctx->stackBlock, size_t(ctx->stackSize));
    const ptrdiff_t shift = (block + grow) - ctx->stackBlock;
    // Must come after the copy and before fromPool changes, since that flag still tells how the
    // old block is to be given back.
    GiveBlock(ctx);
    ctx->stackBlock = block;
    ctx->fromPool = false;
    ctx->stackSize = newSize;
    ctx->frameBase += shift;
    ctx->args = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(ctx->args) + shift);
    // Every nested call's frame holds its caller's frame.
    for (auto* frame = reinterpret_cast<VMCallFrame*>(ctx->frameBase); frame->code != nullptr;
         frame = reinterpret_cast<VMCallFrame*>(frame->frameBase))
        frame->frameBase += shift;
    g_pArgumentValues = ctx->args;
    // Pointers into the old block are dead from here on; the caller must go on with the returned
    // top.
    return sp + shift;
}

uint8_t* VM_CallScript(CScript* script, int argc, uint8_t* sp, VMExecContext* ctx, KTObjectBase* locals,
                       KTObjectBase* bound)
{
    if (script == nullptr) {
        VM_Error(ctx, "call to non-existent script\n");
        return sp;
    }
    CCode* code = script->GetCode();
    if (code == nullptr || code->m_bytecode == nullptr) {
        // A compiled script runs through its compiled function with the values on the stack.
        RValue r;
        // The call yields 0 when the script has no compiled function, and undefined when it has
        // one that sets no result.
        r = RValue_Real(0.0);
        if (script->m_compiled != nullptr && script->m_compiled->script != nullptr) {
            // Calls with few arguments (nearly all) take no allocation.
            RValue* few[16];
            std::vector<RValue*> many(size_t(argc > 16 ? argc : 0));
            RValue** pointers = argc > 16 ? many.data() : few;
            for (int i = 0; i < argc; ++i)
                pointers[i] = Val(sp) + i;
            RValue_InitUnset(&r);
            r = RValue_Undefined();
            script->m_compiled->script(ctx->self, ctx->other, r, argc, pointers);
        }
        // Freed only after the call, because the compiled function was given pointers to these
        // very stack slots.
        for (int i = 0; i < argc; ++i)
            RValue_Free(Val(sp) + i);
        // The arguments give way to one result: with three of them sp ends 32 bytes higher, with
        // none 16 bytes lower.
        sp += sizeof(RValue) * size_t(argc);
        sp -= sizeof(RValue);
        std::memcpy(sp, static_cast<void*>(&r), sizeof(RValue));
        return sp;
    }
    if (code->m_bytecode->m_size <= 0) {
        for (int i = 0; i < argc; ++i)
            RValue_Free(Val(sp) + i);
        sp += sizeof(RValue) * size_t(argc);
        sp -= sizeof(RValue);
        PutValue(sp, RValue_Real(0.0));
        return sp;
    }
    if (VM_State.trace) g_pDebugConsole->Output("script call = %s\n", code->m_name != nullptr ? code->m_name : "");
    if (VM_State.totalDepth + ctx->callDepth >= VM_MAX_CALL_DEPTH) StackOverflow(code->m_name);
    VMBuffer* buffer = code->m_bytecode;
    // Code that has passed its check skips straight on, so a repeated call pays for one
    // comparison.
    if (buffer->m_checked != 1 && !CodeIsSound(ctx, code)) return sp;
    if (buffer->m_program == nullptr) VMBuffer_Prepare(buffer);
    return EnterCode(code, argc, sp, ctx, locals, bound);
}

void vm::EnterLocals(CCode* code, VMExecContext* ctx, KTObjectBase* locals, KTObjectBase* bound)
{
    // Unlike in VM_ExecuteCode, the flag is tested before the given locals, so flagged code runs
    // without locals even when some are passed, and bound is not stored. localsGiven is 1 to show
    // that there is nothing to dispose of.
    if ((code->m_flags & 4) != 0) {
        ctx->locals = nullptr;
        ctx->localsGiven = 1;
    } else if (locals != nullptr) {
        ctx->locals = locals;
        ctx->localsGiven = 1;
        SetBoundObject(locals, bound);
    } else {
        ctx->locals = VM_NewLocalsObject(code->m_localsCount);
        ctx->localsGiven = 0;
    }
}

void vm::DisposeCalleeLocals(VMExecContext* ctx) { DisposeLocals(ctx->locals); }

void vm::FreeValues(RValue* from, RValue* end)
{
    for (; from != end; ++from)
        RValue_Free(from);
}

// The stack top passed in is ignored; PopFrame works from the context alone.
uint8_t* VM_PopCallFrame(uint8_t*, VMExecContext* ctx) { return PopFrame(ctx); }

void VM_Error(VMExecContext* ctx, const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // Marked before the test for suppressed errors, so the error is on record even when nothing is
    // shown.
    Error_MarkPending(text);
    if (ctx != nullptr) {
        ctx->aborting = true;
        EndRun(ctx);
    }
    if (g_bErrorsSuppressed) return;
    Error_ReportRuntime(text, true);
    g_ExitCode = 1;
    // While a game runs this function returns, so a handler that calls it must still hand back a
    // usable stack top. Without a running game the process exits.
    if (g_bGameRunning) {
        Run_EndGameWithCode(0, nullptr);
        return;
    }
    std::exit(-1);
}

void VM_Throw(const char* errorType, const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    VMPendingThrow& t = VM_State.thrown;
    // The first exception stays; one thrown while it is pending is dropped.
    if (t.pending) return;
    // With the standard objects, the error is an error object that a try
    // block of the script can catch.
    if (JS_Proto.error != nullptr) {
        // An error type other than these two names becomes a type error.
        if (std::strcmp(errorType, "ReferenceError") == 0)
            JS_ThrowReferenceError(text);
        else if (std::strcmp(errorType, "RangeError") == 0)
            JS_ThrowRangeError(text);
        else
            JS_ThrowTypeError(text);
        return;
    }
    t.pending = true;
    // With no catcher every run unwinds, and the outermost one reports this text in the form
    // "TypeError: ...".
    t.catcher = nullptr;
    t.value = new RValue();
    const std::string message = std::string(errorType) + ": " + text;
    RValue_InitUnset(t.value);
    RValue_MakeString(t.value, message.c_str());
}

void VM_CatchAt(VMExecContext* catcher, int depth, int handler, int stopOffset, const RValue* value)
{
    VMPendingThrow& t = VM_State.thrown;
    // A value still held is freed before the new one is copied, so the value passed in must not be
    // the pending one itself.
    if (t.value != nullptr) {
        RValue_Free(t.value);
        delete t.value;
    }
    t = VMPendingThrow{};
    t.pending = true;
    t.catcher = catcher;
    t.depth = depth;
    t.handler = handler;
    t.stopOffset = stopOffset;
    t.value = new RValue(*value);
    t.value->flags = 0;
}

void VM_EndRunsSilently()
{
    // With no run to unwind, nothing would clear the pending mark, and it would keep later runs
    // from starting.
    if (VM_State.current == nullptr) return;
    VMPendingThrow& t = VM_State.thrown;
    if (t.value != nullptr) {
        RValue_Free(t.value);
        delete t.value;
    }
    t = VMPendingThrow{};
    t.pending = true;
    t.silent = true;
}

void VM_DropTryRecords(VMExecContext* ctx) { JS_FreeTryRecords(&ctx->tryTop, ctx->callDepth); }

void VM_Reset()
{
    // Frees blocks in use as well as idle ones, so this must not be called while a run is active.
    for (uint8_t* b : g_poolBlocks)
        MemoryManager::Free(b);
    g_poolBlocks.clear();
    g_freeBlocks.clear();
    if (VM_State.thrown.value != nullptr) {
        RValue_Free(VM_State.thrown.value);
        delete VM_State.thrown.value;
    }
    VM_State = VMState{};
    // The reset above also clears the trace setting, so it is taken again from the command line
    // switches.
    VM_State.trace = g_Switches.scriptTrace;
}

void VM_Finalize() {}

// ---- Breakpoints --------------------------------------------------------------------

void VM_InitBreakpoints()
{
    for (VMBreakpoint& b : VM_State.breakpoints)
        b = VMBreakpoint{};
    VM_State.instructionCounter = 0;
}

void VM_ClearAllBreakpoints()
{
    for (VMBreakpoint& b : VM_State.breakpoints)
        b.address = nullptr;
}

VMBreakpoint* VM_FindBreakpoint(const uint32_t* address)
{
    // Free entries have a null address; the extra test keeps a search for null from matching one
    // of them.
    for (VMBreakpoint& b : VM_State.breakpoints)
        if (b.address != nullptr && b.address == address) return &b;
    return nullptr;
}

void VM_SetBreakpoint(uint32_t* address, int32_t conditionSize, const uint8_t* condition)
{
    if (address == nullptr) return;
    // An address already in the table only gets a new condition. Its saved word is kept, because
    // the code may hold the break word by now.
    VMBreakpoint* entry = VM_FindBreakpoint(address);
    if (entry == nullptr) {
        for (VMBreakpoint& b : VM_State.breakpoints) {
            if (b.address == nullptr) {
                entry = &b;
                entry->address = address;
                entry->savedWord = U32(reinterpret_cast<const uint8_t*>(address));
                break;
            }
        }
    }
    if (entry == nullptr) return;  // the table is full
    entry->conditionSize = conditionSize;
    // The pointer is kept, not the bytes, so the condition must stay in memory as long as the
    // breakpoint does.
    entry->condition = condition;
}

void VM_ClearBreakpoint(uint32_t* address)
{
    // Does not put the covered word back, and VM_RestoreBreakpointWords skips free entries, so the
    // words must be restored before a breakpoint is cleared.
    if (VMBreakpoint* b = VM_FindBreakpoint(address)) b->address = nullptr;
}

void VM_RestoreBreakpointWords()
{
    for (int i = VM_BREAKPOINT_COUNT - 1; i >= 0; --i) {
        VMBreakpoint& b = VM_State.breakpoints[i];
        if (b.address != nullptr) std::memcpy(b.address, &b.savedWord, 4);
    }
}

void VM_ArmBreakpoints()
{
    // Decodes as opcode 31 with a low half of 0, the debugger form in VM_DoBreak. Its operand bit
    // is set, but type 15 has an operand size of 0, so the word counts as 4 bytes.
    const uint32_t breakWord = 0xFF0F0000u;
    for (VMBreakpoint& b : VM_State.breakpoints)
        if (b.address != nullptr) std::memcpy(b.address, &breakWord, 4);
}

uint8_t* VM_DoBreak(uint32_t word, uint8_t* sp, VMExecContext* ctx, bool rerun)
{
    const uint32_t low = word & 0xFFFF;
    // This form checks an array index: the integer on top must lie from 0 to ARRAY_ROW_STRIDE - 1,
    // and it stays on the stack either way.
    if (low == 0xFFFF) {
        const int32_t index = I32(sp);
        if (index < 0)
            VM_Error(ctx, "Array index must be positive");
        else if (index > ARRAY_ROW_STRIDE - 1)
            VM_Error(ctx, "Array index must be < %d", ARRAY_ROW_STRIDE);
        return sp;
    }
    if (low != 0) return sp;
    // A debugger breakpoint: the game is held in the debugger's break loop
    // (when its condition holds), then goes on with the instruction the
    // breakpoint covered. A break word the code carries itself stops nothing.
    (void)rerun;
    const int32_t at = ctx->instrOffset;
    const VMBreakpoint* slot = VM_FindBreakpoint(reinterpret_cast<const uint32_t*>(ctx->code + at));
    if (slot == nullptr) return sp;
    const uint8_t* condition = slot->condition;
    const int32_t conditionSize = slot->conditionSize;
    // Puts back all covered words, not just this one, so the debugger and the read of the covered
    // instruction below see the real code.
    VM_RestoreBreakpointWords();
    bool stop = Debug_IsConnected();
    // The instruction a step just stopped at does not stop again for its breakpoint.
    if (Debug_Link.steppedAt == ctx->code + at) stop = false;
    Debug_Link.steppedAt = nullptr;
    if (stop && conditionSize > 0 && g_GameInfo.newerModel) stop = Debug_ConditionHolds(condition, conditionSize);
    if (stop) {
        Profiler::SetPaused(true);
        Debug_BreakLoop();
        // The break loop handled requests: the breakpoints may have changed.
        VM_RestoreBreakpointWords();
    }
    const uint32_t own = U32(ctx->code + at);
    int32_t next = at + 4;
    if (own & VM_WORD_HAS_OPERAND) next += kOperandSize[(own >> 16) & 0xF];
    // The run loop stepped over the break word alone, so pc is worked out again from the covered
    // instruction. With a double operand at offset 20 it becomes 32, and the map is read at entry
    // 5.
    ctx->pc = next;
    ctx->nextIndex = ctx->offsetMap != nullptr ? ctx->offsetMap[at >> 2] + 1 : 0;
    // A covered word that is itself a plain break is not dispatched, as that would lead straight
    // back here.
    if (!(VM_Opcode(own) == VMOP_BREAK && (own & 0xFFFF) == 0))
        sp = VM_OpcodeHandlers[VM_Opcode(own)](own, sp, ctx->code + at + 4, ctx);
    Debug_ArmBreakpoints();
    return sp;
}

// ---- debug_get_callstack -------------------------------------------------------------

void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int count = 0;
    for (TraceFrame* f = g_pTraceHead; f != nullptr; f = f->pPrev)
        ++count;
    RValue_Free(&result);
    RValue_InitUnset(&result);
    // Writing the last element first gives the array its full length at once and supplies the
    // closing 0.
    RValue* last = RValue_ArrayElementForWrite(&result, count);
    if (last != nullptr) *last = RValue_Real(0.0);
    int i = 0;
    for (TraceFrame* f = g_pTraceHead; f != nullptr; f = f->pPrev, ++i) {
        std::string text = f->pName != nullptr ? f->pName : "";
        // Lines are kept from 0, so a stored 11 shows as 12; a negative line leaves just the name.
        if (f->line >= 0) {
            text += ':';
            text += std::to_string(f->line + 1);
        }
        RValue item;
        RValue_MakeString(&item, text.c_str());
        RValue_ArraySetElement(&result, &item, i);
        RValue_Free(&item);
    }
}

// ---- Handler table -----------------------------------------------------------------------

const VMHandler VM_OpcodeHandlers[32] = {
    Push,          DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushShort, Pop,    DoDup,     DoConv,
    DoMul,         DoDiv,       DoRem,        DoMod,         DoAdd,       DoSub,  DoAnd,     DoOr,
    DoXor,         DoNeg,       DoNot,        DoShl,         DoShr,       DoSet,  DoBranch,  DoBranchTrue,
    DoBranchFalse, DoCall,      DoPushEnv,    DoPopEnv,      DoRet,       DoExit, DoPopNull, DoPopNull,
};

int VM_OperandSize(uint32_t type) { return kOperandSize[type & 0xF]; }
// The type is not masked as in VM_OperandSize: 21 gives 0 here, while there it is read as type 5
// and gives 4.
int VM_StackEntrySize(uint32_t type) { return type <= 7 ? kStackSize[type] : 0; }
