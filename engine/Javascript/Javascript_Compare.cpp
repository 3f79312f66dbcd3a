// The script-standard comparisons: loose equality, strict equality and the
// relational comparison behind <, <=, > and >=.
#include "Javascript/Javascript_Compare.h"

#include "Code/Code_Error.h"
#include "Code/Code_Interface.h"
#include "Javascript/Javascript_Object.h"

#include <cmath>
#include <cstring>

namespace {

// These kinds form one group for JS_StrictEquals, so an Int32 5 and a Number 5.0 are compared by
// value.
bool IsNumeric(RValueKind k)
{
    return k == RValueKind::Number || k == RValueKind::Int32 || k == RValueKind::Int64 || k == RValueKind::Bool;
}

// Bool shares the val field with Number, so the default case serves both. Callers check IsNumeric
// first.
double ToReal(const RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::Int32:
        return v->v32;
    case RValueKind::Int64:
        return double(v->v64);
    default:
        return v->val;
    }
}

// Releases the old value first, so out must already be a valid value.
void SetNumber(RValue* out, double d)
{
    RValue_Free(out);
    *out = RValue_Real(d);
}

// Converts one side (with ToNumber or ToPrimitive) for another round of loose equality.
int Convert(RValue* out, const RValue* v, bool primitive, const char* failure)
{
    RValue_InitUnset(out);
    const int status = primitive ? F_JS_ToPrimitive(out, v, 0) : F_JS_ToNumber(out, v);
    // Only status 1 raises the type error here. Any other non-zero status is passed up as it is,
    // and the comparison ends without writing its result.
    if (status == 1) JS_ThrowTypeError(failure);
    return status;
}

}  // namespace

// Each round converts one side and calls itself again, until the kinds match or no rule applies.
// For true == "1", the left side becomes 1, then the text becomes 1, and the two numbers are
// equal. Returns 0 with 1 or 0 in out, or the non-zero status of a failed conversion.
int JS_AbstractEquals(RValue* out, const RValue* x, const RValue* y)
{
    const RValueKind kx = x->Kind();
    const RValueKind ky = y->Kind();
    if (kx == ky) {
        bool equal = false;
        switch (kx) {
        case RValueKind::Undefined:
        case RValueKind::Null:
            equal = true;
            break;
        case RValueKind::Number:
        case RValueKind::Bool:
            equal = x->val == y->val;  // NaN is never equal
            break;
        case RValueKind::String:
            equal = std::strcmp(Value_StringOrEmpty(x), Value_StringOrEmpty(y)) == 0;
            break;
        case RValueKind::Object:
            equal = x->pObj == y->pObj;
            break;
        default:
            break;
        }
        SetNumber(out, equal ? 1 : 0);
        return 0;
    }
    auto nullish = [](RValueKind k) { return k == RValueKind::Undefined || k == RValueKind::Null; };
    // Null and undefined equal each other but nothing of another kind: null against 0 ends in the
    // last branch as unequal.
    if (nullish(kx) && nullish(ky)) {
        SetNumber(out, 1);
        return 0;
    }
    RValue converted;
    int status;
    const char* leftNumber = "Failed to convert left-hand-side of == to a number.";
    const char* rightNumber = "Failed to convert right-hand-side of == to a number.";
    if (kx == RValueKind::Number && ky == RValueKind::String) {
        if ((status = Convert(&converted, y, false, rightNumber)) != 0) return status;
        status = JS_AbstractEquals(out, x, &converted);
    } else if (kx == RValueKind::String && ky == RValueKind::Number) {
        if ((status = Convert(&converted, x, false, leftNumber)) != 0) return status;
        status = JS_AbstractEquals(out, &converted, y);
    } else if (kx == RValueKind::Bool) {
        // Bools are handled before objects, so true against an object becomes 1 against that
        // object, and the next round reduces the object to a primitive.
        if ((status = Convert(&converted, x, false, leftNumber)) != 0) return status;
        status = JS_AbstractEquals(out, &converted, y);
    } else if (ky == RValueKind::Bool) {
        if ((status = Convert(&converted, y, false, rightNumber)) != 0) return status;
        status = JS_AbstractEquals(out, x, &converted);
    } else if ((kx == RValueKind::Number || kx == RValueKind::String) && ky == RValueKind::Object) {
        if ((status = Convert(&converted, y, true, "Failed to convert right-hand-side of == to a primitive.")) != 0)
            return status;
        status = JS_AbstractEquals(out, x, &converted);
    } else if (kx == RValueKind::Object && (ky == RValueKind::Number || ky == RValueKind::String)) {
        if ((status = Convert(&converted, x, true, "Failed to convert left-hand-side of == to a primitive.")) != 0)
            return status;
        status = JS_AbstractEquals(out, &converted, y);
    } else {
        SetNumber(out, 0);
        return 0;
    }
    RValue_Free(&converted);
    return status;
}

// Converts nothing beyond reading numbers as doubles, so it cannot throw and needs no status. NaN
// is unequal even to itself.
bool JS_StrictEquals(const RValue* x, const RValue* y)
{
    const RValueKind kx = x->Kind();
    const RValueKind ky = y->Kind();
    // Past this test both sides are numeric or share one kind, so the switch below needs to look
    // at kx alone.
    if (IsNumeric(kx) != IsNumeric(ky) || (!IsNumeric(kx) && kx != ky)) return false;
    if (IsNumeric(kx)) {
        const double a = ToReal(x);
        const double b = ToReal(y);
        return a == b;
    }
    switch (kx) {
    case RValueKind::Undefined:
    case RValueKind::Null:
        return true;
    case RValueKind::String:
        return std::strcmp(Value_StringOrEmpty(x), Value_StringOrEmpty(y)) == 0;
    case RValueKind::Object:
        return x->pObj == y->pObj;
    default:
        return false;
    }
}

// Sets out to 1 when x is less than y, to 0 when not, and to undefined when a number is NaN.
// leftFirst changes only which side is converted first, which can be noticed when converting an
// object runs script code. It lets a > b be asked as b < a with a still converted first.
int JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst)
{
    // Written before x and y are read, so out must not be the same value as either of them. It
    // stays 0 if a conversion fails.
    SetNumber(out, 0);
    RValue px;
    RValue py;
    RValue_InitUnset(&px);
    RValue_InitUnset(&py);
    const RValue* first = leftFirst ? x : y;
    const RValue* second = leftFirst ? y : x;
    // px belongs to x and py to y whatever the order, so the comparison below need not know about
    // leftFirst.
    RValue* pFirst = leftFirst ? &px : &py;
    RValue* pSecond = leftFirst ? &py : &px;
    int status = F_JS_ToPrimitive(pFirst, first, 0);
    if (status == 0) status = F_JS_ToPrimitive(pSecond, second, 0);
    if (status != 0) {
        if (status == 1) JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
        RValue_Free(&px);
        RValue_Free(&py);
        return status;
    }
    // Text order applies only when both sides are text: "10" is less than "9", while "10" against
    // the number 9 is compared as numbers.
    if (px.Kind() == RValueKind::String && py.Kind() == RValueKind::String) {
        const char* a = Value_StringOrEmpty(&px);
        const char* b = Value_StringOrEmpty(&py);
        bool less;
        // When b is a prefix of a, or equal to it, a is not less ("abc" against "ab"). When a is
        // the shorter prefix, it is less ("ab" against "abc").
        if (std::strncmp(a, b, std::strlen(b)) == 0)
            less = false;
        else if (std::strncmp(b, a, std::strlen(a)) == 0)
            less = true;
        else {
            // Neither text is a prefix of the other here, so a differing character comes before
            // either end. It decides by its code: "abd" against "abc" gives 0, since d comes after
            // c.
            Utf8Reader ra(a);
            Utf8Reader rb(b);
            less = true;
            for (;;) {
                const uint32_t ca = ra.Next();
                const uint32_t cb = rb.Next();
                if (ca == 0 || cb == 0) {
                    Error_Runtime("I don't think we should get here...");
                    break;
                }
                if (ca != cb) {
                    less = ca < cb;
                    break;
                }
            }
        }
        SetNumber(out, less ? 1 : 0);
    } else {
        RValue nx = RValue_Real(0);
        RValue ny = RValue_Real(0);
        F_JS_ToNumber(&nx, &px);
        F_JS_ToNumber(&ny, &py);
        const double a = nx.val;
        const double b = ny.val;
        // Undefined differs from 0 so that a caller working out x <= y as "not y < x" can still
        // answer false for NaN.
        if (std::isnan(a) || std::isnan(b)) {
            RValue_Free(out);
            *out = RValue_Undefined();
        } else {
            SetNumber(out, a < b ? 1 : 0);
        }
    }
    RValue_Free(&px);
    RValue_Free(&py);
    return 0;
}
