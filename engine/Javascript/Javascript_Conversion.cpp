// Conversions between values: to primitive (the default-value protocol), to
// number, to text, to object, the integer forms, and number text.
#include "Javascript/Javascript_Object.h"

#include "Code/Code_Error.h"
#include "Code/Code_Interface.h"
#include "Debug/Console.h"
#include "host/libs/Utf8proc.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The white space of number texts when the character tables cannot be loaded:
// the separators and format characters such texts meet in practice.
bool IsSpaceWithoutTables(uint32_t c)
{
    // Code points up to 0xA0, and 0x2028, do not get here: Char_IsWhiteSpace has answered them
    // before it asks for the tables.
    return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

// Builds the NaN from a fixed bit pattern: exponent all ones, sign clear, every fraction bit set.
// The copy through memcpy reinterprets the bits without breaking the aliasing rules.
double NotANumber()
{
    uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Skips white space code points; answers the byte position of the first other one.
const char* SkipSpace(const char* p)
{
    // The reader moves past a code point before it is judged, so p is advanced after the test and
    // still points at the first character that is not white space. The terminator reads as 0 and
    // ends the loop.
    for (;;) {
        Utf8Reader r(p);
        const uint32_t c = r.Next();
        if (c == 0 || !Char_IsWhiteSpace(c)) return p;
        p = reinterpret_cast<const char*>(r.position);
    }
}

bool OnlySpace(const char* p) { return *SkipSpace(p) == 0; }

}  // namespace

// Common characters are answered by the switch, and the rest up to 0xA0 by the range test, so
// plain ASCII text does not cause the character library to be loaded. What remains is judged by
// its Unicode category, or by the short list when the library is not there.
bool Char_IsWhiteSpace(uint32_t c)
{
    switch (c) {
    case 0x20:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case 0x0B:
    case 0xA0:
    case 0x0C:
    case 0x2028:
        return true;
    default:
        break;
    }
    // The upper bound keeps values beyond the last Unicode code point, 0x10FFFF, away from the
    // category lookup.
    if (c <= 0xA0 || c >= 0x110000) return false;
    if (!host::Utf8proc_Load()) return IsSpaceWithoutTables(c);
    switch (host::utf8proc_category(utf8proc_int32_t(c))) {
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
        return true;
    default:
        return false;
    }
}

// Null, empty and all-space text give 0. Otherwise one form is chosen by the first characters,
// rest is set to the position behind it, and only white space may follow: " 12 " gives 12 while
// "12px" gives NaN.
double JS_StringToNumber(const char* text)
{
    if (text == nullptr || *text == 0) return 0.0;
    const char* p = SkipSpace(text);
    if (*p == 0) return 0.0;
    const double inf = std::numeric_limits<double>::infinity();
    double value;
    const char* rest;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char* q = p + 2;
        // At least one digit must follow the prefix, so "0x" alone is NaN.
        if (!std::isxdigit(static_cast<unsigned char>(*q))) return NotANumber();
        uint32_t acc = 0;
        while (std::isxdigit(static_cast<unsigned char>(*q))) {
            const char c = *q++;
            // Digits sort below letters in ASCII, so one comparison separates them. The 0x20 bit
            // folds capitals to small letters: 'F' becomes 'f', and 'f' - 'a' + 10 is 15.
            const uint32_t d = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
            acc = acc * 16 + d;
        }
        value = double(int32_t(acc));
        rest = q;
    } else if (*p == 'I') {
        // No other number form begins with this letter, so anything except the full word, in
        // exactly this case, is NaN at once.
        if (std::strncmp(p, "Infinity", 8) != 0) return NotANumber();
        value = inf;
        rest = p + 8;
    } else if ((*p == '-' || *p == '+') && std::strncmp(p + 1, "Infinity", 8) == 0) {
        value = *p == '-' ? -inf : inf;
        rest = p + 9;
    } else if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+' || *p == '.') {
        // Only plain decimal forms: strtod's "inf", "nan" and hexadecimal floats are not numbers here.
        const char* q = p;
        // q looks past the sign for checking only; strtod below starts at p again and applies the
        // sign itself.
        if (*q == '-' || *q == '+') ++q;
        if (!std::isdigit(static_cast<unsigned char>(*q)) && *q != '.') return NotANumber();
        // An unsigned hexadecimal text was taken by the first branch, so this catches the signed
        // ones: "-0x10" is NaN, where strtod would read -16.
        if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) return NotANumber();
        char* end = nullptr;
        value = std::strtod(p, &end);
        // A lone "." or "-." passes the checks above but holds no digit, and strtod then consumes
        // nothing.
        if (end == p) return NotANumber();
        rest = end;
    } else {
        return NotANumber();
    }
    return OnlySpace(rest) ? value : NotANumber();
}

// Takes the shortest digits that read back as the same number and places the decimal point itself.
// With k digits and the point after the n-th, 123.45 has digits "12345", k = 5 and n = 3. The
// branches cover a point far away, before, inside and behind the digits.
std::string JS_NumberToText(double d)
{
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // Negative zero compares equal to 0 too, so it loses its sign here.
    if (d == 0) return "0";
    std::string out;
    if (d < 0) {
        out = "-";
        d = -d;
    }
    char buf[64];
    // Without a precision argument to_chars writes the fewest digits that still identify the
    // double, at most 17, so the buffer has ample room for sign, point, exponent and the
    // terminator.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    *r.ptr = 0;
    // buf: d[.ddd]e[+-]xx
    std::string digits;
    const char* e = std::strchr(buf, 'e');
    for (const char* c = buf; c < e; ++c)
        if (*c != '.') digits += *c;
    const int exponent = std::atoi(e + 1);
    const int k = int(digits.size());
    // Scientific form has one digit before the point, hence the 1: 1.2345e+02 has its point after
    // 3 digits.
    const int n = exponent + 1;
    // Exponential only far from the decimal point: n <= -6, or more than 20
    // zeros would follow the digits (so 1.5e21 is written out in full).
    if (n <= -6 || n > k + 20) {
        // 1e-7 has n = -6 and comes out as "1e-7", while 0.000001 has n = -5 and is written in
        // full. At the other end 1e21 has k = 1 and n = 22, more than 21, and gives "1e+21".
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    } else if (n <= 0) {
        // For 0.00012 the digits are "12" and n is -3, so three zeros go between the point and the
        // digits.
        out += "0.";
        out.append(size_t(-n), '0');
        out += digits;
    } else if (n < k) {
        out += digits.substr(0, size_t(n));
        out += '.';
        out += digits.substr(size_t(n));
    } else {
        // The point lies at or behind the last digit, so zeros fill the gap: 1500 has digits "15"
        // and n = 4, which adds two.
        out += digits;
        out.append(size_t(n - k), '0');
    }
    return out;
}

// Decides whether JS_Object_DefaultValue may accept what a method returned. Unset counts as
// primitive here, although F_JS_ToPrimitive reports an error for it; an object value does not
// count even when its pointer is null.
bool JS_IsPrimitive(const RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::Number:
    case RValueKind::String:
    case RValueKind::Undefined:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Null:
    case RValueKind::Bool:
    case RValueKind::Unset:
        return true;
    default:
        return false;
    }
}

// Calls toString and valueOf in the order the hint asks for and takes the first primitive result.
// Answers 0 with out set, 2 as soon as a call answers 2, and 1 when neither method yields a
// primitive. Except on success out is left alone, so the caller must have initialised it.
int JS_Object_DefaultValue(KTObjectBase* object, RValue* out, int hint)
{
    bool stringFirst;
    // Without a string or number hint, Date objects prefer their text and all others their number,
    // so adding to a date joins text.
    if (hint == int(RValueKind::String))
        stringFirst = true;
    else if (hint == int(RValueKind::Number) || hint == int(RValueKind::Int32) || hint == int(RValueKind::Int64))
        stringFirst = false;
    else
        stringFirst = JS_ClassIs(object, "Date");
    const char* order[2] = {stringFirst ? "toString" : "valueOf", stringFirst ? "valueOf" : "toString"};
    for (const char* name : order) {
        RValue method;
        JS_GetValue(object, &method, name);
        if (method.Kind() == RValueKind::Object && JS_IsCallable(&method)) {
            RValue self;
            self.pObj = object;
            self.kind = uint32_t(RValueKind::Object);
            RValue result = RValue_Undefined();
            const int status = JS_CallFunction(&self, &result, method.pObj, 0, nullptr);
            RValue_Free(&method);
            // A 2 is handed on without trying the second method. JS_NumberArg and JS_StringArg
            // raise their own TypeError for 1 and not for 2, so the two must stay distinct.
            if (status == 2) {
                RValue_Free(&result);
                return 2;
            }
            if (JS_IsPrimitive(&result)) {
                // The result's bytes move into out, which takes over whatever they hold; that is
                // why result is not released on this path.
                RValue_Free(out);
                std::memcpy(static_cast<void*>(out), &result, sizeof(RValue));
                return 0;
            }
            RValue_Free(&result);
        } else {
            RValue_Free(&method);
        }
    }
    return 1;
}

// out is initialised, not released, so it must not hold anything that needs freeing. F_JS_ToNumber
// and F_JS_ToString differ: they release out before they store.
int F_JS_ToPrimitive(RValue* out, const RValue* v, int hint)
{
    switch (v->Kind()) {
    case RValueKind::Number:
    case RValueKind::String:
    case RValueKind::Undefined:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Null:
    case RValueKind::Bool:
        RValue_InitUnset(out);
        *out = *v;
        return 0;
    case RValueKind::Object:
        // A null object has no methods to ask, so it is passed through with status 0. Callers
        // therefore still have to check for an object afterwards, as F_JS_ToNumber and
        // F_JS_ToString do.
        if (v->pObj == nullptr) {
            RValue_InitUnset(out);
            *out = *v;
            return 0;
        }
        // Must come before the call: JS_Object_DefaultValue releases out when it stores a result,
        // and on failure the callers release it.
        RValue_InitUnset(out);
        return JS_Object_DefaultValue(v->pObj, out, hint);
    default:
        Error_Runtime("unhandled type for F_JS_ToPrimitive (%d)", int(v->Kind()));
        return 1;
    }
}

int F_JS_ToNumber(RValue* out, const RValue* v)
{
    double d;
    switch (v->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        // A Bool keeps its value in the same double field as a Number, so true reads as 1.
        d = v->val;
        break;
    case RValueKind::Int32:
        d = v->v32;
        break;
    case RValueKind::Int64:
        // A double holds whole numbers exactly up to 2^53; larger ones are rounded here.
        d = double(v->v64);
        break;
    case RValueKind::Null:
        d = 0.0;
        break;
    case RValueKind::Undefined:
        d = std::numeric_limits<double>::quiet_NaN();
        break;
    case RValueKind::String:
        d = JS_StringToNumber(RValue_StringPtr(v));
        break;
    case RValueKind::Object: {
        if (v->pObj == nullptr) {
            d = 0.0;
            break;
        }
        RValue prim;
        const int status = F_JS_ToPrimitive(&prim, v, int(RValueKind::Number));
        if (status != 0) {
            RValue_Free(&prim);
            return status;
        }
        if (prim.Kind() == RValueKind::Object) {  // a null object: nothing more to do
            RValue_Free(&prim);
            return 1;
        }
        // The recursion goes one level deep, since prim is not an object any more.
        const int again = F_JS_ToNumber(out, &prim);
        RValue_Free(&prim);
        return again;
    }
    default:
        // The engine's own kinds have no number: the caller's value stays.
        return 0;
    }
    // out is released after v has been read, so both may be the same value.
    RValue_Free(out);
    *out = RValue_Real(d);
    return 0;
}

int F_JS_ToString(RValue* out, const RValue* v)
{
    std::string text;
    switch (v->Kind()) {
    case RValueKind::Number:
        text = JS_NumberToText(v->val);
        break;
    case RValueKind::Int32:
        text = JS_NumberToText(v->v32);
        break;
    case RValueKind::Int64:
        // Goes through double, so large values lose their last digits: 9007199254740993 is written
        // as 9007199254740992.
        text = JS_NumberToText(double(v->v64));
        break;
    case RValueKind::String: {
        // The copy is taken before out is released, because v and out may be the same value.
        RValue copy = *v;
        RValue_Free(out);
        std::memcpy(static_cast<void*>(out), &copy, sizeof(RValue));
        out->flags = 0;
        return 0;
    }
    case RValueKind::Undefined:
        text = "undefined";
        break;
    case RValueKind::Null:
        text = "null";
        break;
    case RValueKind::Bool:
        text = v->val != 0 ? "true" : "false";
        break;
    case RValueKind::Object: {
        RValue prim;
        const int status = F_JS_ToPrimitive(&prim, v, int(RValueKind::String));
        if (status != 0) {
            RValue_Free(&prim);
            return status;
        }
        if (prim.Kind() == RValueKind::Object) {
            RValue_Free(&prim);
            return 1;
        }
        const int again = F_JS_ToString(out, &prim);
        RValue_Free(&prim);
        return again;
    }
    default:
        // Unset, arrays and the engine's other kinds get this fixed text and status 0, not an
        // error.
        text = "[[unknown]]";
        break;
    }
    RValue_Free(out);
    RValue_InitUnset(out);
    RValue_MakeString(out, text.c_str());
    out->flags = 0;
    return 0;
}

// A 1 for undefined and null comes without an exception; raising one is up to the caller, as
// F_JS_ForInIterator does. An object with a null pointer is accepted, so callers that need a real
// object test the pointer too.
int F_JS_ToObject(RValue* out, const RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::Number:
        JS_MakeNumberObject(out, v->val);
        return 0;
    case RValueKind::String:
        JS_MakeStringObject(out, Value_StringOrEmpty(v));
        return 0;
    case RValueKind::Bool:
        JS_MakeBooleanObject(out, v->val != 0);
        return 0;
    case RValueKind::Int32:
        JS_MakeBooleanObject(out, v->v32 != 0);
        return 0;
    case RValueKind::Int64:
        JS_MakeBooleanObject(out, v->v64 != 0);
        return 0;
    case RValueKind::Object:
        // Here out is released before v is read, so the two must be different values.
        RValue_Free(out);
        RValue_InitUnset(out);
        *out = *v;
        return 0;
    case RValueKind::Undefined:
    case RValueKind::Null:
        return 1;
    default:
        Error_Runtime("unhandled type (%d) for F_JS_ToObject", int(v->Kind()));
        return 1;
    }
}

// Answers 1 for undefined and null. A kind outside the list is reported as an error but answers 0,
// and result then keeps what it held.
int Object_ToObject(RValue& result, CInstance*, CInstance*, int, RValue* value)
{
    // The whole kind word: a value with flag bits in it is not one of the kinds.
    switch (value->kind) {
    case uint32_t(RValueKind::Number):
        JS_MakeNumberObject(&result, value->val);
        return 0;
    case uint32_t(RValueKind::Int32):
        JS_MakeNumberObject(&result, double(value->v32));
        return 0;
    case uint32_t(RValueKind::String):
        JS_MakeStringObject(&result, Value_StringOrEmpty(value));
        return 0;
    case uint32_t(RValueKind::Bool):
        JS_MakeBooleanObject(&result, value->val != 0);
        return 0;
    case uint32_t(RValueKind::Object):
        RValue_Free(&result);
        RValue_InitUnset(&result);
        result = *value;
        return 0;
    case uint32_t(RValueKind::Undefined):
    case uint32_t(RValueKind::Null):
        return 1;
    default:
        Error_Runtime("Calling ToObject on an unhandled type %d", int(value->kind));
        return 0;
    }
}

int JS_RequireObject(RValue* out, const RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::Object:
        RValue_Free(out);
        RValue_InitUnset(out);
        *out = *v;
        return 0;
    case RValueKind::Number:
    case RValueKind::Int32:
    case RValueKind::Int64:
        g_pDebugConsole->Output("should be converting this to a Boolean or Number but they don't exist yet\n");
        return 1;
    case RValueKind::String:
        g_pDebugConsole->Output("should be converting this to a String but they don't exist yet\n");
        return 1;
    case RValueKind::Undefined:
    case RValueKind::Null:
        return 1;
    default:
        Error_Runtime("unhandled type for F_JS_ToObject");
        return 1;
    }
}

// Cuts towards zero by flooring the magnitude: -2.7 becomes -2, not -3. NaN and a failed
// conversion both give 0, so the caller cannot tell them apart; infinities and signed zero come
// back unchanged.
double F_JS_ToInteger(const RValue* v)
{
    RValue n;
    if (F_JS_ToNumber(&n, v) != 0) return 0.0;
    const double x = n.val;
    if (std::isnan(x)) return 0.0;
    if (std::isinf(x) || x == 0) return x;
    return x < 0 ? -std::floor(-x) : std::floor(x);
}

// Reduces the number modulo 2^32 and reads the result as signed, but stores it as a Number, not as
// an Int32 value. On failure out is untouched.
int F_JS_ToInt32(RValue* out, const RValue* v)
{
    RValue n;
    const int status = F_JS_ToNumber(&n, v);
    if (status != 0) return status;
    const double x = n.val;
    double r = 0.0;
    if (std::isfinite(x) && x != 0) {
        const double t = x < 0 ? -std::floor(-x) : std::floor(x);
        uint32_t low = 0;
        // Converting a double of 2^63 or more to int64_t is undefined, so such magnitudes keep low
        // at 0. A negative number wraps in two's complement: -1 gives 0xFFFFFFFF.
        if (std::fabs(t) < 9223372036854775808.0) low = uint32_t(uint64_t(int64_t(t)));
        // The upper half of the range stands for negatives: 4294967295 becomes -1 and 2147483648
        // becomes -2147483648.
        r = low >= 0x80000000u ? double(low) - 4294967296.0 : double(low);
    }
    RValue_Free(out);
    *out = RValue_Real(r);
    return 0;
}

int F_JS_ToUint32(RValue* out, const RValue* v)
{
    RValue n;
    const int status = F_JS_ToNumber(&n, v);
    if (status != 0) return status;
    const double x = n.val;
    double r = 0.0;
    // The integer cast already cuts towards zero, so no floor is needed: -1.5 becomes -1 and then
    // 4294967295. The bound keeps the cast defined.
    if (std::isfinite(x) && x != 0 && std::fabs(x) < 9223372036854775808.0) r = double(uint32_t(uint64_t(int64_t(x))));
    RValue_Free(out);
    *out = RValue_Real(r);
    return 0;
}

// A missing argument is NaN with status 0, as if undefined had been passed. Status 1 is turned
// into a TypeError here, so a caller has only to return when the status is not 0; *out is set in
// every case.
int JS_NumberArg(const RValue* args, int argc, int index, double* out)
{
    if (index >= argc) {
        *out = std::numeric_limits<double>::quiet_NaN();
        return 0;
    }
    RValue n;
    const int status = F_JS_ToNumber(&n, &args[index]);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    *out = status == 0 ? n.val : 0.0;
    return status;
}

int JS_StringArg(const RValue* args, int argc, int index, std::string* out)
{
    if (index >= argc) {
        *out = "undefined";
        return 0;
    }
    RValue s;
    const int status = F_JS_ToString(&s, &args[index]);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    *out = status == 0 ? Value_StringOrEmpty(&s) : "";
    // *out holds its own copy of the text by now, so the converted value can go.
    RValue_Free(&s);
    return status;
}
