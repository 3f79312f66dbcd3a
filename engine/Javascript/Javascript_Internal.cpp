/*
 * Carries script exceptions to their handlers and provides the internal functions that script
 * operators, literals and for-in loops are turned into. A try block pushes a record; a throw
 * stores its value in JS_Exception and searches the records from the innermost bytecode run
 * outward, then those of compiled code. The finish functions end a catch block or resume the
 * search after a finally block. A for-in loop creates an iterator, asks it for names until it
 * answers undefined, and must then delete it; PropertyIterator does the walking.
 */
#include "Javascript/Javascript_Internal.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_GC.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Variable.h"
#include "Code/RefArray.h"
#include "Code/VM_Exec.h"
#include "Debug/Console.h"
#include "Function/Function_Internal.h"
#include "Javascript/Javascript_Object.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// One state for the whole engine. Its top list is used while no bytecode runs; each run otherwise
// keeps its own list. pending is the value last thrown, and exceptionPending tells whether it
// still waits to be handled.
JSExceptionState JS_Exception;

namespace {

// The try records of the running frame: the innermost run's, or compiled code's
// own when no bytecode runs.
JSTryRecord** CurrentRecords()
{
    // Returns the address of the list head, not the first record, so that callers can push and pop
    // in place.
    return VM_State.current != nullptr ? &VM_State.current->tryTop : &JS_Exception.top;
}
// Stamped on each new record and compared when one is removed, so that a function does not remove
// a record of its caller. Compiled code counts as depth 0.
int CurrentDepth() { return VM_State.current != nullptr ? VM_State.current->callDepth : 0; }

// The stack top of the running frame before a built-in's arguments were pushed
// (below the top of the stack block), when the arguments lie on the VM stack.
int StopOffset(const RValue* args, int argc)
{
    // The stack grows towards lower addresses, so the end of the arguments is where the top was
    // before they were pushed. With a block of 4096 bytes and that end at byte 4000 the offset is
    // 96; arguments outside the block give -1.
    const VMExecContext* ctx = VM_State.current;
    if (ctx == nullptr || ctx->stackBlock == nullptr) return -1;
    const auto* at = reinterpret_cast<const uint8_t*>(args + argc);
    const uint8_t* blockTop = ctx->stackBlock + ctx->stackSize;
    // The end may equal the top of the block, which means an empty stack and offset 0.
    if (at <= ctx->stackBlock || at > blockTop) return -1;
    return int(blockTop - at);
}

// The nearest record that names a handler, with the records above it that name
// none dropped; then the handler's position. A record whose catch block is
// chosen stays while that block runs when it has a finally block too (so a
// throw inside the catch block still runs the finally block); otherwise it is
// spent.
bool TakeHandler(JSTryRecord** top, int* position, int* depth, int* stopOffset)
{
    while (JSTryRecord* r = *top) {
        // Dropping the record here lets the loop go on to the try block around it.
        if (r->catchOffset == -1 && r->finallyOffset == -1) {
            *top = r->previous;
            delete r;
            continue;
        }
        *depth = r->depth;
        *stopOffset = r->stopOffset;
        if (r->catchOffset != -1) {
            *position = r->catchOffset;
            if (r->finallyOffset != -1) {
                // With its catch offset cleared, a second throw finds this record again and takes
                // the finally position. inCatch tells F_JS_FinishCatch that the record still has
                // to be removed when the catch block ends normally.
                r->catchOffset = -1;
                r->inCatch = true;
                return true;
            }
        } else {
            *position = r->finallyOffset;
        }
        *top = r->previous;
        // Spent records leave the list before the handler runs, so a throw from inside that
        // handler goes to the next try block outward.
        delete r;
        return true;
    }
    return false;
}

}  // namespace

// Removes the records made deeper than the given depth. It can stop at the first one that is not
// deeper, because the newest records lie on top; -1 empties the list.
void JS_FreeTryRecords(JSTryRecord** top, int depth)
{
    while (JSTryRecord* r = *top) {
        if (r->depth <= depth) break;
        *top = r->previous;
        delete r;
    }
}

void JS_ResetExceptions()
{
    JS_FreeTryRecords(&JS_Exception.top, -1);
    RValue_Free(&JS_Exception.pending);
    // pending must stay a valid value, since the next JS_Throw releases it again.
    RValue_InitUnset(&JS_Exception.pending);
    JS_Exception.exceptionPending = false;
    JS_Exception.unwinding = false;
    JS_Exception.catchingContext = nullptr;
    JS_Exception.resumeOffset = -1;
}

// Expects the value in pending. Both a fresh throw and the end of a finally block come here;
// TakeHandler has removed the spent records by then, so the search continues outward.
void JS_FindExceptionHandler()
{
    int position = -1;
    int depth = 0;
    int stopOffset = -1;
    // Runs from the innermost outward: the nearest try block of a run catches,
    // once the runs inside it have ended.
    for (VMExecContext* ctx = VM_State.current; ctx != nullptr; ctx = ctx->older) {
        // A false answer means that this run's list is now empty, so its records cannot be met a
        // second time.
        if (!TakeHandler(&ctx->tryTop, &position, &depth, &stopOffset)) continue;
        VM_CatchAt(ctx, depth, position, stopOffset, &JS_Exception.pending);
        JS_Exception.catchingContext = ctx;
        JS_Exception.resumeOffset = position;
        JS_Exception.unwinding = true;
        return;
    }
    // Then the try blocks of compiled code, outside every run.
    if (TakeHandler(&JS_Exception.top, &position, &depth, &stopOffset)) {
        // unwinding set together with a null context means that compiled code catches, not a
        // bytecode run.
        JS_Exception.catchingContext = nullptr;
        JS_Exception.resumeOffset = position;
        JS_Exception.unwinding = true;
        VM_EndRunsSilently();
        return;
    }
    JS_Exception.unwinding = false;
    JS_Exception.catchingContext = nullptr;
    JS_Exception.resumeOffset = -1;
    // Whatever bytecode runs stops: the instruction that threw cannot go on.
    VM_EndRunsSilently();
    RValue text;
    // Converting an object may run its script methods. If that fails there is no text to show, and
    // the function returns without a report.
    if (F_JS_ToString(&text, &JS_Exception.pending) != 0 || text.Kind() != RValueKind::String) {
        RValue_Free(&text);
        return;
    }
    // The call stack is shown only if the thrown object has its own member of that name holding
    // text; a thrown number or string has none.
    std::string callstack = "NO CALLSTACK";
    if (JS_Exception.pending.Kind() == RValueKind::Object && JS_Exception.pending.pObj != nullptr)
        if (RValue* cs = JS_FindOwnCell(JS_Exception.pending.pObj, "callstack");
            cs != nullptr && cs->Kind() == RValueKind::String)
            callstack = Value_StringOrEmpty(cs);
    Error_Runtime("Unable to find a handler for exception %s\n%s\n", Value_StringOrEmpty(&text), callstack.c_str());
    RValue_Free(&text);
}

// This is not a C++ throw: it returns to its caller once the handler is chosen. A built-in that
// raises an exception therefore has to return by itself, as the functions below do.
void JS_Throw(const RValue* value)
{
    // Copied before pending is released, because value may be pending itself.
    RValue copy = *value;
    RValue_Free(&JS_Exception.pending);
    std::memcpy(static_cast<void*>(&JS_Exception.pending), &copy, sizeof(RValue));
    JS_Exception.pending.flags = 0;
    // The global object holds the thrown value too, so the collector keeps it
    // alive while it is pending and until a handler has taken it.
    if (g_pGlobal != nullptr) JS_SetInternalSlot(g_pGlobal, JS_SLOT_PENDING, &JS_Exception.pending, 0);
    // Set before the search, since F_JS_FinishFinally relies on it to know that an exception is
    // still on its way.
    JS_Exception.exceptionPending = true;
    JS_FindExceptionHandler();
}

namespace {

// The internal functions; the gateway makes the result undefined before each call.

BUILTIN(F_JS_Print)
{
    if (argc < 1) return;
    RValue text;
    F_JS_ToString(&text, &args[0]);
    // If the conversion gave no string, the engine's own text of the argument is printed. The "%s"
    // keeps percent signs in the text from being read as formats.
    g_pDebugConsole->Output("%s", text.Kind() == RValueKind::String ? Value_StringOrEmpty(&text) : KTGetString(args, 0));
    RValue_Free(&text);
}

BUILTIN(F_JS_Fail)
{
    if (argc < 1) return;
    Error_Runtime("%s", KTGetString(args, 0));
}

// Unset answers "undefined" without raising anything, so script can test a name that has no value.
BUILTIN(F_JS_Typeof)
{
    const char* name = "undefined";
    if (argc >= 1) switch (args[0].Kind()) {
        case RValueKind::Number:
        case RValueKind::Int32:
        case RValueKind::Int64:
            name = "number";
            break;
        case RValueKind::String:
            name = "string";
            break;
        case RValueKind::Undefined:
        case RValueKind::Unset:
            name = "undefined";
            break;
        case RValueKind::Object:
            // Functions are objects here and are told apart by their object kind. The pointer is
            // tested first, so a null object answers "object".
            name = args[0].pObj != nullptr && args[0].pObj->m_kind == OBJECT_KIND_SCRIPTREF ? "function" : "object";
            break;
        case RValueKind::Null:
            name = "object";
            break;
        case RValueKind::Bool:
            name = "boolean";
            break;
        default:
            name = "[[unknown]]";
            break;
        }
    RValue_SetString(&result, name);
}

// Argument 0 is the constructor and the rest are passed on as its own arguments. The construct
// hook fills result, as Date_Construct does.
BUILTIN(F_JS_New)
{
    if (argc >= 1 && args[0].Kind() == RValueKind::Object && args[0].pObj != nullptr) {
        KTObjectBase* f = args[0].pObj;
        if (f->m_kind != OBJECT_KIND_SCRIPTREF) {
            JS_ThrowTypeError("Trying to construct something that isn't a function");
            return;
        }
        auto* ref = static_cast<CScriptRef*>(f);
        if (ref->m_constructHook == nullptr) {
            JS_ThrowTypeError("Trying to construct something that does not have a constructor");
            return;
        }
        // The function is the collector's context while its hook runs. Push and pop must stay
        // paired, so no return may come between them.
        GCContext_Push(f);
        ref->m_constructHook(&result, f, reinterpret_cast<KTObjectBase*>(other), argc - 1, args + 1);
        GCContext_Pop();
        return;
    }
    // A missing value is a ReferenceError, anything else that is not a usable object a TypeError;
    // an object with a null pointer falls into the second group.
    if (argc < 1 || args[0].Kind() == RValueKind::Unset)
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    else
        JS_ThrowTypeError("Trying to construct something which isn't an object");
}

// The argument is the caller's, not the routine's: the interpreter releases
// its stack after the call, and the gateway passes compiled code's own values,
// which their holder releases. Releasing it here released it twice.
BUILTIN(F_JS_Delete) {}

BUILTIN(F_JS_TryHook)
{
    // An argument that is not given becomes -1, which TakeHandler reads as no such handler. The
    // depth and stack offset are noted now because they describe the frame to which a later throw
    // has to return.
    JSTryRecord** top = CurrentRecords();
    *top = new JSTryRecord{*top,          argc > 0 ? KTGetInt32(args, 0) : -1, argc > 1 ? KTGetInt32(args, 1) : -1,
                           CurrentDepth(), StopOffset(args, argc),            false};
}

BUILTIN(F_JS_TryUnhook)
{
    JSTryRecord** top = CurrentRecords();
    JSTryRecord* r = *top;
    // A top record of another depth belongs to a different call and must stay; an empty list is
    // accepted as well.
    if (r == nullptr || r->depth != CurrentDepth()) return;
    *top = r->previous;
    delete r;
}

BUILTIN(F_JS_ThrowValue)
{
    RValue undefined = RValue_Undefined();
    JS_Throw(argc > 0 ? &args[0] : &undefined);
}

BUILTIN(F_JS_FinishCatch)
{
    // From here the exception counts as handled. The thrown value itself stays in pending until
    // the next throw or a reset.
    JS_Exception.exceptionPending = false;
    JS_Exception.unwinding = false;
    JS_Exception.catchingContext = nullptr;
    JS_Exception.resumeOffset = -1;
    // The try block whose catch block ends here is left.
    JSTryRecord** top = CurrentRecords();
    // Only a try block that also has a finally block still has its record here; TakeHandler has
    // deleted the others. Left in place, it would send a later throw back to this finally block.
    if (JSTryRecord* r = *top; r != nullptr && r->inCatch && r->depth == CurrentDepth()) {
        *top = r->previous;
        delete r;
    }
}

BUILTIN(F_JS_FinishFinally)
{
    // The finally block was reached without an exception, so execution simply goes on behind it.
    // Otherwise the same exception is sent on to the next handler outward.
    if (!JS_Exception.exceptionPending) return;
    RValue_Free(&result);
    result = JS_Exception.pending;
    JS_FindExceptionHandler();
}

BUILTIN(F_JS_ScriptRef)
{
    if (argc < 1) return;
    JS_MakeScriptFunction(&result, KTGetInt32(args, 0) - 100000);
}

// Argument 0 is the function on the right of the operator and argument 1 the value on its left.
BUILTIN(F_JS_InstanceOf)
{
    if (argc < 2 || args[1].Kind() == RValueKind::Unset) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (args[0].Kind() == RValueKind::Unset) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    // Set before the type checks, so that the early returns below leave false as the answer.
    result = RValue_Bool(false);
    if (args[0].Kind() != RValueKind::Object) {
        JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
        return;
    }
    KTObjectBase* f = args[0].pObj;
    if (f == nullptr) return;
    if (f->m_kind != OBJECT_KIND_SCRIPTREF) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    // Every function object has the default has-instance hook.
    const int answer = JS_HasInstanceDefault(f, &args[1]);
    if (answer == 2)
        JS_ThrowTypeError("Left-hand side of instanceof is not an object");
    else
        result = RValue_Bool(answer == 1);
}

// Stores a reference without the owned flag. o may be null, as when there is no self, and the
// result is then an object value with a null pointer.
void SetObjectResult(RValue& result, KTObjectBase* o)
{
    RValue_Free(&result);
    result.pObj = o;
    result.flags = 0;
    result.kind = uint32_t(RValueKind::Object);
}

BUILTIN(F_JS_This) { SetObjectResult(result, reinterpret_cast<KTObjectBase*>(self)); }
BUILTIN(F_JS_Other) { SetObjectResult(result, reinterpret_cast<KTObjectBase*>(other)); }
BUILTIN(F_JS_GlobalScope) { SetObjectResult(result, g_pGlobal); }

BUILTIN(F_JS_Null)
{
    RValue_Free(&result);
    // The payload is cleared along with the kind because PropertyIterator::Next compares values by
    // kind and v64; leftover bits would make two nulls differ.
    result.v64 = 0;
    result.flags = 0;
    result.kind = uint32_t(RValueKind::Null);
}

// An array literal of compiled code: a new engine array holding copies of the
// arguments, element i at the one-number address i.
BUILTIN(F_JS_NewTSLArray)
{
    RValue_Free(&result);
    result.kind = uint32_t(RValueKind::Array);
    result.flags = 0;
    result.pRefArray = RefArray_Create(&result);
    // The elements belong to no script object: the collector's barriers see no owner.
    GCContext_Push(nullptr);
    GCContext_PopScope pop;
    // Runs from the last element down, so the first store is already at the highest index.
    for (int i = argc - 1; i >= 0; --i)
        RValue_ArraySetElement(&result, &args[i], i);
}

BUILTIN(F_JS_NewArray)
{
    KTObjectBase* a = JS_CreateArray(&result, argc > 8 ? argc : 8);
    // The size asked for above is not the length script sees: with three arguments the array is
    // created with 8 but has length 3.
    ArrayStore_SetLength(a, argc);
    for (int i = 0; i < argc; ++i)
        ArrayStore_Set(a, i, &args[i], JS_FLAGS_MEMBER);
}

// Arguments come in pairs of name and value. The loop needs a full pair, so with five arguments
// the last one is ignored.
BUILTIN(F_JS_NewObject)
{
    KTObjectBase* o = JS_NewPlainObject(&result);
    // The new object is the collector's context while members are added to it.
    GCContext_Push(o);
    for (int i = 0; i + 1 < argc; i += 2) {
        if (args[i].Kind() == RValueKind::String) {
            // The argument's own text stays put while the member is added.
            JS_SetMember(o, Value_StringOrEmpty(&args[i]), &args[i + 1], JS_FLAGS_MEMBER);
            continue;
        }
        // The text of another kind lives in scratch space that the store may reuse.
        std::string copy = KTGetString(args, i);
        JS_SetMember(o, copy.c_str(), &args[i + 1], JS_FLAGS_MEMBER);
    }
    GCContext_Pop();
}

BUILTIN(F_JS_NewProperty)
{
    KTObjectBase* a = JS_NewAccessorObject();
    SetObjectResult(result, a);
    for (int s = 0; s < 2; ++s) {
        const int arg = s == 0 ? 1 : 0;  // getter is argument 1, setter argument 0
        // An argument that was not passed leaves its slot untouched.
        if (arg >= argc) continue;
        RValue v;
        v.v64 = args[arg].v64;
        v.flags = 0;
        v.kind = uint32_t(RValueKind::Accessor);
        // Anything that is not an object cannot be called as getter or setter, so the slot records
        // undefined with an empty payload.
        if (args[arg].Kind() != RValueKind::Object) {
            v.v64 = 0;
            v.kind = uint32_t(RValueKind::Undefined);
        }
        JS_SetInternalSlot(a, s == 0 ? JS_SLOT_0 : JS_SLOT_1, &v, 0);
    }
}

// An Iterator value holds its property iterator in a table of live iterators,
// so that a value carries only an index, never a raw address.
std::vector<PropertyIterator*> g_Iterators;

BUILTIN(F_JS_ForInIterator)
{
    if (argc < 1) return;
    const RValueKind k = args[0].Kind();
    // Nothing to walk and no error: result stays undefined, which F_JS_ForInIteratorDelete
    // accepts.
    if (k == RValueKind::Undefined || k == RValueKind::Null || k == RValueKind::Unset) return;
    RValue object;
    RValue_InitUnset(&object);
    if (F_JS_ToObject(&object, &args[0]) != 0 || object.Kind() != RValueKind::Object || object.pObj == nullptr) {
        RValue_Free(&object);
        JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
        return;
    }
    auto* it = new PropertyIterator(object.pObj, 1);
    it->walkPrototypes = true;
    size_t slot = 0;
    // Takes the first free slot, so the table grows no larger than the number of loops alive at
    // once. Two nested loops use slots 0 and 1, and when the inner one ends its slot is free for
    // the next.
    while (slot < g_Iterators.size() && g_Iterators[slot] != nullptr)
        ++slot;
    if (slot == g_Iterators.size()) g_Iterators.push_back(nullptr);
    g_Iterators[slot] = it;
    RValue_Free(&result);
    result.v64 = int64_t(slot);
    result.flags = 0;
    result.kind = uint32_t(RValueKind::Iterator);
    RValue_Free(&object);
}

// Answers null for another kind, an index outside the table or a slot whose iterator was deleted,
// and both callers report that as a loop error.
PropertyIterator* IteratorOf(const RValue* v)
{
    if (v->Kind() != RValueKind::Iterator) return nullptr;
    const int64_t slot = v->v64;
    if (slot < 0 || size_t(slot) >= g_Iterators.size()) return nullptr;
    return g_Iterators[size_t(slot)];
}

constexpr const char* kForInStack =
    "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point";

BUILTIN(F_JS_ForInIteratorGetNext)
{
    PropertyIterator* it = argc > 0 ? IteratorOf(&args[0]) : nullptr;
    if (it == nullptr) {
        Error_Runtime("%s", kForInStack);
        return;
    }
    RValue name;
    if (it->Next(&name)) {
        RValue_Free(&result);
        std::memcpy(static_cast<void*>(&result), &name, sizeof(RValue));
        return;
    }
    // undefined marks the end of the loop. It cannot be mistaken for a name, because names are
    // strings.
    RValue_Free(&result);
    result = RValue_Undefined();
}

BUILTIN(F_JS_ForInIteratorDelete)
{
    // A loop over undefined or null has no iterator to delete.
    if (argc < 1 || args[0].Kind() == RValueKind::Undefined) return;
    PropertyIterator* it = IteratorOf(&args[0]);
    if (it == nullptr) {
        Error_Runtime("%s", kForInStack);
        return;
    }
    // Emptied before the delete, so the table does not hold a dangling pointer and the slot can be
    // used again.
    g_Iterators[size_t(args[0].v64)] = nullptr;
    delete it;
}

}  // namespace

void JS_RegisterInternalFunctions()
{
    Function_Register(NameKey("$PRINT"), F_JS_Print, 1);
    // This and the next three names report through the same routine.
    Function_Register(NameKey("$FAIL"), F_JS_Fail, 1);
    Function_Register(NameKey("$ERROR"), F_JS_Fail, 1);
    Function_Register(NameKey("ERROR"), F_JS_Fail, 1);
    Function_Register(NameKey("testFailed"), F_JS_Fail, 1);
    Function_Register(NameKey("@@typeof@@"), F_JS_Typeof, 1);
    Function_Register(NameKey("@@new@@"), F_JS_New, 1);
    Function_Register(NameKey("@@delete@@"), F_JS_Delete, 1);
    Function_Register(NameKey("@@try_hook@@"), F_JS_TryHook, 2);
    Function_Register(NameKey("@@try_unhook@@"), F_JS_TryUnhook, 0);
    Function_Register(NameKey("@@throw@@"), F_JS_ThrowValue, 1);
    Function_Register(NameKey("@@finish_catch@@"), F_JS_FinishCatch, 0);
    Function_Register(NameKey("@@finish_finally@@"), F_JS_FinishFinally, 0);
    Function_Register(NameKey("@@script_ref@@"), F_JS_ScriptRef, 0);
    Function_Register(NameKey("@@instanceof@@"), F_JS_InstanceOf, 2);
    Function_Register(NameKey("@@This@@"), F_JS_This, 0);
    Function_Register(NameKey("@@Null@@"), F_JS_Null, 0);
    Function_Register(NameKey("@@Other@@"), F_JS_Other, 0);
    Function_Register(NameKey("@@GlobalScope@@"), F_JS_GlobalScope, 0);
    Function_Register(NameKey("@@NewTSLArray@@"), F_JS_NewTSLArray, 0);
    Function_Register(NameKey("@@NewArray@@"), F_JS_NewArray, 0);
    Function_Register(NameKey("@@NewObject@@"), F_JS_NewObject, 0);
    Function_Register(NameKey("@@NewProperty@@"), F_JS_NewProperty, 0);
    Function_Register(NameKey("@@ForInIterator@@"), F_JS_ForInIterator, 0);
    Function_Register(NameKey("@@ForInIteratorGetNext@@"), F_JS_ForInIteratorGetNext, 0);
    Function_Register(NameKey("@@ForInIteratorDelete@@"), F_JS_ForInIteratorDelete, 0);
}

// ---- Property enumeration ----------------------------------------------------------------

PropertyIterator::PropertyIterator(KTObjectBase* o, uint32_t flags) : object(o), requiredFlags(flags)
{
    // States run from 0, named members, through 1, array elements, to 2, finished. Without a
    // member map there is nothing of its own to list, so the walk starts finished.
    if (o == nullptr || o->m_members == nullptr) state = 2;
}

// Each iterator owns the one for its prototype, so deleting the first frees the whole chain.
PropertyIterator::~PropertyIterator() { delete prototypeIterator; }

// Advances by one entry. True does not promise a name: for an empty entry, or at the end of the
// array part, outName is left unset and Next passes over it.
bool PropertyIterator::Step(RValue* outName, RValue* outValue)
{
    if (state == 0) {
        KTMemberMap* map = object->m_members;
        if (map == nullptr || position >= map->Count()) {
            // Position starts again for the elements, and control falls through to them within the
            // same call.
            state = 1;
            position = 0;
        } else {
            int id = 0;
            auto* e = map->GetNthEntry(position, &id);
            ++position;
            RValue_InitUnset(outName);
            if (e != nullptr && e->v != nullptr && id >= 0) {
                RValue_MakeString(outName, Code_Variable_GetName(nullptr, VARSCOPE_SELF, id + VARIABLE_SLOT_BASE));
                RValue_InitUnset(outValue);
                *outValue = *e->v;
                // An owned pointer stays with its member: the copy only points at it.
                outValue->flags = e->v->flags & ~RVALUE_FLAG_OWNED;
            }
            return true;
        }
    }
    if (state == 1) {
        // The length is read again at each step, so elements removed or added during the loop are
        // taken into account. Other classes have no element part here.
        const int n = (JS_ClassIs(object, "Array") || JS_ClassIs(object, "Arguments")) ? ArrayStore_Length(object) : 0;
        RValue_InitUnset(outName);
        if (position < n) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", position);
            RValue_MakeString(outName, text);
            if (RValue* e = ArrayStore_Element(object, position)) {
                RValue_InitUnset(outValue);
                *outValue = *e;
                outValue->flags = e->flags & ~RVALUE_FLAG_OWNED;
            }
            ++position;
            // Set together with the last element, so the loop in Next ends after that element has
            // been delivered.
            if (position >= n) state = 2;
            return true;
        }
        state = 2;
        return true;
    }
    return false;
}

// Delivers the object's own names first and then, if walkPrototypes is set, those of its
// prototypes. On true the caller takes over the name; on false outName is not written.
bool PropertyIterator::Next(RValue* outName)
{
    while (state != 2) {
        RValue name;
        RValue value;
        if (!Step(&name, &value)) break;
        bool skip = name.Kind() != RValueKind::String;
        const char* text = skip ? "" : Value_StringOrEmpty(&name);
        // Internal members such as the time of a Date begin with two brackets and stay hidden
        // unless asked for.
        if (!skip && !includeInternal && std::strlen(text) > 2 && text[0] == '[' && text[1] == '[') skip = true;
        if (!skip && (requiredFlags & RVALUE_FLAG_ENUMERABLE) && (value.flags & requiredFlags) == 0) skip = true;
        if (!skip && value.Kind() == RValueKind::Unset) skip = true;
        // origin is set for prototypes only. If the starting object answers this name with a
        // different value, a nearer member hides the one found here, so it is passed over.
        if (!skip && origin != nullptr) {
            RValue a;
            RValue b;
            JS_GetPropertyOf(origin, &a, text);
            JS_GetPropertyOf(object, &b, text);
            if (a.Kind() != b.Kind() || a.v64 != b.v64) skip = true;
            RValue_Free(&a);
            RValue_Free(&b);
        }
        RValue_Free(&value);
        if (!skip) {
            // The bytes move to the caller, so name is not released on this path.
            std::memcpy(static_cast<void*>(outName), &name, sizeof(RValue));
            return true;
        }
        RValue_Free(&name);
    }
    if (!walkPrototypes) return false;
    if (prototypeIterator == nullptr) {
        if (object->m_prototype == nullptr) return false;
        // Created when the object's own names are used up and kept between calls, since it holds
        // the position in the prototype.
        prototypeIterator = new PropertyIterator(object->m_prototype, requiredFlags);
        prototypeIterator->walkPrototypes = true;
        // Passes on the first object of the chain, not the direct neighbour: in a chain a, b, c
        // the iterators for b and c both compare against a.
        prototypeIterator->origin = origin != nullptr ? origin : object;
    }
    if (prototypeIterator->Next(outName)) return true;
    // Without clearing the flag as well, another call to Next would start the prototypes over
    // again.
    delete prototypeIterator;
    prototypeIterator = nullptr;
    walkPrototypes = false;  // the chain is done
    return false;
}
