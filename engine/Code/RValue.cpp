#include "Code/RValue.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_GC.h"
#include "Code/Code_Object.h"
#include "Code/RefArray.h"
#include "Code/Value_Internal.h"
#include "Buffer/Buffer_Pending.h"
#include "Javascript/Javascript_Pending.h"

double Value_CompareEpsilon = 0.00001;

// ---------------------------------------------------------------------------
// Strings

void RefString::Release(RefString* rec)
{
    RefCountGuard lock;
    if (rec->m_refCount-- == 1)
    {
        ValueMem_Free(const_cast<char*>(rec->m_pText));
        rec->m_pText = nullptr;
        rec->m_length = 0;
        delete rec;
    }
}

void RefString_ReleaseChecked(RefString* rec)
{
    if (rec) RefString::Release(rec);
}

static char* CopyText(const char* text, size_t len)
{
    char* p = static_cast<char*>(ValueMem_Alloc(len + 1, 0, false));
    memcpy(p, text, len);
    p[len] = 0;
    return p;
}

// Takes ownership of text (memory manager block) or keeps null.
static RefString* NewRefStringOwning(char* text, size_t len)
{
    RefString* rec = new RefString;
    rec->m_pText = text;
    rec->m_refCount = 1;
    rec->m_length = text ? int32_t(len) : 0;
    return rec;
}

void RValue_MakeString(RValue* v, const char* text)
{
    size_t len = text ? strlen(text) : 0;
    v->pRefString = NewRefStringOwning(text ? CopyText(text, len) : nullptr, len);
    v->kind = uint32_t(RValueKind::String);
}

void RValue_SetString(RValue* v, const char* text)
{
    RValue_Free(v);
    RValue_MakeString(v, text);
}

const char* RValue_StringPtr(const RValue* v)
{
    if (v->Kind() == RValueKind::String && v->pRefString) return v->pRefString->m_pText;
    return nullptr;
}

char* String_Concat(const char* a, const char* b)
{
    if (!a && !b) return nullptr;
    size_t la = a ? strlen(a) : 0, lb = b ? strlen(b) : 0;
    char* p = static_cast<char*>(ValueMem_Alloc(la + lb + 1, 0, false));
    if (la) memcpy(p, a, la);
    if (lb) memcpy(p + la, b, lb);
    p[la + lb] = 0;
    return p;
}

// Makes v (already released) a String holding the given new text block.
static void SetStringOwning(RValue* v, char* text)
{
    v->pRefString = NewRefStringOwning(text, text ? strlen(text) : 0);
    v->kind = uint32_t(RValueKind::String);
}

const char* GetEmptyText()
{
    static const char empty[1] = {0};
    return empty;
}

const char* Value_StringOrEmpty(const RValue* v)
{
    const char* t = RValue_StringPtr(v);
    return t ? t : GetEmptyText();
}

char* IntToText(int64_t value, char* buffer, int radix)
{
    if (radix < 2 || radix > 36) radix = 10;
    bool negative = radix == 10 && value < 0;
    uint64_t u = negative ? 0 - uint64_t(value) : uint64_t(value);
    char tmp[72];
    int n = 0;
    do
    {
        unsigned d = unsigned(u % unsigned(radix));
        tmp[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        u /= unsigned(radix);
    } while (u);
    char* p = buffer;
    if (negative) *p++ = '-';
    while (n) *p++ = tmp[--n];
    *p = 0;
    return buffer;
}

// ---------------------------------------------------------------------------
// Release, copy, assign

void RValue_FreeSlow(RValue* v)
{
    switch (v->Kind())
    {
    case RValueKind::String:
        if (v->pRefString) RefString::Release(v->pRefString);
        v->pRefString = nullptr;
        break;
    case RValueKind::Array:
        if (RefArray* a = v->pRefArray)
        {
            RefCountGuard lock;
            int32_t before = a->m_refCount--;
            if (a->m_pOwner == v) a->m_pOwner = nullptr;
            if (before <= 1)
            {
                RefArray_FreeAll(a);
                v->pRefArray = nullptr;
            }
        }
        break;
    case RValueKind::Ptr:
        if ((v->flags & RVALUE_FLAG_OWNED) && v->ptr)
        {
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
    switch (src->Kind())
    {
    case RValueKind::String:
        if (src->pRefString)
        {
            RefCountGuard lock;
            ++src->pRefString->m_refCount;
        }
        break;
    case RValueKind::Array:
        if (RefArray* a = src->pRefArray)
        {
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
    switch (src.Kind())
    {
    case RValueKind::String:
        if (src.pRefString)
        {
            RefCountGuard lock;
            ++src.pRefString->m_refCount;
        }
        break;
    case RValueKind::Array:
        if ((arr = src.pRefArray))
        {
            RefCountGuard lock;
            ++arr->m_refCount;
        }
        break;
    default:
        break;
    }
    RValue_Free(dst);
    memcpy(static_cast<void*>(dst), &src, sizeof src);
    if (arr)
    {
        // An assignment makes neither value the owner: every later writer that is
        // not the only holder copies.
        RefCountGuard lock;
        if (!arr->m_pOwner) arr->m_pOwner = REFARRAY_OWNER_NOBODY;
    }
    else if (src.Kind() == RValueKind::Object)
    {
        GC_WriteBarrier(GCContext_Top(), src.pObj);
    }
}

// ---------------------------------------------------------------------------
// Kind names

const char* RValue_KindName(const RValue* v)
{
    switch (v->Kind())
    {
    case RValueKind::Number: return "number";
    case RValueKind::String: return "string";
    case RValueKind::Array: return "array";
    case RValueKind::Ptr: return "ptr";
    case RValueKind::Vec3: return "vec3";
    case RValueKind::Undefined: return "undefined";
    case RValueKind::Object: return (v->pObj && JS_IsFunctionObject(v->pObj)) ? "method" : "object";
    case RValueKind::Int32: return "int32";
    case RValueKind::Vec4: return "vec4";
    case RValueKind::Vec44: return "vec44";
    case RValueKind::Int64: return "int64";
    case RValueKind::Accessor: return "accessor";
    case RValueKind::Null: return "null";
    case RValueKind::Bool: return "bool";
    case RValueKind::Iterator: return "iterator";
    default: return "unknown";
    }
}

// ---------------------------------------------------------------------------
// Comparison

static int32_t Sign3(int64_t a, int64_t b) { return a == b ? 0 : (a < b ? -1 : 1); }

static int32_t CompareReals(double l, double r, double epsilon)
{
    double d = l - r;
    if (std::isnan(d) && std::isinf(l) && std::isinf(r)) d = 0.0;
    if (epsilon >= std::fabs(d)) return 0;
    return d < 0.0 ? -1 : 1;
}

static int32_t CompareRealString(double l, double r, bool failed)
{
    if (failed) return 1;
    double d = l - r;
    if (std::isnan(d) && std::isinf(l) && std::isinf(r)) d = 0.0;
    if (d == 0.0) return 0;
    return d < 0.0 ? -1 : 1;
}

static int64_t IntegerOf(const RValue* v)
{
    return v->Kind() == RValueKind::Int32 ? int64_t(v->v32) : v->v64;
}

static bool IsRealKind(RValueKind k) { return k == RValueKind::Number || k == RValueKind::Bool; }
static bool IsIntKind(RValueKind k) { return k == RValueKind::Int32 || k == RValueKind::Int64; }

int32_t RValue_Compare(const RValue* lhs, const RValue* rhs, double epsilon, bool report)
{
    const RValueKind lk = lhs->Kind(), rk = rhs->Kind();

    if (IsRealKind(lk) && IsRealKind(rk)) return CompareReals(lhs->val, rhs->val, epsilon);

    if ((lk == RValueKind::Number && rk == RValueKind::Int32) || (lk == RValueKind::Int32 && rk == RValueKind::Number))
    {
        float l = lk == RValueKind::Number ? float(lhs->val) : float(lhs->v32);
        float r = rk == RValueKind::Number ? float(rhs->val) : float(rhs->v32);
        float d = l - r;
        if (epsilon >= std::fabs(d)) return 0;
        return d < 0.0f ? -1 : 1;
    }

    if (lk == RValueKind::Number && rk == RValueKind::String)
    {
        bool failed = false;
        double r = String_ToRealChecked(Value_StringOrEmpty(rhs), report, &failed);
        return CompareRealString(lhs->val, r, failed);
    }
    if (lk == RValueKind::String && rk == RValueKind::Number)
    {
        bool failed = false;
        double l = String_ToRealChecked(Value_StringOrEmpty(lhs), report, &failed);
        return CompareRealString(l, rhs->val, failed);
    }

    if (IsRealKind(lk) && rk == RValueKind::Int64) return Sign3(Real_TruncInt64(lhs->val), rhs->v64);
    if (lk == RValueKind::Int64 && IsRealKind(rk)) return Sign3(lhs->v64, Real_TruncInt64(rhs->val));

    if (IsIntKind(lk) && IsIntKind(rk)) return Sign3(IntegerOf(lhs), IntegerOf(rhs));

    if (lk == RValueKind::Int32 && rk == RValueKind::Bool) return Sign3(lhs->v32, Real_TruncInt32(rhs->val));
    if (lk == RValueKind::Bool && rk == RValueKind::Int32) return Sign3(Real_TruncInt32(lhs->val), rhs->v32);

    if (lk == RValueKind::String && rk == RValueKind::String)
    {
        const char* l = lhs->pRefString ? lhs->pRefString->m_pText : nullptr;
        const char* r = rhs->pRefString ? rhs->pRefString->m_pText : nullptr;
        if (l && r)
        {
            int c = strcmp(l, r);
            return c == 0 ? 0 : (c < 0 ? -1 : 1);
        }
        if ((!l || !*l) && (!r || !*r)) return 0;
        return lhs->pRefString == rhs->pRefString ? 0 : 1;
    }

    if (lk == RValueKind::String && IsIntKind(rk))
    {
        bool failed = false;
        int64_t l = String_ToInt64Checked(Value_StringOrEmpty(lhs), report, &failed);
        if (failed) return 1;
        return rk == RValueKind::Int32 ? Sign3(int32_t(l), rhs->v32) : Sign3(l, rhs->v64);
    }
    if (IsIntKind(lk) && rk == RValueKind::String)
    {
        bool failed = false;
        int64_t r = String_ToInt64Checked(Value_StringOrEmpty(rhs), report, &failed);
        if (failed) return 1;
        return lk == RValueKind::Int32 ? Sign3(lhs->v32, int32_t(r)) : Sign3(lhs->v64, r);
    }

    if (lk == RValueKind::String && rk == RValueKind::Bool)
    {
        bool failed = false;
        bool l = String_ToBoolChecked(Value_StringOrEmpty(lhs), report, &failed);
        if (failed) return 1;
        return Sign3(l ? 1 : 0, Real_TruncInt32(rhs->val));
    }
    if (lk == RValueKind::Bool && rk == RValueKind::String)
    {
        bool failed = false;
        bool r = String_ToBoolChecked(Value_StringOrEmpty(rhs), report, &failed);
        if (failed) return 1;
        return Sign3(Real_TruncInt32(lhs->val), r ? 1 : 0);
    }

    if (lk == RValueKind::Array && rk == RValueKind::Array)
        return (lhs->pRefArray && lhs->pRefArray == rhs->pRefArray) ? 0 : 1;

    if (lk == RValueKind::Ptr && rk == RValueKind::Ptr)
    {
        uintptr_t l = uintptr_t(lhs->ptr), r = uintptr_t(rhs->ptr);
        return l == r ? 0 : (l < r ? -1 : 1);
    }

    if (lk == RValueKind::Undefined && rk == RValueKind::Undefined) return 0;

    return lk == RValueKind::Number ? -1 : 1;
}

// ---------------------------------------------------------------------------
// Text forms

namespace {
// Cycle guard of the text form: a running call counter, the nesting depth and the
// counter value at which the outermost call began.
struct
{
    int32_t counter;
    int32_t depth;
    int32_t epoch;
} TextVisitCounter;
}  // namespace

void TextCursor_Append(char** cursor, char** start, int* capacity, const char* text)
{
    size_t len = strlen(text);
    size_t used = *start ? size_t(*cursor - *start) : 0;
    size_t need = used + len + 1;
    if (!*start || size_t(*capacity) < need)
    {
        size_t grown = size_t(*capacity) * 2;
        size_t cap = grown > need + 1 ? grown : need + 1;
        char* p = static_cast<char*>(ValueMem_ReAlloc(*start, cap, 1013));
        *start = p;
        *cursor = p + used;
        *capacity = int(cap);
    }
    memcpy(*cursor, text, len + 1);
    *cursor += len;
}

static void AppendNumberText(char** cursor, char** start, int* capacity, double d)
{
    char buf[512];
    if (std::isnan(d))
        snprintf(buf, sizeof buf, "NaN");
    else
    {
        int64_t t = Real_TruncInt64(d);
        if (double(t) == d)
            snprintf(buf, sizeof buf, "%" PRId64, t);
        else
            snprintf(buf, sizeof buf, "%.2f", d);
    }
    TextCursor_Append(cursor, start, capacity, buf);
}

static void AppendTextInner(char** cursor, char** start, int* capacity, const RValue* v)
{
    char buf[64];
    switch (v->Kind())
    {
    case RValueKind::Number:
        AppendNumberText(cursor, start, capacity, v->val);
        break;
    case RValueKind::String:
        if (v->pRefString && v->pRefString->m_pText) TextCursor_Append(cursor, start, capacity, v->pRefString->m_pText);
        break;
    case RValueKind::Array:
    {
        RefArray* a = v->pRefArray;
        TextCursor_Append(cursor, start, capacity, "{ ");
        if (!a || a->m_visitStamp >= TextVisitCounter.epoch)
        {
            TextCursor_Append(cursor, start, capacity, "undefined");
        }
        else
        {
            a->m_visitStamp = TextVisitCounter.counter;
            for (int32_t i = 0; i < a->m_rowCount; ++i)
            {
                TextCursor_Append(cursor, start, capacity, "{ ");
                const RefArrayRow& row = a->m_pRows[i];
                for (int32_t j = 0; j < row.m_length; ++j)
                {
                    if (j) TextCursor_Append(cursor, start, capacity, ",");
                    RValue_AppendText(cursor, start, capacity, &row.m_pItems[j]);
                }
                TextCursor_Append(cursor, start, capacity, " }, ");
            }
        }
        TextCursor_Append(cursor, start, capacity, " }");
        break;
    }
    case RValueKind::Ptr:
        snprintf(buf, sizeof buf, "%p", v->ptr);
        TextCursor_Append(cursor, start, capacity, buf);
        break;
    case RValueKind::Undefined:
        TextCursor_Append(cursor, start, capacity, "undefined");
        break;
    case RValueKind::Object:
    {
        if (!v->pObj)
        {
            TextCursor_Append(cursor, start, capacity, "null");
            break;
        }
        KTObjectBase* obj = v->pObj;
        if (obj->m_textVisitStamp >= TextVisitCounter.epoch) break;  // already written by this call
        obj->m_textVisitStamp = TextVisitCounter.counter;
        RValue member;
        JS_GetProperty(v, &member, "toString");
        if (JS_IsCallable(&member))
        {
            RValue result;
            RValue self = *v;
            if (JS_CallValue(&self, &result, &member, 0, nullptr) == 0 && result.Kind() == RValueKind::String &&
                result.pRefString && result.pRefString->m_pText)
                TextCursor_Append(cursor, start, capacity, result.pRefString->m_pText);
            RValue_Free(&result);
            RValue_Free(&self);
        }
        RValue_Free(&member);
        break;
    }
    case RValueKind::Int32:
        snprintf(buf, sizeof buf, "%d", v->v32);
        TextCursor_Append(cursor, start, capacity, buf);
        break;
    case RValueKind::Int64:
        snprintf(buf, sizeof buf, "%" PRId64, v->v64);
        TextCursor_Append(cursor, start, capacity, buf);
        break;
    case RValueKind::Bool:
        TextCursor_Append(cursor, start, capacity, v->val == 0.0 ? "0" : "1");
        break;
    case RValueKind::Unset:
        Error_Runtime("STRING argument is unset");
        break;
    default:
        break;
    }
}

void RValue_AppendText(char** cursor, char** start, int* capacity, const RValue* v)
{
    ++TextVisitCounter.counter;
    if (TextVisitCounter.depth == 0) TextVisitCounter.epoch = TextVisitCounter.counter;
    ++TextVisitCounter.depth;
    AppendTextInner(cursor, start, capacity, v);
    --TextVisitCounter.depth;
}

StringBuilder::~StringBuilder() { ValueMem_Free(m_pBuffer); }

void StringBuilder::AppendValue(const RValue* v)
{
    if (v->Kind() == RValueKind::Undefined)
    {
        Error_Runtime("unable to add undefined to a string");
        return;
    }
    int tmpCap = 256;
    char* tmp = static_cast<char*>(ValueMem_Alloc(size_t(tmpCap), 0, true));
    char* cursor = tmp;
    RValue_AppendText(&cursor, &tmp, &tmpCap, v);
    int n = int(cursor - tmp);
    int need = n + 1;
    if (m_length + need > m_capacity)
    {
        int base = m_capacity ? m_capacity : need;
        int cap = base * 3 / 2;
        int atLeast = (m_length + need) * 3 / 2;
        if (cap < atLeast) cap = atLeast;
        char* grown = static_cast<char*>(ValueMem_Alloc(size_t(cap), 0, false));
        if (m_pBuffer) memcpy(grown, m_pBuffer, size_t(m_length));
        ValueMem_Free(m_pBuffer);
        m_pBuffer = grown;
        m_capacity = cap;
    }
    memcpy(m_pBuffer + m_length, tmp, size_t(n));
    m_length += n;
    m_pBuffer[m_length] = 0;
    ValueMem_Free(tmp);
}

// ---------------------------------------------------------------------------
// Typed stack entries

const uint8_t* RValue_ReadTyped(RValue* dest, int typeCode, const uint8_t* data)
{
    switch (typeCode)
    {
    case 0: { double d; memcpy(&d, data, 8); dest->val = d; dest->kind = uint32_t(RValueKind::Number); return data + 8; }
    case 1: { float f; memcpy(&f, data, 4); dest->val = f; dest->kind = uint32_t(RValueKind::Number); return data + 4; }
    case 2: { int32_t i; memcpy(&i, data, 4); dest->val = i; dest->kind = uint32_t(RValueKind::Number); return data + 4; }
    case 3: { int64_t i; memcpy(&i, data, 8); dest->val = double(i); dest->kind = uint32_t(RValueKind::Number); return data + 8; }
    case 4: { int32_t i; memcpy(&i, data, 4); dest->val = i; dest->kind = uint32_t(RValueKind::Bool); return data + 4; }
    case 5: memcpy(static_cast<void*>(dest), data, sizeof(RValue)); return data + sizeof(RValue);
    case 6:
    {
        // The stack holds the record's address at its natural width.
        RefString* rec;
        memcpy(&rec, data, sizeof rec);
        dest->pRefString = rec;
        dest->kind = uint32_t(RValueKind::String);
        return data + sizeof rec;
    }
    case 9: dest->v64 = 0; dest->kind = uint32_t(RValueKind::Undefined); return data;
    default: return data;
    }
}

// ---------------------------------------------------------------------------
// Operators

void RValue_InvalidOperandError(const char* op, const RValue* lhs, const RValue* rhs)
{
    StringBuilder l, r;
    l.AppendValue(lhs);
    r.AppendValue(rhs);
    Error_Runtime("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, l.Text(), int(lhs->Kind()), r.Text(),
                  int(rhs->Kind()));
}

RValue RValue_RepeatString(const RValue* count, const RValue* str)
{
    int32_t n = RValue_ToInt32(count);
    const char* text = Value_StringOrEmpty(str);
    size_t len = strlen(text);
    size_t cap = 16, used = 0;
    char* buf = static_cast<char*>(ValueMem_Alloc(cap, 1433, false));
    for (int32_t i = 0; i < n && len; ++i)
    {
        if (used + len + 1 > cap)
        {
            while (used + len + 1 > cap) cap = cap * 3 / 2 + 1;
            buf = static_cast<char*>(ValueMem_ReAlloc(buf, cap, 1433));
        }
        memcpy(buf + used, text, len);
        used += len;
    }
    buf[used] = 0;
    RValue result;
    SetStringOwning(&result, buf);
    result.flags = 0;
    return result;
}

static double RealOf(const RValue* v) { return v->Kind() == RValueKind::Number ? v->val : RValue_ToReal(v); }
static int32_t Int32Of(const RValue* v) { return RValue_ToInt32(v); }
static int64_t Int64Of(const RValue* v) { return RValue_ToInt64(v); }

static int32_t Wrap32(int64_t x) { return int32_t(uint32_t(uint64_t(x))); }
static int64_t AddWrap64(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
static int64_t SubWrap64(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
static int64_t MulWrap64(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }

static void MakeNumber(RValue* v, double d)
{
    RValue_Free(v);
    v->val = d;
    v->kind = uint32_t(RValueKind::Number);
}

static void MakeInt64(RValue* v, int64_t i)
{
    v->v64 = i;
    v->kind = uint32_t(RValueKind::Int64);
}

// Integer quotient with the two cases the processor traps on reported instead.
static bool CheckIntegerDivision(int64_t left, int64_t right, int64_t minValue)
{
    if (right == 0)
    {
        Error_Runtime("Divide by zero");
        return false;
    }
    if (right == -1 && left == minValue)
    {
        Error_Runtime("Integer division overflow");
        return false;
    }
    return true;
}

RValue& RValue::operator+=(const RValue& rhs)
{
    switch (Kind())
    {
    case RValueKind::Number:
    case RValueKind::Bool:
        val += RealOf(&rhs);
        break;
    case RValueKind::String:
        if (rhs.Kind() == RValueKind::String)
        {
            char* joined = String_Concat(RValue_StringPtr(this), RValue_StringPtr(&rhs));
            RValue_Free(this);
            SetStringOwning(this, joined);
        }
        else
            Error_Runtime("unable to add a number to string");
        break;
    case RValueKind::Int32:
        if (rhs.Kind() == RValueKind::Number)
            MakeNumber(this, double(v32) + rhs.val);
        else
            v32 = Wrap32(int64_t(v32) + int64_t(Int32Of(&rhs)));
        break;
    case RValueKind::Int64:
        if (rhs.Kind() == RValueKind::Number)
            MakeNumber(this, double(v64) + rhs.val);
        else
            v64 = AddWrap64(v64, Int64Of(&rhs));
        break;
    default:
        RValue_InvalidOperandError("+=", this, &rhs);
        break;
    }
    return *this;
}

RValue& RValue::operator-=(const RValue& rhs)
{
    switch (Kind())
    {
    case RValueKind::Number:
    case RValueKind::Bool:
        val -= RealOf(&rhs);
        break;
    case RValueKind::String:
    {
        double l = RValue_ToReal(this);
        MakeNumber(this, l);
        val -= RealOf(&rhs);
        break;
    }
    case RValueKind::Int32:
        if (rhs.Kind() == RValueKind::Number)
            MakeNumber(this, double(v32) - rhs.val);
        else
            v32 = Wrap32(int64_t(v32) - int64_t(Int32Of(&rhs)));
        break;
    case RValueKind::Int64:
        if (rhs.Kind() == RValueKind::Number)
            MakeNumber(this, double(v64) - rhs.val);
        else
            v64 = SubWrap64(v64, Int64Of(&rhs));
        break;
    default:
        RValue_InvalidOperandError("-=", this, &rhs);
        break;
    }
    return *this;
}

RValue& RValue::operator*=(const RValue& rhs)
{
    if ((kind == uint32_t(RValueKind::Number) || kind == uint32_t(RValueKind::Int32) ||
         kind == uint32_t(RValueKind::Int64) || kind == uint32_t(RValueKind::Bool)) &&
        rhs.Kind() == RValueKind::String)
    {
        RValue repeated = RValue_RepeatString(this, &rhs);
        uint32_t keepFlags = flags;
        RValue_Free(this);
        memcpy(static_cast<void*>(this), &repeated, sizeof repeated);
        flags = keepFlags;
        return *this;
    }
    switch (Kind())
    {
    case RValueKind::Number:
    case RValueKind::Bool:
        val *= RealOf(&rhs);
        break;
    case RValueKind::Int32:
        if (rhs.Kind() == RValueKind::Int64)
            MakeInt64(this, MulWrap64(int64_t(v32), rhs.v64));
        else if (rhs.Kind() == RValueKind::Int32)
            v32 = Wrap32(MulWrap64(int64_t(v32), int64_t(rhs.v32)));
        else
            MakeNumber(this, double(v32) * RealOf(&rhs));
        break;
    case RValueKind::Int64:
        if (rhs.Kind() == RValueKind::Int64)
            v64 = MulWrap64(v64, rhs.v64);
        else if (rhs.Kind() == RValueKind::Int32)
            v64 = MulWrap64(v64, int64_t(rhs.v32));
        else
            MakeNumber(this, double(v64) * RealOf(&rhs));
        break;
    default:
        RValue_InvalidOperandError("*=", this, &rhs);
        break;
    }
    return *this;
}

RValue& RValue::operator/=(const RValue& rhs)
{
    switch (Kind())
    {
    case RValueKind::Number:
    case RValueKind::Bool:
        if (rhs.Kind() == RValueKind::Ptr)
            RValue_InvalidOperandError("/=", this, &rhs);
        else
            val /= RealOf(&rhs);
        break;
    case RValueKind::String:
    {
        double l = RValue_ToReal(this);
        MakeNumber(this, l);
        val /= RealOf(&rhs);
        break;
    }
    case RValueKind::Int32:
        if (rhs.Kind() == RValueKind::Int64)
        {
            if (CheckIntegerDivision(v32, rhs.v64, INT64_MIN)) MakeInt64(this, int64_t(v32) / rhs.v64);
        }
        else if (rhs.Kind() == RValueKind::Int32)
        {
            if (CheckIntegerDivision(v32, rhs.v32, INT32_MIN)) v32 = v32 / rhs.v32;
        }
        else
            MakeNumber(this, double(v32) / RealOf(&rhs));
        break;
    case RValueKind::Int64:
        if (rhs.Kind() == RValueKind::Ptr)
            RValue_InvalidOperandError("/=", this, &rhs);
        else if (rhs.Kind() == RValueKind::Int32 || rhs.Kind() == RValueKind::Int64)
        {
            int64_t r = IntegerOf(&rhs);
            if (CheckIntegerDivision(v64, r, INT64_MIN)) v64 = v64 / r;
        }
        else
            MakeNumber(this, double(v64) / RealOf(&rhs));
        break;
    default:
        RValue_InvalidOperandError("/=", this, &rhs);
        break;
    }
    return *this;
}

RValue& RValue::operator+=(int rhs)
{
    if (kind == uint32_t(RValueKind::Number) || kind == uint32_t(RValueKind::Bool))
        val += double(rhs);
    else if (kind == uint32_t(RValueKind::String))
        Error_Runtime("unable to add a number to string");
    else if (kind == uint32_t(RValueKind::Int32))
        v32 = Wrap32(int64_t(v32) + rhs);
    else if (kind == uint32_t(RValueKind::Int64))
        v64 = AddWrap64(v64, rhs);
    else
    {
        RValue r = RValue_Real(rhs);
        RValue_InvalidOperandError("+=", this, &r);
    }
    return *this;
}

RValue& RValue::operator+=(double rhs)
{
    if (kind == uint32_t(RValueKind::Number) || kind == uint32_t(RValueKind::Bool))
        val += rhs;
    else if (kind == uint32_t(RValueKind::String))
        Error_Runtime("unable to add a number to string");
    else if (kind == uint32_t(RValueKind::Int32))
        MakeNumber(this, double(v32) + rhs);
    else if (kind == uint32_t(RValueKind::Int64))
        MakeNumber(this, double(v64) + rhs);
    else
    {
        RValue r = RValue_Real(rhs);
        RValue_InvalidOperandError("+=", this, &r);
    }
    return *this;
}

RValue& RValue::operator+=(int64_t rhs)
{
    if (kind == uint32_t(RValueKind::Number) || kind == uint32_t(RValueKind::Bool))
        val += double(rhs);
    else if (kind == uint32_t(RValueKind::String))
        Error_Runtime("unable to add a number to string");
    else if (kind == uint32_t(RValueKind::Int32))
        v32 = Wrap32(int64_t(v32) + int64_t(Wrap32(rhs)));
    else if (kind == uint32_t(RValueKind::Int64))
        v64 = AddWrap64(v64, rhs);
    else
    {
        RValue r = RValue_Int64(rhs);
        RValue_InvalidOperandError("+=", this, &r);
    }
    return *this;
}

RValue& RValue::operator+=(const char* rhs)
{
    RValue tmp;
    RValue_MakeString(&tmp, rhs);
    tmp.flags = 0;
    if (kind == uint32_t(RValueKind::String))
        *this += tmp;
    else if (kind == uint32_t(RValueKind::Number) || kind == uint32_t(RValueKind::Int32) ||
             kind == uint32_t(RValueKind::Int64) || kind == uint32_t(RValueKind::Bool))
        *this += tmp;
    else
        RValue_InvalidOperandError("+=", this, &tmp);
    RValue_Free(&tmp);
    return *this;
}

RValue* RValue::operator[](int index)
{
    int32_t i = index / ARRAY_ROW_STRIDE, j = index % ARRAY_ROW_STRIDE;
    RefArray* a = Kind() == RValueKind::Array ? pRefArray : nullptr;
    if (!a)
    {
        Error_Runtime("trying to index variable that is not an array");
        return nullptr;
    }
    if (!a->m_pOwner)
    {
        RefCountGuard lock;
        a->m_pOwner = this;
    }
    if (i < 0 || i >= a->m_rowCount)
    {
        Error_Runtime("first index out of bounds request %d maximum size is %d", i, a->m_rowCount);
        return nullptr;
    }
    RefArrayRow& row = a->m_pRows[i];
    if (j < 0 || j >= row.m_length)
    {
        Error_Runtime("second index out of bounds request %d,%d maximum size is %d", i, j, row.m_length);
        return nullptr;
    }
    return &row.m_pItems[j];
}

// Binary operators: a copy of the left (or a Number made of the native operand)
// takes the compound operation.
RValue operator+(const RValue& lhs, const RValue& rhs)
{
    // One named result so that it is never copied (a copy would take a reference
    // that nobody releases).
    RValue r;
    if (lhs.kind == uint32_t(RValueKind::String) && rhs.Kind() == RValueKind::String)
    {
        // Same result as copying the left and appending, without the extra reference.
        SetStringOwning(&r, String_Concat(RValue_StringPtr(&lhs), RValue_StringPtr(&rhs)));
        r.flags = lhs.flags;
    }
    else
    {
        memcpy(static_cast<void*>(&r), &lhs, sizeof r);
        RValue_AddCopyReferences(&r, &lhs);
        r += rhs;
    }
    return r;
}
RValue operator+(const RValue& lhs, int rhs) { RValue r(lhs); r += rhs; return r; }
RValue operator+(const RValue& lhs, double rhs) { RValue r(lhs); r += rhs; return r; }
RValue operator+(const RValue& lhs, int64_t rhs) { RValue r(lhs); r += rhs; return r; }
RValue operator+(int lhs, const RValue& rhs) { RValue r = RValue_Real(lhs); RValue c(rhs); r += c; RValue_Free(&c); return r; }
RValue operator+(double lhs, const RValue& rhs) { RValue r = RValue_Real(lhs); RValue c(rhs); r += c; RValue_Free(&c); return r; }
RValue operator+(float lhs, const RValue& rhs) { RValue r = RValue_Real(lhs); RValue c(rhs); r += c; RValue_Free(&c); return r; }
RValue operator-(const RValue& lhs, const RValue& rhs) { RValue r(lhs); r -= rhs; return r; }
RValue operator-(const RValue& lhs, int rhs) { RValue r(lhs); RValue n = RValue_Real(rhs); r -= n; return r; }
RValue operator-(const RValue& lhs, double rhs) { RValue r(lhs); RValue n = RValue_Real(rhs); r -= n; return r; }
RValue operator-(int lhs, const RValue& rhs) { RValue r = RValue_Real(lhs); RValue c(rhs); r -= c; RValue_Free(&c); return r; }
RValue operator-(double lhs, const RValue& rhs) { RValue r = RValue_Real(lhs); RValue c(rhs); r -= c; RValue_Free(&c); return r; }
RValue operator*(const RValue& lhs, const RValue& rhs) { RValue r(lhs); r *= rhs; return r; }
RValue operator*(const RValue& lhs, int rhs) { RValue r(lhs); RValue n = RValue_Real(rhs); r *= n; return r; }
RValue operator*(const RValue& lhs, double rhs) { RValue r(lhs); RValue n = RValue_Real(rhs); r *= n; return r; }
RValue operator*(int lhs, const RValue& rhs) { RValue r = RValue_Real(lhs); RValue c(rhs); r *= c; RValue_Free(&c); return r; }
RValue operator*(double lhs, const RValue& rhs) { RValue r = RValue_Real(lhs); RValue c(rhs); r *= c; RValue_Free(&c); return r; }
RValue operator/(const RValue& lhs, const RValue& rhs) { RValue r(lhs); r /= rhs; return r; }
RValue operator/(const RValue& lhs, double rhs) { RValue r(lhs); RValue n = RValue_Real(rhs); r /= n; return r; }
RValue operator/(double lhs, const RValue& rhs) { RValue r = RValue_Real(lhs); RValue c(rhs); r /= c; RValue_Free(&c); return r; }

// ---------------------------------------------------------------------------
// Binary form

void IBuffer_WriteInt32(IBuffer* buffer, int32_t n)
{
    RValue v = RValue_Int32(n);
    buffer->Write(eBuffer_S32, &v);
}

void IBuffer_WriteNumber(IBuffer* buffer, int type, double value)
{
    RValue v = RValue_Real(value);
    buffer->Write(type, &v);
}

static void WriteReal(IBuffer* buffer, double d) { IBuffer_WriteNumber(buffer, eBuffer_F64, d); }

static void WriteU64(IBuffer* buffer, int64_t x)
{
    RValue v = RValue_Int64(x);
    buffer->Write(eBuffer_U64, &v);
}

void RValue_Serialise(const RValue* v, IBuffer* buffer)
{
    IBuffer_WriteInt32(buffer, int32_t(v->kind));
    switch (v->Kind())
    {
    case RValueKind::Number:
    case RValueKind::Bool: WriteReal(buffer, v->val); break;
    case RValueKind::String: buffer->WriteString(Value_StringOrEmpty(v)); break;
    case RValueKind::Array:
    {
        const RefArray* a = v->pRefArray;
        if (!a) break;
        IBuffer_WriteInt32(buffer, a->m_rowCount);
        for (int32_t i = 0; i < a->m_rowCount; ++i)
        {
            const RefArrayRow& row = a->m_pRows[i];
            IBuffer_WriteInt32(buffer, row.m_length);
            for (int32_t j = 0; j < row.m_length; ++j) RValue_Serialise(&row.m_pItems[j], buffer);
        }
        break;
    }
    case RValueKind::Ptr: WriteU64(buffer, int64_t(intptr_t(v->ptr))); break;
    case RValueKind::Int32: IBuffer_WriteInt32(buffer, v->v32); break;
    case RValueKind::Int64: WriteU64(buffer, v->v64); break;
    default: break;
    }
}

namespace {

bool ReadTypedValue(IBuffer* buffer, int type, RValue* out)
{
    RValue_InitUnset(out);
    if (buffer->Read(type, out) != 0)
    {
        RValue_Free(out);
        return false;
    }
    return true;
}

}  // namespace

bool IBuffer_ReadInt32(IBuffer* buffer, int32_t* n)
{
    RValue v;
    if (!ReadTypedValue(buffer, eBuffer_S32, &v)) return false;
    *n = RValue_ToInt32(&v);
    RValue_Free(&v);
    return true;
}

bool IBuffer_ReadInt64(IBuffer* buffer, int type, int64_t* n)
{
    RValue v;
    if (!ReadTypedValue(buffer, type, &v)) return false;
    *n = RValue_ToInt64(&v);
    RValue_Free(&v);
    return true;
}

bool IBuffer_ReadNumber(IBuffer* buffer, int type, double* d)
{
    RValue v;
    if (!ReadTypedValue(buffer, type, &v)) return false;
    *d = RValue_ToReal(&v);
    RValue_Free(&v);
    return true;
}

namespace {

// Limits of what a saved array may claim: the element address allows no more
// rows or elements, and nesting stops well before the native stack would.
constexpr int32_t kMaxSavedRows = INT32_MAX / ARRAY_ROW_STRIDE + 1;
constexpr int32_t kMaxSavedRowLength = ARRAY_ROW_STRIDE;
constexpr int kMaxSavedNesting = 256;

bool ReadInt32(IBuffer* buffer, int32_t* n) { return IBuffer_ReadInt32(buffer, n); }
bool ReadReal(IBuffer* buffer, double* d) { return IBuffer_ReadNumber(buffer, eBuffer_F64, d); }
bool ReadU64(IBuffer* buffer, int64_t* x) { return IBuffer_ReadInt64(buffer, eBuffer_U64, x); }

// False when the data ended early or was malformed; the value is then whatever
// was read so far, always a valid value.
bool Deserialise(RValue* v, IBuffer* buffer, int depth)
{
    int32_t kindWord = 0;
    RValue_Free(v);
    v->v64 = 0;
    if (!ReadInt32(buffer, &kindWord))
    {
        v->kind = uint32_t(RValueKind::Undefined);
        return false;
    }
    v->kind = uint32_t(kindWord);
    switch (v->Kind())
    {
    case RValueKind::Number:
    case RValueKind::Bool:
        return ReadReal(buffer, &v->val);
    case RValueKind::String:
    {
        // No text means the data ended: the value stays a valid (empty) string.
        char* text = buffer->ReadString();
        v->pRefString = nullptr;
        RValue_SetString(v, text);
        if (text == nullptr) return false;
        MemoryManager::Free(text);
        return true;
    }
    case RValueKind::Array:
    {
        RefArray* a = RefArray_Create(v);
        v->pRefArray = a;
        int32_t rows = 0;
        if (!ReadInt32(buffer, &rows)) return false;
        if (rows < 0 || rows > kMaxSavedRows || depth >= kMaxSavedNesting)
        {
            Error_Runtime("Saved array is malformed (%d rows at depth %d)", rows, depth);
            return false;
        }
        // The row table and each element block grow as the data arrives, so a
        // count that the data does not back costs no more than the data itself.
        int32_t rowCapacity = 0;
        for (int32_t i = 0; i < rows; ++i)
        {
            int32_t length = 0;
            if (!ReadInt32(buffer, &length)) return false;
            if (length < 0 || length > kMaxSavedRowLength)
            {
                Error_Runtime("Saved array is malformed (row %d has %d elements)", i, length);
                return false;
            }
            if (i == rowCapacity)
            {
                int32_t grown = std::min(rows, std::max<int32_t>(8, rowCapacity * 2));
                a->m_pRows = static_cast<RefArrayRow*>(
                    ValueMem_ReAlloc(a->m_pRows, sizeof(RefArrayRow) * size_t(grown), 2034));
                memset(a->m_pRows + rowCapacity, 0, sizeof(RefArrayRow) * size_t(grown - rowCapacity));
                rowCapacity = grown;
            }
            a->m_rowCount = i + 1;
            RefArrayRow& row = a->m_pRows[i];
            int32_t capacity = 0;
            for (int32_t j = 0; j < length; ++j)
            {
                if (j == capacity)
                {
                    int32_t grown = std::min(length, std::max<int32_t>(8, capacity * 2));
                    row.m_pItems = static_cast<RValue*>(
                        ValueMem_ReAlloc(row.m_pItems, sizeof(RValue) * size_t(grown), 2040));
                    // Cleared elements are the Number 0, so a short read leaves valid values.
                    memset(static_cast<void*>(row.m_pItems + capacity), 0, sizeof(RValue) * size_t(grown - capacity));
                    capacity = grown;
                }
                row.m_length = j + 1;
                if (!Deserialise(&row.m_pItems[j], buffer, depth + 1)) return false;
            }
        }
        return true;
    }
    case RValueKind::Ptr:
    {
        int64_t x = 0;
        if (!ReadU64(buffer, &x)) return false;
        v->ptr = reinterpret_cast<void*>(uintptr_t(uint32_t(uint64_t(x))));
        // A pointer read back was never allocated by this process: never delete it.
        v->flags &= ~RVALUE_FLAG_OWNED;
        return true;
    }
    case RValueKind::Int32:
        return ReadInt32(buffer, &v->v32);
    case RValueKind::Int64:
        return ReadU64(buffer, &v->v64);
    default:
        return true;
    }
}

}  // namespace

bool RValue_Deserialise(RValue* v, IBuffer* buffer) { return Deserialise(v, buffer, 0); }
