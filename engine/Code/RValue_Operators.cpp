// Arithmetic operators of values, their errors and string repetition.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Code/Value_Internal.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Carries out +, -, * and / on tagged values: the kind of the left operand picks the rule, and the
// kind of the right one decides whether an integer stays an integer. The compound operators work
// in place; the binary ones make a fresh left operand, by copy or from a native number, and hand
// it to them, except that + joins two strings directly. A refused operation reports a runtime
// error and then runs on to its normal return. Text is held by counted references, so the order of
// copies and releases matters.
void RValue_InvalidOperandError(const char* op, const RValue* lhs, const RValue* rhs)
{
    StringBuilder l, r;
    l.AppendValue(lhs);
    r.AppendValue(rhs);
    Error_Runtime("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, l.Text(), int(lhs->Kind()), r.Text(),
                  int(rhs->Kind()));
}

// The longest text a repeat makes: the largest a text's 32-bit length holds.
constexpr int64_t kMaxRepeatedText = INT32_MAX - 1;

RValue RValue_RepeatString(const RValue* count, const RValue* str)
{
    // A zero or negative count skips both the length check and the loop, and gives an empty
    // string.
    int32_t n = RValue_ToInt32(count);
    const char* text = Value_StringOrEmpty(str);
    size_t len = strlen(text);
    // A text longer than any text may be is refused before a byte is taken
    // (the count alone can ask for gigabytes); so is one the system will not give.
    if (n > 0 && int64_t(n) * int64_t(len) > kMaxRepeatedText) {
        // With the count set to 0 the code below still runs and returns a valid empty string.
        Error_Runtime("unable to repeat a string %d times: the result would be too long", n);
        n = 0;
    }
    // The block grows by about half each time. For a 10-byte text repeated 3 times the needs are
    // 11, 21 and 31 bytes, so the capacity goes 16, 25, 38.
    size_t cap = 16, used = 0;
    char* buf = static_cast<char*>(ValueMem_Alloc(cap, false));
    // One result variable on every path: a copy of it would take a second reference.
    RValue result = RValue_Undefined();
    if (buf == nullptr) return result;
    // Testing len ends the loop at once for an empty text, which would otherwise spin n times and
    // add nothing.
    for (int32_t i = 0; i < n && len; ++i) {
        if (used + len + 1 > cap) {
            while (used + len + 1 > cap)
                cap = cap * 3 / 2 + 1;
            char* grown = static_cast<char*>(ValueMem_ReAlloc(buf, cap));
            // buf still names the earlier block, so resetting used makes the terminator below turn
            // it into an empty text.
            if (grown == nullptr) {
                Error_Runtime("unable to repeat a string %d times: not enough memory", n);
                used = 0;
                break;
            }
            buf = grown;
        }
        memcpy(buf + used, text, len);
        used += len;
    }
    buf[used] = 0;
    // The result takes over buf, so it is not freed here. This call sets only the record and the
    // kind, hence the separate clearing of the flags.
    RValue_SetStringOwning(&result, buf);
    result.flags = 0;
    return result;
}

// A Number is read directly; other kinds go through the general conversion.
static double RealOf(const RValue* v) { return v->Kind() == RValueKind::Number ? v->val : RValue_ToReal(v); }
static int32_t Int32Of(const RValue* v) { return RValue_ToInt32(v); }
static int64_t Int64Of(const RValue* v) { return RValue_ToInt64(v); }

// Keeps the low 32 bits, so a sum worked out in 64 bits wraps: 2147483647 + 1 becomes -2147483648.
static int32_t Wrap32(int64_t x) { return int32_t(uint32_t(uint64_t(x))); }
// Signed overflow is undefined in C++, so these three compute on unsigned values, where wrapping
// is defined, and convert back.
static int64_t AddWrap64(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
static int64_t SubWrap64(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
static int64_t MulWrap64(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }

// Releases what v holds before it becomes a Number, since v may be a String with a record. The
// caller's d is already computed by then, so it may be derived from v's old payload.
static void MakeNumber(RValue* v, double d)
{
    RValue_Free(v);
    v->val = d;
    v->kind = uint32_t(RValueKind::Number);
}

// Releases nothing, so it may only be used on a value that holds no reference; its callers pass an
// Int32.
static void MakeInt64(RValue* v, int64_t i)
{
    v->v64 = i;
    v->kind = uint32_t(RValueKind::Int64);
}

// Integer quotient with the two cases the processor traps on reported instead.
static bool CheckIntegerDivision(int64_t left, int64_t right, int64_t minValue)
{
    if (right == 0) {
        Error_Runtime("Divide by zero");
        return false;
    }
    // The smallest integer has no positive counterpart: -2147483648 / -1 would be 2147483648, one
    // more than an Int32 holds. minValue must therefore match the width in which the division is
    // done.
    if (right == -1 && left == minValue) {
        Error_Runtime("Integer division overflow");
        return false;
    }
    return true;
}

// An Int32 or Int64 becomes a Number only when the right side is a Number; any other right side is
// converted to the left's integer width and the sum wraps. An Int32 plus an Int64 thus stays an
// Int32, unlike in the product.
RValue& RValue::operator+=(const RValue& rhs)
{
    switch (Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        val += RealOf(&rhs);
        break;
    case RValueKind::String:
        if (rhs.Kind() == RValueKind::String) {
            // The joined text is built before the left is released, because both operands may be
            // the same value, as in s += s.
            char* joined = String_Concat(RValue_StringPtr(this), RValue_StringPtr(&rhs));
            RValue_Free(this);
            RValue_SetStringOwning(this, joined);
        } else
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

// Follows the rules of += except for a String on the left, which is converted to a number instead
// of refused.
RValue& RValue::operator-=(const RValue& rhs)
{
    switch (Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        val -= RealOf(&rhs);
        break;
    case RValueKind::String: {
        // The number is read out first, as MakeNumber releases the text it comes from.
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

// A numeric left with a String right repeats the text: 3 times "ab" gives "ababab". The order
// matters, since a String on the left falls to the default case and is an error.
RValue& RValue::operator*=(const RValue& rhs)
{
    if ((kind == uint32_t(RValueKind::Number) || kind == uint32_t(RValueKind::Int32) ||
         kind == uint32_t(RValueKind::Int64) || kind == uint32_t(RValueKind::Bool)) &&
        rhs.Kind() == RValueKind::String) {
        RValue repeated = RValue_RepeatString(this, &rhs);
        // The byte copy below overwrites the flags too, so the left's own are saved and put back.
        uint32_t keepFlags = flags;
        RValue_Free(this);
        // Moving the bytes hands the single reference in repeated to this value. An ordinary copy
        // would take a second one, and freeing repeated afterwards would drop the text in use
        // here.
        memcpy(static_cast<void*>(this), &repeated, sizeof repeated);
        flags = keepFlags;
        return *this;
    }
    switch (Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        val *= RealOf(&rhs);
        break;
    // The wider integer kind wins: with an Int64 the product is an Int64, while two Int32 wrap at
    // 32 bits, so 65536 * 65536 gives 0. Other right kinds make a Number.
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

// Two integers give a truncated integer quotient, 7 / 2 being 3 and -7 / 2 being -3. Once a Number
// takes part the division is floating point and has no check for zero.
RValue& RValue::operator/=(const RValue& rhs)
{
    switch (Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        if (rhs.Kind() == RValueKind::Ptr)
            RValue_InvalidOperandError("/=", this, &rhs);
        else
            val /= RealOf(&rhs);
        break;
    case RValueKind::String: {
        double l = RValue_ToReal(this);
        MakeNumber(this, l);
        val /= RealOf(&rhs);
        break;
    }
    case RValueKind::Int32:
        if (rhs.Kind() == RValueKind::Int64) {
            // The division is done in 64 bits, so a 32-bit left can never equal INT64_MIN and only
            // a zero divisor is refused.
            if (CheckIntegerDivision(v32, rhs.v64, INT64_MIN)) MakeInt64(this, int64_t(v32) / rhs.v64);
        } else if (rhs.Kind() == RValueKind::Int32) {
            // On a refused division the left operand keeps its old value.
            if (CheckIntegerDivision(v32, rhs.v32, INT32_MIN)) v32 = v32 / rhs.v32;
        } else
            MakeNumber(this, double(v32) / RealOf(&rhs));
        break;
    case RValueKind::Int64:
        if (rhs.Kind() == RValueKind::Ptr)
            RValue_InvalidOperandError("/=", this, &rhs);
        else if (rhs.Kind() == RValueKind::Int32 || rhs.Kind() == RValueKind::Int64) {
            int64_t r = RValue_IntegerOf(&rhs);
            if (CheckIntegerDivision(v64, r, INT64_MIN)) v64 = v64 / r;
        } else
            MakeNumber(this, double(v64) / RealOf(&rhs));
        break;
    default:
        RValue_InvalidOperandError("/=", this, &rhs);
        break;
    }
    return *this;
}

// Counts the native operand as an integer, so an Int32 or Int64 keeps its kind.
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
    else {
        // The operand is wrapped in a value only for the error text.
        RValue r = RValue_Real(rhs);
        RValue_InvalidOperandError("+=", this, &r);
    }
    return *this;
}

// A native double always turns an integer left into a Number: Int32 5 += 0.5 gives 5.5.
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
    else {
        RValue r = RValue_Real(rhs);
        RValue_InvalidOperandError("+=", this, &r);
    }
    return *this;
}

// An Int32 left keeps its width, so only the low 32 bits of rhs count: 1 += 4294967298 gives 3.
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
    else {
        RValue r = RValue_Int64(rhs);
        RValue_InvalidOperandError("+=", this, &r);
    }
    return *this;
}

RValue& RValue::operator+=(const char* rhs)
{
    RValue tmp;
    // A null rhs makes a String without text, which adds nothing when joined to another text.
    RValue_MakeString(&tmp, rhs);
    tmp.flags = 0;
    if (kind == uint32_t(RValueKind::String))
        *this += tmp;
    else if (kind == uint32_t(RValueKind::Number) || kind == uint32_t(RValueKind::Int32) ||
             kind == uint32_t(RValueKind::Int64) || kind == uint32_t(RValueKind::Bool))
        *this += tmp;
    else
        RValue_InvalidOperandError("+=", this, &tmp);
    // The join copied the bytes, so the temporary's record can be released here.
    RValue_Free(&tmp);
    return *this;
}

// Returns a pointer into the row's own storage, valid only while that block stays in place, or
// null after an error, which the caller must test for.
RValue* RValue::operator[](int index)
{
    // One index carries both positions: 2 * ARRAY_ROW_STRIDE + 5 means row 2, element 5. A
    // negative index leaves a negative row or element, which the bounds checks catch.
    int32_t i = index / ARRAY_ROW_STRIDE, j = index % ARRAY_ROW_STRIDE;
    RefArray* a = Kind() == RValueKind::Array ? pRefArray : nullptr;
    if (!a) {
        Error_Runtime("trying to index variable that is not an array");
        return nullptr;
    }
    // An array without an owner is claimed by the variable through which it is indexed, even if
    // the index then proves out of range.
    if (!a->m_pOwner) {
        RefCountGuard lock;
        a->m_pOwner = this;
    }
    if (i < 0 || i >= a->m_rowCount) {
        Error_Runtime("first index out of bounds request %d maximum size is %d", i, a->m_rowCount);
        return nullptr;
    }
    RefArrayRow& row = a->m_pRows[i];
    if (j < 0 || j >= row.m_length) {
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
    if (lhs.kind == uint32_t(RValueKind::String) && rhs.Kind() == RValueKind::String) {
        // Same result as copying the left and appending, without the extra reference.
        RValue_SetStringOwning(&r, String_Concat(RValue_StringPtr(&lhs), RValue_StringPtr(&rhs)));
        // Matches the other branch, where the byte copy brings the left's flags along.
        r.flags = lhs.flags;
    } else {
        // A raw copy takes no reference, so the next call must add it before += may release or
        // replace what r holds.
        memcpy(static_cast<void*>(&r), &lhs, sizeof r);
        RValue_AddCopyReferences(&r, &lhs);
        r += rhs;
    }
    return r;
}
namespace {

// A copy of the left takes the compound operation with the native right operand.
template <typename T> RValue CopyAndAdd(const RValue& lhs, T rhs)
{
    // The type T selects the matching native += overload, which is what lets an Int32 plus an int
    // stay an Int32.
    RValue r(lhs);
    r += rhs;
    return r;
}

// A copy of the left takes the compound operation with a Number made of the native right operand.
template <typename Apply> RValue WithNativeRight(const RValue& lhs, double rhs, Apply apply)
{
    RValue r(lhs);
    // The native operand becomes a Number even when it was an int, so Int32 5 - 2 gives the Number
    // 3. A Number holds no reference, so n needs no release.
    RValue n = RValue_Real(rhs);
    apply(r, n);
    return r;
}

// A Number made of the native left operand takes the compound operation with a copy of the right.
template <typename Apply> RValue WithNativeLeft(double lhs, const RValue& rhs, Apply apply)
{
    RValue r = RValue_Real(lhs);
    RValue c(rhs);
    apply(r, c);
    // The copy took its own reference to the right operand, which has to be given back; r is the
    // result and keeps its own.
    RValue_Free(&c);
    return r;
}

// Named functions, so that a compound operator can be passed as the apply argument.
void Add(RValue& r, const RValue& o) { r += o; }
void Subtract(RValue& r, const RValue& o) { r -= o; }
void Multiply(RValue& r, const RValue& o) { r *= o; }
void Divide(RValue& r, const RValue& o) { r /= o; }

}  // namespace

RValue operator+(const RValue& lhs, int rhs) { return CopyAndAdd(lhs, rhs); }
RValue operator+(const RValue& lhs, double rhs) { return CopyAndAdd(lhs, rhs); }
RValue operator+(const RValue& lhs, int64_t rhs) { return CopyAndAdd(lhs, rhs); }
// The left is a Number here, so the sum is one too, even when the right is an Int32.
RValue operator+(int lhs, const RValue& rhs) { return WithNativeLeft(lhs, rhs, Add); }
RValue operator+(double lhs, const RValue& rhs) { return WithNativeLeft(lhs, rhs, Add); }
RValue operator+(float lhs, const RValue& rhs) { return WithNativeLeft(lhs, rhs, Add); }
RValue operator-(const RValue& lhs, const RValue& rhs)
{
    // The copy holds its own reference, so turning a String into a Number in r leaves lhs intact.
    RValue r(lhs);
    r -= rhs;
    return r;
}
RValue operator-(const RValue& lhs, int rhs) { return WithNativeRight(lhs, rhs, Subtract); }
RValue operator-(const RValue& lhs, double rhs) { return WithNativeRight(lhs, rhs, Subtract); }
RValue operator-(int lhs, const RValue& rhs) { return WithNativeLeft(lhs, rhs, Subtract); }
RValue operator-(double lhs, const RValue& rhs) { return WithNativeLeft(lhs, rhs, Subtract); }
RValue operator*(const RValue& lhs, const RValue& rhs)
{
    RValue r(lhs);
    r *= rhs;
    return r;
}
RValue operator*(const RValue& lhs, int rhs) { return WithNativeRight(lhs, rhs, Multiply); }
RValue operator*(const RValue& lhs, double rhs) { return WithNativeRight(lhs, rhs, Multiply); }
RValue operator*(int lhs, const RValue& rhs) { return WithNativeLeft(lhs, rhs, Multiply); }
RValue operator*(double lhs, const RValue& rhs) { return WithNativeLeft(lhs, rhs, Multiply); }
RValue operator/(const RValue& lhs, const RValue& rhs)
{
    RValue r(lhs);
    r /= rhs;
    return r;
}
RValue operator/(const RValue& lhs, double rhs) { return WithNativeRight(lhs, rhs, Divide); }
RValue operator/(double lhs, const RValue& rhs) { return WithNativeLeft(lhs, rhs, Divide); }
