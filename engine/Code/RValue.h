// The engine's tagged value: every variable, argument, result, array element and
// data-structure entry holds one RValue.
#pragma once

#include <cstddef>
#include <cstdint>

struct RefString;
struct RefArray;
class KTObjectBase;
class IBuffer;

// Low 24 bits of the kind word. The upper 8 bits are free for the data-structure
// lists' marks and are never part of the kind.
enum class RValueKind : uint32_t
{
    Number = 0,
    String = 1,
    Array = 2,
    Ptr = 3,
    Vec3 = 4,
    Undefined = 5,
    Object = 6,
    Int32 = 7,
    Vec4 = 8,
    Vec44 = 9,
    Int64 = 10,
    Accessor = 11,
    Null = 12,
    Bool = 13,
    Iterator = 14,
    Unset = 0xFFFFFF,
};

constexpr uint32_t RVALUE_KIND_MASK = 0x00FFFFFFu;

// Flag bits of RValue::flags.
constexpr uint32_t RVALUE_FLAG_ENUMERABLE = 1;
constexpr uint32_t RVALUE_FLAG_CONFIGURABLE = 2;
constexpr uint32_t RVALUE_FLAG_WRITABLE = 4;
constexpr uint32_t RVALUE_FLAG_OWNED = 8;  // Ptr payload is a COwnedObject deleted on release
constexpr uint32_t RVALUE_FLAGS_NEW_VARIABLE = 7;

// The array index that means "the whole value, no element".
constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN;

// Base of heap objects owned by a Ptr value with RVALUE_FLAG_OWNED: releasing the
// value deletes the object through this virtual destructor.
struct COwnedObject
{
    virtual ~COwnedObject() = default;
};

// The shared text of String values. A text never changes while more than one
// value can see it; RefString_AppendInPlace grows it for its one holder.
struct RefString
{
    const char* m_pText;  // zero-terminated UTF-8 (memory manager), may be null
    int32_t m_refCount;
    int32_t m_length;  // byte length of the text

    // Drops one reference; the last frees the text and the record.
    static void Release(RefString* rec);

    // Records are made and dropped by the thousand, so they come from the
    // memory manager's pools rather than the C heap.
    static void* operator new(size_t size);
    static void operator delete(void* p) noexcept;
};

// Release accepting null.
void RefString_ReleaseChecked(RefString* rec);

// Appends length bytes to the text of rec, whose holders are the given number
// of values that all take the longer text (a variable and the copy of it being
// joined onto, which the join then stores back). The text grows into spare
// room of its block, or moves to a block twice as long as it was,
// so that building a string piece by piece copies each byte a bounded number
// of times. False (rec untouched) when rec has other holders or the text would
// pass the longest a record keeps.
bool RefString_AppendInPlace(RefString* rec, int32_t holders, const char* text, size_t length);

// A string's reference count changes atomically on its own (no lock): a copy
// adds one, a release drops one, and the drop that leaves none (true) frees it.
inline void RefString_AddReference(RefString* rec) { __atomic_fetch_add(&rec->m_refCount, 1, __ATOMIC_RELAXED); }
inline bool RefString_DropReference(RefString* rec)
{
    return __atomic_fetch_sub(&rec->m_refCount, 1, __ATOMIC_ACQ_REL) == 1;
}

struct RValue
{
    union {
        double val;             // Number, Bool
        int64_t v64;            // Int64
        int32_t v32;            // Int32, Iterator (low half)
        void* ptr;              // Ptr
        RefString* pRefString;  // String
        RefArray* pRefArray;    // Array
        KTObjectBase* pObj;     // Object
    };
    uint32_t flags;
    uint32_t kind;

    // A fresh value is Unset.
    RValue() : v64(0), flags(0), kind(uint32_t(RValueKind::Unset)) {}
    inline RValue(const RValue& other);
    inline RValue& operator=(const RValue& other);
    // No destructor: values are released explicitly with RValue_Free, as every
    // container of values (arrays, slots, stacks) does on its own. A function that
    // returns an RValue must return one named local or a temporary, so that the
    // copy is elided; a real copy would take a reference nobody releases.

    RValueKind Kind() const { return RValueKind(kind & RVALUE_KIND_MASK); }

    RValue& operator+=(const RValue& rhs);
    RValue& operator-=(const RValue& rhs);
    RValue& operator*=(const RValue& rhs);
    RValue& operator/=(const RValue& rhs);
    RValue& operator+=(int rhs);
    RValue& operator+=(double rhs);
    RValue& operator+=(int64_t rhs);
    RValue& operator+=(const char* rhs);

    // Element read of compiled code: index = i * 32000 + j. Reports its own
    // errors and gives null after one.
    RValue* operator[](int index);
};

static_assert(sizeof(RValue) == 16, "RValue must stay 16 bytes");
static_assert(offsetof(RValue, flags) == 8 && offsetof(RValue, kind) == 12, "RValue field order");

// Tolerance of Number comparisons (math_get_epsilon / math_set_epsilon).
extern double Value_CompareEpsilon;

// Small makers used throughout the engine and in tests.
inline RValue RValue_Real(double d)
{
    RValue v;
    v.val = d;
    v.kind = uint32_t(RValueKind::Number);
    return v;
}
inline RValue RValue_Bool(bool b)
{
    RValue v;
    v.val = b ? 1.0 : 0.0;
    v.kind = uint32_t(RValueKind::Bool);
    return v;
}
inline RValue RValue_Int32(int32_t i)
{
    RValue v;
    v.v64 = 0;
    v.v32 = i;
    v.kind = uint32_t(RValueKind::Int32);
    return v;
}
inline RValue RValue_Int64(int64_t i)
{
    RValue v;
    v.v64 = i;
    v.kind = uint32_t(RValueKind::Int64);
    return v;
}
inline RValue RValue_Undefined()
{
    RValue v;
    v.kind = uint32_t(RValueKind::Undefined);
    return v;
}
inline RValue RValue_Ptr(void* p)
{
    RValue v;
    v.ptr = p;
    v.kind = uint32_t(RValueKind::Ptr);
    return v;
}

// True when the kind holds a reference that must be released (String, Array, Ptr, Vec3).
inline bool RValue_NeedsFree(const RValue* v) { return ((v->kind & RVALUE_KIND_MASK) - 1u) < 4u; }

// True when a copy of the value takes a reference or passes the collector's write
// barrier (String, Array, Object).
inline bool RValue_CopyTakesReference(const RValue* v)
{
    const uint32_t k = v->kind & RVALUE_KIND_MASK;
    return k == uint32_t(RValueKind::String) || k == uint32_t(RValueKind::Array) || k == uint32_t(RValueKind::Object);
}

// The slow halves of copy and assignment, for values that hold references.
void RValue_CopyReferencesFrom(RValue* dst, const RValue* src);
void RValue_AssignSlow(RValue* dst, const RValue* src);

// Releases the payload by kind; kind and flags stay. Clears a String's and an
// Array's pointer, so a second release or an assignment releases nothing more.
void RValue_FreeSlow(RValue* v);
inline void RValue_Free(RValue* v)
{
    if (RValue_NeedsFree(v)) RValue_FreeSlow(v);
}

// Payload 0, flags 0, kind Unset (does not release).
inline void RValue_InitUnset(RValue* v)
{
    v->v64 = 0;
    v->flags = 0;
    v->kind = uint32_t(RValueKind::Unset);
}

// Releases dest and moves src's payload and kind into it without touching a
// reference count; dest keeps its flags, src is left Unset, and an array that
// src owned is owned by dest. For values without object references (what a
// saved game holds): no write barrier is passed.
void RValue_MoveInto(RValue* dest, RValue* src);

// "number", "string", ..., "method" for function objects, "unknown" otherwise.
const char* RValue_KindName(const RValue* v);

// Three-way comparison: -1, 0 or 1. Compiled code passes Value_CompareEpsilon, and
// reportConversionFailure = true for ordering comparisons, false for equality.
int32_t RValue_Compare(const RValue* lhs, const RValue* rhs, double epsilon, bool reportConversionFailure);

// Growable text buffers given as (write position, start, capacity in bytes).
void TextCursor_Append(char** cursor, char** start, int* capacity, const char* text);
void RValue_AppendText(char** cursor, char** start, int* capacity, const RValue* v);
// The text form of a number: "NaN", a whole number as its digits, any other
// with two decimals (all of its integer digits: up to 309). Writes it into buf
// and returns buf.
constexpr int kRValueNumberTextSize = 320;
const char* RValue_NumberText(double d, char (&buf)[kRValueNumberTextSize]);

// A growable text used for building messages out of values.
struct StringBuilder
{
    char* m_pBuffer = nullptr;
    int m_capacity = 0;
    int m_length = 0;

    ~StringBuilder();
    void AppendValue(const RValue* v);
    const char* Text() const { return m_pBuffer ? m_pBuffer : ""; }
};

// Text of a String with a record, else "".
const char* Value_StringOrEmpty(const RValue* v);
const char* GetEmptyText();
// Integer to text in a radix (minus sign only in radix 10); returns buffer.
char* IntToText(int64_t value, char* buffer, int radix);

// Reads one entry of the interpreter's typed stack into dest; returns the position after it.
const uint8_t* RValue_ReadTyped(RValue* dest, int typeCode, const uint8_t* data);

// Binary form of a value in a buffer (saved games): the kind word as s32, then the
// payload by kind. Writing refuses (false, nothing written) a value that holds
// a kind without a saved form: Object, Vec3, Vec4, Vec44, Accessor or Iterator.
// Reading releases what the value held and keeps its flags; it gives false when
// the data ended early or was malformed (such kinds and unknown ones included),
// the value then being whatever was read so far (always a valid value). The
// marks in a kind word's upper bits are not read back.
bool RValue_Serialise(const RValue* v, IBuffer* buffer);
bool RValue_Deserialise(RValue* v, IBuffer* buffer);
// Typed buffer access of the saved forms. Writes pass the number through the
// buffer's typed write; reads answer false when the buffer has no more data
// (the target is then left as it was).
void IBuffer_WriteInt32(IBuffer* buffer, int32_t n);
void IBuffer_WriteNumber(IBuffer* buffer, int type, double value);
bool IBuffer_ReadInt32(IBuffer* buffer, int32_t* n);
bool IBuffer_ReadInt64(IBuffer* buffer, int type, int64_t* n);
bool IBuffer_ReadNumber(IBuffer* buffer, int type, double* d);

// Reports "invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)".
void RValue_InvalidOperandError(const char* op, const RValue* lhs, const RValue* rhs);
// The string repeated RValue_ToInt32(count) times (empty for 0 or less).
RValue RValue_RepeatString(const RValue* count, const RValue* str);

// String making.
void RValue_SetString(RValue* v, const char* text);   // releases v first
void RValue_MakeString(RValue* v, const char* text);  // v is uninitialised; flags kept
// The same for a text of `length` bytes that need not end with a zero.
void RValue_MakeStringOfLength(RValue* v, const char* text, size_t length);
// Makes v (uninitialised; flags kept) a String of `length` bytes and returns
// them for the caller to write before anyone reads the value; the zero after
// them is written already.
char* RValue_MakeStringSpace(RValue* v, size_t length);
const char* RValue_StringPtr(const RValue* v);        // text of a String with a record, else null
char* String_Concat(const char* a, const char* b);    // new text (memory manager) or null when both null

// Binary operators: copies combined through the compound operators.
RValue operator+(const RValue& lhs, const RValue& rhs);
RValue operator+(const RValue& lhs, int rhs);
RValue operator+(const RValue& lhs, double rhs);
RValue operator+(const RValue& lhs, int64_t rhs);
RValue operator+(int lhs, const RValue& rhs);
RValue operator+(double lhs, const RValue& rhs);
RValue operator+(float lhs, const RValue& rhs);
RValue operator-(const RValue& lhs, const RValue& rhs);
RValue operator-(const RValue& lhs, int rhs);
RValue operator-(const RValue& lhs, double rhs);
RValue operator-(int lhs, const RValue& rhs);
RValue operator-(double lhs, const RValue& rhs);
RValue operator*(const RValue& lhs, const RValue& rhs);
RValue operator*(const RValue& lhs, int rhs);
RValue operator*(const RValue& lhs, double rhs);
RValue operator*(int lhs, const RValue& rhs);
RValue operator*(double lhs, const RValue& rhs);
RValue operator/(const RValue& lhs, const RValue& rhs);
RValue operator/(const RValue& lhs, double rhs);
RValue operator/(double lhs, const RValue& rhs);

// Copies of plain payloads are bit copies; only values holding references take the
// out-of-line path.
inline RValue::RValue(const RValue& o) : v64(o.v64), flags(o.flags), kind(o.kind)
{
    if (RValue_CopyTakesReference(&o)) RValue_CopyReferencesFrom(this, &o);
}

inline RValue& RValue::operator=(const RValue& o)
{
    if (!RValue_NeedsFree(this) && !RValue_CopyTakesReference(&o)) {
        v64 = o.v64;
        flags = o.flags;
        kind = o.kind;
    } else if (this != &o)
        RValue_AssignSlow(this, &o);
    return *this;
}
