/*
 * Turns script values and plain text into native C++ types, and lends out the memory for texts it
 * has to make. The RValue_To* converters switch on the value's kind and read strings through the
 * Parse* functions. The KTGet* readers do the same for a built-in's argument array, with stricter
 * rules for strings and messages that name the built-in. Failures go to Error_Runtime, which can
 * return (it does while errors are suppressed), so a fallback value follows each report. Texts
 * made from non-string arguments live in ScratchText until ScratchText_Reset, so callers must be
 * done with them by then.
 */
#include "Code/Code_Conversion.h"

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RefArray.h"
#include "Code/Value_Internal.h"
#include "Javascript/Javascript_Object.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

// ---------------------------------------------------------------------------
// Truncation and text parsing

int32_t Real_TruncInt32(double d)
{
    // Both bounds are exclusive because truncation drops the fraction: -2147483648.9 still gives
    // -2147483648, while 2147483648.0 no longer fits. NaN fails both comparisons, so the negated
    // test sends it to INT32_MIN as well.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return int32_t(d);
}

int64_t Real_TruncInt64(double d)
{
    // The lower bound is inclusive here, as no double lies between -2^63 - 1 and -2^63. The range
    // must be tested before the cast, which is undefined for values that do not fit.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return int64_t(d);
}

// Reads the longest numeric prefix and ignores the rest, so "12abc" gives 12. strtod also skips
// leading white space and accepts exponents, hexadecimal, "inf" and "nan". On failure *out keeps
// its old value, which is why callers set a default first.
bool ParseReal(const char* text, double* out)
{
    char* end = nullptr;
    double d = strtod(text, &end);
    if (end == text) return false;
    *out = d;
    return true;
}

// Decimal digits only: "3.7" gives 3 and "1e3" gives 1, unlike ParseReal. strtoll clamps text
// beyond the 64-bit range to the nearest limit, and that still counts as success.
bool ParseInt64(const char* text, int64_t* out)
{
    char* end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (end == text) return false;
    *out = int64_t(v);
    return true;
}

// A 32-bit long conversion saturates at the int32 limits.
bool ParseInt32(const char* text, int32_t* out)
{
    int64_t v;
    if (!ParseInt64(text, &v)) return false;
    *out = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v));
    return true;
}

// A number is tried first, with the threshold at 0.5, so "0.5" is false and "0.6abc" is true. The
// words must match in full apart from case: "TRUE" passes, "true " with a trailing space does not.
bool ParseBool(const char* text, bool* out)
{
    double d;
    if (ParseReal(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    if (strcasecmp(text, "true") == 0) {
        *out = true;
        return true;
    }
    if (strcasecmp(text, "false") == 0) {
        *out = false;
        return true;
    }
    return false;
}

// The three checked versions write *failed on success too, so the caller need not clear it. With
// raise off, a failure is silent and the result is false or 0.
bool String_ToBoolChecked(const char* text, bool raise, bool* failed)
{
    bool b = false;
    *failed = !ParseBool(text, &b);
    if (*failed && raise) Error_Runtime("unable to convert string \"%s\" to bool", text);
    return b;
}

double String_ToRealChecked(const char* text, bool raise, bool* failed)
{
    double d = 0.0;
    *failed = !ParseReal(text, &d);
    if (*failed && raise) Error_Runtime("unable to convert string \"%s\" to float", text);
    return d;
}

int64_t String_ToInt64Checked(const char* text, bool raise, bool* failed)
{
    int64_t v = 0;
    *failed = !ParseInt64(text, &v);
    if (*failed && raise) Error_Runtime("unable to convert string \"%s\" to int64", text);
    return v;
}

// ---------------------------------------------------------------------------
// Value converters

bool RValue_ToBool(const RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        // Exactly 0.5 is false, and so are NaN and all negative numbers. The integer kinds below
        // agree: -1 is false.
        return v->val > 0.5;
    case RValueKind::String: {
        const char* t = RValue_StringPtr(v);
        if (!t) return false;
        bool b = false;
        if (!ParseBool(t, &b)) Error_Runtime("unable to convert string \"%s\" to bool", t);
        return b;
    }
    case RValueKind::Array:
        Error_Runtime("bool argument is array");
        return false;
    case RValueKind::Ptr:
        Error_Runtime("bool argument is ptr");
        return false;
    // Undefined quietly counts as false here, whereas the integer, pointer and real converters
    // report it as an error.
    case RValueKind::Undefined:
        return false;
    case RValueKind::Int32:
        return v->v32 > 0;
    case RValueKind::Int64:
        return v->v64 > 0;
    case RValueKind::Unset:
        Error_Runtime("bool argument is unset");
        return false;
    default:
        Error_Runtime("bool argument incorrect type %d", int(v->Kind()));
        return false;
    }
}

// Values too large for 32 bits end differently by kind. The Number 3000000000 becomes INT32_MIN,
// the text "3000000000" stops at 2147483647, and the Int64 4294967301 keeps its low 32 bits and
// gives 5.
int32_t RValue_ToInt32(const RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        return Real_TruncInt32(v->val);
    case RValueKind::String: {
        const char* t = RValue_StringPtr(v);
        // A String without text converts to 0 with no error; text that does not parse is reported.
        if (!t) return 0;
        int32_t i = 0;
        if (!ParseInt32(t, &i)) Error_Runtime("unable to convert string \"%s\" to integer", t);
        return i;
    }
    case RValueKind::Array:
        Error_Runtime("I32 argument is array");
        return 0;
    case RValueKind::Ptr:
        return int32_t(uint32_t(uintptr_t(v->ptr)));
    case RValueKind::Undefined:
        Error_Runtime("I32 argument is undefined");
        return 0;
    case RValueKind::Int32:
        return v->v32;
    case RValueKind::Int64:
        // The steps through unsigned types cut off the upper half without depending on how a
        // signed value narrows.
        return int32_t(uint32_t(uint64_t(v->v64)));
    case RValueKind::Unset:
        Error_Runtime("I32 argument is unset");
        return 0;
    default:
        Error_Runtime("I32 argument incorrect type %d", int(v->Kind()));
        return 0;
    }
}

int64_t RValue_ToInt64(const RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        return Real_TruncInt64(v->val);
    case RValueKind::String: {
        const char* t = RValue_StringPtr(v);
        if (!t) return 0;
        int64_t i = 0;
        if (!ParseInt64(t, &i)) Error_Runtime("unable to convert string \"%s\" to int64", t);
        return i;
    }
    case RValueKind::Array:
        Error_Runtime("INT64 argument is array");
        return 0;
    case RValueKind::Ptr:
        return int64_t(intptr_t(v->ptr));
    case RValueKind::Undefined:
        Error_Runtime("I64 argument is undefined");
        return 0;
    case RValueKind::Int32:
        return v->v32;
    case RValueKind::Int64:
        return v->v64;
    case RValueKind::Unset:
        Error_Runtime("I64 argument is unset");
        return 0;
    default:
        Error_Runtime("I64 argument incorrect type %d", int(v->Kind()));
        return 0;
    }
}

// Widens without sign extension, so the upper half of a 64-bit pointer is zero: an Int32 of -1
// becomes 0xFFFFFFFF, not all ones.
static void* PtrFrom32(uint32_t x) { return reinterpret_cast<void*>(uintptr_t(x)); }

void* RValue_ToPtr(const RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        // Truncating to 64 bits first keeps the whole unsigned 32-bit range: 4294967295.0 gives
        // 0xFFFFFFFF, where Real_TruncInt32 would give INT32_MIN. NaN and numbers beyond 64 bits
        // end as null, because the low half of INT64_MIN is zero.
        return PtrFrom32(uint32_t(uint64_t(Real_TruncInt64(v->val))));
    case RValueKind::String: {
        const char* t = RValue_StringPtr(v);
        if (!t) return nullptr;
        // The text is read as hexadecimal with or without "0x", so "1F" is 31. Nothing is reported
        // for text that is not a number; it gives null. Only the low 32 bits are kept.
        return PtrFrom32(uint32_t(strtoull(t, nullptr, 16)));
    }
    case RValueKind::Array:
        Error_Runtime("PTR argument is array");
        return nullptr;
    case RValueKind::Ptr:
        return v->ptr;
    case RValueKind::Undefined:
        Error_Runtime("PTR argument is undefined");
        return nullptr;
    case RValueKind::Object:
        return v->pObj;
    case RValueKind::Int32:
        return PtrFrom32(uint32_t(v->v32));
    case RValueKind::Int64:
        return PtrFrom32(uint32_t(uint64_t(v->v64)));
    case RValueKind::Unset:
        Error_Runtime("PTR argument is unset");
        return nullptr;
    default:
        Error_Runtime("PTR argument incorrect type %d", int(v->Kind()));
        return nullptr;
    }
}

double RValue_ToReal(const RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        return v->val;
    case RValueKind::String: {
        const char* t = RValue_StringPtr(v);
        if (!t) return 0.0;
        double d = 0.0;
        if (!ParseReal(t, &d)) Error_Runtime("unable to convert string \"%s\" to number", t);
        return d;
    }
    case RValueKind::Array:
        Error_Runtime("REAL argument is array");
        return 0.0;
    case RValueKind::Ptr:
        return double(intptr_t(v->ptr));
    case RValueKind::Undefined:
        Error_Runtime("REAL argument is undefined");
        return 0.0;
    case RValueKind::Int32:
        return v->v32;
    case RValueKind::Int64:
        // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
        return double(v->v64);
    case RValueKind::Unset:
        Error_Runtime("REAL argument is unset");
        return 0.0;
    default:
        Error_Runtime("REAL argument incorrect type %d", int(v->Kind()));
        return 0.0;
    }
}

// ---------------------------------------------------------------------------
// Argument readers

const char* KT_CurrentBuiltinName() { return g_pCurrentBuiltin ? g_pCurrentBuiltin->name : ""; }

// Takes the whole argument array rather than the value, so that it can show the position. Indices
// count from 0 in the code and from 1 in the message.
static void TypeError(const RValue* args, int index, const char* expecting)
{
    Error_Runtime("%s argument %d incorrect type (%s) expecting a %s", KT_CurrentBuiltinName(), index + 1,
                  RValue_KindName(&args[index]), expecting);
}

// A String is taken as a number only when its text begins with a decimal digit;
// it and Objects go through the script-standard conversion. False when the
// argument is neither or does not convert.
static bool ConvertNumeric(const RValue* arg, RValue* out)
{
    if (arg->Kind() == RValueKind::String) {
        const char* t = RValue_StringPtr(arg);
        // Looking at the first character alone refuses "-5", ".5" and " 5", though strtod would
        // take them. The cast is needed because isdigit is undefined for negative char values.
        if (!t || !isdigit((unsigned char)t[0])) return false;
    } else if (arg->Kind() != RValueKind::Object)
        return false;
    // Insisting on a Number result means the readers that call themselves with the converted value
    // end in their Number case, one level down.
    return F_JS_ToNumber(out, arg) == 0 && out->Kind() == RValueKind::Number;
}

// Does not try ConvertNumeric, so a string argument is an error even if it reads "1". A Bool is
// true for any non-zero value, while a Number must exceed 0.5.
bool KTGetBool(const RValue* args, int index)
{
    const RValue* a = &args[index];
    switch (a->Kind()) {
    case RValueKind::Number:
        return a->val > 0.5;
    case RValueKind::Bool:
        return a->val != 0.0;
    case RValueKind::Int32:
        return a->v32 > 0;
    case RValueKind::Int64:
        return a->v64 > 0;
    case RValueKind::Undefined:
        return false;
    default:
        TypeError(args, index, "Number (KTGB)");
        return false;
    }
}

double KTGetReal(const RValue* args, int index)
{
    const RValue* a = &args[index];
    switch (a->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        return a->val;
    case RValueKind::Int32:
        return a->v32;
    case RValueKind::Int64:
        return double(a->v64);
    default: {
        RValue n;
        // The converted value stands alone, hence index 0. On failure the error below still uses
        // the original args and index, so the message names the argument the script passed.
        if (ConvertNumeric(a, &n)) return KTGetReal(&n, 0);
        RValue_Free(&n);
        TypeError(args, index, "Number (KTGR)");
        return 0.0;
    }
    }
}

float KTGetFloat(const RValue* args, int index)
{
    const RValue* a = &args[index];
    switch (a->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        // A float holds 24 significant bits, so larger whole numbers may be rounded: 16777217
        // becomes 16777216.
        return float(a->val);
    case RValueKind::Int32:
        return float(a->v32);
    case RValueKind::Int64:
        return float(a->v64);
    default: {
        RValue n;
        if (ConvertNumeric(a, &n)) return KTGetFloat(&n, 0);
        RValue_Free(&n);
        TypeError(args, index, "Number (KTGF)");
        return 0.0f;
    }
    }
}

int32_t KTGetInt32(const RValue* args, int index)
{
    const RValue* a = &args[index];
    switch (a->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        // Wraps where RValue_ToInt32 would give INT32_MIN: 4294967301.0 is truncated to 64 bits,
        // and its low 32 bits give 5.
        return int32_t(uint32_t(uint64_t(Real_TruncInt64(a->val))));
    case RValueKind::Int32:
        return a->v32;
    case RValueKind::Int64:
        return int32_t(uint32_t(uint64_t(a->v64)));
    default: {
        RValue n;
        if (ConvertNumeric(a, &n)) {
            // NaN has to be caught before the recursive call, which would turn it into INT64_MIN
            // and then, from the low 32 bits, into a silent 0.
            if (std::isnan(n.val)) {
                if (a->Kind() == RValueKind::String)
                    Error_Runtime(
                        "%s argument %d unable to convert to integer from provided string (%s), result is nan",
                        KT_CurrentBuiltinName(), index + 1, Value_StringOrEmpty(a));
                else
                    Error_Runtime("%s argument %d unable to convert to integer, result is nan", KT_CurrentBuiltinName(),
                                  index + 1);
                return 0;
            }
            return KTGetInt32(&n, 0);
        }
        RValue_Free(&n);
        TypeError(args, index, "Number (KTGI32)");
        return 0;
    }
    }
}

int64_t KTGetInt64(const RValue* args, int index)
{
    const RValue* a = &args[index];
    switch (a->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        return Real_TruncInt64(a->val);
    case RValueKind::Int32:
        return a->v32;
    case RValueKind::Int64:
        return a->v64;
    default: {
        RValue n;
        if (ConvertNumeric(a, &n)) return KTGetInt64(&n, 0);
        RValue_Free(&n);
        TypeError(args, index, "Number");
        return 0;
    }
    }
}

uint32_t KTGetUint32(const RValue* args, int index)
{
    const RValue* a = &args[index];
    switch (a->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool: {
        double d = a->val;
        // Negative numbers go through the signed type and wrap: -1.0 gives 0xFFFFFFFF. Anything
        // below the int32 range gives 0x80000000.
        if (d < 0.0) return uint32_t(Real_TruncInt32(d));
        if (d < 4294967296.0) return uint32_t(d);
        // Reached by numbers of 2^32 and above, and by NaN, which fails both comparisons.
        return 0xFFFFFFFFu;
    }
    case RValueKind::Int32:
        return uint32_t(a->v32);
    case RValueKind::Int64:
        return uint32_t(uint64_t(a->v64));
    default: {
        RValue n;
        if (ConvertNumeric(a, &n)) return KTGetUint32(&n, 0);
        RValue_Free(&n);
        TypeError(args, index, "Number (KTGU32)");
        return 0;
    }
    }
}

// Takes numbers and pointers as they are: strings, objects and Bools are errors and give -1. A
// pointer is cut to its low 32 bits.
int32_t KTGetPtrOrInt(const RValue* args, int index)
{
    const RValue* a = &args[index];
    switch (a->Kind()) {
    case RValueKind::Number:
        return Real_TruncInt32(a->val);
    case RValueKind::Int32:
        return a->v32;
    case RValueKind::Int64:
        return int32_t(uint32_t(uint64_t(a->v64)));
    case RValueKind::Ptr:
        return int32_t(uint32_t(uintptr_t(a->ptr)));
    default:
        TypeError(args, index, "Number or Pointer");
        return -1;
    }
}

// A String argument hands back its own text without a copy. Other accepted kinds are formatted
// into scratch memory, so their result ends with the next ScratchText_Reset.
const char* KTGetString(const RValue* args, int index)
{
    const RValue* a = &args[index];
    switch (a->Kind()) {
    case RValueKind::String:
        return Value_StringOrEmpty(a);
    case RValueKind::Number:
    case RValueKind::Bool:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Object: {
        int capacity = 16;
        char* start = static_cast<char*>(ValueMem_Alloc(size_t(capacity), true));
        char* cursor = start;
        // The append may enlarge and move the buffer, so it gets the addresses of the start,
        // cursor and capacity. Afterwards only the updated start may be copied from or freed.
        RValue_AppendText(&cursor, &start, &capacity, a);
        char* piece = ScratchText_Alloc(capacity);
        memcpy(piece, start, size_t(cursor - start) + 1);
        ValueMem_Free(start);
        return piece;
    }
    default:
        TypeError(args, index, "String (KTGS)");
        return GetEmptyText();
    }
}

// ---------------------------------------------------------------------------
// Scratch text: a chain of blocks, so that growing never moves a piece handed out.

namespace {
// A block that ran out of room, kept only so that the reset can free it.
struct ScratchBlock
{
    char* start;
    int capacity;
};
// The block being filled; used never exceeds capacity, and the next piece begins at start + used.
struct
{
    std::vector<ScratchBlock> full;  // earlier blocks still holding live pieces
    char* start = nullptr;
    int used = 0;
    int capacity = 0;
} ScratchText;
}  // namespace

// Hands out the next size bytes and opens a new block when the current one is too short. The old
// block is set aside, not enlarged, because callers still hold pointers into it.
char* ScratchText_Alloc(int size)
{
    if (size < 0) size = 0;
    if (ScratchText.capacity - ScratchText.used < size) {
        // The new block is the larger of 1.5 times the old capacity and 1.5 times the bytes
        // needed. Two requests of 16 show it: the first gives a block of 24; the second finds 8
        // bytes left, compares 36 with 48 and opens one of 48. The products are taken in 64 bits
        // so they cannot overflow an int.
        int64_t grown = int64_t(ScratchText.capacity) * 3 / 2;
        int64_t need = (int64_t(ScratchText.used) + size) * 3 / 2;
        int cap = int(grown > need ? grown : need);
        if (ScratchText.start) ScratchText.full.push_back({ScratchText.start, ScratchText.capacity});
        ScratchText.start = static_cast<char*>(MemoryManager::Alloc(size_t(cap), __FILE__, __LINE__, false));
        ScratchText.capacity = cap;
        ScratchText.used = 0;
    }
    char* p = ScratchText.start + ScratchText.used;
    ScratchText.used += size;
    return p;
}

// Frees the blocks set aside but keeps the current one for reuse. Pieces handed out earlier must
// not be read after this, even those in the kept block, since new ones overwrite them.
void ScratchText_Reset()
{
    for (ScratchBlock& b : ScratchText.full)
        ValueMem_Free(b.start);
    ScratchText.full.clear();
    ScratchText.used = 0;
}
