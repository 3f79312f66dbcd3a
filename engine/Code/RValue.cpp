// Release, copy and assignment of values, their kind names and typed stack entries.
#include "Code/RValue.h"

#include "Code/Code_GC.h"
#include "Code/Code_Object.h"
#include "Code/RefArray.h"
#include "Code/Value_Internal.h"
#include "Javascript/Javascript_Object.h"

#include <cstring>

void RValue_FreeSlow(RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::String:
        if (v->pRefString) RefString::Release(v->pRefString);
        v->pRefString = nullptr;
        break;
    case RValueKind::Array:
        if (RefArray* a = v->pRefArray) {
            RefCountGuard lock;
            int32_t before = a->m_refCount--;
            if (a->m_pOwner == v) a->m_pOwner = nullptr;
            // The pointer goes with the reference, last or not: a value
            // released and then assigned or released again must not give up
            // a reference it no longer holds.
            v->pRefArray = nullptr;
            if (before <= 1) RefArray_FreeAll(a);
        }
        break;
    case RValueKind::Ptr:
        if ((v->flags & RVALUE_FLAG_OWNED) && v->ptr) {
            delete static_cast<COwnedObject*>(v->ptr);
            v->ptr = nullptr;
        }
        break;
    default:
        break;
    }
}

void RValue_AddCopyReferences(RValue* dst, const RValue* src)
{
    switch (src->Kind()) {
    case RValueKind::String:
        if (src->pRefString) RefString_AddReference(src->pRefString);
        break;
    case RValueKind::Array:
        if (RefArray* a = src->pRefArray) {
            RefCountGuard lock;
            ++a->m_refCount;
            if (!a->m_pOwner) a->m_pOwner = const_cast<RValue*>(src);
        }
        break;
    case RValueKind::Object:
        GC_WriteBarrier(GCContext_Top(), src->pObj);
        break;
    default:
        break;
    }
    (void)dst;
}

void RValue_CopyReferencesFrom(RValue* dst, const RValue* src) { RValue_AddCopyReferences(dst, src); }

void RValue_AssignSlow(RValue* dst, const RValue* o)
{
    RValue src;
    memcpy(static_cast<void*>(&src), o, sizeof src);
    // Take the new references before releasing the old content: the source may live
    // inside what the destination holds (an element of its own array).
    RefArray* arr = nullptr;
    switch (src.Kind()) {
    case RValueKind::String:
        if (src.pRefString) RefString_AddReference(src.pRefString);
        break;
    case RValueKind::Array:
        if ((arr = src.pRefArray)) {
            RefCountGuard lock;
            ++arr->m_refCount;
        }
        break;
    default:
        break;
    }
    RValue_Free(dst);
    memcpy(static_cast<void*>(dst), &src, sizeof src);
    if (arr) {
        // An assignment makes neither value the owner: every later writer that is
        // not the only holder copies.
        RefCountGuard lock;
        if (!arr->m_pOwner) arr->m_pOwner = REFARRAY_OWNER_NOBODY;
    } else if (src.Kind() == RValueKind::Object) {
        GC_WriteBarrier(GCContext_Top(), src.pObj);
    }
}

// ---------------------------------------------------------------------------
// Kind names

const char* RValue_KindName(const RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::Number:
        return "number";
    case RValueKind::String:
        return "string";
    case RValueKind::Array:
        return "array";
    case RValueKind::Ptr:
        return "ptr";
    case RValueKind::Vec3:
        return "vec3";
    case RValueKind::Undefined:
        return "undefined";
    case RValueKind::Object:
        return (v->pObj && JS_IsFunctionObject(v->pObj)) ? "method" : "object";
    case RValueKind::Int32:
        return "int32";
    case RValueKind::Vec4:
        return "vec4";
    case RValueKind::Vec44:
        return "vec44";
    case RValueKind::Int64:
        return "int64";
    case RValueKind::Accessor:
        return "accessor";
    case RValueKind::Null:
        return "null";
    case RValueKind::Bool:
        return "bool";
    case RValueKind::Iterator:
        return "iterator";
    default:
        return "unknown";
    }
}

int64_t RValue_IntegerOf(const RValue* v) { return v->Kind() == RValueKind::Int32 ? int64_t(v->v32) : v->v64; }

namespace {
// A number of type T at data, as a Number (or a Bool) value; the data after it.
template <typename T>
const uint8_t* ReadTypedNumber(RValue* dest, const uint8_t* data, RValueKind kind = RValueKind::Number)
{
    T x;
    memcpy(&x, data, sizeof x);
    dest->val = double(x);
    dest->kind = uint32_t(kind);
    return data + sizeof x;
}
}  // namespace

const uint8_t* RValue_ReadTyped(RValue* dest, int typeCode, const uint8_t* data)
{
    switch (typeCode) {
    case 0:
        return ReadTypedNumber<double>(dest, data);
    case 1:
        return ReadTypedNumber<float>(dest, data);
    case 2:
        return ReadTypedNumber<int32_t>(dest, data);
    case 3:
        return ReadTypedNumber<int64_t>(dest, data);
    case 4:
        return ReadTypedNumber<int32_t>(dest, data, RValueKind::Bool);
    case 5:
        memcpy(static_cast<void*>(dest), data, sizeof(RValue));
        return data + sizeof(RValue);
    case 6: {
        // The stack holds the record's address at its natural width.
        RefString* rec;
        memcpy(&rec, data, sizeof rec);
        dest->pRefString = rec;
        dest->kind = uint32_t(RValueKind::String);
        return data + sizeof rec;
    }
    case 9:
        dest->v64 = 0;
        dest->kind = uint32_t(RValueKind::Undefined);
        return data;
    default:
        return data;
    }
}

void RValue_MoveInto(RValue* dest, RValue* src)
{
    if (dest == src) return;
    RValue_Free(dest);
    dest->v64 = src->v64;
    dest->kind = src->kind;
    if (src->Kind() == RValueKind::Array && src->pRefArray != nullptr && src->pRefArray->m_pOwner == src)
        src->pRefArray->m_pOwner = dest;
    RValue_InitUnset(src);
}
