// Branches, calls (built-in, script, script_execute, extension and function
// values), returns and with-blocks of the bytecode.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_GC.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "Code/TraceFrame.h"
#include "Code/VM_Internal.h"
#include "Debug/Profiler.h"
#include "Extension/Extension_Main.h"
#include "Javascript/Javascript_Object.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Object/Object_RunLink.h"
#include "Platform/MemoryManager.h"
#include "Runner/Main.h"

#include <vector>

namespace vm {

// CountBranch calls this once in 4096 branches, so a call adds 4096 to the step count, which
// advances only while a limit is set. The test is for exceeding the limit: with a limit of 10000
// the counts 4096 and 8192 pass, and 12288 sets aborting and ends the run. Code that branches
// afterwards has to look at aborting first.
void PumpMessages(VMExecContext* ctx)
{
    ProcessMessages();
    if (VM_State.stepLimit != 0 && (VM_State.steps += 4096) > VM_State.stepLimit) {
        ctx->aborting = true;
        EndRun(ctx);
    }
}

// ---- Branches -------------------------------------------------------------------------

namespace {

inline void CountBranch(VMExecContext* ctx)
{
    // The mask works because 4096 is a power of two: the low twelve bits are zero at 4096, 8192
    // and so on. A loop that contains no other exit still reaches the message pump this way.
    if ((++VM_State.branchCount & 4095) == 0) PumpMessages(ctx);
}

// The distance is counted in 4-byte words from instrOffset, not in bytes: an instrOffset of 100
// and a distance of 3 lead to 112.
inline void Branch(uint32_t word, VMExecContext* ctx) { BranchTo(ctx, ctx->instrOffset + 4 * VM_BranchWords(word)); }

}  // namespace

uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx)
{
    CountBranch(ctx);
    // The count just made may have ended the run through PumpMessages; jumping then would move the
    // position of a run that is over.
    if (ctx->aborting) return sp;
    Branch(word, ctx);
    return sp;
}

// The condition is a 32-bit integer in an 8-byte entry. The entry is popped whether or not the
// branch is taken, and also when the run is aborting, so both paths go on with the same stack
// depth.
uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx)
{
    CountBranch(ctx);
    if (I32(sp) != 0 && !ctx->aborting) Branch(word, ctx);
    return sp + 8;
}

uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx)
{
    CountBranch(ctx);
    if (I32(sp) == 0 && !ctx->aborting) Branch(word, ctx);
    return sp + 8;
}

// ---- Calls -------------------------------------------------------------------------------

namespace {

// Releases argc values from sp and puts the result in their place.
uint8_t* ReplaceArguments(uint8_t* sp, int argc, RValue* result, int extra = 0)
{
    // The extra bytes at sp are skipped without being released, so a caller passing extra must
    // have freed what lies there. With argc 2 and extra 32, the values at sp+32 and sp+48 are
    // freed and the result lands at sp+48. With no arguments and no extra, the stack grows by one
    // 16-byte value.
    for (int i = 0; i < argc; ++i)
        RValue_Free(Val(sp + size_t(extra) + 16 * size_t(i)));
    sp += size_t(extra) + 16 * size_t(argc);
    sp -= 16;
    // The bytes are moved without taking a new reference: the stack slot owns the result from here
    // on, and the caller must not free its copy.
    std::memcpy(sp, static_cast<void*>(result), sizeof(RValue));
    return sp;
}

// Calls the routine with the arguments still on the stack, then swaps them for the result. The
// globals it changes are saved first and restored afterwards, because a routine may itself lead to
// further built-in calls.
uint8_t* CallBuiltinIndex(int index, int argc, uint8_t* sp, VMExecContext* ctx)
{
    const BuiltinFunctionRow* row = Function_GetRow(index);
    RValue result;
    // The result starts as the number 0, which is what the script receives when the index has no
    // routine or the routine leaves the result alone.
    result.v64 = 0;
    result.flags = 0;
    result.kind = uint32_t(RValueKind::Number);
    if (row == nullptr || row->routine == nullptr) {
        VM_Error(ctx, "Unable to call built-in function with index %d", index);
        return ReplaceArguments(sp, argc, &result);
    }
    const BuiltinFunctionRow* saved = g_pCurrentBuiltin;
    g_pCurrentBuiltin = row;
    // The trace entry lives in this C++ frame and is linked into a global list, so it must be
    // unlinked before the function returns or the list head would point at dead stack memory.
    TraceFrame frame{g_pTraceHead, row->name, -1};
    g_pTraceHead = &frame;
    VMExecContext* current = VM_State.current;
    GCContext_Push(nullptr);
    {
        ProfileScope section(kProfileBuiltin, index);
        Function_CallRoutine(row->routine, row->argc, result, ctx->self, ctx->other, argc, Val(sp));
    }
    GCContext_Pop();
    g_pCurrentBuiltin = saved;
    VM_State.current = current;
    ScratchText_Reset();
    g_pTraceHead = frame.pPrev;
    if (VM_State.thrown.pending) {
        // The arguments are still the call's to release; the run unwinds from here.
        RValue_Free(&result);
        result = RValue_Undefined();
    }
    return ReplaceArguments(sp, argc, &result);
}

uint8_t* CallScriptIndex(int index, int argc, uint8_t* sp, VMExecContext* ctx)
{
    // Script indices are biased by kFunctionScriptIdBase; the base itself means script 0.
    return VM_CallScript(Script_Get(index - kFunctionScriptIdBase), argc, sp, ctx, nullptr, nullptr);
}

}  // namespace

uint8_t* DoCallBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx)
{
    // The operand holds the function index, and the low 16 bits of the instruction word hold the
    // argument count.
    return CallBuiltinIndex(I32(operand), int(word & 0xFFFF), sp, ctx);
}

uint8_t* DoCallScript(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx)
{
    return CallScriptIndex(I32(operand), int(word & 0xFFFF), sp, ctx);
}

namespace {

// Calls a function value. On entry the stack holds the function at sp, the self value at sp+16 and
// the arguments from sp+32, 16 bytes apiece. A script target continues in the VM through
// VM_CallScript, while a C++ target runs to its end here and leaves its result in place of all
// those entries.
uint8_t* CallValue(uint32_t word, uint8_t* sp, VMExecContext* ctx)
{
    int argc = int(word & 0xFFFF);
    RValue* fn = Val(sp);
    RValue* selfValue = Val(sp + 16);
    RValue undefined = RValue_Undefined();
    const bool isMethod =
        fn->Kind() == RValueKind::Object && fn->pObj != nullptr && fn->pObj->m_kind == OBJECT_KIND_SCRIPTREF;
    if (!isMethod) {
        if (fn->Kind() == RValueKind::Unset)
            VM_Throw("ReferenceError", "Invalid callv target");
        else if (!VM_State.badRefsIgnore)
            VM_Throw("TypeError", "Invalid callv target #2");
        // With a throw pending the entries stay on the stack untouched; only the ignored case
        // below consumes them.
        if (VM_State.thrown.pending) return sp;
        // The call is skipped: the entries it would have taken give an undefined result.
        RValue_Free(fn);
        RValue_Free(selfValue);
        return ReplaceArguments(sp, argc, &undefined, 32);
    }
    auto* ref = static_cast<CScriptRef*>(fn->pObj);
    // A self bound to the function wins over the one on the stack. Failing that, an object or
    // pointer is used directly and a number is looked up as an instance id.
    CInstance* calleeSelf = nullptr;
    if (ref->m_boundSelf.Kind() == RValueKind::Object)
        calleeSelf = reinterpret_cast<CInstance*>(ref->m_boundSelf.pObj);
    else if (selfValue->Kind() == RValueKind::Object || selfValue->Kind() == RValueKind::Ptr)
        calleeSelf = static_cast<CInstance*>(selfValue->ptr);
    else if (selfValue->Kind() == RValueKind::Number || selfValue->Kind() == RValueKind::Int32 ||
             selfValue->Kind() == RValueKind::Int64)
        calleeSelf = Instance_Find(RValue_ToInt32(selfValue));
    // A null self is refused only when it came from a number that found no instance or from a kind
    // that can't be a self. A null held in an object or pointer value goes through as no self.
    if (calleeSelf == nullptr && ref->m_boundSelf.Kind() != RValueKind::Object &&
        selfValue->Kind() != RValueKind::Object && selfValue->Kind() != RValueKind::Ptr) {
        VM_Error(ctx, "could not convert rvalue of kind=%d to object", int(selfValue->Kind()));
        return sp;
    }
    if (ref->m_callScript != nullptr) {
        CScript* script = ref->m_callScript;
        CCode* code = script->GetCode();
        RValue_Free(fn);
        RValue_Free(selfValue);
        sp += 32;
        const int given = argc;
        // A method declared with more parameters than given is called with the rest undefined.
        RValue* length = ref->FindMember("length");
        const int declared = length != nullptr && length->Kind() != RValueKind::Unset ? RValue_ToInt32(length) : 0;
        // Padding for one argument given and three declared: the argument moves down 32 bytes, sp
        // follows it, and undefined goes to sp+16 and sp+32. A declared count of 256 or more is
        // not padded.
        if (declared > argc && declared < 256) {
            const int missing = declared - argc;
            // Growing returns the sp to use from now on, so pointers taken into the stack earlier,
            // such as fn and selfValue, must not be used past this point.
            sp = VM_GrowStack(sp, ctx, 16 * missing);
            // The two ranges overlap when more arguments were given than are missing, hence
            // memmove.
            std::memmove(sp - 16 * size_t(missing), sp, 16 * size_t(argc));
            sp -= 16 * size_t(missing);
            for (int i = argc; i < declared; ++i)
                PutValue(sp + 16 * size_t(i), RValue_Undefined());
            argc = declared;
        }
        // Without bytecode, self is switched just for the duration of the call and put back at
        // once.
        if (code == nullptr || code->m_bytecode == nullptr) {
            CInstance* saved = ctx->self;
            ctx->self = calleeSelf;
            sp = VM_CallScript(script, argc, sp, ctx, nullptr, nullptr);
            ctx->self = saved;
            return sp;
        }
        KTObjectBase* locals = (code->m_flags & 4) != 0 ? nullptr : VM_NewLocalsObject(code->m_localsCount);
        KTObjectBase* bound = nullptr;
        if (locals != nullptr) {
            // The method's scope is the outer object of its calls' locals.
            if (ref->m_boundOther.Kind() == RValueKind::Object && ref->m_boundOther.pObj != nullptr) {
                locals->m_outer = ref->m_boundOther.pObj;
                // The collector has to be told of a reference stored directly into an object's
                // field.
                GC_WriteBarrier(locals, locals->m_outer);
            }
            if ((code->m_flags & 1) != 0) {
                RValue arguments;
                // It counts the arguments given; its store has room for the declared ones.
                JS_CreateArgumentsObject(&arguments, ref, given, Val(sp), false);
                bound = arguments.pObj;
            }
        }
        // The depth is the only sign of whether VM_CallScript entered the script: it returns a
        // stack pointer in either case. An unchanged depth means the new locals object was not
        // taken over and is released here.
        const int depth = ctx->callDepth;
        sp = VM_CallScript(script, argc, sp, ctx, locals, bound);
        if (ctx->callDepth == depth) {
            // The call did not happen (an error ended the run).
            if (locals != nullptr) {
                GC_ForgetObject(locals);
                GC_FreeObject(locals);
            }
            return sp;
        }
        if (locals != nullptr && (code->m_flags & 2) == 0) ctx->localsGiven = 0;
        // Self is switched only once the call has been entered, so VM_CallScript still sees the
        // caller's self in ctx.
        ctx->self = calleeSelf;
        return sp;
    }
    // Unlike on the script path, the function and self values stay on the stack until the routine
    // returns, so the arguments are found at sp+32 and the final replacement skips 32 bytes.
    if (ref->m_callCpp != nullptr) {
        RValue result = RValue_Undefined();
        GCContext_Push(nullptr);
        // A function of the engine built-ins object reaches its built-in through
        // the gateway, with an instance as self or none.
        if (!JS_CallBuiltinRow(ref, reinterpret_cast<KTObjectBase*>(calleeSelf), &result, argc, Val(sp + 32)))
            Function_CallRoutine(ref->m_callCpp, ref->m_callCppArgs, result, calleeSelf, ctx->other, argc,
                                 Val(sp + 32));
        GCContext_Pop();
        if (VM_State.thrown.pending) {
            RValue_Free(&result);
            result = RValue_Undefined();
        }
        RValue_Free(fn);
        RValue_Free(selfValue);
        return ReplaceArguments(sp, argc, &result, 32);
    }
    VM_Throw("TypeError", "Invalid callv target #1");
    return sp;
}

}  // namespace

// An integer call with an operand is sorted by index range: built-ins lie below
// kFunctionScriptIdBase, then come scripts, then extension functions. The order of the tests
// matters, since each relies on the earlier ones having returned. A call of variable type takes
// its target from the stack instead.
uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx)
{
    const uint32_t t = VM_Type1(word);
    int argc = int(word & 0xFFFF);
    if (t == VMT_INT && (word & VM_WORD_HAS_OPERAND) != 0) {
        const int index = I32(operand);
        if (index < kFunctionScriptIdBase) return CallBuiltinIndex(index, argc, sp, ctx);
        if (index == kFunctionScriptExecuteId) {
            // A number naming a script is a direct call; anything else (a function
            // object, no such script) is the built-in's, which reports it.
            const RValueKind kind = Val(sp)->Kind();
            const bool number = kind == RValueKind::Number || kind == RValueKind::Int32 || kind == RValueKind::Int64;
            int row = -1;
            if ((!number || !Script_Exists(KTGetInt32(Val(sp), 0))) && Function_Find("script_execute", &row) &&
                row >= 0 && row < kFunctionScriptIdBase)
                return CallBuiltinIndex(row, argc, sp, ctx);
            // The script number is itself the first argument, so it is popped before the call:
            // three arguments become two, with the script's first now at sp.
            const int script = KTGetInt32(Val(sp), 0);
            RValue_Free(Val(sp));
            sp += 16;
            --argc;
            return VM_CallScript(Script_Get(script), argc, sp, ctx, nullptr, nullptr);
        }
        // An index equal to kFunctionExtensionIdBase still counts as a script, so extension
        // functions are numbered from 1.
        if (index <= kFunctionExtensionIdBase) return CallScriptIndex(index, argc, sp, ctx);
        RValue result = RValue_Undefined();
        Extension_CallFunction(index - kFunctionExtensionIdBase, argc, Val(sp), &result);
        return ReplaceArguments(sp, argc, &result);
    }
    if (t == VMT_VAR) return CallValue(word, sp, ctx);
    VM_Error(ctx, "DoCall :: Execution Engine type error");
    return sp;
}

// ---- Returns ---------------------------------------------------------------------------------

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx)
{
    const uint32_t t = VM_Type1(word);
    // At depth 0 there is no calling frame to return to: the value stays on the stack in its own
    // type and retType tells the run's starter how to read it, with -1 for none.
    if (ctx->callDepth == 0) {
        if (t == VMT_ERROR) {
            sp -= 16;
            PutValue(sp, RValue_Undefined());
            ctx->retType = VMT_VAR;
        } else {
            ctx->retType = t <= VMT_DEBUGSTRING ? int32_t(t) : -1;
        }
        EndRun(ctx);
        return sp;
    }
    // Whatever the type, the caller receives a value.
    RValue value;
    if (t == VMT_VAR)
        std::memcpy(static_cast<void*>(&value), sp, sizeof(RValue));
    else if (t <= VMT_DEBUGSTRING) {
        // The value is read out before its entry is released; the other order would read an entry
        // already given up. A variable needs neither step, since its bytes are simply moved.
        ReadEntryAsValue(&value, t, sp);
        ReleaseEntry(t, sp);
    } else
        value = RValue_Undefined();
    sp += kStackSize[t];
    // Popping the frame yields the caller's stack pointer, so the value must already have been
    // copied out. It then goes 16 bytes below, where the caller expects the call's result.
    uint8_t* top = VM_PopCallFrame(sp, ctx) - 16;
    std::memcpy(top, static_cast<void*>(&value), sizeof(RValue));
    return top;
}

// Leaves a script without a value. A nested call still has to put one on the caller's stack, so
// the number 0 is pushed; at depth 0 retType -1 says there is none.
uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMExecContext* ctx)
{
    if (ctx->callDepth == 0) {
        ctx->retType = -1;
        EndRun(ctx);
        return sp;
    }
    sp = VM_PopCallFrame(sp, ctx) - 16;
    PutValue(sp, RValue_Real(0.0));
    return sp;
}

// ---- With-blocks ----------------------------------------------------------------------------

namespace {

// Scratch list for DoPushEnv, emptied before and after use. Nested with-blocks can share it
// because FrameFor copies what it needs to the stack or to an array before the body runs.
std::vector<CInstance*> g_collected;

// An instance already in the list moves to the end instead of appearing twice: adding A, B, A
// gives B, A. The search is linear, so cost grows with the square of the number of instances.
void Collect(CInstance* inst)
{
    for (auto it = g_collected.begin(); it != g_collected.end(); ++it) {
        if (*it == inst) {
            g_collected.erase(it);
            break;
        }
    }
    g_collected.push_back(inst);
}

// Builds the frame for the collected instances below S (saved self at S-8, saved other at S-16).
uint8_t* FrameFor(uint8_t* S, VMExecContext* ctx)
{
    // S-8 and S-16 must be written before this runs. Below them go the instances still to visit;
    // the first one becomes self at once. Up to two instances use a null-terminated run of
    // pointers, more use an array and a cursor, and DoPopEnv has to understand both forms.
    const size_t n = g_collected.size();
    uint8_t* sp = S - 16;
    if (n == 0) {
        sp -= 8;
        PutPtr(sp, nullptr);
    } else if (n == 1) {
        sp -= 8;
        PutPtr(sp, nullptr);
        ctx->self = g_collected[0];
    } else if (n == 2) {
        sp -= 8;
        PutPtr(sp, nullptr);
        sp -= 8;
        PutPtr(sp, g_collected[1]);
        ctx->self = g_collected[0];
    } else {
        auto** array =
            static_cast<CInstance**>(MemoryManager::Alloc(sizeof(CInstance*) * n, __FILE__, __LINE__, false));
        // Slot 0 stays null as the end mark. For A, B, C the array is null, A, B and self is C;
        // the cursor starts one past the end and steps down, so the visits go C, B, A.
        array[0] = nullptr;
        for (size_t i = 1; i < n; ++i)
            array[i] = g_collected[i - 1];
        ctx->self = g_collected[n - 1];
        sp -= 8;
        PutPtr(sp, array);
        sp -= 8;
        PutPtr(sp, array + n);
        sp -= 8;
        // The -1 on top tells DoPopEnv that this is the array form, as no pointer in the other
        // form has that value.
        PutI64(sp, -1);
    }
    return sp;
}

}  // namespace

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx)
{
    CInstance* savedSelf = ctx->self;
    CInstance* savedOther = ctx->other;
    // In this form the target is a 16-byte object value rather than an integer, and the block runs
    // once for it. The object pointer is read first because the saved self and other overwrite the
    // value's slot.
    if (word & 0x800000) {
        RValue* v = Val(sp);
        if (v->Kind() != RValueKind::Object) {
            VM_Error(ctx, "FOo");
            RValue_Free(v);
            return sp + 16;
        }
        KTObjectBase* object = v->pObj;
        uint8_t* S = sp + 16;
        PutPtr(S - 8, savedSelf);
        PutPtr(S - 16, savedOther);
        PutPtr(S - 24, nullptr);
        ctx->other = savedSelf;
        ctx->self = reinterpret_cast<CInstance*>(object);
        return S - 24;
    }
    const int target = I32(sp);
    uint8_t* S = sp + 8;
    // Even a block with nothing to visit gets a complete frame, since DoPopEnv unwinds one
    // regardless. Self and other keep their values.
    auto skip = [&]() {
        PutPtr(S - 8, savedSelf);
        PutPtr(S - 16, savedOther);
        PutPtr(S - 24, nullptr);
        BranchTo(ctx, ctx->instrOffset + 4 * VM_BranchWords(word));
        return S - 24;
    };
    if (target == -5 || target == -7) {
        PutPtr(S - 8, savedSelf);
        PutPtr(S - 16, savedOther);
        PutPtr(S - 24, nullptr);
        VM_Error(ctx, target == -5 ? "Cannot use global in with statement" : "Cannot use local in with statement");
        return S - 24;
    }
    PutPtr(S - 8, savedSelf);
    PutPtr(S - 16, savedOther);
    // Self stays the same, but other becomes self too for the length of the block.
    if (target == -1 || target == -6) {
        ctx->other = savedSelf;
        PutPtr(S - 24, nullptr);
        return S - 24;
    }
    // Self and other trade places.
    if (target == -2) {
        ctx->self = savedOther;
        ctx->other = savedSelf;
        PutPtr(S - 24, nullptr);
        return S - 24;
    }
    if (target == -3) {
        g_collected.clear();
        // The instances are gathered before the body runs, so a body that creates instances or
        // alters the room's list doesn't disturb the iteration.
        for (CInstance* inst = Events_RoomFirstInstance(); inst != nullptr; inst = inst->m_pNext)
            if (inst->IsActive()) g_collected.push_back(inst);
        if (g_collected.empty()) return skip();
        ctx->other = savedSelf;
        uint8_t* r = FrameFor(S, ctx);
        g_collected.clear();
        return r;
    }
    // Numbers from this base up are instance ids, and smaller non-negative ones are object
    // indices, so this test has to come first.
    if (target >= kFunctionScriptIdBase) {
        CInstance* inst = Instance_Find(target);
        if (inst == nullptr || !inst->IsActive()) return skip();
        ctx->other = savedSelf;
        ctx->self = inst;
        PutPtr(S - 24, nullptr);
        return S - 24;
    }
    if (target >= 0) {
        CObject* object = Object_Get(target);
        if (object == nullptr) return skip();
        g_collected.clear();
        for (ObjectInstanceNode* node = object->AllInstances().first; node != nullptr && node->instance != nullptr;
             node = node->next)
            if (node->instance->IsActive()) Collect(node->instance);
        // Instances waiting in these two lists may be absent from the object's own list or already
        // in it; Collect keeps either case to one visit. Here the object index must match exactly.
        for (InstancePendingList* list : {&Instance_State.changeObject, &Instance_State.activateDeactivate}) {
            for (int i = 0; i < list->count; ++i) {
                CInstance* inst = list->items[i];
                if (inst != nullptr && inst->m_objectIndex == target && inst->IsActive()) Collect(inst);
            }
        }
        if (g_collected.empty()) return skip();
        ctx->other = savedSelf;
        uint8_t* r = FrameFor(S, ctx);
        g_collected.clear();
        return r;
    }
    return skip();
}

// Ends one pass of a with-block: moves self to the next instance and jumps back, or removes the
// frame and restores the saved self and other. The exit form, 0xF0 in bits 16 to 23, drops the
// remaining instances instead of visiting them.
uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx)
{
    const bool exitForm = ((word >> 16) & 0xFF) == 0xF0;
    if (I64(sp) == -1) {
        auto** cursor = static_cast<CInstance**>(Ptr(sp + 8));
        auto** base = static_cast<CInstance**>(Ptr(sp + 16));
        if (!exitForm && cursor > base) {
            --cursor;
            // Reaching the null in slot 0 ends the loop. The array is then freed here, as it is on
            // early exit, so leaving such a block by another route would leak it.
            if (*cursor != nullptr) {
                ctx->self = *cursor;
                PutPtr(sp + 8, cursor);
                BranchTo(ctx, ctx->instrOffset + 4 * VM_BranchWords(word));
                return sp;
            }
        }
        MemoryManager::Free(base);
        ctx->other = static_cast<CInstance*>(Ptr(sp + 24));
        ctx->self = static_cast<CInstance*>(Ptr(sp + 32));
        return sp + 40;
    }
    if (exitForm) {
        // Pointers not yet visited are popped up to the null that ends them, and then the null
        // itself, which leaves sp at the saved other.
        while (Ptr(sp) != nullptr)
            sp += 8;
        sp += 8;
    } else {
        void* next = Ptr(sp);
        sp += 8;
        if (next != nullptr) {
            ctx->self = static_cast<CInstance*>(next);
            BranchTo(ctx, ctx->instrOffset + 4 * VM_BranchWords(word));
            return sp;
        }
    }
    // Saved other lies below saved self, the order DoPushEnv wrote them in; past both, sp is back
    // where it was once the block's target had been popped.
    ctx->other = static_cast<CInstance*>(Ptr(sp));
    ctx->self = static_cast<CInstance*>(Ptr(sp + 8));
    return sp + 16;
}

}  // namespace vm
