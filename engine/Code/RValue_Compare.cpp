// Ordering and equality of two values of any kinds.
#include "Code/Code_Conversion.h"
#include "Code/RValue.h"
#include "Code/Value_Internal.h"

#include <cmath>
#include <cstring>

// Orders two values of possibly different kinds as -1, 0 or 1. RValue_Compare tests the pair of
// kinds case by case, brings both payloads to a common form and hands them to one of the small
// helpers, so the first matching case decides. The tolerance used is the epsilon argument, not
// this variable, and it counts only between Number, Bool and Int32 in the two floating-point
// cases. A string that fails to convert gives 1 on whichever side it stands, which means "not
// equal" rather than "greater".
double Value_CompareEpsilon = 0.00001;

// Compares instead of subtracting, so distant values such as INT64_MIN and 1 cannot overflow.
static int32_t Sign3(int64_t a, int64_t b) { return a == b ? 0 : (a < b ? -1 : 1); }

static int32_t CompareReals(double l, double r, double epsilon)
{
    double d = l - r;
    // Infinities of the same sign subtract to NaN and count as equal here. With a NaN operand both
    // tests below are false, so the result is 1.
    if (std::isnan(d) && std::isinf(l) && std::isinf(r)) d = 0.0;
    if (epsilon >= std::fabs(d)) return 0;
    return d < 0.0 ? -1 : 1;
}

// Unlike CompareReals this takes no tolerance: 1.0 against "1.000001" gives -1, not 0.
static int32_t CompareRealString(double l, double r, bool failed)
{
    if (failed) return 1;
    double d = l - r;
    if (std::isnan(d) && std::isinf(l) && std::isinf(r)) d = 0.0;
    if (d == 0.0) return 0;
    return d < 0.0 ? -1 : 1;
}

// Both kinds keep their payload in val as a double, so they can be read alike.
static bool IsRealKind(RValueKind k) { return k == RValueKind::Number || k == RValueKind::Bool; }
static bool IsIntKind(RValueKind k) { return k == RValueKind::Int32 || k == RValueKind::Int64; }

int32_t RValue_Compare(const RValue* lhs, const RValue* rhs, double epsilon, bool report)
{
    const RValueKind lk = lhs->Kind(), rk = rhs->Kind();

    if (IsRealKind(lk) && IsRealKind(rk)) return CompareReals(lhs->val, rhs->val, epsilon);

    if ((lk == RValueKind::Number && rk == RValueKind::Int32) ||
        (lk == RValueKind::Int32 && rk == RValueKind::Number)) {
        // The difference is taken in float: Number 2.5 against Int32 2 gives 0.5, hence 1.
        float l = lk == RValueKind::Number ? float(lhs->val) : float(lhs->v32);
        float r = rk == RValueKind::Number ? float(rhs->val) : float(rhs->v32);
        float d = l - r;
        if (epsilon >= std::fabs(d)) return 0;
        return d < 0.0f ? -1 : 1;
    }

    if (lk == RValueKind::Number && rk == RValueKind::String) {
        bool failed = false;
        double r = String_ToRealChecked(Value_StringOrEmpty(rhs), report, &failed);
        return CompareRealString(lhs->val, r, failed);
    }
    if (lk == RValueKind::String && rk == RValueKind::Number) {
        bool failed = false;
        double l = String_ToRealChecked(Value_StringOrEmpty(lhs), report, &failed);
        return CompareRealString(l, rhs->val, failed);
    }

    if (IsRealKind(lk) && rk == RValueKind::Int64) return Sign3(Real_TruncInt64(lhs->val), rhs->v64);
    if (lk == RValueKind::Int64 && IsRealKind(rk)) return Sign3(lhs->v64, Real_TruncInt64(rhs->val));

    // Widening through RValue_IntegerOf reads just the 32-bit half of an Int32.
    if (IsIntKind(lk) && IsIntKind(rk)) return Sign3(RValue_IntegerOf(lhs), RValue_IntegerOf(rhs));

    if (lk == RValueKind::Int32 && rk == RValueKind::Bool) return Sign3(lhs->v32, Real_TruncInt32(rhs->val));
    if (lk == RValueKind::Bool && rk == RValueKind::Int32) return Sign3(Real_TruncInt32(lhs->val), rhs->v32);

    if (lk == RValueKind::String && rk == RValueKind::String) {
        const char* l = lhs->pRefString ? lhs->pRefString->m_pText : nullptr;
        const char* r = rhs->pRefString ? rhs->pRefString->m_pText : nullptr;
        if (l && r) {
            int c = strcmp(l, r);
            return c == 0 ? 0 : (c < 0 ? -1 : 1);
        }
        // At least one text is null here, and null equals empty. Past this line one side has text
        // and the other none.
        if ((!l || !*l) && (!r || !*r)) return 0;
        return lhs->pRefString == rhs->pRefString ? 0 : 1;
    }

    if (lk == RValueKind::String && IsIntKind(rk)) {
        bool failed = false;
        int64_t l = String_ToInt64Checked(Value_StringOrEmpty(lhs), report, &failed);
        if (failed) return 1;
        return rk == RValueKind::Int32 ? Sign3(int32_t(l), rhs->v32) : Sign3(l, rhs->v64);
    }
    if (IsIntKind(lk) && rk == RValueKind::String) {
        bool failed = false;
        int64_t r = String_ToInt64Checked(Value_StringOrEmpty(rhs), report, &failed);
        if (failed) return 1;
        return lk == RValueKind::Int32 ? Sign3(lhs->v32, int32_t(r)) : Sign3(lhs->v64, r);
    }

    if (lk == RValueKind::String && rk == RValueKind::Bool) {
        bool failed = false;
        bool l = String_ToBoolChecked(Value_StringOrEmpty(lhs), report, &failed);
        if (failed) return 1;
        return Sign3(l ? 1 : 0, Real_TruncInt32(rhs->val));
    }
    if (lk == RValueKind::Bool && rk == RValueKind::String) {
        bool failed = false;
        bool r = String_ToBoolChecked(Value_StringOrEmpty(rhs), report, &failed);
        if (failed) return 1;
        return Sign3(Real_TruncInt32(lhs->val), r ? 1 : 0);
    }

    // Identity of the array, not its elements: equal contents in two arrays give 1, as do two null
    // pointers.
    if (lk == RValueKind::Array && rk == RValueKind::Array)
        return (lhs->pRefArray && lhs->pRefArray == rhs->pRefArray) ? 0 : 1;

    if (lk == RValueKind::Ptr && rk == RValueKind::Ptr) {
        uintptr_t l = uintptr_t(lhs->ptr), r = uintptr_t(rhs->ptr);
        return l == r ? 0 : (l < r ? -1 : 1);
    }

    if (lk == RValueKind::Undefined && rk == RValueKind::Undefined) return 0;

    // Remaining pairs are never equal: Number against Undefined gives -1, the reverse 1.
    return lk == RValueKind::Number ? -1 : 1;
}
