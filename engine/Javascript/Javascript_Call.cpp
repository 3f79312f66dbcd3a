// Calls of function objects: scripts (bytecode or compiled), native routines
// and the routines of built-in variables; getters and setters; arguments
// objects; the construct and has-instance hooks; function objects for scripts.
#include "Javascript/Javascript_Object.h"

#include "Code/Code_GC.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "Debug/Profiler.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

CInstance* AsInstance(KTObjectBase* o) { return reinterpret_cast<CInstance*>(o); }

// Gives the declared parameter count that RunScript pads to and the arguments object sizes its
// store by. A Number must lie above 0 and below 65536, otherwise the answer is 0, and a fraction
// is cut off (2.7 gives 2). An Int32 is clamped instead, so -3 gives 0. A missing member or
// another kind gives 0.
int FunctionLength(KTObjectBase* f)
{
    RValue* cell = JS_FindOwnCell(f, "length");
    if (cell == nullptr) return 0;
    switch (cell->Kind()) {
    case RValueKind::Number:
        return cell->val > 0 && cell->val < 65536 ? int(cell->val) : 0;
    case RValueKind::Int32:
        return std::clamp(cell->v32, 0, 65535);
    default:
        return 0;
    }
}

// Linear search by pointer, -1 when the script is not in the table. RunScript then runs nothing
// and leaves the result as it was.
int ScriptIndexOf(CScript* script)
{
    const int n = Script_Count();
    for (int i = 0; i < n; ++i)
        if (Script_Get(i) == script) return i;
    return -1;
}

// Runs a script with the given self: bytecode through the VM with a locals
// object of its own, compiled code through the script runner.
void RunScript(CScriptRef* f, KTObjectBase* self, RValue* result, int argc, RValue* args)
{
    CScript* script = f->m_callScript;
    CCode* code = script->m_code;
    // The arguments object counts the arguments given; its store has room for
    // the declared ones too.
    const bool usesArguments = code != nullptr && (code->m_flags & 1) != 0;
    RValue arguments;
    // Has to come before the padding below, which replaces args and argc: with two parameters
    // declared and one argument given, the object still reports a length of 1.
    if (usesArguments) JS_CreateArgumentsObject(&arguments, f, argc, args, false);
    const int length = FunctionLength(f);
    std::vector<RValue> padded;
    // Missing parameters read as undefined: with a length of 3 and one argument, the script gets
    // that argument, two undefined values and an argc of 3. Surplus arguments are passed on uncut.
    if (length > argc) {
        padded.resize(size_t(length));
        for (int i = 0; i < length; ++i) {
            if (i < argc)
                padded[size_t(i)] = args[i];
            else
                padded[size_t(i)] = RValue_Undefined();
        }
        // args now points into the vector's storage, so padded must neither grow nor go away
        // before the call is over.
        args = padded.data();
        argc = length;
    }
    if (code != nullptr) {
        // Code without locals still gets an object with one slot.
        KTObjectBase* locals = VM_NewLocalsObject(std::max<int>(code->m_localsCount, 1));
        // m_boundOther holds the scope that JS_MakeScriptFunction captured. Linking it as the
        // outer object ties this call's locals to those of the call that made the function.
        if (f->m_boundOther.Kind() == RValueKind::Object && f->m_boundOther.pObj != nullptr) {
            locals->m_outer = f->m_boundOther.pObj;
            GC_WriteBarrier(locals, locals->m_outer);
        }
        const bool keepsLocals = (code->m_flags & 2) != 0;
        {
            // The inner block ends the profiling scope right after execution, so releasing the
            // locals is not counted against the code.
            ProfileScope section(kProfileCode, code->m_codeIndex);
            VM_ExecuteCode(code, AsInstance(self), AsInstance(self), result, locals, argc, args, 0,
                           usesArguments ? arguments.pObj : nullptr);
        }
        // Released at once unless the code keeps it, may reach it through its
        // arguments object, or a function made during the call took it as its scope.
        if (!usesArguments && !keepsLocals && (locals->m_flags & KTOBJECT_FLAG_KEPT_SCOPE) == 0) {
            // The object no longer exists after the free, so the forget call has to come first.
            GC_ForgetObject(locals);
            GC_FreeObject(locals);
        }
    } else {
        const int index = ScriptIndexOf(script);
        // The script runner releases the values it is given: it gets copies.
        std::vector<RValue> copies(size_t(std::max(argc, 0)));
        for (int i = 0; i < argc; ++i)
            copies[size_t(i)] = args[i];
        if (index >= 0) Script_Execute(index, AsInstance(self), AsInstance(self), argc, result, copies.data());
        for (RValue& c : copies)
            RValue_Free(&c);
    }
    for (RValue& p : padded)
        RValue_Free(&p);
}

// Gives the routine a result to write to even when the caller passes none; that scratch value is
// released afterwards. Self goes in twice, as self and as other.
void RunNative(CScriptRefRoutine routine, KTObjectBase* self, RValue* result, int argc, RValue* args)
{
    RValue scratch = RValue_Undefined();
    RValue* out = result != nullptr ? result : &scratch;
    // Keeps self on the collector's context while the routine runs. Each push needs its pop, so an
    // early return between them would leave the context unbalanced.
    GCContext_Push(self);
    routine(*out, AsInstance(self), AsInstance(self), argc, args);
    GCContext_Pop();
    RValue_Free(&scratch);
}

// The object a call runs with: primitives become their wrappers. A native
// routine reads a text's characters through the String hook, so its wrapper
// goes without the per-character members that only enumeration lists.
KTObjectBase* SelfObject(RValue* self, RValue* boxed, bool native, CScriptRefRoutine routine)
{
    if (self == nullptr) return nullptr;
    if (self->Kind() == RValueKind::Object) return self->pObj;
    if (self->Kind() == RValueKind::Undefined || self->Kind() == RValueKind::Null ||
        self->Kind() == RValueKind::Unset)
        return nullptr;
    // The lent receiver is tried first and leaves boxed untouched. When none can be lent, the text
    // falls through to the wrapper below.
    if (native && self->Kind() == RValueKind::String && JS_IsTextMethod(routine))
        if (KTObjectBase* lent = JS_LendStringReceiver(self)) return lent;
    if (native && self->Kind() == RValueKind::String) {
        JS_MakeStringReceiver(boxed, self);
        return boxed->pObj;
    }
    // A value that cannot be converted gives no self at all, and the call still goes ahead.
    if (F_JS_ToObject(boxed, self) == 0 && boxed->Kind() == RValueKind::Object) return boxed->pObj;
    return nullptr;
}

}  // namespace

// Returns 1 when the value is not a function object; nothing has run then and result is untouched.
// Otherwise the status is that of JS_CallFunction.
int JS_CallValue(RValue* self, RValue* result, RValue* callable, int argc, RValue* args)
{
    if (callable == nullptr || callable->Kind() != RValueKind::Object || callable->pObj == nullptr ||
        callable->pObj->m_kind != OBJECT_KIND_SCRIPTREF)
        return 1;
    return JS_CallFunction(self, result, callable->pObj, argc, args);
}

// Settles self, then the arguments, then the kind of routine. A script wins over a native routine,
// and a native routine is first offered to JS_CallBuiltinRow, which returns false for functions
// without a built-in row so that they reach RunNative. Returns 1 for something that is not a
// function, 2 when an exception is unwinding after the call, and 0 otherwise.
int JS_CallFunction(RValue* self, RValue* result, KTObjectBase* function, int argc, RValue* args)
{
    if (function == nullptr || function->m_kind != OBJECT_KIND_SCRIPTREF) return 1;
    auto* f = static_cast<CScriptRef*>(function);
    // May hold the wrapper that selfObject points to, so it is released only after the routine has
    // returned.
    RValue boxed;
    KTObjectBase* selfObject;
    // A bound self replaces the call's own self, which is then not even converted.
    if (f->m_boundSelf.Kind() == RValueKind::Object && f->m_boundSelf.pObj != nullptr)
        selfObject = f->m_boundSelf.pObj;
    else
        selfObject = SelfObject(self, &boxed, f->m_callScript == nullptr, f->m_callCpp);
    // Null args force the count to 0, so the loops below cannot read through the null pointer.
    if (argc < 0 || args == nullptr) argc = 0;
    // A bound function passes its bound arguments before the call's own.
    std::vector<RValue> joined;
    // Static, so the name is built once and not on every call.
    static JSMemberName boundArgsName{"[[BoundArgs]]"};
    if (RValue* bound = JS_FindOwnCellNamed(f, boundArgsName);
        bound != nullptr && bound->Kind() == RValueKind::Object && ArrayStore_Length(bound->pObj) > 0) {
        const int n = ArrayStore_Length(bound->pObj);
        // With 1 and 2 bound and a call passing 3, the routine sees 1, 2, 3 and an argc of 3.
        // RunScript pads against this joined count.
        joined.resize(size_t(n + argc));
        for (int i = 0; i < n; ++i) {
            // A hole in the bound list is passed as undefined, so the later arguments keep their
            // positions.
            RValue* e = ArrayStore_Element(bound->pObj, i);
            if (e != nullptr && e->Kind() != RValueKind::Unset)
                joined[size_t(i)] = *e;
            else
                joined[size_t(i)] = RValue_Undefined();
        }
        for (int i = 0; i < argc; ++i)
            joined[size_t(n + i)] = args[i];
        args = joined.data();
        argc = int(joined.size());
    }
    if (f->m_callScript != nullptr)
        RunScript(f, selfObject, result, argc, args);
    else if (f->m_callCpp != nullptr && !JS_CallBuiltinRow(f, selfObject, result, argc, args))
        RunNative(f->m_callCpp, selfObject, result, argc, args);
    RValue_Free(&boxed);
    for (RValue& v : joined)
        RValue_Free(&v);
    // Read last, so the temporaries above are released even when the call threw.
    return JS_Exception.unwinding ? 2 : 0;
}

namespace {

// Shared path for reads and writes: JS_SLOT_0 holds the getter, JS_SLOT_1 the setter, and a null
// value means a read. Reading without a getter sets out to undefined; writing without a setter
// does nothing.
void CallAccessor(KTObjectBase* self, RValue* out, KTObjectBase* accessor, int slotId, RValue* value)
{
    if (accessor == nullptr || accessor->m_kind != OBJECT_KIND_ACCESSOR) return;
    RValue* slot = JS_InternalSlot(accessor, slotId);
    if (slot == nullptr || slot->Kind() == RValueKind::Unset || slot->pObj == nullptr ||
        (slot->Kind() != RValueKind::Accessor && slot->Kind() != RValueKind::Object)) {
        if (out != nullptr && slotId == JS_SLOT_0) {
            RValue_Free(out);
            *out = RValue_Undefined();
        }
        return;
    }
    KTObjectBase* fn = slot->pObj;
    if (fn->m_kind != OBJECT_KIND_SCRIPTREF) return;
    auto* f = static_cast<CScriptRef*>(fn);
    const int argc = value != nullptr ? 1 : 0;
    RValue scratch = RValue_Undefined();
    // A setter call has no out, so whatever the function returns lands in scratch and is dropped.
    RValue* result = out != nullptr ? out : &scratch;
    if (f->m_callScript != nullptr || f->m_callCpp != nullptr) {
        RValue selfValue;
        // Self may be null here: the value is then an object with a null pointer, which SelfObject
        // hands on as no self.
        selfValue.pObj = self;
        selfValue.kind = uint32_t(RValueKind::Object);
        // The status is not passed on; a thrown exception shows in JS_Exception.unwinding.
        JS_CallFunction(&selfValue, result, f, argc, value);
    } else if (RValue* routine = JS_FindOwnCell(f, "[[Call_Cpp_Builtin]]");
               routine != nullptr && routine->Kind() == RValueKind::Ptr && routine->ptr != nullptr) {
        auto call = reinterpret_cast<JSVariableRoutine>(routine->ptr);
        // Variable routines take an instance, or none for the global ones.
        CInstance* instance = self != nullptr && self->m_kind == OBJECT_KIND_INSTANCE ? AsInstance(self) : nullptr;
        GCContext_Push(self);
        // One parameter serves both directions: the routine gets the value to store on a write, or
        // the place for its answer on a read.
        call(instance, 0, value != nullptr ? value : result);
        GCContext_Pop();
    }
    RValue_Free(&scratch);
}

}  // namespace

void JS_CallGetter(KTObjectBase* self, RValue* out, KTObjectBase* accessor)
{
    CallAccessor(self, out, accessor, JS_SLOT_0, nullptr);
}

void JS_CallSetter(KTObjectBase* self, RValue* value, KTObjectBase* accessor)
{
    CallAccessor(self, nullptr, accessor, JS_SLOT_1, value);
}

void JS_CreateArgumentsObject(RValue* result, KTObjectBase* function, int argc, RValue* args, bool strict)
{
    KTObjectBase* a = JS_NewPlainObject(result);
    // Kept on the collector's context because the members and the store are allocated while the
    // object is still being built.
    GCContext_Push(a);
    a->SetClassName("Arguments");
    a->Extra()->getOwnProperty = JS_ArgumentsGetOwnProperty;
    RValue len = RValue_Real(argc);
    JS_SetMember(a, "length", &len, JS_FLAGS_METHOD);
    // With three parameters declared and one argument given, the length member says 1 while the
    // store has three elements. A null function counts as declaring none.
    const int length = std::max(function != nullptr ? FunctionLength(function) : 0, argc);
    KTObjectBase* store = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNDEFINED, false);
    RValue storeValue;
    storeValue.pObj = store;
    storeValue.kind = uint32_t(RValueKind::Object);
    JS_SetInternalSlot(a, JS_SLOT_1, &storeValue, 0);
    ArrayStore_SetLength(a, length);
    for (int i = argc - 1; i >= 0; --i)
        ArrayStore_Set(a, i, &args[i], JS_FLAGS_MEMBER);
    if (!strict && function != nullptr) {
        RValue callee;
        callee.pObj = function;
        callee.kind = uint32_t(RValueKind::Object);
        callee.flags = JS_FLAGS_METHOD;
        JS_PutThroughHooks(a, "callee", &callee, false);
    }
    GCContext_Pop();
}

// The new object takes its prototype from the function's JS_SLOT_0, or none if that holds no
// object. Only a script is then run, with the new object as self; its return value goes to
// ignored, so result stays the new object.
void JS_FunctionConstruct(RValue* result, KTObjectBase* function, KTObjectBase*, int argc, RValue* args)
{
    KTObjectBase* o = JS_NewPlainObject(result);
    if (function == nullptr || function->m_kind != OBJECT_KIND_SCRIPTREF) return;
    RValue* proto = JS_InternalSlot(function, JS_SLOT_0);
    JS_SetPrototype(o, proto != nullptr && proto->Kind() == RValueKind::Object ? proto->pObj : nullptr);
    auto* f = static_cast<CScriptRef*>(function);
    if (f->m_callScript != nullptr) {
        RValue self = *result;
        RValue ignored = RValue_Undefined();
        JS_CallFunction(&self, &ignored, f, argc, args);
        RValue_Free(&ignored);
        RValue_Free(&self);
    }
}

// Returns 1 when the function's prototype object is on the value's prototype chain, 0 when it is
// not or the value is no object, and 2 when the function has no prototype object. The walk starts
// at the value's prototype, so the value itself does not count.
int JS_HasInstanceDefault(KTObjectBase* function, const RValue* value)
{
    if (value->Kind() != RValueKind::Object || value->pObj == nullptr) return 0;
    RValue* proto = JS_InternalSlot(function, JS_SLOT_0);
    if (proto == nullptr || proto->Kind() != RValueKind::Object || proto->pObj == nullptr) return 2;
    int guard = 0;
    // The step limit ends the walk on a chain that loops back on itself; the answer is then 0.
    for (KTObjectBase* p = value->pObj->m_prototype; p != nullptr && guard < 100000; p = p->m_prototype, ++guard)
        if (p == proto->pObj) return 1;
    return 0;
}

CScriptRef* JS_NewNativeFunction(RValue* out, JSNativeRoutine routine, int length)
{
    // Overwrites out without releasing it, so out must not own a value on entry.
    // JS_MakeScriptFunction does release its out.
    RValue_InitUnset(out);
    CScriptRef* f = RValue_MakeNewScriptRef(out);
    out->flags = 0;
    f->m_kind = OBJECT_KIND_SCRIPTREF;
    f->m_callCpp = routine;
    JS_SetPrototype(f, JS_Proto.function);
    f->m_flags |= KTOBJECT_FLAG_EXTENSIBLE;
    f->SetClassName("Function");
    f->Extra()->getOwnProperty = JS_GetOwnPropertyDefault;
    f->Extra()->defineOwnProperty = JS_DefineOwnPropertyDefault;
    f->Extra()->deleteProperty = JS_DeletePropertyDefault;
    RValue len = RValue_Real(length);
    JS_SetMember(f, "length", &len, 0);
    return f;
}

void JS_AddMethod(KTObjectBase* object, const char* name, JSNativeRoutine routine, int length)
{
    RValue f;
    JS_NewNativeFunction(&f, routine, length);
    JS_SetMember(object, name, &f, JS_FLAGS_METHOD);
}

// Returns false and leaves out alone when there is no such script. Otherwise out gets a new
// function object with its own prototype object, ready for both plain calls and construction.
bool JS_MakeScriptFunction(RValue* out, int scriptIndex)
{
    CScript* script = Script_Get(scriptIndex);
    if (script == nullptr) return false;
    RValue_Free(out);
    RValue_InitUnset(out);
    CScriptRef* f = RValue_MakeNewScriptRef(out);
    out->flags = 0;
    f->m_kind = OBJECT_KIND_SCRIPTREF;
    GCContext_Push(f);
    JS_SetPrototype(f, JS_Proto.function);
    f->m_flags |= KTOBJECT_FLAG_EXTENSIBLE;
    f->SetClassName("Function");
    f->Extra()->getOwnProperty = JS_GetOwnPropertyDefault;
    f->Extra()->defineOwnProperty = JS_DefineOwnPropertyDefault;
    f->Extra()->deleteProperty = JS_DeletePropertyDefault;
    // A function made while code runs captures that call's locals as its scope, and RunScript
    // links them as the outer object later. Made outside any call, it gets no scope here.
    if (VM_State.current != nullptr && VM_State.current->locals != nullptr) {
        RValue scope;
        scope.pObj = VM_State.current->locals;
        scope.kind = uint32_t(RValueKind::Object);
        f->m_boundOther = scope;
        GC_WriteBarrier(f, scope.pObj);
        // The call's locals object now outlives the call.
        scope.pObj->m_flags |= KTOBJECT_FLAG_KEPT_SCOPE;
        ++VM_State.current->keptLocals;
    }
    f->m_codeEntry = script->m_code;
    f->m_callScript = script;
    // FunctionLength reads this member back on each call. A script without bytecode gets 0, so its
    // arguments are not padded.
    RValue len = RValue_Real(script->m_code != nullptr ? script->m_code->m_argCount : 0);
    JS_SetMember(f, "length", &len, 0);
    f->m_constructHook = JS_FunctionConstruct;
    // Each function gets a prototype object of its own, whose constructor member points back at
    // the function.
    KTObjectBase* proto = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false);
    JS_SetPrototype(proto, JS_Proto.object);
    proto->SetClassName("FunctionPrototype");
    RValue self = *out;
    JS_SetMember(proto, "constructor", &self, JS_FLAGS_METHOD);
    RValue_Free(&self);
    RValue protoValue;
    protoValue.pObj = proto;
    protoValue.kind = uint32_t(RValueKind::Object);
    // This slot is what JS_FunctionConstruct gives to new objects and what JS_HasInstanceDefault
    // looks for.
    JS_SetInternalSlot(f, JS_SLOT_0, &protoValue, JS_FLAGS_METHOD);
    GCContext_Pop();
    return true;
}
