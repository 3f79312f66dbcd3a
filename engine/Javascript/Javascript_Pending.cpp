// Stand-ins for the standard-object runtime until it exists.
#include "Javascript/Javascript_Pending.h"

#include "Code/RValue.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

bool JS_IsFunctionObject(KTObjectBase*) { return false; }

bool JS_IsCallable(const RValue*) { return false; }

// Leaves out untouched, so a caller must have initialised it before reading or freeing it.
void JS_GetProperty(const RValue*, RValue*, const char*) {}

int JS_CallValue(RValue*, RValue*, RValue*, int, RValue*) { return 1; }

namespace {

bool IsScriptSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The script-standard reading of a numeric text: the whole trimmed text must be a
// decimal literal, a 0x hexadecimal literal or an infinity; anything else is NaN.
double StringToNumber(const char* text)
{
    const char* b = text;
    while (*b && IsScriptSpace((unsigned char)*b))
        ++b;
    const char* e = b + strlen(b);
    while (e > b && IsScriptSpace((unsigned char)e[-1]))
        --e;
    std::string s(b, e);
    // Empty or all-blank text counts as zero, not as NaN.
    if (s.empty()) return 0.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    if (s == "Infinity" || s == "+Infinity") return inf;
    if (s == "-Infinity") return -inf;
    // A bare "0x" is too short for this branch and becomes NaN in the decimal scan, which stops at
    // the 'x'. A signed form such as "-0x10" ends the same way.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        double r = 0.0;
        for (size_t i = 2; i < s.size(); ++i) {
            if (!isxdigit((unsigned char)s[i])) return nan;
            int d = isdigit((unsigned char)s[i]) ? s[i] - '0' : (tolower((unsigned char)s[i]) - 'a' + 10);
            // "0x1F" gives 1, then 1 * 16 + 15 = 31. The sum is a double, so long literals lose
            // precision instead of wrapping round.
            r = r * 16.0 + d;
        }
        return r;
    }
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    size_t digits = 0;
    while (i < s.size() && isdigit((unsigned char)s[i])) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isdigit((unsigned char)s[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // "+" do not.
    if (digits == 0) return nan;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && isdigit((unsigned char)s[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0) return nan;
    }
    if (i != s.size()) return nan;
    // The scan above has to come first: strtod alone would also take "inf", "nan" and hexadecimal
    // fractions, and would ignore trailing text such as the "px" in "12px".
    return strtod(s.c_str(), nullptr);
}

}  // namespace

int F_JS_ToNumber(RValue* out, const RValue* v)
{
    double d;
    switch (v->Kind()) {
    case RValueKind::Number:
        d = v->val;
        break;
    case RValueKind::Bool:
        d = v->val != 0.0 ? 1.0 : 0.0;
        break;
    case RValueKind::Int32:
        d = v->v32;
        break;
    // Integers beyond 2^53 may be rounded to the nearest double.
    case RValueKind::Int64:
        d = (double)v->v64;
        break;
    case RValueKind::Null:
        d = 0.0;
        break;
    case RValueKind::Undefined:
        d = std::numeric_limits<double>::quiet_NaN();
        break;
    case RValueKind::String: {
        const char* t = RValue_StringPtr(v);
        d = t ? StringToNumber(t) : 0.0;
        break;
    }
    default:
        // Objects and other kinds leave here before out is touched, so on 1 it still holds its old
        // value.
        return 1;
    }
    // v has been read completely into d by now, so a caller may pass the same RValue as input and
    // output.
    RValue_Free(out);
    *out = RValue_Real(d);
    return 0;
}
KTObjectBase* JS_MakeAccessorPair(bool (*)(CInstance*, int, RValue*), bool (*)(CInstance*, int, RValue*))
{
    return nullptr;
}

// No accessor objects exist without the standard-object runtime.
void JS_CallGetter(KTObjectBase*, RValue*, KTObjectBase*) {}
void JS_CallSetter(KTObjectBase*, RValue*, KTObjectBase*) {}
