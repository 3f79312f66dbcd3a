// The object model: plain objects, members and internal slots, the default
// hooks, keyed access, reads and writes through the prototype chain, property
// descriptors, built-in variable accessors, truthiness and the UTF-16 copy.
#include "Javascript/Javascript_Object.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_GC.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Variable.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// JS_NewPlainObject reads the object entry at the moment of creation, so changing it later does
// not alter the prototype of objects already made.
JSPrototypes JS_Proto;

namespace {

// Copies src into a member cell of owner (old content released, references
// taken, the collector told about a stored object).
void StoreCell(KTObjectBase* owner, RValue* cell, const RValue* src, uint32_t flags)
{
    // The copy is taken before the old content is released, so storing a cell into itself, or a
    // value that only the old content kept alive, still works. The owner is the collector's
    // current context while the copy is made.
    GCContext_Push(owner);
    RValue copy = *src;
    GCContext_Pop();
    RValue_Free(cell);
    // The bytes are moved, not copied with a count: the reference taken above now belongs to the
    // cell, and for that reason copy is not freed.
    std::memcpy(static_cast<void*>(cell), &copy, sizeof(RValue));
    cell->flags = flags;
    // Both kinds hold an object pointer, Accessor being the kind used for functions in accessor
    // slots. The barrier tells the collector about the new link from owner.
    const RValueKind k = cell->Kind();
    if ((k == RValueKind::Object || k == RValueKind::Accessor) && cell->pObj != nullptr)
        GC_WriteBarrier(owner, cell->pObj);
}

// A counted copy of a cell into out (out is overwritten, not released). An
// owned pointer stays owned by its cell: the copy only points at it.
void CopyOut(RValue* out, const RValue* cell)
{
    // Leftover bytes in out are reset first. A caller whose out holds a live value must free it
    // beforehand, as JS_GetByValueKey does.
    RValue_InitUnset(out);
    *out = *cell;
    out->flags = cell->flags & ~RVALUE_FLAG_OWNED;
}

// Unset means that there is no member, Undefined that a member holds undefined. Callers of this
// test treat them alike, while JS_GetPropertyOf stops its search at Undefined and goes on only at
// Unset.
bool IsUnsetOrUndefined(const RValue* v)
{
    return v->Kind() == RValueKind::Unset || v->Kind() == RValueKind::Undefined;
}

// The nearest hook on the object or its prototypes wins, but callers still run it on the object
// they started from. Null means that no object in the chain has one, and callers have to check for
// it.
KTGetOwnPropertyHook EffectiveGetOwn(KTObjectBase* o)
{
    for (KTObjectBase* p = o; p != nullptr; p = p->m_prototype)
        if (KTGetOwnPropertyHook hook = p->GetOwnPropertyHook()) return hook;
    return nullptr;
}

// Unlike EffectiveGetOwn this does not return null: the default define routine stands in, so the
// result can be called directly.
KTDefineOwnPropertyHook EffectivePut(KTObjectBase* o)
{
    for (KTObjectBase* p = o; p != nullptr; p = p->m_prototype)
        if (KTDefineOwnPropertyHook hook = p->DefineOwnPropertyHook()) return hook;
    return JS_DefineOwnPropertyDefault;
}

}  // namespace

// ---- Objects ------------------------------------------------------------------------

void JS_SetPrototype(KTObjectBase* object, KTObjectBase* prototype)
{
    // The prototype is a reference like any member, so the collector is told of it. Null is
    // allowed and ends the chain.
    object->m_prototype = prototype;
    if (prototype != nullptr) GC_WriteBarrier(object, prototype);
}

// The value is overwritten without being released, so a caller frees old content first. The
// returned pointer is the same object that value now holds.
KTObjectBase* JS_NewPlainObject(RValue* value)
{
    RValue_InitUnset(value);
    KTObjectBase* o = RValue_MakeNewObject(value);
    value->flags = 0;
    JS_SetPrototype(o, JS_Proto.object);
    // Without this flag JS_DefineOwnPropertyDefault would refuse each new name on the object.
    o->m_flags |= KTOBJECT_FLAG_EXTENSIBLE;
    o->SetClassName("Object");
    o->Extra()->getOwnProperty = JS_GetOwnPropertyDefault;
    o->Extra()->defineOwnProperty = JS_DefineOwnPropertyDefault;
    o->Extra()->deleteProperty = JS_DeletePropertyDefault;
    return o;
}

// Holds a getter in JS_SLOT_0 and a setter in JS_SLOT_1. JS_IsAccessorValue knows it by its kind,
// and its null class name is why JS_ClassIs checks for one.
KTObjectBase* JS_NewAccessorObject()
{
    KTObjectBase* a = KTObjectBase_Alloc(2, KTOBJECT_KIND_UNSET, false);
    a->m_kind = OBJECT_KIND_ACCESSOR;
    a->SetClassName(nullptr);
    a->m_prototype = nullptr;
    return a;
}

// Slots lie in the same member map as named members but are reached by id alone. No hook,
// extensible test or writable test is involved.
void JS_SetInternalSlot(KTObjectBase* object, int id, const RValue* value, uint32_t flags)
{
    StoreCell(object, object->GetOrCreateSlotFast(id), value, flags);
}

RValue* JS_InternalSlot(KTObjectBase* object, int id)
{
    if (object == nullptr || object->m_members == nullptr) return nullptr;
    return object->m_members->Find(id);
}

// Writes straight to the cell and ignores hooks, setters and the old flags, so setup code can fill
// members that scripts may not change. The value is dropped if the name gets no id.
void JS_SetMember(KTObjectBase* object, const char* name, const RValue* value, uint32_t flags)
{
    const int id = Code_Variable_FindOrAdd(object, name);
    if (id < 0) return;
    StoreCell(object, object->GetOrCreateSlotFast(id), value, flags);
}

// A lookup uses Find and not FindOrAdd, so asking for a name does not register it. The cell may
// exist and still be Unset, because a deletion leaves it in the map; callers check the kind.
RValue* JS_FindOwnCell(KTObjectBase* object, const char* name)
{
    if (object == nullptr || object->m_members == nullptr) return nullptr;
    const int id = Code_Variable_Find(object, name);
    if (id < 0) return nullptr;
    return object->m_members->Find(id);
}

// Keeps the id of the name in the caller's JSMemberName, so repeated lookups skip the search by
// text until the name stamp changes.
RValue* JS_FindOwnCellNamed(KTObjectBase* object, JSMemberName& name)
{
    if (object == nullptr || object->m_members == nullptr) return nullptr;
    const uint32_t now = Code_Variable_NameStamp();
    uint64_t found = name.found.load(std::memory_order_relaxed);
    if (uint32_t(found >> 32) != now) {
        // Both halves in one word, so a thread never pairs a new stamp with an old id.
        found = uint64_t(now) << 32 | uint32_t(Code_Variable_FindId(name.name) + 1);
        name.found.store(found, std::memory_order_relaxed);
    }
    // The low half holds the id plus one: id 41 is kept as 42, and an unknown name, id -1, is kept
    // as 0. In this way a failed search is remembered as well.
    const int id = int(uint32_t(found)) - 1;
    return id < 0 ? nullptr : object->m_members->Find(id);
}

// Accepts digits only: "12" gives 12 and "07" gives 7, while "-1", "1.5", empty and null are
// refused. Above 32 bits the result stays at 4294967295. The index pointer may be null when only
// the answer matters.
bool JS_IsIndexName(const char* name, uint32_t* index)
{
    if (name == nullptr || *name == 0) return false;
    uint64_t v = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;  // saturates: never a valid element
    }
    if (index) *index = uint32_t(v);
    return true;
}

bool JS_ClassIs(const KTObjectBase* object, const char* className)
{
    return object != nullptr && object->ClassName() != nullptr && std::strcmp(object->ClassName(), className) == 0;
}

// ---- Default hooks ------------------------------------------------------------------

void JS_GetOwnPropertyDefault(KTObjectBase* object, RValue* out, const char* name)
{
    // The result is a view: the bytes of the cell without a reference of their own. It must not be
    // freed and holds only while the cell is unchanged; Unset means absent.
    RValue_InitUnset(out);
    if (object->m_members == nullptr) return;
    const int id = Code_Variable_Find(object, name);
    if (id < 0) return;
    if (RValue* cell = object->m_members->Find(id)) std::memcpy(static_cast<void*>(out), cell, sizeof(RValue));
}

// Returns 1 when the value was stored or nothing had to change, 0 for a silent refusal and 2 for a
// refusal that the caller should turn into an error. Nothing is thrown here; JS_PutProperty throws
// when it sees 2.
int JS_DefineOwnPropertyDefault(KTObjectBase* object, const char* name, RValue* value, bool doThrow)
{
    const int reject = doThrow ? 2 : 0;
    RValue current;
    if (KTGetOwnPropertyHook hook = EffectiveGetOwn(object))
        hook(object, &current, name);  // a view: no reference is held
    if (IsUnsetOrUndefined(&current)) {
        if (!object->IsExtensible()) return reject;
        const int id = Code_Variable_FindOrAdd(object, name);
        if (id < 0) return 1;
        StoreCell(object, object->GetOrCreateSlotFast(id), value, value->flags);
        return 1;
    }
    if (value->Kind() == RValueKind::Unset) return 1;
    // A definition that changes nothing succeeds even on a locked member, so this test has to come
    // before the checks below.
    if (JS_SameValue(&current, value) && current.flags == value->flags) return 1;
    const bool configurable = (current.flags & RVALUE_FLAG_CONFIGURABLE) != 0;
    uint32_t flags = value->flags;
    // A member that is not configurable cannot become configurable again, and it cannot be made
    // enumerable if it was not.
    if (!configurable) {
        if (flags & RVALUE_FLAG_CONFIGURABLE) return reject;
        if ((flags & RVALUE_FLAG_ENUMERABLE) && !(current.flags & RVALUE_FLAG_ENUMERABLE)) return reject;
    }
    const bool currentAccessor = JS_IsAccessorValue(&current);
    const bool newAccessor = JS_IsAccessorValue(value);
    if (currentAccessor != newAccessor) {
        if (!configurable) return reject;
        // When a member changes between data and accessor, each of the two low bits survives only
        // if old and new both have it: new low bits 3 over old low bits 2 give 2. The higher bits
        // come from the new value.
        flags = (flags & ~3u) | (flags & current.flags & 3u);
    } else if (!currentAccessor && !configurable) {
        // A locked read-only member accepts only its present value and cannot be made writable. A
        // locked member that is still writable does take a new value.
        if (!(current.flags & RVALUE_FLAG_WRITABLE) && ((flags & RVALUE_FLAG_WRITABLE) || !JS_SameValue(&current, value)))
            return reject;
    }
    const int id = Code_Variable_FindOrAdd(object, name);
    if (id < 0) return 1;
    StoreCell(object, object->GetOrCreateSlotFast(id), value, flags);
    return 1;
}

bool JS_DeletePropertyDefault(KTObjectBase* object, RValue* out, const char* name, bool strict)
{
    // Puts the answer into out, if there is one, and also returns it, so each exit below is a
    // single statement.
    auto answer = [out](bool b) {
        if (out) {
            RValue_Free(out);
            *out = RValue_Bool(b);
        }
        return b;
    };
    uint32_t index = 0;
    if ((JS_ClassIs(object, "Array") || JS_ClassIs(object, "Arguments")) && JS_IsIndexName(name, &index)) {
        // The index is clamped before the cast so that it cannot turn negative: 3000000000 becomes
        // 2147483647. The length test on the next line still uses the full index.
        RValue* e = ArrayStore_Element(object, int(index > 0x7FFFFFFF ? 0x7FFFFFFF : index));
        if (e == nullptr || index >= uint32_t(ArrayStore_Length(object))) return answer(false);
        RValue_Free(e);
        // The element becomes undefined in place; the length and the other elements stay as they
        // are.
        e->v64 = 0;
        e->kind = uint32_t(RValueKind::Undefined);
        return answer(true);
    }
    RValue* cell = JS_FindOwnCell(object, name);
    // Deleting a name that is not there counts as success.
    if (cell == nullptr || cell->Kind() == RValueKind::Unset) return answer(true);
    if (!(cell->flags & RVALUE_FLAG_CONFIGURABLE)) {
        if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
        return answer(false);
    }
    // Only the content goes, while the cell stays in the map. Freeing comes first because it needs
    // the old kind, which the next call wipes out.
    RValue_Free(cell);
    RValue_InitUnset(cell);
    return answer(true);
}

// Hands the write to the nearest define hook and passes on its code of 0, 1 or 2.
int JS_PutThroughHooks(KTObjectBase* object, const char* name, RValue* value, bool doThrow)
{
    return EffectivePut(object)(object, name, value, doThrow);
}

bool JS_CanPut(KTObjectBase* object, const char* name)
{
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    bool answer;
    // Without an own value the object must be extensible, but an inherited data member then
    // decides by its writable flag instead. The default define hook tests for extensibility again
    // when the member is added.
    if (IsUnsetOrUndefined(&own)) {
        answer = object->IsExtensible();
        if (object->m_prototype != nullptr) {
            RValue inherited;
            JS_GetPropertyOf(object->m_prototype, &inherited, name);
            if (!IsUnsetOrUndefined(&inherited) && !JS_IsAccessorValue(&inherited))
                answer = (inherited.flags & RVALUE_FLAG_WRITABLE) != 0;
            RValue_Free(&inherited);
        }
    } else if (JS_IsAccessorValue(&own)) {
        // An accessor can be written only if its setter slot is filled; the writable flag plays no
        // part.
        RValue* setter = JS_InternalSlot(own.pObj, JS_SLOT_1);
        answer = setter != nullptr && !IsUnsetOrUndefined(setter);
    } else {
        answer = (own.flags & RVALUE_FLAG_WRITABLE) != 0;
    }
    RValue_Free(&own);
    return answer;
}

// Names made of digits are looked up in the element store alone, other names among the ordinary
// members.
void JS_ArrayGetOwnProperty(KTObjectBase* object, RValue* out, const char* name)
{
    uint32_t index = 0;
    if (JS_IsIndexName(name, &index)) {
        RValue_InitUnset(out);
        // A view, as the default hook gives: elements past the length are absent.
        if (index < uint32_t(ArrayStore_Length(object)))
            if (RValue* e = ArrayStore_Element(object, int(index)))
                std::memcpy(static_cast<void*>(out), e, sizeof(RValue));
        return;
    }
    JS_GetOwnPropertyDefault(object, out, name);
}

int JS_ArrayPutProperty(KTObjectBase* object, const char* name, RValue* value, bool doThrow)
{
    uint32_t index = 0;
    if (JS_IsIndexName(name, &index)) {
        // This value only borrows the object pointer and takes no reference, so it is not freed.
        // The key is a real because JS_PutByValueKey stores directly only for that kind.
        RValue arr;
        arr.pObj = object;
        arr.kind = uint32_t(RValueKind::Object);
        RValue key = RValue_Real(double(index));
        JS_PutByValueKey(&arr, &key, value);
        return 1;
    }
    if (std::strcmp(name, "length") == 0) {
        double n = 0;
        RValue num;
        if (F_JS_ToNumber(&num, value) != 0) return doThrow ? 2 : 0;
        n = num.val;
        // The negated test also catches NaN. Thus -1, 2.5 and NaN raise the RangeError, while
        // 3000000000 passes and is cut to 2147483647 below to fit an int.
        if (!(n >= 0) || n != std::floor(n) || n > 4294967295.0) {
            JS_ThrowRangeError("Invalid array length");
            return 0;
        }
        ArrayStore_SetLength(object, int(std::min(n, 2147483647.0)));
        return 1;
    }
    return JS_DefineOwnPropertyDefault(object, name, value, doThrow);
}

void JS_ArgumentsGetOwnProperty(KTObjectBase* object, RValue* out, const char* name)
{
    uint32_t index = 0;
    // An index past the length falls through to the named members, whereas the array hook reports
    // it as absent straight away.
    if (JS_IsIndexName(name, &index) && index < uint32_t(ArrayStore_Length(object))) {
        RValue_InitUnset(out);
        if (RValue* e = ArrayStore_Element(object, int(index))) std::memcpy(static_cast<void*>(out), e, sizeof(RValue));
        return;
    }
    JS_GetOwnPropertyDefault(object, out, name);
}

int JS_ArgumentsPutIndex(KTObjectBase* object, RValue* value, const char* name)
{
    uint32_t index = 0;
    if (JS_IsIndexName(name, &index)) {
        if (RValue* e = ArrayStore_Element(object, int(index > 0x7FFFFFFF ? 0x7FFFFFFF : index))) {
            // If slot 1 holds an object, that object is named as the owner of the element, so the
            // collector records the link from there. The element keeps its own flags, and an index
            // without an element is ignored.
            RValue* store = JS_InternalSlot(object, JS_SLOT_1);
            StoreCell(store != nullptr && store->Kind() == RValueKind::Object ? store->pObj : object, e, value,
                      e->flags);
        }
        return 1;
    }
    return JS_PutThroughHooks(object, name, value, false);
}

// JS_PutByValueKey handles a whole, non-negative real key on an array by itself, so the two
// functions do not call each other endlessly.
int JS_PutByName(KTObjectBase* object, RValue* value, const char* name)
{
    uint32_t index = 0;
    if (JS_ClassIs(object, "Array") && JS_IsIndexName(name, &index)) {
        RValue arr;
        arr.pObj = object;
        arr.kind = uint32_t(RValueKind::Object);
        RValue key = RValue_Real(double(index));
        JS_PutByValueKey(&arr, &key, value);
        return 1;
    }
    return JS_PutThroughHooks(object, name, value, false);
}

// False leaves out untouched and means that nothing was found here. Only own cells are searched:
// prototypes are not followed and a getter is not run. For an array the answer is true even when
// the element is missing, with out set to undefined.
bool JS_GetByValueKey(const RValue* object, const RValue* key, RValue* out)
{
    if (object->Kind() != RValueKind::Object || object->pObj == nullptr) return false;
    KTObjectBase* o = object->pObj;
    if (JS_ClassIs(o, "Array")) {
        RValue_Free(out);
        *out = RValue_Undefined();
        if (key->Kind() == RValueKind::Undefined) return true;
        int64_t index;
        // The key is cut towards zero, so 2.9 reads element 2. NaN, infinities and sizes from 9e18
        // up become -1, which gives undefined; the bound keeps the conversion to 64 bits defined.
        if (key->Kind() == RValueKind::Number)
            index = std::isfinite(key->val) && std::fabs(key->val) < 9e18 ? int64_t(key->val) : -1;
        else
            index = KTGetInt32(key, 0);
        // The range is tested in 64 bits before the cast to int; otherwise 4294967296 could wrap
        // to element 0.
        if (index < 0 || index >= ArrayStore_Length(o)) return true;
        if (RValue* e = ArrayStore_Element(o, int(index))) CopyOut(out, e);
        return true;
    }
    std::string name;
    if (key->Kind() == RValueKind::String)
        name = Value_StringOrEmpty(key);
    else {
        RValue text;
        if (F_JS_ToString(&text, key) != 0) return false;
        name = Value_StringOrEmpty(&text);
        RValue_Free(&text);
    }
    RValue* cell = JS_FindOwnCell(o, name.c_str());
    if (cell == nullptr || cell->Kind() == RValueKind::Unset) return false;
    RValue_Free(out);
    CopyOut(out, cell);
    return true;
}

// True means that the value went straight into the element store. The path by name returns false
// even after a write, so false alone does not say that nothing was stored.
bool JS_PutByValueKey(const RValue* object, const RValue* key, const RValue* value)
{
    if (object->Kind() != RValueKind::Object || object->pObj == nullptr) return false;
    KTObjectBase* o = object->pObj;
    // A key of another kind, such as the Int32 3, goes on as the text "3"; JS_PutByName sees an
    // index in it and comes back here with a real key.
    if (JS_ClassIs(o, "Array") && key->Kind() == RValueKind::Number && key->val >= 0 &&
        key->val == std::floor(key->val)) {
        if (key->val >= 16777216.0) {  // a sparse write this far out would need gigabytes
            JS_ThrowRangeError("Invalid array length");
            return false;
        }
        ArrayStore_Set(o, int(key->val), value, JS_FLAGS_MEMBER);
        return true;
    }
    RValue text;
    if (F_JS_ToString(&text, key) != 0) return false;
    // The flags are set on a copy so that the caller's value keeps its own.
    RValue copy = *value;
    copy.flags = JS_FLAGS_MEMBER;
    JS_PutByName(o, &copy, Value_StringOrEmpty(&text));
    RValue_Free(&copy);
    RValue_Free(&text);
    return false;
}

// ---- Through the chain ----------------------------------------------------------------

void JS_GetOwnProperty(KTObjectBase* object, RValue* out, const char* name)
{
    // Turns the hook's view into a counted copy, which the caller has to free.
    RValue view;
    if (KTGetOwnPropertyHook hook = EffectiveGetOwn(object)) hook(object, &view, name);
    CopyOut(out, &view);
}

void JS_GetPropertyOf(KTObjectBase* object, RValue* out, const char* name)
{
    RValue_InitUnset(out);
    int guard = 0;
    // The step limit ends the search if the prototype chain loops.
    for (KTObjectBase* o = object; o != nullptr && guard < 100000; o = o->m_prototype, ++guard) {
        RValue view;
        if (KTGetOwnPropertyHook hook = EffectiveGetOwn(o))
            hook(o, &view, name);
        else if (o->m_members != nullptr) {
            // Structs made by compiled code carry no hooks: their members are read directly.
            JS_GetOwnPropertyDefault(o, &view, name);
        }
        // A member that holds undefined is a hit and hides one of the same name further up. An
        // accessor is returned as it is, without running its getter; JS_GetValue does that.
        if (view.Kind() != RValueKind::Unset) {
            CopyOut(out, &view);
            return;
        }
    }
}

void JS_GetProperty(const RValue* object, RValue* out, const char* name)
{
    RValue_InitUnset(out);
    if (object == nullptr || object->Kind() != RValueKind::Object || object->pObj == nullptr) return;
    JS_GetPropertyOf(object->pObj, out, name);
}

// Overwrites out without releasing it. A name found nowhere gives Unset.
void JS_GetValue(KTObjectBase* object, RValue* out, const char* name)
{
    RValue found;
    JS_GetPropertyOf(object, &found, name);
    if (JS_IsAccessorValue(&found)) {
        RValue_InitUnset(out);
        *out = RValue_Undefined();
        // The getter gets the object the read began with, even if the accessor was found on a
        // prototype. The accessor is released only after the call.
        JS_CallGetter(object, out, found.pObj);
        RValue_Free(&found);
        return;
    }
    // The reference in found passes to out with the bytes, so found is not freed on this path.
    std::memcpy(static_cast<void*>(out), &found, sizeof(RValue));
}

int JS_PutProperty(KTObjectBase* object, RValue* value, const char* name, bool doThrow)
{
    if (!JS_CanPut(object, name)) {
        if (doThrow) JS_ThrowTypeError("NoMessage");
        return 0;
    }
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    int result;
    if (own.Kind() != RValueKind::Unset && !JS_IsAccessorValue(&own)) {
        RValue v = *value;
        // The define hook takes the flags from the new value, so the old ones are copied in; a
        // plain assignment must not change them.
        v.flags = own.flags;
        if (JS_ClassIs(object, "Array"))
            result = JS_PutByName(object, &v, name);
        else if (JS_ClassIs(object, "Arguments"))
            result = JS_ArgumentsPutIndex(object, &v, name);
        else
            result = JS_PutThroughHooks(object, name, &v, doThrow);
        RValue_Free(&v);
    } else {
        RValue inherited;
        // The search starts at the object itself, so this finds an own accessor as well as an
        // inherited one. The setter then runs for the object being written to.
        JS_GetPropertyOf(object, &inherited, name);
        if (JS_IsAccessorValue(&inherited)) {
            JS_CallSetter(object, value, inherited.pObj);
            result = 1;
        } else {
            // The new member is made on the object itself, not on the prototype, and from then on
            // hides an inherited one.
            RValue v = *value;
            v.flags = JS_FLAGS_MEMBER;
            result = JS_PutThroughHooks(object, name, &v, doThrow);
            RValue_Free(&v);
        }
        RValue_Free(&inherited);
    }
    RValue_Free(&own);
    // The values are released before a refusal with code 2 is turned into the error.
    if (result == 2) JS_ThrowTypeError("NoMessage");
    return result;
}

// Only an object of the script reference kind can be called. A kind not listed here, such as
// Accessor, is reported as a runtime error and answered with false.
bool JS_IsCallable(const RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::Object:
        return v->pObj != nullptr && v->pObj->m_kind == OBJECT_KIND_SCRIPTREF;
    case RValueKind::Number:
    case RValueKind::String:
    case RValueKind::Undefined:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Null:
    case RValueKind::Bool:
    case RValueKind::Unset:
        return false;
    default:
        Error_Runtime("unhandled type for JS_IsCallable %d", int(v->Kind()));
        return false;
    }
}

bool JS_IsFunctionObject(KTObjectBase* obj) { return obj != nullptr && obj->m_kind == OBJECT_KIND_SCRIPTREF; }

// An accessor is a value of kind Object whose object has the accessor kind. RValueKind::Accessor
// is something else: it marks the functions inside the slots.
bool JS_IsAccessorValue(const RValue* v)
{
    return v->Kind() == RValueKind::Object && v->pObj != nullptr && v->pObj->m_kind == OBJECT_KIND_ACCESSOR;
}

bool JS_IsDataValue(const RValue* v) { return v->Kind() != RValueKind::Unset && !JS_IsAccessorValue(v); }

bool JS_IsUnset(const RValue* v) { return v->Kind() == RValueKind::Unset; }

// The kinds must match first, so Int32 1 and Number 1 differ. Numbers compare with ==, so 0 equals
// -0 and NaN differs from itself; objects compare by pointer.
bool JS_SameValue(const RValue* x, const RValue* y)
{
    const RValueKind k = x->Kind();
    if (k != y->Kind() || uint32_t(k) > uint32_t(RValueKind::Null)) return false;
    switch (k) {
    case RValueKind::Number:
        return x->val == y->val;
    case RValueKind::Int32:
        return x->v32 == y->v32;
    case RValueKind::Int64:
        return x->v64 == y->v64;
    case RValueKind::String: {
        const char* a = Value_StringOrEmpty(x);
        const char* b = Value_StringOrEmpty(y);
        return std::strcmp(a, b) == 0;
    }
    case RValueKind::Undefined:
    case RValueKind::Null:
        return true;
    case RValueKind::Object:
        return x->pObj == y->pObj;
    default:
        return false;
    }
}

// ---- Descriptors --------------------------------------------------------------------------

void JS_FromPropertyDescriptor(RValue* out, const RValue* property)
{
    RValue_Free(out);
    if (IsUnsetOrUndefined(property)) {
        *out = RValue_Undefined();
        return;
    }
    KTObjectBase* d = JS_NewPlainObject(out);
    // The new object is the collector's current context up to the pop at the end, so a return
    // added in between would leave it pushed.
    GCContext_Push(d);
    auto put = [d](const char* name, RValue v) {
        v.flags = JS_FLAGS_MEMBER;
        JS_PutThroughHooks(d, name, &v, false);
        RValue_Free(&v);
    };
    if (JS_IsAccessorValue(property)) {
        for (int s = 0; s < 2; ++s) {
            RValue* f = JS_InternalSlot(property->pObj, s == 0 ? JS_SLOT_0 : JS_SLOT_1);
            RValue v = RValue_Undefined();
            // Slots keep functions under the Accessor kind. The descriptor shows them as ordinary
            // objects, and as undefined when the slot is empty.
            if (f != nullptr && f->Kind() == RValueKind::Accessor && f->pObj != nullptr) {
                v.pObj = f->pObj;
                v.kind = uint32_t(RValueKind::Object);
            }
            put(s == 0 ? "get" : "set", v);
        }
    } else {
        RValue v;
        CopyOut(&v, property);
        put("value", v);
        put("writable", RValue_Bool(property->flags & RVALUE_FLAG_WRITABLE));
    }
    put("enumerable", RValue_Bool(property->flags & RVALUE_FLAG_ENUMERABLE));
    put("configurable", RValue_Bool(property->flags & RVALUE_FLAG_CONFIGURABLE));
    GCContext_Pop();
}

// Returns 0 when the descriptor was read and 1 when it is not valid. A descriptor that is not an
// object leaves out untouched, a later failure sets it to undefined.
int JS_ToPropertyDescriptor(RValue* out, const RValue* descriptor)
{
    if (descriptor->Kind() != RValueKind::Object || descriptor->pObj == nullptr) return 1;
    KTObjectBase* d = descriptor->pObj;
    RValue_Free(out);
    *out = RValue_Undefined();
    uint32_t flags = 0;
    bool data = false;
    RValue f;
    JS_GetPropertyOf(d, &f, "value");
    // Presence counts, not content: a value field that holds undefined still makes this a data
    // descriptor.
    if (f.Kind() != RValueKind::Unset) {
        *out = f;
        data = true;
    }
    RValue_Free(&f);
    // Reports presence apart from truth, so writable: false sets no bit but still marks the
    // descriptor as data. Fields are read through the prototype chain.
    auto flag = [&](const char* name, uint32_t bit) {
        RValue v;
        JS_GetPropertyOf(d, &v, name);
        const bool present = v.Kind() != RValueKind::Unset;
        if (present && JS_ToBoolean(&v)) flags |= bit;
        RValue_Free(&v);
        return present;
    };
    flag("enumerable", RVALUE_FLAG_ENUMERABLE);
    flag("configurable", RVALUE_FLAG_CONFIGURABLE);
    if (flag("writable", RVALUE_FLAG_WRITABLE)) data = true;
    for (int s = 0; s < 2; ++s) {
        RValue fn;
        JS_GetPropertyOf(d, &fn, s == 0 ? "get" : "set");
        if (fn.Kind() == RValueKind::Unset) {
            RValue_Free(&fn);
            continue;
        }
        const bool undef = fn.Kind() == RValueKind::Undefined;
        // A getter or setter must be callable or undefined and cannot stand beside data fields:
        // {value: 1, get: f} is refused.
        if ((!undef && !JS_IsCallable(&fn)) || data) {
            RValue_Free(&fn);
            RValue_Free(out);
            *out = RValue_Undefined();
            return 1;
        }
        // The accessor object is made for the first of get and set that is present, and the second
        // one reuses it.
        if (!JS_IsAccessorValue(out)) {
            RValue_Free(out);
            out->pObj = JS_NewAccessorObject();
            out->kind = uint32_t(RValueKind::Object);
        }
        RValue slot = RValue_Undefined();
        if (!undef) {
            slot.pObj = fn.pObj;
            slot.kind = uint32_t(RValueKind::Accessor);
        }
        JS_SetInternalSlot(out->pObj, s == 0 ? JS_SLOT_0 : JS_SLOT_1, &slot, 0);
        RValue_Free(&fn);
    }
    // The flags come last, because the assignments to out above would overwrite them.
    out->flags = flags;
    return 0;
}

// ---- Built-in variable accessors ------------------------------------------------------------

namespace {

// The construct hook of built-in variable wrappers: a plain object.
void BuiltinWrapperConstruct(RValue* result, KTObjectBase*, KTObjectBase*, int, RValue*)
{
    JS_NewPlainObject(result);
}

}  // namespace

// The routine is kept as a pointer member of a script reference. The object is returned as a bare
// pointer, so the caller has to store it where the collector can reach it. The length is 0 for
// getters and 1 for setters.
KTObjectBase* JS_MakeBuiltinWrapper(JSVariableRoutine routine, int length)
{
    RValue v;
    CScriptRef* f = RValue_MakeNewScriptRef(&v);
    f->m_kind = OBJECT_KIND_SCRIPTREF;
    f->m_constructHook = BuiltinWrapperConstruct;
    RValue p = RValue_Ptr(reinterpret_cast<void*>(routine));
    JS_SetMember(f, "[[Call_Cpp_Builtin]]", &p, 0);
    RValue len = RValue_Real(length);
    JS_SetMember(f, "length", &len, 0);
    return f;
}

// A null routine leaves its slot missing. Without a setter JS_CanPut answers no, which makes the
// variable read-only.
KTObjectBase* JS_MakeBuiltinVariableAccessor(JSVariableRoutine getter, JSVariableRoutine setter)
{
    KTObjectBase* a = JS_NewAccessorObject();
    if (getter != nullptr) {
        RValue g;
        g.pObj = JS_MakeBuiltinWrapper(getter, 0);
        g.kind = uint32_t(RValueKind::Accessor);
        JS_SetInternalSlot(a, JS_SLOT_0, &g, 0);
    }
    if (setter != nullptr) {
        RValue s;
        s.pObj = JS_MakeBuiltinWrapper(setter, 1);
        s.kind = uint32_t(RValueKind::Accessor);
        JS_SetInternalSlot(a, JS_SLOT_1, &s, 0);
    }
    return a;
}

namespace {

// One accessor per built-in variable serves every instance: the routines get
// the instance as self, so nothing in the accessor belongs to one instance.
// The accessors hang off the global object (under ids no name has), which
// keeps them alive; a new global object starts a new set.
constexpr int kSharedAccessorBase = -2000;
// The position of a pair fixes its slot id, the first being -2000 and the third -2002, so entries
// must not be removed or reordered.
std::vector<std::pair<JSVariableRoutine, JSVariableRoutine>> g_SharedAccessorKeys;

}  // namespace

KTObjectBase* JS_MakeAccessorPair(JSVariableRoutine getter, JSVariableRoutine setter)
{
    // With no global object to hold it, a new accessor is made for each call and not shared.
    if (g_pGlobal == nullptr) return JS_MakeBuiltinVariableAccessor(getter, setter);
    size_t index = 0;
    while (index < g_SharedAccessorKeys.size() && g_SharedAccessorKeys[index] != std::make_pair(getter, setter))
        ++index;
    if (index == g_SharedAccessorKeys.size()) g_SharedAccessorKeys.emplace_back(getter, setter);
    const int id = kSharedAccessorBase - int(index);
    RValue* cell = JS_InternalSlot(g_pGlobal, id);
    // After a change of global object the pair is still listed but its cell is missing; the
    // accessor is then built again under the same id.
    if (cell != nullptr && cell->Kind() == RValueKind::Object && cell->pObj != nullptr) return cell->pObj;
    KTObjectBase* accessor = JS_MakeBuiltinVariableAccessor(getter, setter);
    RValue value;
    value.pObj = accessor;
    value.flags = 0;
    value.kind = uint32_t(RValueKind::Object);
    JS_SetInternalSlot(g_pGlobal, id, &value, 0);
    return accessor;
}

// A pair adds up to three: one with a getter and no setter counts as 2, and one whose cell is
// missing in the present global object as 0.
int JS_SharedAccessorObjectCount()
{
    int count = 0;
    for (size_t i = 0; g_pGlobal != nullptr && i < g_SharedAccessorKeys.size(); ++i) {
        RValue* cell = JS_InternalSlot(g_pGlobal, kSharedAccessorBase - int(i));
        if (cell == nullptr || cell->Kind() != RValueKind::Object || cell->pObj == nullptr) continue;
        // The accessor and its getter and setter wrappers.
        ++count;
        for (int slot : {JS_SLOT_0, JS_SLOT_1})
            if (RValue* f = JS_InternalSlot(cell->pObj, slot); f != nullptr && f->Kind() == RValueKind::Accessor)
                ++count;
    }
    return count;
}

// ---- Truthiness and global names ------------------------------------------------------------

bool JS_ToBoolean(const RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::Number:
        return !(v->val == 0.0 || std::isnan(v->val));
    case RValueKind::Int32:
        return v->v32 != 0;
    case RValueKind::Int64:
        return v->v64 != 0;
    case RValueKind::String: {
        // Only an empty or null text is false; "0" and "false" are true.
        const char* t = RValue_StringPtr(v);
        return t != nullptr && *t != 0;
    }
    case RValueKind::Undefined:
    case RValueKind::Null:
        return false;
    case RValueKind::Object:
        return true;
    case RValueKind::Bool:
        return v->val != 0.0;
    default:
        Error_Runtime("unhandled type (%d) for JS_ToBoolean", int(v->Kind()));
        return false;
    }
}

bool Var_IsGlobalBuiltin(const char* name)
{
    static const char* const kNames[] = {
        "application_surface", "argument", "argument0", "argument1", "argument10", "argument11", "argument12",
        "argument13", "argument14", "argument15", "argument2", "argument3", "argument4", "argument5", "argument6",
        "argument7", "argument8", "argument9", "argument_count", "argument_relative", "async_load",
        "background_alpha", "background_blend", "background_color", "background_colour", "background_foreground",
        "background_height", "background_hspeed", "background_htiled", "background_index", "background_showcolor",
        "background_showcolour", "background_visible", "background_vspeed", "background_vtiled", "background_width",
        "background_x", "background_xscale", "background_y", "background_yscale", "browser_height", "browser_width",
        "caption_health", "caption_lives", "caption_score", "current_day", "current_hour", "current_minute",
        "current_month", "current_second", "current_time", "current_weekday", "current_year", "cursor_sprite",
        "debug_mode", "delta_time", "display_aa", "error_last", "error_occurred", "event_action", "event_number",
        "event_object", "event_type", "fps", "fps_real", "game_display_name", "game_id", "game_project_name",
        "game_save_id", "tessarine_version", "health", "instance_count", "instance_id", "keyboard_key",
        "keyboard_lastchar", "keyboard_lastkey", "keyboard_string", "lives", "mouse_button", "mouse_lastbutton",
        "mouse_x", "mouse_y", "os_browser", "os_device", "os_type", "os_version", "pointer_invalid", "pointer_null",
        "program_directory", "room", "room_caption", "room_first", "room_height", "room_last", "room_persistent",
        "room_speed", "room_width", "score", "secure_mode", "show_health", "show_lives", "show_score",
        "temp_directory", "transition_color", "transition_kind", "transition_steps", "undefined", "view_angle",
        "view_current", "view_enabled", "view_hborder", "view_hport", "view_hspeed", "view_hview", "view_object",
        "view_surface_id", "view_camera", "view_vborder", "view_visible", "view_vspeed", "view_wport", "view_wview",
        "view_xport", "view_xview", "view_yport", "view_yview",
    };
    if (name == nullptr) return false;
    // The names are not in strict order, view_camera standing after view_surface_id, so the search
    // goes through them one by one. Case matters.
    for (const char* n : kNames)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

// ---- Text ------------------------------------------------------------------------------------

Utf8Reader::Utf8Reader(const char* text)
    : start(reinterpret_cast<const unsigned char*>(text ? text : "")),
      position(start),
      length(int(std::strlen(reinterpret_cast<const char*>(start))))
{
}

// Returns 0 at the end of the text, which is what the loops in C_UTF16String stop at.
uint32_t Utf8Reader::Next()
{
    const unsigned char* end = start + length;
    if (position >= end) return 0;
    const unsigned char c = *position++;
    int more = 0;
    uint32_t cp = c;
    // The lead byte tells how many bytes follow and gives the top bits. E2 82 AC starts with 2,
    // becomes 82 hex after the second byte and 20AC after the third. A lead byte below C0 is
    // returned as it is.
    if (c >= 0xF0) {
        more = 3;
        cp = c & 0x07;
    } else if (c >= 0xE0) {
        more = 2;
        cp = c & 0x0F;
    } else if (c >= 0xC0) {
        more = 1;
        cp = c & 0x1F;
    }
    // A sequence cut off by the end of the text stops there rather than reading past it.
    for (int i = 0; i < more && position < end && *position != 0; ++i)
        cp = (cp << 6) | (*position++ & 0x3F);
    return cp;
}

bool Utf8_IsAscii(const char* text, size_t length)
{
    size_t i = 0;
#if defined(__SSE2__)
    // Sixty-four bytes at a step: the top bits of their OR.
    for (; i + 64 <= length; i += 64) {
        const auto* p = reinterpret_cast<const __m128i*>(text + i);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                         _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if (_mm_movemask_epi8(any) != 0) return false;
    }
#endif
    // The rest is gathered in one word: 100 bytes take one step of 64, four of 8 and four single
    // bytes. A single byte lands in the lowest byte, which the mask covers too. An empty text
    // counts as ASCII.
    uint64_t any = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        any |= word;
    }
    for (; i < length; ++i)
        any |= static_cast<unsigned char>(text[i]);
    return (any & 0x8080808080808080ull) == 0;
}

void Utf8_Append(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
        out += char(cp);
    else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For 20AC hex the three parts are 2, 2 and 2C, which gives the bytes E2 82 AC, the
        // reverse of Utf8Reader::Next.
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | ((cp >> 18) & 0x07));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

C_UTF16String::C_UTF16String(const char* utf8)
{
    // A text of ASCII alone (most are) is its own units, one per byte.
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8 != nullptr ? utf8 : "");
    const size_t ascii = std::strlen(reinterpret_cast<const char*>(bytes));
    if (Utf8_IsAscii(reinterpret_cast<const char*>(bytes), ascii)) {
        length = int(ascii);
        if (ascii == 0) return;
        units = static_cast<uint16_t*>(std::malloc(ascii * 2));
        for (size_t i = 0; i < ascii; ++i)
            units[i] = bytes[i];
        return;
    }
    // The text is read twice: the first pass counts the units so that the buffer can have its
    // exact size, the second fills it.
    Utf8Reader count(utf8);
    int n = 0;
    for (uint32_t cp; (cp = count.Next()) != 0;)
        n += cp >= 0x10000 ? 2 : 1;
    length = n;
    if (n == 0) return;
    units = static_cast<uint16_t*>(std::calloc(size_t(n), 2));
    Utf8Reader read(utf8);
    int i = 0;
    for (uint32_t cp; (cp = read.Next()) != 0 && i < n;) {
        if (cp < 0x10000)
            units[i++] = uint16_t(cp);
        else {
            // A code point from 10000 hex up is split into two units of ten bits each: 1F600
            // leaves F600, whose halves 3D and 200 give D83D and DE00.
            const uint32_t v = cp - 0x10000;
            units[i++] = uint16_t(0xD800 + ((v >> 10) & 0x3FF));
            if (i < n) units[i++] = uint16_t(0xDC00 + (v & 0x3FF));
        }
    }
}

// The buffer comes from malloc or calloc, so it has to go back through free and not delete.
C_UTF16String::~C_UTF16String() { std::free(units); }

// Positions count UTF-16 units, not bytes or characters. A negative start counts as 0.
int C_UTF16String::IndexOf(const C_UTF16String& needle, int s) const
{
    const int n = length;
    const int m = needle.length;
    if (s < 0) s = 0;
    // An empty needle matches at the start position, or at the length if that is smaller; this has
    // to come before the next test, which would give -1 at the end.
    if (m == 0) return s < n ? s : n;
    if (s >= n) return -1;
    // The last position tried leaves room for the whole needle: with length 5 and a needle of 2 it
    // is 3.
    for (int p = s; p + m <= n; ++p)
        if (std::memcmp(units + p, needle.units, size_t(m) * 2) == 0) return p;
    return -1;
}
