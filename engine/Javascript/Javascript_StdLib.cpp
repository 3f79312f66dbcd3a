// The standard library's set-up: Function, the global values and functions,
// Object, Boolean, the error types, Number and Math; and the raise operations.
#include "Javascript/Javascript_Main.h"
#include "Javascript/Javascript_Object.h"

#include "Base/Common.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_GC.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Script.h"
#include "Function/Function_Internal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// Builds the script language's standard objects out of native routines and gives the engine its
// way of raising script errors. JS_InitStandardLibrary runs the set-up steps in a fixed order;
// they record the prototypes in the shared JS_Proto, which the routines, the wrapper makers and
// the error makers read later. Script calls arrive at routines that take a result, a self object
// and an argument list. A routine that fails raises an error through the JS_Throw functions and
// then returns by itself, since raising does not leave the C++ function.
void Array_InitPrototype();
void Array_ResetState();
void String_InitPrototype();
void JS_InitJSON();
void JS_InitRegExp();
void Date_InitPrototype();
void Date_ResetState();
void JS_ResetRegExp();

namespace {

// A bare reinterpretation with no test: null stays null, and the class or kind has to be checked
// by the routine that asked.
KTObjectBase* SelfObject(CInstance* self) { return reinterpret_cast<KTObjectBase*>(self); }

// The bits have a clear sign, a full exponent and a full mantissa, which is a quiet NaN. Copying
// them with memcpy gives the same pattern each time without breaking the aliasing rules.
double NaNValue()
{
    uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Without a global object this does nothing, so the set-up steps can still build their prototypes.
void GlobalMember(const char* name, const RValue* value, uint32_t flags)
{
    if (g_pGlobal != nullptr) JS_SetMember(g_pGlobal, name, value, flags);
}

// A constructor function object with its prototype in slot 0 and "prototype".
CScriptRef* MakeConstructor(RValue* out, JSNativeRoutine call, CScriptRefHook construct, KTObjectBase* proto,
                            uint32_t slotFlags)
{
    // The prototype is stored twice: in the internal slot with the caller's flags, and as the
    // named member with no flags, so that script can neither list, rewrite nor remove it.
    CScriptRef* ctor = JS_NewNativeFunction(out, call, 0);
    ctor->m_constructHook = construct;
    RValue p = JS_ObjectValue(proto);
    JS_SetInternalSlot(ctor, JS_SLOT_0, &p, slotFlags);
    JS_SetMember(ctor, "prototype", &p, 0);
    return ctor;
}

// ---- Function ---------------------------------------------------------------------------------

BUILTIN(FunctionProto_Empty) {}

// The this value of call, apply and bind: objects as they are, primitives as
// their wrappers, and the global object when there is none.
RValue DeriveThis(int argc, RValue* args)
{
    RValue out;
    RValue_InitUnset(&out);
    // An object is passed on as the same object, not a copy, so changes made by the called
    // function are seen by the caller.
    if (argc >= 1 && args[0].Kind() == RValueKind::Object && args[0].pObj != nullptr) {
        out = args[0];
        return out;
    }
    // Three cases end at the global object: no argument, an argument that is not a primitive, and
    // a primitive that fails to convert. Out is released first because a failed conversion may
    // have left something in it.
    if (argc < 1 || !JS_IsPrimitive(&args[0]) || F_JS_ToObject(&out, &args[0]) != 0) {
        RValue_Free(&out);
        out = JS_ObjectValue(g_pGlobal);
    }
    return out;
}

// The first argument is the this value and the rest are the function's own: f.call(o, 1, 2)
// arrives with argc 3 and passes on two arguments, starting at args + 1. With no arguments the
// list is null and its count 0.
BUILTIN(FunctionProto_Call)
{
    auto* f = SelfObject(self);
    if (!JS_IsFunctionObject(f)) {
        JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
        return;
    }
    RValue thisArg = DeriveThis(argc, args);
    JS_CallFunction(&thisArg, &result, f, argc > 0 ? argc - 1 : 0, argc > 0 ? args + 1 : nullptr);
    RValue_Free(&thisArg);
}

// Gathers the elements of the second argument into a temporary list and calls the function with
// it. The object is read by property name, so anything with a "length" and numbered members will
// do, not just an array.
BUILTIN(FunctionProto_Apply)
{
    auto* f = SelfObject(self);
    if (!JS_IsFunctionObject(f)) {
        JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
        return;
    }
    std::vector<RValue> list;
    if (argc >= 2 && args[1].Kind() == RValueKind::Object && args[1].pObj != nullptr) {
        RValue length;
        JS_GetValue(args[1].pObj, &length, "length");
        RValue n;
        // A missing length, or one that does not convert, counts as 0 and gives a call without
        // arguments.
        const double count = length.Kind() != RValueKind::Unset && F_JS_ToNumber(&n, &length) == 0 ? n.val : 0;
        RValue_Free(&length);
        // A length no argument list can have is refused rather than allocated.
        if (!(count >= 0) || count > 1000000) {
            // The test is written as a negated comparison so that NaN lands here too, together
            // with negative lengths. Exactly 1000000 is still accepted.
            JS_ThrowRangeError("NoMessage");
            return;
        }
        // The cast drops a fraction, so a length of 2.7 gives two arguments.
        list.resize(size_t(count));
        for (size_t i = 0; i < list.size(); ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%d", int(i));
            JS_GetValue(args[1].pObj, &list[i], name);
            // A hole in the list becomes undefined, so the positions of the later arguments do not
            // shift.
            if (list[i].Kind() == RValueKind::Unset) list[i] = RValue_Undefined();
        }
    } else if (argc >= 2 && args[1].Kind() != RValueKind::Undefined && args[1].Kind() != RValueKind::Null) {
        // Undefined and null pass the test above and leave the list empty, so f.apply(o, null)
        // calls f with no arguments.
        JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
        return;
    }
    RValue thisArg = DeriveThis(argc, args);
    JS_CallFunction(&thisArg, &result, f, int(list.size()), list.data());
    for (RValue& v : list)
        RValue_Free(&v);
    RValue_Free(&thisArg);
}

// `new Function(...)` makes nothing: functions cannot be made from text here,
// and the result stays as the caller set it up.
void JS_FunctionConstructor_Call(RValue*, KTObjectBase*, KTObjectBase*, int, RValue*) {}

// Bind installs this as both halves of the "caller" and "arguments" accessors, so that reading and
// writing them on a bound function each raise a TypeError.
BUILTIN(JS_ThrowerRoutine) { JS_ThrowTypeError("NoMessage"); }

// Makes a new function that carries the target's own entry points, and stores the this value and
// leading arguments on it. The new function does not call through the target; it stands beside it
// as a modified copy.
BUILTIN(FunctionProto_Bind)
{
    auto* f = SelfObject(self);
    if (!JS_IsFunctionObject(f)) {
        JS_ThrowTypeError("Using Function.prototype.bind on a non-callable object");
        return;
    }
    auto* target = static_cast<CScriptRef*>(f);
    // The old result is released first, because the new function object is written over it.
    RValue_Free(&result);
    CScriptRef* b = JS_NewNativeFunction(&result, target->m_callCpp, 0);
    // The steps below allocate more objects, so the new function is held on the collector's stack
    // until it is complete.
    GCContext_Push(b);
    b->m_callScript = target->m_callScript;
    b->m_codeEntry = target->m_codeEntry;
    b->m_constructHook = target->m_constructHook;
    b->m_boundOther = target->m_boundOther;
    // The members are copied before the changes below, so that "caller", "arguments" and "length"
    // end up with the bound function's values and not the target's.
    b->CopyMembersFrom(target);
    for (const char* name : {"caller", "arguments"}) {
        RValue thrower;
        JS_NewNativeFunction(&thrower, JS_ThrowerRoutine, 0);
        KTObjectBase* accessor = JS_NewAccessorObject();
        RValue slot = thrower;
        // Only the copy's kind changes to accessor; it still points to the thrower function, and
        // one copy serves both slots.
        slot.kind = uint32_t(RValueKind::Accessor);
        JS_SetInternalSlot(accessor, JS_SLOT_0, &slot, 0);
        JS_SetInternalSlot(accessor, JS_SLOT_1, &slot, 0);
        RValue a = JS_ObjectValue(accessor);
        JS_SetMember(b, name, &a, 0);
    }
    // The length counts the parameters still open after the bound arguments. A target of length 3
    // bound with a this value and one argument has argc 2, which gives 3 + 1 - 2 = 2. More bound
    // arguments than parameters give 0, not a negative length.
    if (RValue* length = JS_FindOwnCell(b, "length")) {
        const double n = length->Kind() == RValueKind::Number ? length->val : 0;
        // The assignment below replaces the whole cell, so its flags are saved here and put back
        // afterwards.
        const uint32_t flags = length->flags;
        *length = RValue_Real(std::max(0.0, std::trunc(n) + 1 - argc));
        length->flags = flags;
    }
    RValue thisArg = DeriveThis(argc, args);
    // The this value is settled at binding time: a primitive is wrapped once, here, and a missing
    // one is the global object.
    b->m_boundSelf = thisArg;
    RValue_Free(&thisArg);
    RValue boundArgs;
    // The this value is left out of the list, so args[1] becomes element 0. The array is stored
    // under a bracketed name with no flags, which keeps it out of enumeration.
    KTObjectBase* list = JS_CreateArray(&boundArgs, argc > 1 ? argc - 1 : 0);
    for (int i = 1; i < argc; ++i)
        ArrayStore_Set(list, i - 1, &args[i], JS_FLAGS_METHOD);
    JS_SetMember(b, "[[BoundArgs]]", &boundArgs, 0);
    GCContext_Pop();
}

BUILTIN(FunctionProto_ToString)
{
    auto* f = SelfObject(self);
    if (!JS_ClassIs(f, "Function") || !JS_IsFunctionObject(f)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    auto* ref = static_cast<CScriptRef*>(f);
    char text[1024];
    // A script function shows its name, and anything else is shown by the address of its native
    // routine. A name too long for the buffer is cut by snprintf.
    if (ref->m_callScript != nullptr && ref->m_callScript->m_name != nullptr)
        std::snprintf(text, sizeof text, "function %s() {}", ref->m_callScript->m_name);
    else
        std::snprintf(text, sizeof text, "function %p() {}", reinterpret_cast<void*>(ref->m_callCpp));
    RValue_SetString(&result, text);
}

}  // namespace

// Stands in for the four URI functions in the global table: the names exist and hold functions,
// and the error comes when one is called.
BUILTIN(JS_Unimplemented) { JS_ThrowReferenceError("unimplemented function"); }

namespace {

// ---- Global functions -----------------------------------------------------------------------------

// isNaN and isFinite report no conversion failure: a value that does not convert is NaN.
double LooseNumber(int argc, RValue* args)
{
    // A missing argument is converted as undefined, which gives NaN, so isNaN() is true and
    // isFinite() is false.
    RValue undefined = RValue_Undefined();
    RValue n = RValue_Real(NaNValue());
    if (F_JS_ToNumber(&n, argc >= 1 ? &args[0] : &undefined) != 0) return NaNValue();
    return n.val;
}

BUILTIN(Global_IsNaN) { result = RValue_Bool(std::isnan(LooseNumber(argc, args))); }

BUILTIN(Global_IsFinite) { result = RValue_Bool(std::isfinite(LooseNumber(argc, args))); }

// The result points into the caller's own text, which must outlive it. The terminating zero is no
// blank, so the loop ends there at the latest.
const char* SkipBlanks(const char* p)
{
    // Bytes only; a vertical tab is not skipped.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\f' || *p == '\r')
        ++p;
    return p;
}

// Reads args[0] without looking at argc, so the caller must have made sure there is one; both
// parse functions return early when there is not. Out is written only on success.
bool TextArgument(int argc, RValue* args, const char* failure, std::string* out)
{
    RValue s;
    RValue_InitUnset(&s);
    const int status = F_JS_ToString(&s, &args[0]);
    // Status 1 is the failure that still needs an error raised. Any other nonzero status gives
    // false without raising one here.
    if (status == 1) JS_ThrowTypeError(failure);
    if (status == 0) *out = Value_StringOrEmpty(&s);
    RValue_Free(&s);
    (void)argc;
    return status == 0;
}

BUILTIN(Global_ParseFloat)
{
    // NaN is set at the start, so the early returns below need not set a result.
    Result_Real(result, NaNValue());
    if (argc < 1) return;
    std::string s;
    if (!TextArgument(argc, args, "parseFloat expects a string as the first argument", &s)) return;
    const char* p = SkipBlanks(s.c_str());
    // strtod would skip the other white space (a vertical tab) itself.
    if (std::isspace(static_cast<unsigned char>(*p))) return;
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(p, &end);
    // No character was used, so the text does not begin with a number. Text after a number is no
    // obstacle: "12abc" gives 12.
    if (end == p) return;
    // A number too large for a double, such as "1e999", leaves NaN. Underflow also sets ERANGE but
    // is not infinite, so the tiny value or zero that strtod gives is kept.
    if (errno == ERANGE && std::isinf(d)) return;
    Result_Real(result, d);
}

// Works in a fixed order: blanks, sign, radix with an optional hex prefix, then digits. NaN is set
// first and stays the answer at each early return.
BUILTIN(Global_ParseInt)
{
    Result_Real(result, NaNValue());
    if (argc < 1) return;
    std::string s;
    if (!TextArgument(argc, args, "parseInt expects a string as the first argument", &s)) return;
    const char* p = SkipBlanks(s.c_str());
    int32_t sign = 1;
    if (*p == '-') {
        sign = -1;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    RValue undefined = RValue_Undefined();
    RValue r;
    if (F_JS_ToInt32(&r, argc >= 2 ? &args[1] : &undefined) != 0) return;
    int radix = int(r.val);
    // A missing second argument converts to 0, so 0 covers both "not given" and an explicit zero.
    // Only then does the text choose the radix: "0x1F" is read in 16, and other text in 10.
    if (radix == 0) {
        radix = 10;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            radix = 16;
            p += 2;
        }
    } else if (radix == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // An explicit 16 also allows the prefix. With other given radixes the x is just a
        // character: in radix 10, "0x1F" gives 0 and stops there.
        p += 2;
    }
    if (radix < 2 || radix > 36) return;
    // Setting bit 0x20 folds capitals onto small letters, so F and f are both 15. The 99 lies
    // above the largest radix, so a character that is no digit, the terminating zero included,
    // gives -1 and ends the loop below.
    auto digit = [radix](char c) {
        const int d = c >= '0' && c <= '9' ? c - '0'
                      : (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? (c | 0x20) - 'a' + 10
                                                               : 99;
        return d < radix ? d : -1;
    };
    // At least one digit is needed: an empty text, a lone sign or a bare "0x" keeps NaN.
    if (digit(*p) < 0) return;
    // The sum is unsigned, so overflow wraps modulo 2^32 and is well defined, where a signed sum
    // would not be.
    uint32_t value = 0;
    for (; digit(*p) >= 0; ++p)
        value = value * uint32_t(radix) + uint32_t(digit(*p));
    // The sign is applied in unsigned arithmetic as well. For "-ff" in radix 16, 255 times
    // 0xFFFFFFFF wraps to 0xFFFFFF01, which reads as -255 once made signed.
    Result_Real(result, double(int32_t(uint32_t(sign) * value)));
}

// ---- Object ----------------------------------------------------------------------------------------

BUILTIN(ObjectProto_ToString)
{
    auto* o = SelfObject(self);
    std::string text = "[object ";
    // An object without a class name, or no object at all, gives "[object Object]".
    text += o != nullptr && o->ClassName() != nullptr ? o->ClassName() : "Object";
    text += "]";
    RValue_SetString(&result, text.c_str());
}

BUILTIN(ObjectProto_ValueOf)
{
    auto* o = SelfObject(self);
    // Without a self the result is left as the caller set it.
    if (o == nullptr) return;
    RValue_Free(&result);
    result = JS_ObjectValue(o);
}

// The name argument of the Object.prototype methods; false (an exception
// pending) when it has no text.
bool KeyText(const RValue* args, int argc, std::string* name) { return JS_StringArg(args, argc, 0, name) == 0; }

BUILTIN(ObjectProto_HasOwnProperty)
{
    auto* o = SelfObject(self);
    // Set before the name is converted, so that false is what remains when the conversion raises
    // an error.
    result = RValue_Bool(false);
    std::string name;
    if (o == nullptr || !KeyText(args, argc, &name)) return;
    RValue own;
    JS_GetOwnProperty(o, &own, name.c_str());
    // An unset value is the sign that there is no such property. One that exists and holds
    // undefined still counts as owned.
    result = RValue_Bool(own.Kind() != RValueKind::Unset);
    RValue_Free(&own);
}

BUILTIN(ObjectProto_PropertyIsEnumerable)
{
    auto* o = SelfObject(self);
    result = RValue_Bool(false);
    std::string name;
    if (o == nullptr || !KeyText(args, argc, &name)) return;
    RValue own;
    JS_GetOwnProperty(o, &own, name.c_str());
    // Stricter than hasOwnProperty: a property whose value is undefined gives false here, whatever
    // its flags.
    result = RValue_Bool(own.Kind() != RValueKind::Unset && own.Kind() != RValueKind::Undefined &&
                         (own.flags & RVALUE_FLAG_ENUMERABLE));
    RValue_Free(&own);
}

BUILTIN(ObjectProto_IsPrototypeOf)
{
    auto* o = SelfObject(self);
    result = RValue_Bool(false);
    if (o == nullptr || argc < 1 || args[0].Kind() != RValueKind::Object || args[0].pObj == nullptr) return;
    int guard = 0;
    // The walk begins at the argument's prototype and not at the argument, so an object is not
    // normally its own prototype. The guard ends the walk after 100000 links should the chain run
    // in a circle.
    for (KTObjectBase* p = args[0].pObj->m_prototype; p != nullptr && guard < 100000; p = p->m_prototype, ++guard)
        if (p == o) {
            result = RValue_Bool(true);
            return;
        }
}

// Self's own "toString", called on self.
BUILTIN(ObjectProto_ToLocaleString)
{
    auto* o = SelfObject(self);
    RValue method;
    // Made unset at once, because the failure path frees it even when there was no self to look
    // the method up on.
    RValue_InitUnset(&method);
    if (o != nullptr) JS_GetPropertyOf(o, &method, "toString");
    if (o == nullptr || !JS_IsCallable(&method)) {
        RValue_Free(&method);
        JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue selfValue = JS_ObjectValue(o);
    // The method's result is passed on as it is, whether or not it is a string.
    JS_CallFunction(&selfValue, &result, method.pObj, 0, nullptr);
    RValue_Free(&method);
}

// The shared check of the Object functions that need an object. Null means that a TypeError has
// already been raised, so callers just return.
KTObjectBase* ObjectArgument(int argc, RValue* args)
{
    if (argc >= 1 && args[0].Kind() == RValueKind::Object && args[0].pObj != nullptr) return args[0].pObj;
    JS_ThrowTypeError("NoMessage");
    return nullptr;
}

BUILTIN(Object_Call)
{
    // Called as a plain function, Object wraps or passes on its argument. Undefined, null and no
    // argument at all go on to make a new empty object.
    if (argc >= 1 && args[0].kind != uint32_t(RValueKind::Undefined) && args[0].kind != uint32_t(RValueKind::Null)) {
        if (Object_ToObject(result, self, other, argc, &args[0]) == 1) JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue_Free(&result);
    JS_NewPlainObject(&result);
}

// The five primitive kinds are wrapped, and an object comes back as itself, so new Object(o) is o.
// Other kinds, a null object pointer and a missing argument fall through to a new empty object.
void Object_Construct(RValue* result, KTObjectBase*, KTObjectBase*, int argc, RValue* args)
{
    if (argc >= 1) {
        switch (args[0].Kind()) {
        case RValueKind::Number:
        case RValueKind::String:
        case RValueKind::Int32:
        case RValueKind::Int64:
        case RValueKind::Bool:
            if (F_JS_ToObject(result, &args[0]) != 0) JS_ThrowTypeError("Could not convert argument to new Object");
            return;
        case RValueKind::Object:
            if (args[0].pObj == nullptr) break;
            // The old result is released and made unset before the assignment, so that the
            // reference it held is given up.
            RValue_Free(result);
            RValue_InitUnset(result);
            *result = args[0];
            return;
        default:
            break;
        }
    }
    RValue_Free(result);
    JS_NewPlainObject(result);
}

BUILTIN(Object_GetPrototypeOf)
{
    KTObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    RValue_Free(&result);
    if (o->m_prototype != nullptr)
        result = JS_ObjectValue(o->m_prototype);
    else {
        // The null value is written field by field, with the flags cleared so that none are left
        // over from the earlier result.
        result.v64 = 0;
        result.flags = 0;
        result.kind = uint32_t(RValueKind::Null);
    }
}

BUILTIN(Object_GetOwnPropertyDescriptor)
{
    KTObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    RValue undefined = RValue_Undefined();
    RValue name;
    RValue_InitUnset(&name);
    // A missing name is converted as undefined, so the lookup then uses the text "undefined".
    const int status = F_JS_ToString(&name, argc >= 2 ? &args[1] : &undefined);
    if (status != 0) {
        RValue_Free(&name);
        // Status 1 is the failure without an error of its own; for other codes the function
        // returns without raising a second one.
        if (status == 1) JS_ThrowTypeError("Could not convert property name to a string");
        return;
    }
    RValue own;
    JS_GetOwnProperty(o, &own, Value_StringOrEmpty(&name));
    JS_FromPropertyDescriptor(&result, &own);
    RValue_Free(&own);
    RValue_Free(&name);
}

// Shared by keys and getOwnPropertyNames: flags of 1 restrict the iterator to enumerable
// properties, and 0 lets the others through as well.
void ListNames(RValue& result, KTObjectBase* o, uint32_t flags)
{
    KTObjectBase* out = JS_CreateArray(&result, 0);
    GCContext_Push(out);
    PropertyIterator it(o, flags);
    RValue name;
    while (it.Next(&name)) {
        // The current length is the next free index, so the names keep the iterator's order.
        ArrayStore_Set(out, ArrayStore_Length(out), &name, JS_FLAGS_MEMBER);
        RValue_Free(&name);
    }
    GCContext_Pop();
}

BUILTIN(Object_Keys)
{
    if (KTObjectBase* o = ObjectArgument(argc, args)) ListNames(result, o, 1);
}

BUILTIN(Object_GetOwnPropertyNames)
{
    if (KTObjectBase* o = ObjectArgument(argc, args)) ListNames(result, o, 0);
}

// Turns the script's descriptor object into a property value and its flags, then defines it
// through the object's hooks. False means that the TypeError has been raised.
bool DefineFromDescriptor(KTObjectBase* o, const char* name, const RValue* descriptor)
{
    RValue property;
    RValue_InitUnset(&property);
    if (JS_ToPropertyDescriptor(&property, descriptor) != 0) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    const int r = JS_PutThroughHooks(o, name, &property, true);
    RValue_Free(&property);
    // Code 2 is the refusal; any other code is taken as done.
    if (r == 2) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    return true;
}

// The enumerable own properties of props, each a descriptor, defined on o. All
// of them convert before the first is defined: one that does not defines none.
bool DefinePropertiesFrom(KTObjectBase* o, const RValue* props)
{
    RValue list;
    RValue_InitUnset(&list);
    if (JS_RequireObject(&list, props) != 0 || list.pObj == nullptr) {
        RValue_Free(&list);
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    // The names first, then one descriptor a name (the values are never copied).
    std::vector<std::string> names;
    {
        // The iterator's scope ends before any value is read, so the reads below work from a fixed
        // list of names.
        PropertyIterator it(list.pObj, 1);
        RValue name;
        while (it.Next(&name)) {
            names.emplace_back(Value_StringOrEmpty(&name));
            RValue_Free(&name);
        }
    }
    std::vector<RValue> properties(names.size());
    // Marks which names really gave a descriptor. A name whose value reads as unset keeps false
    // and is skipped when defining.
    std::vector<bool> present(names.size(), false);
    bool ok = true;
    for (size_t i = 0; ok && i < names.size(); ++i) {
        RValue d;
        JS_GetValue(list.pObj, &d, names[i].c_str());
        if (d.Kind() != RValueKind::Unset) {
            present[i] = true;
            ok = JS_ToPropertyDescriptor(&properties[i], &d) == 0;
        }
        RValue_Free(&d);
    }
    RValue_Free(&list);
    if (ok) {
        // The target is held on the collector's stack while the properties go in, since that can
        // allocate or run property hooks.
        GCContext_Push(o);
        // A refusal here stops the loop, but the properties defined before it stay on the object;
        // the all-or-nothing rule covers conversion alone.
        for (size_t i = 0; ok && i < names.size(); ++i)
            if (present[i] && JS_PutThroughHooks(o, names[i].c_str(), &properties[i], true) == 2) ok = false;
        GCContext_Pop();
    }
    // Reached on success and on failure alike, so converted descriptors are released even when
    // none was defined.
    for (RValue& p : properties)
        RValue_Free(&p);
    if (!ok) JS_ThrowTypeError("NoMessage");
    return ok;
}

BUILTIN(Object_Create)
{
    // Null is allowed beside an object, since it asks for an object with no prototype.
    if (argc < 1 || (args[0].Kind() != RValueKind::Object && args[0].Kind() != RValueKind::Null)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue_Free(&result);
    KTObjectBase* o = JS_NewPlainObject(&result);
    JS_SetPrototype(o, args[0].Kind() == RValueKind::Object ? args[0].pObj : nullptr);
    // The outcome is not needed: on failure the error is already raised, and the result already
    // holds the new object.
    if (argc >= 2) DefinePropertiesFrom(o, &args[1]);
}

BUILTIN(Object_DefineProperty)
{
    KTObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    std::string name;
    if (JS_StringArg(args, argc, 1, &name) != 0) return;
    RValue undefined = RValue_Undefined();
    // A missing descriptor is passed as undefined, so it fails or passes by the same conversion as
    // an explicit one.
    if (!DefineFromDescriptor(o, name.c_str(), argc >= 3 ? &args[2] : &undefined)) return;
    RValue_Free(&result);
    result = JS_ObjectValue(o);
}

BUILTIN(Object_DefineProperties)
{
    KTObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    RValue undefined = RValue_Undefined();
    if (!DefinePropertiesFrom(o, argc >= 2 ? &args[1] : &undefined)) return;
    RValue_Free(&result);
    result = JS_ObjectValue(o);
}

// Seal and freeze: every own property loses configurable (freeze: and
// writable, for data properties), array elements included; no new members.
bool Lock(KTObjectBase* o, uint32_t clear)
{
    // Arrays and argument objects keep their numbered elements in a separate store, so names have
    // to be sorted into elements and members below.
    const bool indexed = JS_ClassIs(o, "Array") || JS_ClassIs(o, "Arguments");
    std::vector<std::string> names;
    {
        // The names are collected before a flag changes, so the iterator never runs over an object
        // being altered. A filter of 0 includes the properties that are not enumerable.
        PropertyIterator it(o, 0);
        RValue name;
        while (it.Next(&name)) {
            names.emplace_back(Value_StringOrEmpty(&name));
            RValue_Free(&name);
        }
    }
    bool ok = true;
    GCContext_Push(o);
    for (const std::string& name : names) {
        // A fresh copy for each property, because accessors drop the writable bit from it and that
        // must not carry over to the next one.
        uint32_t c = clear;
        uint32_t index = 0;
        if (indexed && JS_IsIndexName(name.c_str(), &index)) {
            // Elements live in the element store, not among the members.
            if (RValue* e = ArrayStore_Element(o, int(index > 0x7FFFFFFF ? 0x7FFFFFFF : index))) {
                if (JS_IsAccessorValue(e)) c &= ~RVALUE_FLAG_WRITABLE;
                // Just the chosen bits go. Freezing a writable, configurable, enumerable element
                // leaves it enumerable alone.
                e->flags &= ~c;
            }
            continue;
        }
        RValue current;
        JS_GetOwnProperty(o, &current, name.c_str());
        if (current.Kind() == RValueKind::Unset) {
            // An object without property hooks (an instance, a struct of compiled
            // code) holds its members as they are: their flags change in place.
            if (RValue* cell = JS_FindOwnCell(o, name.c_str())) {
                if (JS_IsAccessorValue(cell)) c &= ~RVALUE_FLAG_WRITABLE;
                cell->flags &= ~c;
            }
            continue;
        }
        if (JS_IsAccessorValue(&current)) c &= ~RVALUE_FLAG_WRITABLE;
        current.flags &= ~c;
        // The property is defined again with its own value and fewer flags. This calls the default
        // routine directly and not the object's hook.
        const int r = JS_DefineOwnPropertyDefault(o, name.c_str(), &current, true);
        RValue_Free(&current);
        if (r == 2) {
            ok = false;
            break;
        }
    }
    GCContext_Pop();
    if (!ok) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    // Done last, and only when each property was accepted. After a refusal the object stays
    // extensible, though the properties handled before it keep their reduced flags.
    o->m_flags &= ~KTOBJECT_FLAG_EXTENSIBLE;
    return true;
}

// A counted copy of a member cell, without its ownership of a pointer.
void CopyOwn(RValue* out, const RValue* cell)
{
    RValue_InitUnset(out);
    *out = *cell;
    out->flags = cell->flags & ~RVALUE_FLAG_OWNED;
}

// isSealed and isFrozen look at the enumerable own properties only.
bool IsLocked(KTObjectBase* o, bool frozen)
{
    PropertyIterator it(o, 1);
    RValue name;
    bool locked = true;
    while (locked && it.Next(&name)) {
        RValue p;
        JS_GetOwnProperty(o, &p, Value_StringOrEmpty(&name));
        // The same fallback as in Lock: an object without property hooks reports nothing, so its
        // member cell is read directly.
        if (p.Kind() == RValueKind::Unset)
            if (RValue* cell = JS_FindOwnCell(o, Value_StringOrEmpty(&name))) CopyOwn(&p, cell);
        // Accessors have no writable state of their own, so for isFrozen just their configurable
        // flag matters.
        if (frozen && p.Kind() != RValueKind::Unset && !JS_IsAccessorValue(&p) &&
            (p.flags & RVALUE_FLAG_WRITABLE))
            locked = false;
        if (p.Kind() != RValueKind::Unset && (p.flags & RVALUE_FLAG_CONFIGURABLE)) locked = false;
        RValue_Free(&p);
        RValue_Free(&name);
    }
    // An extensible object is never locked, whatever its properties say. One with no enumerable
    // properties counts as both sealed and frozen as soon as it stops being extensible.
    return locked && !o->IsExtensible();
}

BUILTIN(Object_Seal)
{
    KTObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr || !Lock(o, RVALUE_FLAG_CONFIGURABLE)) return;
    RValue_Free(&result);
    result = JS_ObjectValue(o);
}

BUILTIN(Object_Freeze)
{
    KTObjectBase* o = ObjectArgument(argc, args);
    // Freezing is sealing with the writable bit added. When Lock fails its error is already
    // raised, and the result stays as it was.
    if (o == nullptr || !Lock(o, RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE)) return;
    RValue_Free(&result);
    result = JS_ObjectValue(o);
}

BUILTIN(Object_PreventExtensions)
{
    KTObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    // Existing properties keep their flags and can still be changed or deleted as those allow;
    // that is the difference from sealing.
    o->m_flags &= ~KTOBJECT_FLAG_EXTENSIBLE;
    RValue_Free(&result);
    result = JS_ObjectValue(o);
}

BUILTIN(Object_IsSealed)
{
    if (KTObjectBase* o = ObjectArgument(argc, args)) result = RValue_Bool(IsLocked(o, false));
}

BUILTIN(Object_IsFrozen)
{
    if (KTObjectBase* o = ObjectArgument(argc, args)) result = RValue_Bool(IsLocked(o, true));
}

BUILTIN(Object_IsExtensible)
{
    if (KTObjectBase* o = ObjectArgument(argc, args)) result = RValue_Bool(o->IsExtensible());
}

// ---- Boolean ---------------------------------------------------------------------------------

BUILTIN(Boolean_Call) { result = RValue_Bool(argc >= 1 && JS_ToBoolean(&args[0])); }

void Boolean_Construct(RValue* result, KTObjectBase*, KTObjectBase*, int argc, RValue* args)
{
    // No argument makes a wrapper of false.
    JS_MakeBooleanObject(result, argc >= 1 && JS_ToBoolean(&args[0]));
}

// Copies the wrapped value out of a wrapper object. It fails both for another class and for a
// right class without the hidden cell, so the caller cannot tell the two apart.
bool PrimitiveOf(CInstance* self, const char* className, RValue* out)
{
    auto* o = SelfObject(self);
    if (!JS_ClassIs(o, className)) return false;
    RValue* cell = JS_FindOwnCell(o, "[[PrimitiveValue]]");
    if (cell == nullptr) return false;
    *out = *cell;
    return true;
}

BUILTIN(BooleanProto_ToString)
{
    auto* o = SelfObject(self);
    if (!JS_ClassIs(o, "Boolean")) {
        JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
        return;
    }
    RValue* cell = JS_FindOwnCell(o, "[[PrimitiveValue]]");
    // A Boolean object without a usable hidden cell still gets a text and not an error.
    if (cell == nullptr || cell->Kind() == RValueKind::Unset) {
        RValue_SetString(&result, "unknown-bool");
        return;
    }
    // NaN is not 0: it reads as true.
    RValue_SetString(&result, cell->val != 0 ? "true" : "false");
}

BUILTIN(BooleanProto_ValueOf)
{
    auto* o = SelfObject(self);
    if (!JS_ClassIs(o, "Boolean")) {
        JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
        return;
    }
    RValue* cell = JS_FindOwnCell(o, "[[PrimitiveValue]]");
    // Here the same case leaves the result as the caller set it.
    if (cell == nullptr || cell->Kind() == RValueKind::Unset) return;
    result = RValue_Bool(cell->val != 0);
}

// ---- Errors -----------------------------------------------------------------------------------

KTObjectBase** ErrorPrototypeSlot(int i)
{
    // Gives the address of the JS_Proto field and not its value, so CreateErrorType can write
    // through it and the constructors read whatever is current. The index must be 0 to 6; it is
    // not checked.
    KTObjectBase** slots[] = {&JS_Proto.error,       &JS_Proto.evalError,   &JS_Proto.rangeError,
                              &JS_Proto.referenceError, &JS_Proto.syntaxError, &JS_Proto.typeError,
                              &JS_Proto.uriError};
    return slots[i];
}

// The order must match ErrorPrototypeSlot, since one index selects from both: 3 is ReferenceError
// here and the referenceError prototype there.
const char* const kErrorNames[] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                   "SyntaxError", "TypeError", "URIError"};

// The type index is a template argument because a native routine has no room for extra data; each
// type so gets a function of its own. Calling an error type without new makes an error object just
// as new does.
template <int I> void ErrorConstructRoutine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Error_Create(kErrorNames[I], *ErrorPrototypeSlot(I), result, argc, args);
}

template <int I> void ErrorConstructHook(RValue* result, KTObjectBase*, KTObjectBase*, int argc, RValue* args)
{
    Error_Create(kErrorNames[I], *ErrorPrototypeSlot(I), *result, argc, args);
}

BUILTIN(Error_ToString)
{
    auto* o = SelfObject(self);
    if (!JS_ClassIs(o, "Error")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    std::string parts[2];
    const char* names[2] = {"name", "message"};
    for (int i = 0; i < 2; ++i) {
        RValue v;
        JS_GetValue(o, &v, names[i]);
        RValue text;
        RValue_InitUnset(&text);
        // A part that is missing or does not convert stays empty, and the line after the loop
        // copes with that.
        if (v.Kind() != RValueKind::Unset && F_JS_ToString(&text, &v) == 0) parts[i] = Value_StringOrEmpty(&text);
        RValue_Free(&text);
        RValue_Free(&v);
    }
    // The separator appears only between two non-empty parts: "TypeError" and "bad" give
    // "TypeError: bad", while an empty message gives "TypeError" alone.
    std::string out = parts[0].empty() ? parts[1] : parts[1].empty() ? parts[0] : parts[0] + ": " + parts[1];
    RValue_SetString(&result, out.c_str());
}

template <int I> RValue CreateErrorType()
{
    RValue protoValue;
    KTObjectBase* proto = JS_NewPlainObject(&protoValue);
    proto->SetClassName("[[Error]]");
    // Type 0 hangs below Object.prototype and the others below Error.prototype, so a RangeError
    // also inherits from Error. Both prototypes must already exist at this point.
    JS_SetPrototype(proto, I == 0 ? JS_Proto.object : JS_Proto.error);
    *ErrorPrototypeSlot(I) = proto;
    RValue name;
    RValue_InitUnset(&name);
    RValue_MakeString(&name, kErrorNames[I]);
    JS_SetMember(proto, "name", &name, JS_FLAGS_METHOD);
    RValue_Free(&name);
    RValue message;
    RValue_InitUnset(&message);
    RValue_MakeString(&message, "");
    JS_SetMember(proto, "message", &message, JS_FLAGS_METHOD);
    RValue_Free(&message);
    JS_AddMethod(proto, "toString", Error_ToString, 0);
    RValue ctorValue;
    MakeConstructor(&ctorValue, ErrorConstructRoutine<I>, ErrorConstructHook<I>, proto, JS_FLAGS_METHOD);
    JS_SetMember(proto, "constructor", &ctorValue, 0);
    return ctorValue;
}

void Error_InitTypes()
{
    // A braced list is evaluated from left to right, so Error itself is made first and its
    // prototype is there for the six types after it.
    RValue ctors[7] = {CreateErrorType<0>(), CreateErrorType<1>(), CreateErrorType<2>(), CreateErrorType<3>(),
                       CreateErrorType<4>(), CreateErrorType<5>(), CreateErrorType<6>()};
    for (int i = 0; i < 7; ++i)
        GlobalMember(kErrorNames[i], &ctors[i], 0);
}

// The common path of the JS_Throw functions: makes an error object of the given type and hands it
// to JS_Throw. Control comes back here and then to the caller, which must return without doing
// more work.
void Raise(const char* type, KTObjectBase* proto, const char* message)
{
    RValue m;
    RValue_InitUnset(&m);
    RValue_MakeString(&m, message);
    // Error_Create frees its result before filling it, so it must be given a valid value, not raw
    // memory.
    RValue e = RValue_Undefined();
    Error_Create(type, proto, e, 1, &m);
    JS_Throw(&e);
    RValue_Free(&m);
    RValue_Free(&e);
}

// ---- Number -----------------------------------------------------------------------------------

bool NumberPrimitive(CInstance* self, double* out)
{
    // False means that the receiver is no Number object. A hidden value of another kind is read as
    // 0.
    RValue v;
    if (!PrimitiveOf(self, "Number", &v)) return false;
    *out = v.Kind() == RValueKind::Number ? v.val : 0.0;
    return true;
}

BUILTIN(Number_Call)
{
    if (argc < 1) {
        Result_Real(result, 0);
        return;
    }
    RValue n;
    // On failure the result is left alone; status 1 also raises the error here, as in the parse
    // functions.
    const int status = F_JS_ToNumber(&n, &args[0]);
    if (status == 1) JS_ThrowTypeError("Could not convert to a number");
    if (status == 0) Result_Real(result, n.val);
}

void Number_Construct(RValue* result, KTObjectBase*, KTObjectBase*, int argc, RValue* args)
{
    // Starts as 0, which is the value of new Number() and also the fallback when the conversion
    // leaves something that is not a number.
    RValue n = RValue_Real(0);
    if (argc >= 1) F_JS_ToNumber(&n, &args[0]);
    JS_MakeNumberObject(result, n.Kind() == RValueKind::Number ? n.val : 0.0);
}

BUILTIN(NumberProto_ValueOf)
{
    double d;
    if (!NumberPrimitive(self, &d)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    Result_Real(result, d);
}

BUILTIN(NumberProto_ToLocaleString)
{
    double d;
    if (!NumberPrimitive(self, &d)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue_SetString(&result, JS_NumberToText(d).c_str());
}

// Radix 10 uses the engine's usual number text; the other radixes are worked out digit by digit,
// first the whole part and then the fraction.
BUILTIN(NumberProto_ToString)
{
    double d;
    if (!NumberPrimitive(self, &d)) {
        JS_ThrowTypeError("Cannot use Number.prototype.toString on an object which is not of type Number.");
        return;
    }
    if (argc != 1 || args[0].Kind() == RValueKind::Undefined) {
        RValue_SetString(&result, JS_NumberToText(d).c_str());
        return;
    }
    const double rd = F_JS_ToInteger(&args[0]);
    // Reduces the radix to 32 bits by wrapping, so 4294967298 becomes 2. Infinity and NaN become
    // 0, which the range test below refuses.
    const int r = std::isfinite(rd) ? int(int32_t(uint32_t(uint64_t(int64_t(std::fmod(rd, 4294967296.0)))))) : 0;
    if (r == 10) {
        RValue_SetString(&result, JS_NumberToText(d).c_str());
        return;
    }
    if (r < 2 || r > 36) {
        JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
        return;
    }
    // These have no digits to work out. The radix is tested first, so a bad one is an error even
    // for NaN.
    if (std::isnan(d) || std::isinf(d)) {
        RValue_SetString(&result, JS_NumberToText(d).c_str());
        return;
    }
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The sign is set aside and the digits come from the absolute value. Negative zero is not
    // below 0 and so has no sign in the text.
    std::string out = d < 0 ? "-" : "";
    double m = std::fabs(d);
    double ip = std::floor(m);
    double frac = m - ip;
    if (ip == 0)
        out += '0';
    else {
        std::string digits;
        // Digits come out lowest first and are reversed afterwards: 26 in radix 16 gives 10, then
        // 1, collected as "a1" and appended as "1a".
        while (ip >= 1) {
            const double q = std::floor(ip / r);
            int digit = int(ip - q * r);
            // For very large values the division is rounded, and the remainder can fall outside
            // the radix; it is then taken as 0 to keep the table index valid.
            if (digit < 0 || digit >= r) digit = 0;
            digits += kDigits[digit];
            ip = q;
        }
        out.append(digits.rbegin(), digits.rend());
    }
    if (frac > 0) {
        out += '.';
        // A fraction that does not end in this radix stops at the buffer's size.
        for (int n = 0; frac > 0 && n < 1100; ++n) {
            // Each step moves one digit in front of the point: 0.75 in radix 8 becomes 6.0, giving
            // the digit 6 and no remainder, so the text ends in ".6".
            frac *= r;
            const int digit = int(frac);
            out += kDigits[digit < r ? digit : r - 1];
            frac -= digit;
        }
    }
    RValue_SetString(&result, out.c_str());
}

// A missing or undefined argument takes the fallback, which is 0 for toFixed and 5 for
// toExponential. The return value is always true; the range is checked by the callers.
bool DigitCount(int argc, RValue* args, double fallback, double* out)
{
    *out = argc >= 1 && args[0].Kind() != RValueKind::Undefined ? F_JS_ToInteger(&args[0]) : fallback;
    return true;
}

double ReceiverNumber(CInstance* self)
{
    double d = 0;
    NumberPrimitive(self, &d);
    return d;
}

BUILTIN(NumberProto_ToFixed)
{
    const double d = ReceiverNumber(self);
    double f;
    DigitCount(argc, args, 0, &f);
    if (f < 0 || f > 20) {
        JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
        return;
    }
    if (std::isnan(d)) {
        RValue_SetString(&result, "NaN");
        return;
    }
    // Larger values and the infinities take the usual number text. What is left has at most 21
    // digits before the point and 20 after it, well within the buffer.
    if (std::fabs(d) >= 1e21) {
        RValue_SetString(&result, JS_NumberToText(d).c_str());
        return;
    }
    char buf[256];
    std::snprintf(buf, sizeof buf, "%.*f", int(f), d);
    RValue_SetString(&result, buf);
}

BUILTIN(NumberProto_ToExponential)
{
    const double d = ReceiverNumber(self);
    double f;
    DigitCount(argc, args, 5, &f);
    if (f < 0 || f > 20) {
        JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
        return;
    }
    if (std::isnan(d)) {
        RValue_SetString(&result, "NaN");
        return;
    }
    char buf[256];
    std::snprintf(buf, sizeof buf, "%.*e", int(f), d);
    RValue_SetString(&result, buf);
}

BUILTIN(NumberProto_ToPrecision)
{
    const double d = ReceiverNumber(self);
    const bool given = argc >= 1 && args[0].Kind() != RValueKind::Undefined;
    double p = 0;
    if (given) {
        p = F_JS_ToInteger(&args[0]);
        // Tested before NaN is handled, so a precision out of range raises an error whatever the
        // number is.
        if (p < 1 || p > 20) {
            JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
            return;
        }
    }
    if (std::isnan(d)) {
        RValue_SetString(&result, "NaN");
        return;
    }
    if (!given) {
        RValue_SetString(&result, JS_NumberToText(d).c_str());
        return;
    }
    char buf[256];
    std::snprintf(buf, sizeof buf, "%.*g", int(p), d);
    const int len = int(std::strlen(buf));
    // The %g format drops trailing zeros, so whole numbers are padded here. For 5 with precision 3
    // the first text is "5", of length 1, and printing again with 3 - 1 = 2 decimals gives "5.00".
    if (int(p) > len && std::strchr(buf, '.') == nullptr) std::snprintf(buf, sizeof buf, "%.*f", int(p) - len, d);
    RValue_SetString(&result, buf);
}

// ---- Math ----------------------------------------------------------------------------------------

template <double (*F)(double)> void MathUnary(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // One routine for the Math functions of one argument, with the function itself as the template
    // argument. No argument gives NaN; an argument that fails to convert leaves the result
    // untouched.
    if (argc < 1) {
        Result_Real(result, NaNValue());
        return;
    }
    double x;
    if (JS_NumberArg(args, argc, 0, &x) != 0) return;
    Result_Real(result, F(x));
}

// These wrappers give each overloaded library function a single plain signature that can serve as
// MathUnary's template argument.
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }
double Round(double x)
{
    if (!std::isfinite(x)) return 0;
    const double r = std::round(x);
    return r >= -2147483648.0 && r <= 2147483647.0 ? r : 0;
}

BUILTIN(Math_Atan2)
{
    if (argc < 2) {
        Result_Real(result, NaNValue());
        return;
    }
    double y;
    double x;
    // The first argument is y and the second x, the same order as in C.
    if (JS_NumberArg(args, argc, 0, &y) != 0 || JS_NumberArg(args, argc, 1, &x) != 0) return;
    Result_Real(result, std::atan2(y, x));
}

void MinMax(bool max, RValue& result, int argc, RValue* args)
{
    // Starts at the value that any number beats, which is also the answer without arguments: max()
    // gives minus infinity and min() plus infinity.
    double acc = max ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    for (int i = 0; i < argc; ++i) {
        double v;
        if (JS_NumberArg(args, argc, i, &v) != 0) return;
        // Once NaN is in, it stays. The test comes after the conversion, so the remaining
        // arguments are still converted and can still raise an error.
        if (std::isnan(acc)) continue;
        if (std::isnan(v))
            acc = v;
        else if (max ? v > acc : v < acc)
            acc = v;
    }
    Result_Real(result, acc);
}

BUILTIN(Math_Max) { MinMax(true, result, argc, args); }
BUILTIN(Math_Min) { MinMax(false, result, argc, args); }

BUILTIN(Math_Pow)
{
    if (argc < 2) {
        Result_Real(result, NaNValue());
        return;
    }
    double y;
    double x;
    // The exponent is converted before the base, so when both fail the exponent's error comes
    // first.
    if (JS_NumberArg(args, argc, 1, &y) != 0 || JS_NumberArg(args, argc, 0, &x) != 0) return;
    double r;
    // The order of the cases matters. A NaN exponent wins even for a base of 1, where C's pow
    // gives 1; an exponent of 0 then gives 1 even for a NaN base.
    if (std::isnan(y))
        r = NaNValue();
    else if (y == 0)
        r = 1;
    else if (std::isnan(x))
        r = NaNValue();
    else if (std::isinf(y) && std::fabs(x) == 1)
        r = NaNValue();  // the script standard's answer, where C gives 1
    else
        r = std::pow(x, y);
    Result_Real(result, r);
}

BUILTIN(Math_Random) { Result_Real(result, Random_Real(1.0)); }

// ---- Set-up ----------------------------------------------------------------------------------

void JS_InitFunction()
{
    // Function.prototype is itself a function that does nothing; Object.prototype
    // does not exist yet and is linked in by JS_InitObject.
    RValue protoValue;
    RValue_InitUnset(&protoValue);
    CScriptRef* proto = RValue_MakeNewScriptRef(&protoValue);
    proto->m_kind = OBJECT_KIND_SCRIPTREF;
    proto->m_callCpp = FunctionProto_Empty;
    proto->SetClassName("[[Function]]");
    // The three hooks give this object the ordinary own-property behaviour; Lock and IsLocked
    // treat objects without hooks differently.
    proto->Extra()->getOwnProperty = JS_GetOwnPropertyDefault;
    proto->Extra()->defineOwnProperty = JS_DefineOwnPropertyDefault;
    proto->Extra()->deleteProperty = JS_DeletePropertyDefault;
    // Recorded before the methods below are added, because those methods are function objects
    // themselves.
    JS_Proto.function = proto;
    RValue len = RValue_Real(0);
    JS_SetMember(proto, "length", &len, 0);
    JS_AddMethod(proto, "toString", FunctionProto_ToString, 0);
    JS_AddMethod(proto, "apply", FunctionProto_Apply, 1);
    JS_AddMethod(proto, "call", FunctionProto_Call, 1);
    JS_AddMethod(proto, "bind", FunctionProto_Bind, 1);
    RValue ctorValue;
    // Function has an empty routine for a plain call and an empty one for new, so neither form
    // makes a function.
    MakeConstructor(&ctorValue, FunctionProto_Empty, JS_FunctionConstructor_Call, proto, JS_FLAGS_METHOD);
    JS_SetMember(proto, "constructor", &ctorValue, 0);
    GlobalMember("Function", &ctorValue, 0);
}

void JS_InitGlobals()
{
    // The three values are set without flags, so script cannot reassign undefined, NaN or
    // Infinity.
    RValue undefined = RValue_Undefined();
    GlobalMember("undefined", &undefined, 0);
    RValue nan = RValue_Real(NaNValue());
    GlobalMember("NaN", &nan, 0);
    RValue inf = RValue_Real(std::numeric_limits<double>::infinity());
    GlobalMember("Infinity", &inf, 0);
    const struct
    {
        const char* name;
        JSNativeRoutine routine;
    } kFunctions[] = {
        {"isNaN", Global_IsNaN},
        {"isFinite", Global_IsFinite},
        {"parseInt", Global_ParseInt},
        {"parseFloat", Global_ParseFloat},
        {"decodeURI", JS_Unimplemented},
        {"decodeURIComponent", JS_Unimplemented},
        {"encodeURI", JS_Unimplemented},
        {"encodeURIComponent", JS_Unimplemented},
    };
    for (const auto& f : kFunctions) {
        RValue fn;
        JS_NewNativeFunction(&fn, f.routine, 0);
        GlobalMember(f.name, &fn, JS_FLAGS_METHOD);
    }
    if (g_pGlobal != nullptr) {
        // Names the global object lacks are looked up among the engine's built-ins.
        RValue ts;
        KTObjectBase* builtins = JS_MakeBuiltinsObject(&ts);
        GlobalMember("ts", &ts, RVALUE_FLAG_ENUMERABLE);
        // The outer link is a direct field write, so the collector is told of the new reference by
        // the barrier that follows.
        g_pGlobal->m_outer = builtins;
        GC_WriteBarrier(g_pGlobal, builtins);
        // The global object becomes a member of itself, so script can reach it by the name
        // "global".
        RValue self = JS_ObjectValue(g_pGlobal);
        GlobalMember("global", &self, RVALUE_FLAG_ENUMERABLE);
    }
}

void JS_InitObject()
{
    RValue protoValue;
    KTObjectBase* proto = JS_NewPlainObject(&protoValue);
    proto->SetClassName("[[Object]]");
    // Set explicitly, because this object is the end of the prototype chain and must not have a
    // prototype of its own.
    JS_SetPrototype(proto, nullptr);
    JS_Proto.object = proto;
    // The objects made before Object.prototype existed take it now.
    JS_SetPrototype(JS_Proto.function, proto);
    // A prototype that the global object already has is kept.
    if (g_pGlobal != nullptr && g_pGlobal->m_prototype == nullptr) JS_SetPrototype(g_pGlobal, proto);
    if (g_pGlobal != nullptr && g_pGlobal->m_outer != nullptr) JS_SetPrototype(g_pGlobal->m_outer, proto);

    RValue ctorValue;
    // Set up by hand along the lines of MakeConstructor, which would pass 0 where this passes 1.
    CScriptRef* ctor = JS_NewNativeFunction(&ctorValue, Object_Call, 1);
    ctor->m_constructHook = Object_Construct;
    RValue p = JS_ObjectValue(proto);
    JS_SetInternalSlot(ctor, JS_SLOT_0, &p, JS_FLAGS_METHOD);
    JS_SetMember(ctor, "prototype", &p, 0);
    JS_SetMember(proto, "constructor", &ctorValue, JS_FLAGS_METHOD);
    JS_AddMethod(proto, "toString", ObjectProto_ToString, 0);
    JS_AddMethod(proto, "toLocaleString", ObjectProto_ToLocaleString, 0);
    JS_AddMethod(proto, "valueOf", ObjectProto_ValueOf, 0);
    JS_AddMethod(proto, "hasOwnProperty", ObjectProto_HasOwnProperty, 0);
    JS_AddMethod(proto, "isPrototypeOf", ObjectProto_IsPrototypeOf, 0);
    JS_AddMethod(proto, "propertyIsEnumerable", ObjectProto_PropertyIsEnumerable, 0);
    const struct
    {
        const char* name;
        JSNativeRoutine routine;
        int length;
    } kStatics[] = {
        {"getPrototypeOf", Object_GetPrototypeOf, 1},
        {"getOwnPropertyDescriptor", Object_GetOwnPropertyDescriptor, 2},
        {"getOwnPropertyNames", Object_GetOwnPropertyNames, 1},
        {"create", Object_Create, 2},
        {"defineProperty", Object_DefineProperty, 3},
        {"defineProperties", Object_DefineProperties, 2},
        {"seal", Object_Seal, 1},
        {"freeze", Object_Freeze, 1},
        {"preventExtensions", Object_PreventExtensions, 1},
        {"isSealed", Object_IsSealed, 1},
        {"isFrozen", Object_IsFrozen, 1},
        {"isExtensible", Object_IsExtensible, 1},
        {"keys", Object_Keys, 1},
    };
    // These go on the constructor and not on the prototype, so they are called as Object.keys(o)
    // and not inherited by objects.
    for (const auto& s : kStatics)
        JS_AddMethod(ctor, s.name, s.routine, s.length);
    GlobalMember("Object", &ctorValue, 0);
}

void Boolean_InitPrototype()
{
    RValue protoValue;
    KTObjectBase* proto = JS_NewPlainObject(&protoValue);
    proto->SetClassName("Boolean");
    // The prototype is itself a Boolean object that holds false, so the methods also work when
    // called on it directly.
    RValue f = RValue_Bool(false);
    JS_SetMember(proto, "[[PrimitiveValue]]", &f, 0);
    JS_Proto.boolean = proto;
    // The two methods are read-only here.
    RValue toString;
    JS_NewNativeFunction(&toString, BooleanProto_ToString, 0);
    JS_SetMember(proto, "toString", &toString, 0);
    RValue valueOf;
    JS_NewNativeFunction(&valueOf, BooleanProto_ValueOf, 0);
    JS_SetMember(proto, "valueOf", &valueOf, 0);
    RValue ctorValue;
    MakeConstructor(&ctorValue, Boolean_Call, Boolean_Construct, proto, JS_FLAGS_METHOD);
    JS_SetMember(proto, "constructor", &ctorValue, 0);
    GlobalMember("Boolean", &ctorValue, 0);
}

void JS_InitNumber()
{
    RValue protoValue;
    KTObjectBase* proto = JS_NewPlainObject(&protoValue);
    proto->SetClassName("Number");
    // As with Boolean, the prototype is a wrapper, here of 0, so Number.prototype.valueOf() gives
    // 0.
    RValue zero = RValue_Real(0);
    JS_SetMember(proto, "[[PrimitiveValue]]", &zero, 0);
    JS_Proto.number = proto;
    JS_AddMethod(proto, "toString", NumberProto_ToString, 0);
    JS_AddMethod(proto, "toLocaleString", NumberProto_ToLocaleString, 0);
    JS_AddMethod(proto, "valueOf", NumberProto_ValueOf, 0);
    JS_AddMethod(proto, "toFixed", NumberProto_ToFixed, 1);
    JS_AddMethod(proto, "toExponential", NumberProto_ToExponential, 1);
    JS_AddMethod(proto, "toPrecision", NumberProto_ToPrecision, 1);
    RValue ctorValue;
    CScriptRef* ctor = MakeConstructor(&ctorValue, Number_Call, Number_Construct, proto, JS_FLAGS_METHOD);
    JS_SetPrototype(ctor, JS_Proto.object);
    JS_SetMember(proto, "constructor", &ctorValue, 0);
    // MIN_VALUE is the smallest positive double, the denormal minimum, and not the most negative
    // number.
    const struct
    {
        const char* name;
        double value;
    } kConstants[] = {
        {"MAX_VALUE", std::numeric_limits<double>::max()},
        {"MIN_VALUE", std::numeric_limits<double>::denorm_min()},
        {"NaN", NaNValue()},
        {"NEGATIVE_INFINITY", -std::numeric_limits<double>::infinity()},
        {"POSITIVE_INFINITY", std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : kConstants) {
        RValue v = RValue_Real(c.value);
        JS_SetMember(ctor, c.name, &v, 0);
    }
    GlobalMember("Number", &ctorValue, 0);
}

void JS_InitMath()
{
    RValue mathValue;
    KTObjectBase* math = JS_NewPlainObject(&mathValue);
    math->SetClassName("Math");
    const struct
    {
        const char* name;
        double value;
    } kConstants[] = {
        {"E", 2.718281828459045},     {"LN10", 2.302585092994046},  {"LN2", 0.6931471805599453},
        {"LOG2E", 1.4426950408889634}, {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
        {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
    };
    // Stored without flags, so the constants cannot be changed from script; the functions below
    // are stored the same way.
    for (const auto& c : kConstants) {
        RValue v = RValue_Real(c.value);
        JS_SetMember(math, c.name, &v, 0);
    }
    const struct
    {
        const char* name;
        JSNativeRoutine routine;
    } kFunctions[] = {
        {"abs", MathUnary<Abs>},     {"acos", MathUnary<Acos>}, {"asin", MathUnary<Asin>},
        {"atan", MathUnary<Atan>},   {"atan2", Math_Atan2},     {"ceil", MathUnary<Ceil>},
        {"cos", MathUnary<Cos>},     {"exp", MathUnary<Exp>},   {"floor", MathUnary<Floor>},
        {"log", MathUnary<Log>},     {"max", Math_Max},         {"min", Math_Min},
        {"pow", Math_Pow},           {"random", Math_Random},   {"round", MathUnary<Round>},
        {"sin", MathUnary<Sin>},     {"sqrt", MathUnary<Sqrt>}, {"tan", MathUnary<Tan>},
    };
    for (const auto& f : kFunctions) {
        RValue fn;
        JS_NewNativeFunction(&fn, f.routine, 0);
        JS_SetMember(math, f.name, &fn, 0);
    }
    GlobalMember("Math", &mathValue, 0);
}

// Releases what out holds before building the wrapper, so out must be a valid value. The hidden
// cell written here is what the toString and valueOf routines later look for.
KTObjectBase* NewWrapper(RValue* out, KTObjectBase* proto, const char* className, const RValue* primitive)
{
    RValue_Free(out);
    KTObjectBase* o = JS_NewPlainObject(out);
    o->SetClassName(className);
    JS_SetPrototype(o, proto);
    JS_SetMember(o, "[[PrimitiveValue]]", primitive, 0);
    return o;
}

}  // namespace

void JS_MakeNumberObject(RValue* out, double value)
{
    RValue v = RValue_Real(value);
    NewWrapper(out, JS_Proto.number, "Number", &v);
}

void JS_MakeBooleanObject(RValue* out, bool value)
{
    RValue v = RValue_Bool(value);
    KTObjectBase* o = NewWrapper(out, JS_Proto.boolean, "Boolean", &v);
    // Slot 0: a plain object whose "constructor" is the wrapper.
    RValue ctorObject;
    KTObjectBase* c = JS_NewPlainObject(&ctorObject);
    // The helper object and the wrapper refer to each other, so neither is released before the
    // other by reference alone.
    RValue self = JS_ObjectValue(o);
    JS_SetMember(c, "constructor", &self, JS_FLAGS_METHOD);
    JS_SetInternalSlot(o, JS_SLOT_0, &ctorObject, JS_FLAGS_METHOD);
}

// These four read the prototype at the moment of raising, so they depend on Error_InitTypes having
// filled JS_Proto.
void JS_ThrowTypeError(const char* message) { Raise("TypeError", JS_Proto.typeError, message); }
void JS_ThrowRangeError(const char* message) { Raise("RangeError", JS_Proto.rangeError, message); }
void JS_ThrowReferenceError(const char* message) { Raise("ReferenceError", JS_Proto.referenceError, message); }
void JS_ThrowSyntaxError(const char* message) { Raise("SyntaxError", JS_Proto.syntaxError, message); }

// Builds an error object in result without raising it; Raise and the script constructors share it.
// The message comes from the first argument, and is empty when there is none.
void Error_Create(const char* typeName, KTObjectBase* prototype, RValue& result, int argc, RValue* args)
{
    // The text is copied out before result is released, so it survives even if both belong to the
    // same value.
    std::string message;
    if (argc > 0) message = KTGetString(args, 0);
    RValue_Free(&result);
    KTObjectBase* e = JS_NewPlainObject(&result);
    // The strings and the helper object below are allocated while the error is still unfinished,
    // so it is held on the collector's stack.
    GCContext_Push(e);
    JS_SetPrototype(e, prototype);
    e->SetClassName("Error");
    const char* names[3] = {"message", "name", "callstack"};
    const char* texts[3] = {message.c_str(), typeName, ""};
    for (int i = 0; i < 3; ++i) {
        RValue t;
        RValue_InitUnset(&t);
        RValue_MakeString(&t, texts[i]);
        // Set without flags, so the three members are fixed and not listed. The name is stored on
        // the error itself, though the prototype has one as well.
        JS_SetMember(e, names[i], &t, 0);
        RValue_Free(&t);
    }
    // Slot 0 gets a helper object whose "constructor" is the error itself, the same arrangement as
    // in JS_MakeBooleanObject.
    KTObjectBase* c = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false);
    JS_SetPrototype(c, JS_Proto.object);
    RValue self = JS_ObjectValue(e);
    JS_SetMember(c, "constructor", &self, JS_FLAGS_METHOD);
    RValue cv = JS_ObjectValue(c);
    JS_SetInternalSlot(e, JS_SLOT_0, &cv, JS_FLAGS_METHOD);
    GCContext_Pop();
}

void JS_InitStandardLibrary()
{
    // Cleared first, so that prototypes of an earlier set-up are not mistaken for current ones
    // while the new objects are made.
    JS_Proto = JSPrototypes{};
    Array_ResetState();
    GCContext_Push(g_pGlobal);
    // The order of these three is fixed: the later steps make functions, so Function.prototype
    // comes first, and JS_InitObject then links it, the global object and the built-ins object to
    // Object.prototype.
    JS_InitFunction();
    JS_InitGlobals();
    JS_InitObject();
    if (g_pGlobal != nullptr) {
        g_pGlobal->SetClassName("Object");
        // From here on the global object has ordinary own-property behaviour, like
        // Function.prototype.
        g_pGlobal->Extra()->getOwnProperty = JS_GetOwnPropertyDefault;
        g_pGlobal->Extra()->defineOwnProperty = JS_DefineOwnPropertyDefault;
        g_pGlobal->Extra()->deleteProperty = JS_DeletePropertyDefault;
    }
    // These steps come after Function and Object because they take both prototypes from JS_Proto.
    // Each adds its own constructor or object to the global object.
    Array_InitPrototype();
    String_InitPrototype();
    JS_InitMath();
    Boolean_InitPrototype();
    Error_InitTypes();
    JS_InitNumber();
    Date_InitPrototype();
    JS_InitRegExp();
    JS_InitJSON();
    GCContext_Pop();
}

// Drops the recorded prototypes and the state of the separate parts. The global object is not
// touched, and JS_InitStandardLibrary has to run again before the library is used.
void JS_ResetStandardLibrary()
{
    JS_Proto = JSPrototypes{};
    Array_ResetState();
    JS_ResetRegExp();
    Date_ResetState();
    JS_ResetExceptions();
}
