// Array objects: the element store, "length", the constructor and the
// methods of Array.prototype, and the quicksort behind sort.
#include "Javascript/Javascript_Object.h"

#include "Javascript/Javascript_Compare.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_GC.h"
#include "Code/Code_Interface.h"
#include "Function/Function_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The one accessor object behind every array's "length".
KTObjectBase* g_LengthAccessor = nullptr;

// Finds the object whose slots hold the elements. It hangs in internal slot 1 of the array, put
// there by JS_CreateArray; null means that the slot is missing or holds something other than an
// object, and callers take that as "not a usable array".
KTObjectBase* Store(KTObjectBase* array)
{
    RValue* s = JS_InternalSlot(array, JS_SLOT_1);
    return s != nullptr && s->Kind() == RValueKind::Object ? s->pObj : nullptr;
}

// Grows the slot block to at least capacity and does not shrink it. The block may move, so a
// pointer from ArrayStore_Element must not be kept across a call that can grow the same array.
// m_slotCount, the script's length, is left to the caller.
void Reserve(KTObjectBase* store, int capacity)
{
    if (capacity <= store->m_slotCapacity && store->m_slots != nullptr) return;
    // A store without a block has no initialised slots, whatever its capacity says, so the loop
    // below then starts at 0.
    const int old = store->m_slots != nullptr ? store->m_slotCapacity : 0;
    // Values move as raw bytes, so they are neither copied nor released here. At least one slot is
    // requested, which keeps realloc away from a size of zero.
    auto* slots = static_cast<RValue*>(std::realloc(static_cast<void*>(store->m_slots),
                                                    sizeof(RValue) * size_t(capacity > 0 ? capacity : 1)));
    if (slots == nullptr) std::abort();
    // New slots must read as Unset: ArrayStore_Set releases the old content of a slot before it
    // overwrites it, and Unset is also how a hole is recognised.
    for (int i = old; i < capacity; ++i)
        RValue_InitUnset(&slots[i]);
    store->m_slots = slots;
    store->m_slotCapacity = capacity;
}

// Returns the receiver only if it has both the class name "Array" and an element store. The
// methods use a null result to choose between throwing and the generic path.
KTObjectBase* SelfArray(CInstance* self)
{
    auto* o = reinterpret_cast<KTObjectBase*>(self);
    return JS_ClassIs(o, "Array") && Store(o) != nullptr ? o : nullptr;
}

// A null element, meaning an index outside the array, counts as a hole too. Loops that run script
// callbacks rely on this when the array shrinks under them.
bool IsHole(const RValue* e) { return e == nullptr || e->Kind() == RValueKind::Unset; }

// Requires an array receiver for the methods that work on the element store.
KTObjectBase* RequireArray(CInstance* self, const char* method)
{
    // On failure the error is raised and null is returned; the caller has to return at once, since
    // raising an error does not leave the C++ function.
    KTObjectBase* a = SelfArray(self);
    if (a == nullptr) JS_ThrowTypeError((std::string("Array.prototype.") + method + " called on a non-array").c_str());
    return a;
}

// ---- Any receiver, through the property operations -------------------------------------
//
// The generic methods (pop, push, reverse, shift, slice, splice, join and
// toLocaleString) take any object: "length" and the elements by their decimal
// names. An array receiver goes straight to its element store, which gives the
// same answers.

std::string IndexName(uint32_t k)
{
    // The largest index, 4294967295, needs 10 digits and a terminating zero, so 16 bytes hold any
    // value.
    char name[16];
    std::snprintf(name, sizeof name, "%u", k);
    return name;
}

// Reads "length" as an unsigned 32-bit number for receivers without an element store. The read can
// run a script getter, so callers check Unwinding before they act on the result.
uint32_t GenericLength(KTObjectBase* o)
{
    RValue len;
    JS_GetValue(o, &len, "length");
    const RValueKind k = len.Kind();
    // No "length" at all is an empty list.
    const uint32_t n = k == RValueKind::Unset || k == RValueKind::Undefined || k == RValueKind::Null
                           ? 0
                           : KTGetUint32(&len, 0);
    RValue_Free(&len);
    return n;
}

// Tells an absent element from one that holds undefined: only Unset counts as absent. The generic
// methods need the difference to carry gaps along instead of filling them.
bool GenericPresent(KTObjectBase* o, uint32_t k)
{
    RValue v;
    JS_GetPropertyOf(o, &v, IndexName(k).c_str());
    const bool present = v.Kind() != RValueKind::Unset;
    RValue_Free(&v);
    return present;
}

// The element's value (getters called); Unset when absent.
void GenericRead(KTObjectBase* o, uint32_t k, RValue* out) { JS_GetValue(o, out, IndexName(k).c_str()); }

void GenericWrite(KTObjectBase* o, uint32_t k, RValue* value) { JS_PutProperty(o, value, IndexName(k).c_str(), false); }

void GenericRemove(KTObjectBase* o, uint32_t k) { JS_DeletePropertyDefault(o, nullptr, IndexName(k).c_str(), true); }

// Takes a double because push and splice compute the new length in floating point, where
// 4294967295 + 2 does not wrap to 1.
void GenericSetLength(KTObjectBase* o, double n)
{
    RValue v = RValue_Real(n);
    JS_PutProperty(o, &v, "length", false);
}

// True while a script exception is on its way out. Property reads and writes can run script code,
// so the generic loops test this between steps and stop before they make further changes.
bool Unwinding() { return JS_Exception.unwinding; }

// Moves element from to element to (written when present, else to removed).
void GenericMove(KTObjectBase* o, uint32_t from, uint32_t to)
{
    if (GenericPresent(o, from)) {
        RValue v;
        GenericRead(o, from, &v);
        GenericWrite(o, to, &v);
        RValue_Free(&v);
    } else {
        // An absent source must leave an absent target, otherwise the old value at the target
        // would survive the move and appear twice.
        GenericRemove(o, to);
    }
}

// Getter behind "length". Any receiver that is not a real array reads as 0 and raises no error.
BUILTIN(Array_GetLength)
{
    KTObjectBase* a = SelfArray(self);
    Result_Real(result, a != nullptr ? ArrayStore_Length(a) : 0);
}

// Setter behind "length": checks the number, then cuts or extends the store through
// ArrayStore_SetLength. Receivers other than arrays are ignored.
BUILTIN(Array_SetLength)
{
    KTObjectBase* a = SelfArray(self);
    if (a == nullptr || argc < 1) return;
    const double n = args[0].Kind() == RValueKind::Number ? args[0].val : double(KTGetUint32(args, 0));
    // Written as !(n >= 0) so that NaN is refused along with negative numbers. 2.5 fails the floor
    // test, and 4294967295 is the largest length that passes this check.
    if (!(n >= 0) || n != std::floor(n) || n > 4294967295.0) {
        JS_ThrowRangeError("Invalid array length");
        return;
    }
    if (n > 16777216.0) {  // would need gigabytes of slots
        JS_ThrowRangeError("Invalid array length");
        return;
    }
    ArrayStore_SetLength(a, int(n));
}

}  // namespace

int ArrayStore_Length(KTObjectBase* array)
{
    KTObjectBase* s = Store(array);
    return s != nullptr ? s->m_slotCount : 0;
}

// Sets the length and brings the slots into line with it. Cut elements are released; added ones
// become undefined, not holes, so a caller that wants a hole has to reset the slot to Unset
// afterwards, as slice and map do.
void ArrayStore_SetLength(KTObjectBase* array, int length)
{
    KTObjectBase* s = Store(array);
    if (s == nullptr || length < 0) return;
    const int old = s->m_slotCount;
    Reserve(s, length);
    // Slots above the length go back to Unset, so that a later growth finds nothing stale in them.
    // From length 5 to 3 this releases slots 4 - 1 = 3 and 4.
    for (int i = length; i < old; ++i) {
        RValue_Free(&s->m_slots[i]);
        RValue_InitUnset(&s->m_slots[i]);
    }
    for (int i = old; i < length; ++i) {
        RValue_Free(&s->m_slots[i]);
        s->m_slots[i] = RValue_Undefined();
        s->m_slots[i].flags = JS_FLAGS_METHOD;
    }
    s->m_slotCount = length;
}

// Hands out a pointer into the store, not a copy, and null for an index outside 0 to length - 1. A
// hole gives a valid pointer to an Unset slot, so callers test the result with IsHole.
RValue* ArrayStore_Element(KTObjectBase* array, int index)
{
    KTObjectBase* s = Store(array);
    if (s == nullptr || index < 0 || index >= s->m_slotCount || s->m_slots == nullptr) return nullptr;
    return &s->m_slots[index];
}

// Stores a copy of value at index, growing the block and the length as needed. The methods that
// write single elements go through here, which keeps release of the old value, flags and write
// barrier in one place.
void ArrayStore_Set(KTObjectBase* array, int index, const RValue* value, uint32_t flags)
{
    KTObjectBase* s = Store(array);
    if (s == nullptr || index < 0) return;
    if (index >= s->m_slotCapacity || s->m_slots == nullptr) {
        // Growth by half keeps repeated appends cheap: at capacity 10, writing index 10 reserves
        // 15 slots. A far index gets just enough: index 40 reserves 41. Capacity 1 also takes that
        // branch, since 1 * 3 / 2 is still 1.
        const int grown = s->m_slotCapacity * 3 / 2;
        Reserve(s, index < grown ? grown : index + 1);
    }
    if (index >= s->m_slotCount) {
        // Writing past the end turns the skipped slots into undefined: length 2 and index 5 fills
        // slots 2, 3 and 4 and makes the length 6. Holes already below the old length stay as they
        // are.
        for (int i = s->m_slotCount; i < index; ++i)
            if (s->m_slots[i].Kind() == RValueKind::Unset) s->m_slots[i] = RValue_Undefined();
        s->m_slotCount = index + 1;
    }
    GCContext_Push(s);
    // The copy is taken before the old content is released, so value may point at the very slot
    // that is being overwritten.
    RValue copy = *value;
    GCContext_Pop();
    RValue_Free(&s->m_slots[index]);
    // The bytes are handed over, so the slot now owns what copy held and copy must not be released
    // as well.
    std::memcpy(static_cast<void*>(&s->m_slots[index]), &copy, sizeof(RValue));
    s->m_slots[index].flags = flags;
    // The collector has to learn that the store now refers to this object; a write to the slots
    // that skips this call gives it no such notice.
    if (copy.Kind() == RValueKind::Object && copy.pObj != nullptr) GC_WriteBarrier(s, copy.pObj);
}

// Builds an array object in out: prototype and property hooks first, then the two internal slots,
// then "length". capacity reserves room only, and the length starts at 0. The object stays pushed
// as the GC context while its parts are allocated, so each return path must keep push and pop
// paired.
KTObjectBase* JS_CreateArray(RValue* out, int capacity)
{
    KTObjectBase* a = JS_NewPlainObject(out);
    GCContext_Push(a);
    a->SetClassName("Array");
    JS_SetPrototype(a, JS_Proto.array);
    a->Extra()->getOwnProperty = JS_ArrayGetOwnProperty;
    a->Extra()->defineOwnProperty = JS_ArrayPutProperty;
    a->Extra()->deleteProperty = JS_DeletePropertyDefault;
    // Internal slot 0 gets a helper object whose "constructor" member points back at the array
    // itself.
    KTObjectBase* ctor = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false);
    JS_SetPrototype(ctor, JS_Proto.object);
    RValue self = JS_ObjectValue(a);
    JS_SetMember(ctor, "constructor", &self, JS_FLAGS_METHOD);
    RValue ctorValue = JS_ObjectValue(ctor);
    JS_SetInternalSlot(a, JS_SLOT_0, &ctorValue, 0);
    KTObjectBase* store = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false);
    store->m_slotCount = 0;
    // Reserving at least one slot gives each new store a real block, so code that reads m_slots
    // directly does not meet null.
    Reserve(store, capacity > 0 ? capacity : 1);
    RValue storeValue = JS_ObjectValue(store);
    JS_SetInternalSlot(a, JS_SLOT_1, &storeValue, 0);
    // The accessor exists only after Array_InitPrototype has run. An array created before that
    // gets no "length" member.
    if (g_LengthAccessor != nullptr) {
        RValue length = JS_ObjectValue(g_LengthAccessor);
        JS_SetMember(a, "length", &length, JS_FLAGS_METHOD);
    }
    GCContext_Pop();
    return a;
}

namespace {

// ---- The constructor --------------------------------------------------------------------

BUILTIN(Array_Construct)
{
    // A single number is a length, anything else is a list of elements: Array(3) gives three
    // holes, Array("3") one string and Array(3, 4) two numbers.
    if (argc == 1) {
        const RValueKind k = args[0].Kind();
        if (k == RValueKind::Number || k == RValueKind::Int32 || k == RValueKind::Int64) {
            const double n = k == RValueKind::Number ? args[0].val
                             : k == RValueKind::Int32 ? double(args[0].v32)
                                                      : double(args[0].v64);
            // The range test is written to refuse NaN as well, and it runs before the conversion
            // to int further down. The second limit, 16777216, bounds the memory that one call can
            // ask for.
            if (!(n >= 0) || n > 4294967295.0 || n != std::floor(n)) {
                JS_ThrowRangeError("NoMessage");
                return;
            }
            if (n > 16777216.0) {
                JS_ThrowRangeError("NoMessage");
                return;
            }
            KTObjectBase* a = JS_CreateArray(&result, int(n));
            // Holes: the slots stay Unset below the length.
            Store(a)->m_slotCount = int(n);
            return;
        }
    }
    // The room for argc elements is reserved up front, so the stores below do not have to grow the
    // block.
    KTObjectBase* a = JS_CreateArray(&result, argc);
    for (int i = 0; i < argc; ++i)
        ArrayStore_Set(a, i, &args[i], JS_FLAGS_METHOD);
}

// Adapts the construct hook's signature to the plain call, so construction and a normal call build
// the array the same way. The two null receivers are fine because Array_Construct reads neither.
void ArrayConstructHook(RValue* result, KTObjectBase*, KTObjectBase*, int argc, RValue* args)
{
    Array_Construct(*result, nullptr, nullptr, argc, args);
}

BUILTIN(Array_IsArray)
{
    // The kind is tested before pObj is read, since the field means an object only for that kind.
    // A call without arguments gives false.
    result = RValue_Bool(argc >= 1 && args[0].kind == uint32_t(RValueKind::Object) &&
                         JS_ClassIs(args[0].pObj, "Array"));
}

// ---- Text ------------------------------------------------------------------------------------

// Joins the elements of any receiver. With locale set, each element is made
// an object and its own "toLocaleString" gives its text.
bool JoinInto(KTObjectBase* a, const std::string& sep, std::string& out, const char* failure, bool locale)
{
    // Chooses once between the element store and named properties. A real array avoids building a
    // name for each index.
    const bool array = SelfArray(reinterpret_cast<CInstance*>(a)) != nullptr;
    const uint32_t len = array ? uint32_t(ArrayStore_Length(a)) : GenericLength(a);
    // Returning false means that an exception is already under way; callers then leave without
    // setting a result.
    if (Unwinding()) return false;
    bool suppress = true;
    for (uint32_t k = 0; k < len; ++k) {
        RValue e;
        RValue_InitUnset(&e);
        if (array) {
            RValue* cell = ArrayStore_Element(a, int(k));
            // e is a copy that this loop owns, so each way out of the iteration below has to
            // release it, unless it is Unset.
            if (cell != nullptr) e = *cell;
        } else {
            GenericRead(a, k, &e);
            if (Unwinding()) {
                RValue_Free(&e);
                return false;
            }
        }
        if (!suppress) out += sep;
        suppress = false;
        const RValueKind kind = e.Kind();
        if (kind == RValueKind::Unset) {
            // A hole takes the separator in front of it but suppresses the one after it: 1, hole,
            // 2 joins to "1,2". Undefined and null add no text but keep both separators, so 1,
            // null, 2 gives "1,,2".
            suppress = true;
            continue;
        }
        if (kind == RValueKind::Undefined || kind == RValueKind::Null) {
            RValue_Free(&e);
            continue;
        }
        if (locale) {
            RValue object;
            RValue_InitUnset(&object);
            const int status = F_JS_ToObject(&object, &e);
            RValue_Free(&e);
            // Both a failed conversion and a result without an object end here, because the method
            // lookup below needs a real object.
            if (status != 0 || object.Kind() != RValueKind::Object || object.pObj == nullptr) {
                RValue_Free(&object);
                JS_ThrowTypeError(failure);
                return false;
            }
            RValue method;
            JS_GetValue(object.pObj, &method, "toLocaleString");
            // If "toLocaleString" cannot be called, the element adds no text but its separator
            // stays.
            if (JS_IsCallable(&method)) {
                RValue text = RValue_Undefined();
                const int called = JS_CallFunction(&object, &text, method.pObj, 0, nullptr);
                if (called == 0) out += KTGetString(&text, 0);
                RValue_Free(&text);
                // Status 2 means that the called function threw. The exception is already set, so
                // no new error is raised over it.
                if (called == 2) {
                    RValue_Free(&method);
                    RValue_Free(&object);
                    return false;
                }
            }
            RValue_Free(&method);
            RValue_Free(&object);
            continue;
        }
        RValue text;
        RValue_InitUnset(&text);
        const int status = F_JS_ToString(&text, &e);
        RValue_Free(&e);
        if (status != 0) {
            RValue_Free(&text);
            // Status 1 is a plain conversion failure and gets a TypeError here. Other failures
            // leave the exception that is already under way in place.
            if (status == 1) JS_ThrowTypeError(failure);
            return false;
        }
        out += Value_StringOrEmpty(&text);
        RValue_Free(&text);
    }
    return true;
}

// Accepts any object as receiver and raises an error only for a missing one. It serves the generic
// paths, where RequireArray would be too strict.
KTObjectBase* AnyReceiver(CInstance* self, const char* method)
{
    auto* o = reinterpret_cast<KTObjectBase*>(self);
    (void)method;
    if (o == nullptr) JS_ThrowTypeError("NoMessage");
    return o;
}

BUILTIN(Array_Join)
{
    KTObjectBase* a = AnyReceiver(self, "join");
    if (a == nullptr) return;
    // The comma stands when no separator argument is given. An argument is converted to text
    // before any element is read.
    std::string sep = ",";
    if (argc >= 1) {
        RValue s;
        RValue_InitUnset(&s);
        if (F_JS_ToString(&s, &args[0]) != 0) {
            RValue_Free(&s);
            JS_ThrowTypeError("Array.join : toString on seperator caused exception");
            return;
        }
        sep = Value_StringOrEmpty(&s);
        RValue_Free(&s);
    }
    std::string out;
    if (!JoinInto(a, sep, out, "Array.join : toString on element caused exception", false)) return;
    RValue_SetString(&result, out.c_str());
}

// Looks "join" up on the receiver, so a script that replaces join also changes toString. If it
// cannot be called, a fixed text is returned.
BUILTIN(Array_ToString)
{
    auto* o = reinterpret_cast<KTObjectBase*>(self);
    if (o == nullptr) return;
    RValue join;
    JS_GetValue(o, &join, "join");
    if (JS_IsCallable(&join)) {
        RValue selfValue = JS_ObjectValue(o);
        JS_CallFunction(&selfValue, &result, join.pObj, 0, nullptr);
    } else {
        RValue_SetString(&result, "[object Array]");
    }
    RValue_Free(&join);
}

BUILTIN(Array_ToLocaleString)
{
    KTObjectBase* a = AnyReceiver(self, "toLocaleString");
    if (a == nullptr) return;
    std::string out;
    if (!JoinInto(a, ",", out, "Array.toLocaleString : toString on element caused exception", true)) return;
    RValue_SetString(&result, out.c_str());
}

// ---- Changing the array ------------------------------------------------------------------------

void GenericPush(RValue& result, KTObjectBase* o, int argc, RValue* args)
{
    const uint32_t len = GenericLength(o);
    if (Unwinding()) return;
    for (int j = 0; j < argc; ++j) {
        GenericWrite(o, len + uint32_t(j), &args[j]);
        if (Unwinding()) return;
    }
    GenericSetLength(o, double(len) + argc);
    Result_Real(result, double(len) + argc);
}

void GenericPop(RValue& result, KTObjectBase* o, int, RValue*)
{
    const uint32_t len = GenericLength(o);
    // An empty receiver returns before anything is written, so result keeps the value that the
    // caller gave it.
    if (len == 0 || Unwinding()) return;
    RValue v;
    GenericRead(o, len - 1, &v);
    if (v.Kind() != RValueKind::Unset) {
        RValue_Free(&result);
        // The bytes move into result, which now owns the value; v must not be released after this.
        std::memcpy(static_cast<void*>(&result), &v, sizeof v);
        result.flags = 0;
    }
    if (Unwinding()) return;
    GenericRemove(o, len - 1);
    if (Unwinding()) return;
    GenericSetLength(o, len - 1);
}

void GenericShift(RValue& result, KTObjectBase* o, int, RValue*)
{
    const uint32_t len = GenericLength(o);
    if (Unwinding()) return;
    if (len == 0) {
        // Even an empty receiver gets its "length" written, which creates the property on an
        // object that had none.
        GenericSetLength(o, 0);
        return;
    }
    RValue first;
    GenericRead(o, 0, &first);
    if (first.Kind() != RValueKind::Unset) {
        RValue_Free(&result);
        std::memcpy(static_cast<void*>(&result), &first, sizeof first);
        result.flags = 0;
    }
    // Runs upward so that each source is read before it is overwritten. For a, b, c it moves 1 to
    // 0 and 2 to 1; index 2 is then removed and the length becomes 2.
    for (uint32_t k = 1; k < len && !Unwinding(); ++k)
        GenericMove(o, k, k - 1);
    if (Unwinding()) return;
    GenericRemove(o, len - 1);
    if (Unwinding()) return;
    GenericSetLength(o, len - 1);
}

// Swaps pairs from both ends inward and keeps gaps as gaps. With length 3 and only index 0
// present, the value goes to index 2 and index 0 is removed. The middle element of an odd length
// is not touched.
void GenericReverse(RValue& result, KTObjectBase* o, int, RValue*)
{
    const uint32_t len = GenericLength(o);
    for (uint32_t lower = 0; lower < len / 2 && !Unwinding(); ++lower) {
        const uint32_t upper = len - lower - 1;
        // Presence and values of both ends are read before either is written, because the first
        // write would destroy the value the second one needs.
        const bool lowerPresent = GenericPresent(o, lower);
        const bool upperPresent = GenericPresent(o, upper);
        RValue lv;
        RValue uv;
        if (lowerPresent) GenericRead(o, lower, &lv);
        if (upperPresent) GenericRead(o, upper, &uv);
        if (lowerPresent && upperPresent) {
            GenericWrite(o, upper, &lv);
            GenericWrite(o, lower, &uv);
        } else if (lowerPresent) {
            GenericWrite(o, upper, &lv);
            GenericRemove(o, lower);
        } else if (upperPresent) {
            GenericWrite(o, lower, &uv);
            GenericRemove(o, upper);
        }
        RValue_Free(&lv);
        RValue_Free(&uv);
    }
    if (Unwinding()) return;
    RValue_Free(&result);
    result = JS_ObjectValue(o);
}

// A start or end argument: negative counts from the end, then clamped to 0..len.
uint32_t RelativeIndex(int argc, RValue* args, int index, uint32_t fallback, uint32_t len)
{
    if (index >= argc || args[index].Kind() == RValueKind::Undefined) return fallback;
    // Signed 64-bit arithmetic holds both a negative argument and a length near 4294967295. With
    // length 5, -2 gives 3, -9 gives 0 and 8 gives 5.
    const int64_t v = KTGetInt32(args, index);
    if (v < 0) return uint32_t(std::max<int64_t>(int64_t(len) + v, 0));
    return uint32_t(std::min<int64_t>(v, len));
}

// Stores an element of a new result array through its put hook.
void PutResult(KTObjectBase* out, uint32_t n, RValue* value)
{
    JS_PutThroughHooks(out, IndexName(n).c_str(), value, false);
}

void GenericSlice(RValue& result, KTObjectBase* o, int argc, RValue* args)
{
    const uint32_t len = GenericLength(o);
    if (Unwinding()) return;
    const uint32_t start = RelativeIndex(argc, args, 0, 0, len);
    const uint32_t end = RelativeIndex(argc, args, 1, len, len);
    KTObjectBase* out = JS_CreateArray(&result, 0);
    GCContext_Push(out);
    uint32_t n = 0;
    // n advances for absent elements too, so a present one keeps its distance from start: slicing
    // from 2 puts index 4 at index 2 of the result.
    for (uint32_t k = start; k < end && !Unwinding(); ++k, ++n)
        if (GenericPresent(o, k)) {
            RValue v;
            GenericRead(o, k, &v);
            v.flags = JS_FLAGS_MEMBER;
            PutResult(out, n, &v);
            RValue_Free(&v);
        }
    GCContext_Pop();
}

void GenericSplice(RValue& result, KTObjectBase* o, int argc, RValue* args)
{
    const uint32_t len = GenericLength(o);
    if (Unwinding()) return;
    const uint32_t start = argc >= 1 ? RelativeIndex(argc, args, 0, 0, len) : 0;
    int64_t del = argc >= 2 ? KTGetInt32(args, 1) : 0;
    // start is at most len, so the upper bound cannot go below zero. With length 5 and start 3, a
    // count of 10 becomes 2 and a negative one becomes 0.
    del = std::clamp<int64_t>(del, 0, int64_t(len - start));
    const uint32_t deleteCount = uint32_t(del);
    const uint32_t itemCount = argc > 2 ? uint32_t(argc - 2) : 0;
    KTObjectBase* out = JS_CreateArray(&result, 0);
    GCContext_Push(out);
    // The removed elements are saved to the result array first, since the moves below overwrite
    // their places.
    for (uint32_t k = 0; k < deleteCount && !Unwinding(); ++k)
        if (GenericPresent(o, start + k)) {
            RValue v;
            GenericRead(o, start + k, &v);
            v.flags = JS_FLAGS_MEMBER;
            PutResult(out, k, &v);
            RValue_Free(&v);
        }
    GCContext_Pop();
    if (itemCount < deleteCount) {
        // Closing the gap runs upward. With length 5, start 1, two deleted and one inserted, it
        // moves 3 to 2 and 4 to 3; the loop after it then removes index 4.
        for (uint32_t k = start; k < len - deleteCount && !Unwinding(); ++k)
            GenericMove(o, k + deleteCount, k + itemCount);
        for (uint32_t k = len; k > len - deleteCount + itemCount && !Unwinding(); --k)
            GenericRemove(o, k - 1);
    } else if (itemCount > deleteCount) {
        // Opening a gap runs downward, or a move would overwrite an element that still has to
        // move. With length 3, start 1 and two inserted, it moves 2 to 4 and then 1 to 3.
        for (uint32_t k = len - deleteCount; k > start && !Unwinding(); --k)
            GenericMove(o, k + deleteCount - 1, k + itemCount - 1);
    }
    // The new items are written after the tail has moved out of their way. "length" follows at the
    // end and only if nothing threw.
    for (uint32_t j = 0; j < itemCount && !Unwinding(); ++j)
        GenericWrite(o, start + j, &args[2 + j]);
    if (Unwinding()) return;
    GenericSetLength(o, double(len) - deleteCount + itemCount);
}


BUILTIN(Array_Push)
{
    KTObjectBase* a = SelfArray(self);
    if (a == nullptr) {
        if (KTObjectBase* o = AnyReceiver(self, "push")) GenericPush(result, o, argc, args);
        return;
    }
    // The length is read again for each argument because ArrayStore_Set raises it by one each
    // time.
    for (int i = 0; i < argc; ++i)
        ArrayStore_Set(a, ArrayStore_Length(a), &args[i], JS_FLAGS_MEMBER);
    Result_Real(result, ArrayStore_Length(a));
}

BUILTIN(Array_Pop)
{
    KTObjectBase* a = SelfArray(self);
    if (a == nullptr) {
        if (KTObjectBase* o = AnyReceiver(self, "pop")) GenericPop(result, o, argc, args);
        return;
    }
    const int len = ArrayStore_Length(a);
    if (len == 0) return;
    RValue* e = ArrayStore_Element(a, len - 1);
    if (!IsHole(e)) {
        RValue_Free(&result);
        // The value is copied out first, because ArrayStore_SetLength releases the slot it came
        // from. For a hole, result is left as it was.
        result = *e;
        result.flags = 0;
    }
    ArrayStore_SetLength(a, len - 1);
}

BUILTIN(Array_Shift)
{
    KTObjectBase* a = SelfArray(self);
    if (a == nullptr) {
        if (KTObjectBase* o = AnyReceiver(self, "shift")) GenericShift(result, o, argc, args);
        return;
    }
    const int len = ArrayStore_Length(a);
    if (len == 0) return;
    KTObjectBase* s = Store(a);
    RValue first = s->m_slots[0];
    // The tail moves down as raw bytes, holes included, and needs no release or copy per element.
    std::memmove(static_cast<void*>(s->m_slots), s->m_slots + 1, sizeof(RValue) * size_t(len - 1));
    // The last slot still has the bytes of the value that now lives one slot lower. Resetting it
    // without a release keeps that value from being freed twice.
    RValue_InitUnset(&s->m_slots[len - 1]);
    s->m_slotCount = len - 1;
    if (first.Kind() != RValueKind::Unset) {
        RValue_Free(&result);
        std::memcpy(static_cast<void*>(&result), &first, sizeof(RValue));
        result.flags = 0;
    }
}

// Works on real arrays only. It opens room at the front, then stores the arguments there in their
// given order, so unshift(x, y) on a, b gives x, y, a, b.
BUILTIN(Array_Unshift)
{
    KTObjectBase* a = RequireArray(self, "unshift");
    if (a == nullptr) return;
    const int len = ArrayStore_Length(a);
    Result_Real(result, len + argc);
    if (argc <= 0) return;
    // Reserve must come before the move: the elements shift up by argc and end at len + argc,
    // which may lie beyond the old block.
    KTObjectBase* s = Store(a);
    Reserve(s, len + argc);
    std::memmove(static_cast<void*>(s->m_slots + argc), s->m_slots, sizeof(RValue) * size_t(len));
    for (int j = 0; j < argc; ++j)
        RValue_InitUnset(&s->m_slots[j]);
    s->m_slotCount = len + argc;
    for (int j = 0; j < argc; ++j)
        ArrayStore_Set(a, j, &args[j], JS_FLAGS_METHOD);
}

BUILTIN(Array_Reverse)
{
    KTObjectBase* a = SelfArray(self);
    if (a == nullptr) {
        if (KTObjectBase* o = AnyReceiver(self, "reverse")) GenericReverse(result, o, argc, args);
        return;
    }
    const int len = ArrayStore_Length(a);
    KTObjectBase* s = Store(a);
    // Whole slots trade places as bytes, so holes move along with the values and nothing is copied
    // or released. Lengths 0 and 1 skip the loop.
    for (int lo = 0, hi = len - 1; lo < hi; ++lo, --hi) {
        RValue t;
        std::memcpy(static_cast<void*>(&t), &s->m_slots[lo], sizeof t);
        std::memcpy(static_cast<void*>(&s->m_slots[lo]), &s->m_slots[hi], sizeof t);
        std::memcpy(static_cast<void*>(&s->m_slots[hi]), &t, sizeof t);
    }
    // The method returns the array itself, not a new one.
    RValue_Free(&result);
    result = JS_ObjectValue(a);
}

// Turns a relative position into one within 0 to len. With length 5, -2 gives 3, -9 gives 0 and 7
// gives 5.
int Clamp(int v, int len)
{
    if (v < 0) v = len + v < 0 ? 0 : len + v;
    return v > len ? len : v;
}

BUILTIN(Array_Slice)
{
    KTObjectBase* a = SelfArray(self);
    if (a == nullptr) {
        if (KTObjectBase* o = AnyReceiver(self, "slice")) GenericSlice(result, o, argc, args);
        return;
    }
    const int len = ArrayStore_Length(a);
    const int start = Clamp(argc >= 1 && args[0].Kind() != RValueKind::Undefined ? KTGetInt32(args, 0) : 0, len);
    const int end = Clamp(argc >= 2 && args[1].Kind() != RValueKind::Undefined ? KTGetInt32(args, 1) : len, len);
    // An end before the start gives an empty array, so the requested capacity is kept from going
    // negative.
    KTObjectBase* out = JS_CreateArray(&result, end > start ? end - start : 0);
    int n = 0;
    // A hole in the source becomes a hole in the result: the length grows by one and the undefined
    // that ArrayStore_SetLength puts there is reset to Unset.
    for (int k = start; k < end; ++k, ++n)
        if (RValue* e = ArrayStore_Element(a, k); !IsHole(e))
            ArrayStore_Set(out, n, e, JS_FLAGS_MEMBER);
        else
            ArrayStore_SetLength(out, n + 1), RValue_InitUnset(ArrayStore_Element(out, n));
}

// Copies the removed range into a new array, then edits the store in place: release, move the
// tail, clear stale slots, store the new items. The order matters because the tail moves as raw
// bytes.
BUILTIN(Array_Splice)
{
    KTObjectBase* a = SelfArray(self);
    if (a == nullptr) {
        if (KTObjectBase* o = AnyReceiver(self, "splice")) GenericSplice(result, o, argc, args);
        return;
    }
    const int len = ArrayStore_Length(a);
    const int start = Clamp(argc >= 1 ? KTGetInt32(args, 0) : 0, len);
    int del = argc >= 2 ? KTGetInt32(args, 1) : 0;
    if (del < 0) del = 0;
    // Keeps the count inside the array, so the tail length len - start - del used further down
    // cannot be negative.
    if (del > len - start) del = len - start;
    const int items = argc > 2 ? argc - 2 : 0;
    KTObjectBase* removed = JS_CreateArray(&result, del);
    for (int k = 0; k < del; ++k)
        if (RValue* e = ArrayStore_Element(a, start + k); !IsHole(e)) ArrayStore_Set(removed, k, e, JS_FLAGS_MEMBER);
    KTObjectBase* s = Store(a);
    const int newLen = len - del + items;
    // Values leaving the array are released; the tail moves without copying.
    for (int k = 0; k < del; ++k) {
        RValue_Free(&s->m_slots[start + k]);
        RValue_InitUnset(&s->m_slots[start + k]);
    }
    // The request is at least len, so a shrinking splice does not touch the block. A growing one
    // needs the room before the tail moves up.
    Reserve(s, newLen > len ? newLen : len);
    // Source and target may overlap, which memmove allows. With length 5, start 1, two removed and
    // one inserted, slots 3 and 4 go to 2 and 3.
    std::memmove(static_cast<void*>(s->m_slots + start + items), s->m_slots + start + del,
                 sizeof(RValue) * size_t(len - start - del));
    // After a shrink the slots at the old end still hold bytes of moved values; in that example it
    // is slot 4. They are reset, not released, since the tail owns the values now.
    for (int k = newLen; k < len; ++k)
        RValue_InitUnset(&s->m_slots[k]);
    // The gap may hold bytes of moved elements as well, so it is cleared before ArrayStore_Set,
    // which releases whatever it finds in a slot.
    for (int k = 0; k < items; ++k)
        RValue_InitUnset(&s->m_slots[start + k]);
    s->m_slotCount = newLen;
    for (int k = 0; k < items; ++k)
        ArrayStore_Set(a, start + k, &args[2 + k], JS_FLAGS_MEMBER);
}

// Appends the receiver and then each argument to a new array. An array argument is spread by one
// level without its holes; any other value is added as its text, so a 2 arrives as "2".
BUILTIN(Array_Concat)
{
    KTObjectBase* out = JS_CreateArray(&result, 0);
    int n = 0;
    // Returns false once it has raised an error, which ends the whole call. n is shared between
    // calls, so items follow each other without gaps.
    auto add = [&](const RValue* item) {
        if (item->Kind() == RValueKind::Object && JS_ClassIs(item->pObj, "Array")) {
            const int len = ArrayStore_Length(item->pObj);
            for (int k = 0; k < len; ++k)
                if (RValue* e = ArrayStore_Element(item->pObj, k); !IsHole(e)) ArrayStore_Set(out, n++, e, 6);
            return true;
        }
        RValue text;
        RValue_InitUnset(&text);
        if (F_JS_ToString(&text, item) != 0) {
            RValue_Free(&text);
            JS_ThrowTypeError("Array.concat : toString on element caused exception");
            return false;
        }
        ArrayStore_Set(out, n++, &text, 6);
        RValue_Free(&text);
        return true;
    };
    RValue selfValue = JS_ObjectValue(reinterpret_cast<KTObjectBase*>(self));
    if (self != nullptr && !add(&selfValue)) return;
    for (int i = 0; i < argc; ++i)
        if (!add(&args[i])) return;
}

// ---- Searching --------------------------------------------------------------------------

BUILTIN(Array_IndexOf)
{
    // The answer "not found" is set before anything else, so the loop has to write a result only
    // on a match.
    Result_Real(result, -1);
    KTObjectBase* a = RequireArray(self, "indexOf");
    if (a == nullptr) return;
    const int len = ArrayStore_Length(a);
    RValue undefined = RValue_Undefined();
    const RValue* target = argc >= 1 ? &args[0] : &undefined;
    const uint32_t start = argc >= 2 ? uint32_t(KTGetInt32(args, 1)) : 0;
    // Holes are skipped before the comparison, so searching for undefined finds stored undefined
    // values but not holes.
    for (uint32_t k = start; k < uint32_t(len); ++k)
        if (RValue* e = ArrayStore_Element(a, int(k)); !IsHole(e) && JS_StrictEquals(e, target)) {
            Result_Real(result, k);
            return;
        }
}

BUILTIN(Array_LastIndexOf)
{
    Result_Real(result, -1);
    KTObjectBase* a = RequireArray(self, "lastIndexOf");
    if (a == nullptr) return;
    const int len = ArrayStore_Length(a);
    if (len == 0) return;
    RValue undefined = RValue_Undefined();
    const RValue* target = argc >= 1 ? &args[0] : &undefined;
    int start = argc >= 2 ? KTGetInt32(args, 1) : len - 1;
    if (start < 0) return;
    // A start beyond the end begins at the last element. The scan then runs down to 0, so the
    // match with the highest index at or below start is returned.
    if (start > len - 1) start = len - 1;
    for (int k = start; k >= 0; --k)
        if (RValue* e = ArrayStore_Element(a, k); !IsHole(e) && JS_StrictEquals(e, target)) {
            Result_Real(result, k);
            return;
        }
}

// ---- Callbacks ------------------------------------------------------------------------------

enum class Iterate
{
    Every,
    Some,
    ForEach,
    Map,
    Filter
};

// One loop serves five methods: it calls args[0] with element, index and array, and kind decides
// what happens to the answer. Map and filter write into a new array, every and some into a
// boolean, and forEach ignores the answer.
void IterateWith(Iterate kind, const char* name, RValue& result, CInstance* self, int argc, RValue* args)
{
    KTObjectBase* a = RequireArray(self, name);
    if (a == nullptr) return;
    const int len = ArrayStore_Length(a);
    KTObjectBase* out = nullptr;
    switch (kind) {
    case Iterate::Every:
        // The preset is the answer for an early stop: every stops on the first false, some on the
        // first true. Only a loop that runs to its end replaces it with the opposite.
        result = RValue_Bool(false);
        break;
    case Iterate::Some:
        result = RValue_Bool(true);
        break;
    case Iterate::Map:
    case Iterate::Filter:
        out = JS_CreateArray(&result, 0);
        break;
    default:
        break;
    }
    if (argc < 1 || !JS_IsCallable(&args[0])) {
        JS_ThrowTypeError((std::string("Could not call comparison function from Array.prototype.") + name).c_str());
        return;
    }
    RValue thisArg = argc >= 2 && args[1].Kind() == RValueKind::Object ? args[1] : RValue_Undefined();
    RValue arrayValue = JS_ObjectValue(a);
    // The length is taken before the first call, so elements that the callback appends are not
    // visited. The second test ends the loop if the callback shortens the array.
    for (int i = 0; i < len && i < ArrayStore_Length(a); ++i) {
        RValue* e = ArrayStore_Element(a, i);
        if (IsHole(e)) {
            // Map keeps positions, so a hole in the source becomes a hole at the same index of the
            // new array.
            if (kind == Iterate::Map) ArrayStore_SetLength(out, i + 1), RValue_InitUnset(ArrayStore_Element(out, i));
            continue;
        }
        RValue call[3];
        // The callback gets a copy, so the element survives the call even if the script overwrites
        // or removes it.
        call[0] = *e;
        call[1] = RValue_Real(i);
        call[2] = arrayValue;
        RValue r = RValue_Undefined();
        const int status = JS_CallFunction(&thisArg, &r, args[0].pObj, 3, call);
        RValue_Free(&call[0]);
        // The callback threw. The local values are released and the exception is left to travel
        // on.
        if (status == 2) {
            RValue_Free(&r);
            RValue_Free(&thisArg);
            return;
        }
        bool stop = false;
        switch (kind) {
        case Iterate::Every:
            stop = !JS_ToBoolean(&r);
            break;
        case Iterate::Some:
            stop = JS_ToBoolean(&r);
            break;
        case Iterate::Map:
            ArrayStore_Set(out, i, &r, JS_FLAGS_MEMBER);
            break;
        case Iterate::Filter:
            if (JS_ToBoolean(&r)) {
                // The element is read again because the callback may have changed it, or moved the
                // block that e points into. Null means that the array became too short, and then
                // nothing is added.
                RValue* again = ArrayStore_Element(a, i);
                if (again != nullptr) ArrayStore_Set(out, ArrayStore_Length(out), again, JS_FLAGS_MEMBER);
            }
            break;
        default:
            break;
        }
        RValue_Free(&r);
        if (stop) {
            RValue_Free(&thisArg);
            return;
        }
    }
    RValue_Free(&thisArg);
    if (kind == Iterate::Every) result = RValue_Bool(true);
    if (kind == Iterate::Some) result = RValue_Bool(false);
}

BUILTIN(Array_Every) { IterateWith(Iterate::Every, "every", result, self, argc, args); }
BUILTIN(Array_Some) { IterateWith(Iterate::Some, "some", result, self, argc, args); }
BUILTIN(Array_ForEach) { IterateWith(Iterate::ForEach, "forEach", result, self, argc, args); }
BUILTIN(Array_Map) { IterateWith(Iterate::Map, "map", result, self, argc, args); }
BUILTIN(Array_Filter) { IterateWith(Iterate::Filter, "filter", result, self, argc, args); }

// Folds the elements into one value, from the front or from the back. Without a start value the
// first element visited takes that role: summing 1, 2, 3 starts with 1 and calls with (1, 2) and
// then (3, 3), giving 6.
void Reduce(bool right, RValue& result, CInstance* self, int argc, RValue* args)
{
    const char* name = right ? "reduceRight" : "reduce";
    KTObjectBase* a = RequireArray(self, name);
    if (a == nullptr) return;
    if (argc < 1 || !JS_IsCallable(&args[0])) {
        JS_ThrowTypeError((std::string("Could not call comparison function from Array.prototype.") + name).c_str());
        return;
    }
    const int len = ArrayStore_Length(a);
    RValue acc;
    RValue_InitUnset(&acc);
    int i = right ? len - 1 : 0;
    if (argc >= 2)
        acc = args[1];
    else if (len > 0) {
        acc = *ArrayStore_Element(a, i);
        // The element used as the start value is stepped over so that it does not enter the fold
        // twice.
        i += right ? -1 : 1;
    }
    RValue arrayValue = JS_ObjectValue(a);
    RValue none = RValue_Undefined();
    for (; right ? i >= 0 : i < len; i += right ? -1 : 1) {
        // If the callback shortened the array, this is null and the index is skipped as a hole,
        // which is why the loop can keep the original length.
        RValue* e = ArrayStore_Element(a, i);
        if (IsHole(e)) continue;
        RValue call[4];
        call[0] = acc;
        call[1] = *e;
        call[2] = RValue_Real(i);
        call[3] = arrayValue;
        RValue r = RValue_Undefined();
        const int status = JS_CallFunction(&none, &r, args[0].pObj, 4, call);
        RValue_Free(&call[0]);
        RValue_Free(&call[1]);
        RValue_Free(&acc);
        // The answer becomes the new accumulator by its bytes, so r is not released here. This
        // happens before the status test, so acc holds one valid value on either way out of the
        // loop.
        std::memcpy(static_cast<void*>(&acc), &r, sizeof r);
        if (status == 2) break;
    }
    RValue_Free(&result);
    std::memcpy(static_cast<void*>(&result), &acc, sizeof acc);
    result.flags = 0;
}

BUILTIN(Array_Reduce) { Reduce(false, result, self, argc, args); }
BUILTIN(Array_ReduceRight) { Reduce(true, result, self, argc, args); }

// ---- Sorting ----------------------------------------------------------------------------

using Comparator = int (*)(const RValue* context, RValue* a, RValue* b);

// Orders by text, so 10 comes before 9, with undefined placed after other values. Besides -1, 0
// and 1 it returns -4 when a conversion threw and -5 when it failed otherwise; SortSlots passes
// both on unchanged.
int CompareDefault(const RValue*, RValue* a, RValue* b)
{
    if (a->Kind() == RValueKind::Undefined) return 1;
    if (b->Kind() == RValueKind::Undefined) return -1;
    RValue x;
    RValue y;
    // Both texts start as Unset, so the releases at the end are valid even if the second
    // conversion was not tried.
    RValue_InitUnset(&x);
    RValue_InitUnset(&y);
    const int sx = F_JS_ToString(&x, a);
    const int sy = sx == 0 ? F_JS_ToString(&y, b) : sx;
    int c;
    if (sx != 0 || sy != 0)
        c = (sx == 2 || sy == 2) ? -4 : -5;
    else {
        const int r = std::strcmp(Value_StringOrEmpty(&x), Value_StringOrEmpty(&y));
        c = r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    RValue_Free(&x);
    RValue_Free(&y);
    return c;
}

// Calls the script's function and reduces its answer to -1, 0 or 1. It uses the same two error
// codes as CompareDefault, so SortSlots can work with either comparator.
int CompareWithFunction(const RValue* context, RValue* a, RValue* b)
{
    if (context->Kind() != RValueKind::Object || !JS_IsFunctionObject(context->pObj)) return -5;
    RValue call[2];
    call[0] = *a;
    call[1] = *b;
    RValue none = RValue_Undefined();
    RValue r = RValue_Undefined();
    const int status = JS_CallFunction(&none, &r, context->pObj, 2, call);
    RValue_Free(&call[0]);
    RValue_Free(&call[1]);
    if (status == 2) {
        RValue_Free(&r);
        return -4;
    }
    RValue n;
    const int conv = F_JS_ToNumber(&n, &r);
    RValue_Free(&r);
    if (conv != 0) return -5;
    // The fraction is dropped before the sign is taken, so 0.7 counts as equal. NaN and numbers
    // outside the 32-bit range fail the test below and give -1.
    const double t = std::trunc(n.val);
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) return -1;
    return t < 0 ? -1 : (t > 0 ? 1 : 0);
}

// Exchanges the bytes of two slots. Ownership moves with them, so nothing is copied or released.
void Swap(RValue* s, int i, int j)
{
    RValue t;
    std::memcpy(static_cast<void*>(&t), &s[i], sizeof t);
    std::memcpy(static_cast<void*>(&s[i]), &s[j], sizeof t);
    std::memcpy(static_cast<void*>(&s[j]), &t, sizeof t);
}

// Quicksort in place over first to last, both included. Equal elements may change their order. It
// returns 0, or the comparator's error code; since slots are only swapped, an abort leaves the
// values complete but partly sorted.
int SortSlots(RValue* s, int first, int last, const RValue* context, Comparator cmp, int depth)
{
    while (first < last) {
        // The middle element becomes the pivot and waits in the first slot. Taking it from the
        // middle keeps input that is already sorted from splitting off one element at a time.
        Swap(s, first, first + (last - first) / 2);
        int i = first;
        // During the scan, slots first + 1 to i are less than the pivot, and slots i + 1 to j - 1
        // are not.
        for (int j = first + 1; j <= last; ++j) {
            const int c = cmp(context, &s[j], &s[first]);
            if (c == -4 || c == -5) return c;
            if (c < 0) Swap(s, ++i, j);
        }
        // Slot i is the last one with a smaller value, so this swap puts the pivot in its final
        // place and both sides can leave it out. With nothing smaller, i is still first.
        Swap(s, first, i);
        // Recurse into the smaller side, loop on the larger: the depth stays logarithmic.
        if (i - first < last - i) {
            if (int r = SortSlots(s, first, i - 1, context, cmp, depth + 1)) return r;
            first = i + 1;
        } else {
            if (int r = SortSlots(s, i + 1, last, context, cmp, depth + 1)) return r;
            last = i - 1;
        }
    }
    return 0;
}

// Sorts the store in place and returns the same array. The comparator is checked before any slot
// moves, so a wrong argument leaves the order untouched.
BUILTIN(Array_Sort)
{
    KTObjectBase* a = RequireArray(self, "sort");
    if (a == nullptr) return;
    Comparator cmp = CompareDefault;
    RValue context = RValue_Undefined();
    if (argc >= 1) {
        if (!JS_IsCallable(&args[0])) {
            JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
            return;
        }
        cmp = CompareWithFunction;
        context = args[0];
    }
    KTObjectBase* s = Store(a);
    // An empty array passes last as -1, and SortSlots then returns 0 without a comparison.
    const int r = SortSlots(s->m_slots, 0, s->m_slotCount - 1, &context, cmp, 0);
    // With -4 the script's own exception is already under way, so raising the TypeError here would
    // replace it. Only -5 needs an error of its own.
    if (r == -4) return;
    if (r == -5) {
        JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
        return;
    }
    RValue_Free(&result);
    result = JS_ObjectValue(a);
}

}  // namespace

// Builds Array.prototype, the shared "length" accessor and the Array constructor, and links them.
// It has to run before scripts create arrays, because JS_CreateArray takes both the prototype and
// the accessor from here.
void Array_InitPrototype()
{
    RValue protoValue;
    KTObjectBase* proto = JS_NewPlainObject(&protoValue);
    // This class name is not the "Array" that SelfArray asks for. Internal slot 1 of the prototype
    // holds the length accessor, not an element store.
    proto->SetClassName("[[Array]]");
    JS_Proto.array = proto;
    GCContext_Push(proto);
    // "length" of every array: one accessor, kept alive by the prototype.
    RValue getter;
    RValue setter;
    JS_NewNativeFunction(&getter, Array_GetLength, 0);
    JS_NewNativeFunction(&setter, Array_SetLength, 1);
    g_LengthAccessor = JS_NewAccessorObject();
    RValue g = getter;
    // The copies are marked as accessor values before they go into the slots: the getter into slot
    // 0 and the setter into slot 1.
    g.kind = uint32_t(RValueKind::Accessor);
    RValue s = setter;
    s.kind = uint32_t(RValueKind::Accessor);
    JS_SetInternalSlot(g_LengthAccessor, JS_SLOT_0, &g, 0);
    JS_SetInternalSlot(g_LengthAccessor, JS_SLOT_1, &s, 0);
    RValue accessorValue = JS_ObjectValue(g_LengthAccessor);
    JS_SetInternalSlot(proto, JS_SLOT_1, &accessorValue, 0);

    const struct
    {
        const char* name;
        JSNativeRoutine routine;
        int length;
    } kMethods[] = {
        {"toString", Array_ToString, 0}, {"toLocaleString", Array_ToLocaleString, 0},
        {"concat", Array_Concat, 1},     {"join", Array_Join, 0},
        {"pop", Array_Pop, 0},           {"push", Array_Push, 1},
        {"reverse", Array_Reverse, 0},   {"shift", Array_Shift, 0},
        {"slice", Array_Slice, 2},       {"sort", Array_Sort, 1},
        {"splice", Array_Splice, 2},     {"unshift", Array_Unshift, 1},
        {"indexOf", Array_IndexOf, 1},   {"lastIndexOf", Array_LastIndexOf, 1},
        {"every", Array_Every, 1},       {"some", Array_Some, 1},
        {"forEach", Array_ForEach, 1},   {"map", Array_Map, 1},
        {"filter", Array_Filter, 1},     {"reduce", Array_Reduce, 1},
        {"reduceRight", Array_ReduceRight, 1},
    };
    // A new method needs one row in the table; its number is passed to JS_AddMethod as the length.
    for (const auto& m : kMethods)
        JS_AddMethod(proto, m.name, m.routine, m.length);

    RValue ctorValue;
    CScriptRef* ctor = JS_NewNativeFunction(&ctorValue, Array_Construct, 0);
    // Calling Array goes through Array_Construct directly, while construction enters by this hook,
    // which forwards to the same code.
    ctor->m_constructHook = ArrayConstructHook;
    RValue isArray;
    JS_NewNativeFunction(&isArray, Array_IsArray, 0);
    JS_SetMember(ctor, "isArray", &isArray, 0);
    JS_SetMember(proto, "constructor", &ctorValue, 0);
    // The constructor refers to the prototype twice, by this internal slot and by the "prototype"
    // member that scripts see. Both are set to the same object.
    JS_SetInternalSlot(ctor, JS_SLOT_0, &protoValue, 0);
    RValue protoMember = protoValue;
    JS_SetMember(ctor, "prototype", &protoMember, 0);
    // Without a global object the constructor is still reachable through the prototype's
    // "constructor" member.
    if (g_pGlobal != nullptr) JS_SetMember(g_pGlobal, "Array", &ctorValue, 0);
    GCContext_Pop();
}

// Drops the pointer and releases nothing. Until Array_InitPrototype runs again, new arrays are
// created without a "length" member.
void Array_ResetState() { g_LengthAccessor = nullptr; }
