// Arithmetic, bitwise and comparison instructions in their two regimes: the
// typed regime, where the word's operand types (and a value's kind) pick the
// operation, and the object regime, where both operands are values converted
// the script-standard way.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Object.h"
#include "Code/VM_Internal.h"
#include "Javascript/Javascript_Object.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace vm {

namespace {

// What an operand resolves to in the typed regime.
enum Cls : uint8_t
{
    C_D,  // double
    C_F,  // float
    C_I,  // int32
    C_L,  // int64
    C_B,  // bool entry
    C_S,  // string
    C_U,  // undefined (no entry)
    C_ERR,
};

// A resolved operand as TypedOp sees it. Floating values sit in d, integers and bools in n. A
// string record is borrowed from the stack entry, not counted again, so it is usable only until
// Binary releases the entry. When a value cannot take part, cls stays C_ERR and err holds the
// reason.
struct Operand
{
    Cls cls = C_ERR;
    double d = 0;
    int64_t n = 0;
    RefString* str = nullptr;
    const char* err = nullptr;  // the resolution error of a value
    uint32_t flags = 0;
};

// Resolves one stack entry by the type code of the instruction word, and for a value by its kind
// as well. It takes no reference and changes nothing on the stack; releasing is left to Binary.
Operand ReadOperand(uint32_t type, const uint8_t* p)
{
    Operand o;
    switch (type) {
    case VMT_DOUBLE:
        o.cls = C_D;
        o.d = F64(p);
        break;
    case VMT_FLOAT:
        o.cls = C_F;
        o.d = F32(p);
        break;
    case VMT_INT:
        o.cls = C_I;
        o.n = I32(p);
        break;
    case VMT_LONG:
        o.cls = C_L;
        o.n = I64(p);
        break;
    // A bool entry keeps its own class so that two of them can use the logical operations of
    // TypedOp. A Bool held in a value does not: it resolves to C_D below, so and-ing two such
    // values goes through the integer path and yields a Number.
    case VMT_BOOL:
        o.cls = C_B;
        o.n = I32(p);
        break;
    case VMT_STRING:
    case VMT_DEBUGSTRING:
        o.cls = C_S;
        o.str = static_cast<RefString*>(Ptr(p));
        break;
    case VMT_UNDEFINED:
        o.cls = C_U;
        break;
    case VMT_VAR: {
        const RValue* v = reinterpret_cast<const RValue*>(p);
        // The flags are kept because the result of an operation with a value on the left carries
        // that value's flags on.
        o.flags = v->flags;
        switch (v->Kind()) {
        case RValueKind::Number:
        case RValueKind::Bool:
            o.cls = C_D;
            o.d = v->val;
            break;
        case RValueKind::String:
            o.cls = C_S;
            o.str = v->pRefString;
            break;
        case RValueKind::Int32:
            o.cls = C_I;
            o.n = v->v32;
            break;
        case RValueKind::Int64:
            o.cls = C_L;
            o.n = v->v64;
            break;
        case RValueKind::Array:
            o.err = "illegal array use";
            break;
        case RValueKind::Ptr:
            o.err = "illegal pointer use";
            break;
        case RValueKind::Undefined:
            o.err = "undefined value";
            break;
        // Null, objects and unset values end up here, so the typed regime reports all of them as
        // malformed.
        default:
            o.err = "Malformed variable";
            break;
        }
        break;
    }
    default:
        break;
    }
    return o;
}

// Maps a null record and a record without text to the empty string, so callers can parse, measure
// or print the result without a null check.
const char* Text(const RefString* s) { return s != nullptr && s->m_pText != nullptr ? s->m_pText : ""; }

// Result of an operation.
enum RK : uint8_t
{
    R_NUM,
    R_I32,
    R_I64,
    R_STR,
    R_BOOL,
};
// The outcome of TypedOp before it is stored. Integers and bools travel in n, and kind decides how
// WriteResult encodes them. A string here is a new record whose reference passes to the stack
// entry, because WriteResult stores the pointer and nothing releases it afterwards. The default is
// the Number 0.
struct Result
{
    RK kind = R_NUM;
    double d = 0;
    int64_t n = 0;
    RefString* str = nullptr;
};

// Writes the result entry (size by the word) at p.
void WriteResult(uint8_t* p, int size, const Result& r, uint32_t flags)
{
    if (size == 16) {
        RValue* v = Val(p);
        v->flags = flags;
        switch (r.kind) {
        case R_NUM:
            v->val = r.d;
            v->kind = uint32_t(RValueKind::Number);
            break;
        case R_I32:
            // Clears the full eight-byte payload before the 32-bit number goes in, since the slot
            // may still hold bytes of an operand's double or pointer.
            v->v64 = 0;
            v->v32 = int32_t(r.n);
            v->kind = uint32_t(RValueKind::Int32);
            break;
        case R_I64:
            v->v64 = r.n;
            v->kind = uint32_t(RValueKind::Int64);
            break;
        case R_STR:
            v->pRefString = r.str;
            v->kind = uint32_t(RValueKind::String);
            break;
        case R_BOOL:
            v->val = r.n != 0 ? 1.0 : 0.0;
            v->kind = uint32_t(RValueKind::Bool);
            break;
        }
        return;
    }
    switch (r.kind) {
    case R_NUM:
        PutF64(p, r.d);
        break;
    case R_I32:
    case R_BOOL:
        PutI32(p, int32_t(r.n));
        break;
    case R_I64:
        PutI64(p, r.n);
        break;
    case R_STR:
        PutPtr(p, r.str);
        break;
    }
}

// The message texts that differ between the instructions, so that Binary and TypedOp can be
// shared. execError reports a pair without an operation. It also stands in for stringError when
// that is null, as for a failed parse in DoAdd.
struct Member
{
    const char* name;              // "DoAdd"
    const char* execError;         // "DoAdd :: Execution Error"
    const char* stringError;       // null when string pairs are operations
    // Replaces stringError when the right operand is the string that failed to parse; null means
    // both sides share one text.
    const char* rightStringError;  // DoDiv, DoRem
    bool plainOperandTexts;        // DoMul
    bool shlStyle;                 // DoShl: "DoShl :: ..." for the right operand
};

const Member kAdd{"DoAdd", "DoAdd :: Execution Error", nullptr, nullptr, false, false};
const Member kSub{
    "DoSub", "DoSub:: Execution Error", "DoSub :: Execution Engine - Cannot operate on string type", nullptr, false,
    false};
const Member kMul{"DoMul", "DoMul :: Execution Error", nullptr, nullptr, true, false};
const Member kDiv{"DoDiv",
                  "DoDiv :: Execution Error",
                  "DoDiv :: Execution Engine - Cannot operate on string type",
                  "DoDiv :1: Execution Engine - Cannot operate on string type",
                  false,
                  false};
const Member kRem{"DoRem",
                  "DoRem :: Execution Error",
                  "DoRem :: Execution Engine - Cannot operate on string type",
                  "DoRem :1: Execution Engine - Cannot operate on string type",
                  false,
                  false};
const Member kMod{
    "DoMod", "DoMod :: Execution Error", "DoMod :: Execution Engine - Cannot operate on string type", nullptr, false,
    false};
const Member kAnd{
    "DoAnd", "DoAnd :: Execution Error", "DoAnd :: Execution Engine - Cannot operate on string type", nullptr, false,
    false};
const Member kOr{
    "DoOr", "DoOr :: Execution Error", "DoOr :: Execution Engine - Cannot operate on string type", nullptr, false,
    false};
const Member kXor{
    "DoXor", "DoXor :: Execution Error", "DoXor :: Execution Engine - Cannot operate on string type", nullptr, false,
    false};
const Member kShl{
    "DoShl", "DoShl :: Execution Error", "DoShl :: Execution Engine - Cannot operate on string type", nullptr, false,
    true};
const Member kShr{
    "DoShr", "DoShr :: Execution Error", "DoShr :: Execution Engine - Cannot operate on string type", nullptr, false,
    false};

// The pairs that have a result entry, per member (left type high nibble).
bool PairAccepted(uint32_t op, uint32_t pair)
{
    // The pair comes from the type codes of the word, not from the kinds inside values. 0x26 is an
    // int on the left and a string on the right, which add accepts, while the mirrored 0x62 is not
    // listed and fails. No pair with a float (code 1) is listed either. A pair that passes can
    // still be refused by TypedOp once the kinds are known.
    switch (pair) {
    case 0x00:
    case 0x02:
    case 0x03:
    case 0x20:
    case 0x22:
    case 0x23:
    case 0x30:
    case 0x32:
    case 0x33:
    case 0x05:
    case 0x25:
    case 0x35:
    case 0x50:
    case 0x52:
    case 0x53:
    case 0x55:
        return true;
    case 0x56:
    case 0x65:
        return op == VMOP_ADD || op == VMOP_SUB || op == VMOP_MUL;
    case 0x06:
    case 0x36:
        return op == VMOP_ADD;
    case 0x26:
        return op == VMOP_ADD;
    case 0x66:
        return op == VMOP_ADD || op == VMOP_MUL;
    case 0x45:
    case 0x54:
        return op == VMOP_AND || op == VMOP_OR;
    case 0x44:
        return op == VMOP_AND || op == VMOP_OR || op == VMOP_XOR || op == VMOP_SHL || op == VMOP_SHR;
    default:
        return false;
    }
}

// The message of an operand that did not resolve; which = 1 right, 2 left.
void OperandError(VMExecContext* ctx, const Member& m, int which, const char* err)
{
    // DoMul reports the bare reason without its name or an operand number, and words the malformed
    // case differently.
    if (m.plainOperandTexts) {
        VM_Error(ctx, "%s", std::strcmp(err, "Malformed variable") == 0 ? "Variable is malformed" : err);
        return;
    }
    if (m.shlStyle && which == 1) {
        VM_Error(ctx, "%s :: %s", m.name, err);
        return;
    }
    // The general form names the instruction and the operand, for example "DoAdd :1: undefined
    // value" for a bad right operand.
    VM_Error(ctx, "%s :%d: %s", m.name, which, err);
}

// Parses a string operand as a real; false (after both reports) when nothing parses.
bool ParseStringOperand(VMExecContext* ctx, const Member& m, Operand& o, bool right)
{
    bool failed = false;
    // The false argument is the one TypedCompare passes as raise, so failure comes back only
    // through the flag and is reported here, first as a runtime error and then as a VM error.
    const double d = String_ToRealChecked(Text(o.str), false, &failed);
    if (failed) {
        Error_Runtime("unable to convert string \"%s\" to float", Text(o.str));
        const char* text = right && m.rightStringError != nullptr ? m.rightStringError : m.stringError;
        VM_Error(ctx, "%s", text != nullptr ? text : m.execError);
        return false;
    }
    // The operand is rewritten in place as a double, so the rest of TypedOp treats it as a number.
    // A value "3" minus the int value 1 therefore gives the Number 2.0, not an int.
    o.cls = C_D;
    o.d = d;
    return true;
}

// A record's text never changes, so the length it was made with is the
// text's; it is checked against the terminator before it is trusted.
size_t TextLength(const RefString* s)
{
    const char* t = Text(s);
    // The null test has to come first because the later ones read the record. A record with null
    // text is caught by the second test, as Text then returns a different pointer. In these cases,
    // or when the stored length misses the terminator, the text is measured instead.
    if (s == nullptr || t != s->m_pText || s->m_length < 0 || t[s->m_length] != '\0') return std::strlen(t);
    return size_t(s->m_length);
}

// Builds a new record from both texts and leaves the operands alone; Binary releases them
// afterwards. For "ab" and "c" the lengths are 2 and 1, so the second copy starts at index 2 and
// the terminator goes to index 3.
RefString* Concat(const RefString* a, const RefString* b)
{
    const char* ta = Text(a);
    const char* tb = Text(b);
    const size_t la = TextLength(a), lb = TextLength(b);
    RefString* r = NewRefStringOfLength(int(la + lb));
    // The text is const to users of a record; writing through the cast is limited to the moment
    // before the new record is handed out.
    char* out = const_cast<char*>(r->m_pText);
    std::memcpy(out, ta, la);
    std::memcpy(out + la, tb, lb);
    out[la + lb] = '\0';
    return r;
}

// Returns a new record with the text copied times over. A zero or negative count, or an empty
// text, gives an empty string.
RefString* Repeat(const RefString* s, int64_t times)
{
    const char* t = Text(s);
    const size_t l = std::strlen(t);
    if (times <= 0 || l == 0) return NewRefString("");
    // Caps the count so that the total length stays under 2^30 and fits the int passed below. For
    // a text of 3 characters the limit is 1073741824 / 4 = 268435456 copies. The division also
    // avoids overflow that multiplying count by length could cause.
    if (uint64_t(times) > (size_t(1) << 30) / (l + 1)) times = int64_t((size_t(1) << 30) / (l + 1));
    RefString* r = NewRefStringOfLength(int(l * size_t(times)));
    char* out = const_cast<char*>(r->m_pText);
    for (int64_t i = 0; i < times; ++i)
        std::memcpy(out + size_t(i) * l, t, l);
    out[l * size_t(times)] = '\0';
    return r;
}

// Keeps the low 32 bits and reads them as signed, so 2147483648 becomes -2147483648. Going through
// unsigned types makes the wrap explicit.
inline int32_t Wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// The typed-regime operation of one member on resolved operands. False when the pair has no operation
// (the member's Execution Error was reported) or a reported error stops it.
bool TypedOp(VMExecContext* ctx, uint32_t op, uint32_t word, const Member& m, Operand& a, Operand& b, Result& r)
{
    // Member-specific string pairs first.
    if (op == VMOP_ADD) {
        if (a.cls == C_S && b.cls == C_S) {
            r.kind = R_STR;
            r.str = Concat(a.str, b.str);
            return true;
        }
        // A number on the left converts the string to the left operand's class. The opposite
        // order, a string value plus a number, is not handled here: it falls through to
        // ParseStringOperand and adds as doubles.
        if (b.cls == C_S && (a.cls == C_D || a.cls == C_I || a.cls == C_L)) {
            bool failed = false;
            if (a.cls == C_D) {
                const double d = String_ToRealChecked(Text(b.str), false, &failed);
                if (failed) {
                    Error_Runtime("unable to convert string \"%s\" to float", Text(b.str));
                    return false;
                }
                r.kind = R_NUM;
                // The parsed real is cut to an int32 before adding, so 1.5 + "2.9" gives 3.5. With
                // the string value on the left the fraction is kept and the sum is 4.4.
                r.d = a.d + double(Real_TruncInt32(d));
                return true;
            }
            const int64_t n = String_ToInt64Checked(Text(b.str), false, &failed);
            if (failed) {
                Error_Runtime("unable to convert string \"%s\" to int64", Text(b.str));
                return false;
            }
            if (a.cls == C_I) {
                r.kind = R_I32;
                // Both terms are 32-bit numbers added in 64 bits, so the addition cannot overflow;
                // Wrap32 then brings the sum back into int32 range.
                r.n = Wrap32(a.n + int64_t(int32_t(uint32_t(uint64_t(n)))));
            } else {
                r.kind = R_I64;
                // Added as unsigned because signed overflow is undefined in C++, while unsigned
                // addition wraps.
                r.n = int64_t(uint64_t(a.n) + uint64_t(n));
            }
            return true;
        }
    }
    if (op == VMOP_MUL) {
        // Multiplication with a string means repetition and works only as count times string. A
        // string on the left is refused, and so is an int64 count further down.
        if (a.cls == C_S) {
            VM_Error(ctx, "%s", m.execError);
            return false;
        }
        if (b.cls == C_S) {
            if (a.cls == C_D || a.cls == C_I) {
                r.kind = R_STR;
                // The fraction of a double count is dropped, so 3.7 makes three copies. Counts
                // above 1e9 are cut before the cast, since converting a double beyond the int64
                // range is undefined; Repeat may lower the count again.
                r.str = Repeat(b.str, a.cls == C_D ? int64_t(std::trunc(a.d) > 1e9 ? 1e9 : std::trunc(a.d)) : a.n);
                return true;
            }
            VM_Error(ctx, "%s", m.execError);
            return false;
        }
    }
    // The left string is parsed first and a failure stops the operation, so when both are
    // unparsable only the left one is reported.
    if (a.cls == C_S && !ParseStringOperand(ctx, m, a, false)) return false;
    if (b.cls == C_S && !ParseStringOperand(ctx, m, b, true)) return false;

    // Only two bool entries get logical treatment with a bool result. Operand values are tested
    // against zero first, so and, or and xor work on truth and not on bits.
    const bool logical = a.cls == C_B && b.cls == C_B;
    if (logical) {
        r.kind = R_BOOL;
        switch (op) {
        case VMOP_AND:
            r.n = (a.n != 0 && b.n != 0);
            return true;
        case VMOP_OR:
            r.n = (a.n != 0 || b.n != 0);
            return true;
        case VMOP_XOR:
            r.n = ((a.n != 0) != (b.n != 0));
            return true;
        default:
            // PairAccepted lets a bool pair through for shifts as well; this is where such a pair
            // is turned down.
            VM_Error(ctx, "%s", m.execError);
            return false;
        }
    }
    auto numeric = [](Cls c) { return c == C_D || c == C_I || c == C_L; };
    if (!numeric(a.cls) || !numeric(b.cls)) {
        VM_Error(ctx, "%s", m.execError);
        return false;
    }
    // The result class is settled here: one double makes the operation a double one, two int32
    // stay int32, and an int32 with an int64 becomes int64.
    const bool dbl = a.cls == C_D || b.cls == C_D;
    const bool i32 = a.cls == C_I && b.cls == C_I;
    const double ad = a.cls == C_D ? a.d : double(a.n);
    const double bd = b.cls == C_D ? b.d : double(b.n);
    switch (op) {
    case VMOP_ADD:
    case VMOP_SUB:
    case VMOP_MUL: {
        if (dbl) {
            r.kind = R_NUM;
            r.d = op == VMOP_ADD ? ad + bd : op == VMOP_SUB ? ad - bd : ad * bd;
            return true;
        }
        // Integer work is done in unsigned 64 bits so overflow wraps. For two int32 operands
        // 2147483647 + 1 is 2147483648 here, and Wrap32 turns it into -2147483648.
        const uint64_t x = uint64_t(a.n), y = uint64_t(b.n);
        const uint64_t v = op == VMOP_ADD ? x + y : op == VMOP_SUB ? x - y : x * y;
        r.kind = i32 ? R_I32 : R_I64;
        r.n = i32 ? Wrap32(int64_t(v)) : int64_t(v);
        return true;
    }
    case VMOP_DIV:
        // Doubles follow IEEE division without a zero check, so 1.0 / 0.0 is infinity. Only the
        // integer forms below report a divide by zero.
        if (dbl) {
            r.kind = R_NUM;
            r.d = ad / bd;
            return true;
        }
        if (b.n == 0) {
            VM_Error(ctx, "DoDiv :: Divide by zero");
            return false;
        }
        // The one quotient that does not fit: the most negative number divided by -1. For int64
        // the division itself would be undefined; for int32 it would give 2147483648, which is out
        // of range.
        if (b.n == -1 && ((i32 && a.n == INT32_MIN) || (!i32 && a.n == INT64_MIN))) {
            VM_Error(ctx, "DoDiv :: Integer overflow");
            return false;
        }
        r.kind = i32 ? R_I32 : R_I64;
        r.n = a.n / b.n;
        return true;
    // Produces the integer quotient, not the remainder. Double operands are truncated first, so
    // 7.9 and 2.0 compute 7 / 2 = 3 and return 3.0. The zero test runs on the truncated divisor,
    // so 0.5 counts as zero.
    case VMOP_REM: {
        const int64_t x = a.cls == C_D ? Real_TruncInt64(a.d) : a.n;
        const int64_t y = b.cls == C_D ? Real_TruncInt64(b.d) : b.n;
        if (y == 0) {
            VM_Error(ctx, "DoRem :: Divide by zero");
            return false;
        }
        // The int64 limit is tested whatever the classes are, because a truncated double is
        // divided as an int64 too.
        if (y == -1 && ((i32 && x == INT32_MIN) || x == INT64_MIN)) {
            VM_Error(ctx, "DoRem :: Integer overflow");
            return false;
        }
        if (dbl) {
            r.kind = R_NUM;
            r.d = double(x / y);
        } else {
            r.kind = i32 ? R_I32 : R_I64;
            r.n = x / y;
        }
        return true;
    }
    case VMOP_MOD:
        if (dbl) {
            // Any divisor closer to zero than 1e-10 counts as zero. Otherwise fmod keeps the sign
            // of the dividend, so -7.0 and 3.0 give -1.0.
            if (std::fabs(bd) < 1e-10) {
                VM_Error(ctx, "DoMod :: Divide by zero");
                return false;
            }
            r.kind = R_NUM;
            r.d = std::fmod(ad, bd);
            return true;
        }
        if (b.n == 0) {
            VM_Error(ctx, "DoMod :: Divide by zero");
            return false;
        }
        r.kind = i32 ? R_I32 : R_I64;
        // x % -1 is 0 for every x; the processor's division would trap on the most negative one.
        r.n = b.n == -1 ? 0 : a.n % b.n;
        return true;
    case VMOP_AND:
    case VMOP_OR:
    case VMOP_XOR: {
        // Doubles are truncated to int64 for the bit operation and the outcome becomes a Number
        // again: 6.9 and 3.0 under and compute 6 & 3 = 2, stored as 2.0.
        const int64_t x = a.cls == C_D ? Real_TruncInt64(a.d) : a.n;
        const int64_t y = b.cls == C_D ? Real_TruncInt64(b.d) : b.n;
        const int64_t v = op == VMOP_AND ? (x & y) : op == VMOP_OR ? (x | y) : (x ^ y);
        if (dbl) {
            r.kind = R_NUM;
            r.d = double(v);
        } else {
            r.kind = i32 ? R_I32 : R_I64;
            r.n = i32 ? Wrap32(v) : v;
        }
        return true;
    }
    case VMOP_SHL:
    case VMOP_SHR: {
        const bool left = op == VMOP_SHL;
        // Bit 0x8000 of the word asks a right shift to clear the top bit of its result. The int32
        // -8 shifted by 1 is -4, or 0xFFFFFFFC, and becomes 0x7FFFFFFC, which is 2147483644.
        const bool clearSign = !left && (word & 0x8000) != 0;
        // An int32 on the left is shifted as 32 bits when the count is an int32 or a double. The
        // count is taken modulo 32, so 33 shifts by 1. A double count makes the result a Number.
        // An int64 count goes to the 64-bit form below instead.
        if (i32 || (a.cls == C_I && b.cls == C_D)) {
            const int32_t x = int32_t(a.n);
            const int c = int(b.cls == C_D ? Real_TruncInt64(b.d) : b.n) & 31;
            // Shifting left is done on the unsigned number so that bits moving into or past the
            // sign position simply wrap.
            int32_t v = left ? int32_t(uint32_t(x) << c) : (x >> c);
            if (clearSign) v &= 0x7FFFFFFF;
            if (i32) {
                r.kind = R_I32;
                r.n = v;
            } else {
                r.kind = R_NUM;
                r.d = clearSign ? double(uint32_t(v)) : double(v);
            }
            return true;
        }
        const int64_t x = a.cls == C_D ? Real_TruncInt64(a.d) : a.n;
        // Here the count keeps its low eight bits, so it ranges from 0 to 255 and a count of 256
        // leaves the number as it is. C++ does not define shifts of 64 or more, which is why those
        // are spelled out: zero to the left, and zero or -1 by sign to the right.
        const int c = int((b.cls == C_D ? Real_TruncInt64(b.d) : b.n) & 0xFF);
        int64_t v;
        if (left)
            v = c >= 64 ? 0 : int64_t(uint64_t(x) << c);
        else
            v = c >= 64 ? (x < 0 ? -1 : 0) : (x >> c);
        if (clearSign) v = int64_t(uint64_t(v) & 0x7FFFFFFFFFFFFFFFull);
        if (dbl) {
            r.kind = R_NUM;
            r.d = clearSign ? double(uint64_t(v)) : double(v);
        } else {
            r.kind = R_I64;
            r.n = v;
        }
        return true;
    }
    default:
        VM_Error(ctx, "%s", m.execError);
        return false;
    }
}

// ---- Object regime -------------------------------------------------------------------

std::string NumberText(double d)
{
    // Not-a-number, the infinities and zero are handled before the general formatting. Negative
    // zero compares equal to 0 and so prints without a sign.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (d == 0) return "0";
    // to_chars writes the shortest text that reads back as the same double and adds no terminator,
    // so the string is built from the returned end pointer.
    char text[64];
    auto res = std::to_chars(text, text + sizeof text, d);
    return std::string(text, res.ptr);
}

// Primitive conversions of the standard semantics for the values this engine
// has without the standard-object runtime: objects are not convertible.
bool ToPrimitive(const RValue* v) { return v->Kind() != RValueKind::Object && v->Kind() != RValueKind::Array; }

// A nonzero return from the conversion means failure, and then out is left as it was. Callers set
// it to 0 beforehand.
bool ToNumber(const RValue* v, double* out)
{
    RValue n;
    if (F_JS_ToNumber(&n, v) != 0) return false;
    *out = n.val;
    return true;
}

// Gives the script text of a primitive. Arrays, objects, pointers and unset values return false
// and leave out untouched.
bool ToStringValue(const RValue* v, std::string* out)
{
    switch (v->Kind()) {
    case RValueKind::String:
        *out = Value_StringOrEmpty(v);
        return true;
    case RValueKind::Number:
        *out = NumberText(v->val);
        return true;
    case RValueKind::Bool:
        *out = v->val != 0 ? "true" : "false";
        return true;
    case RValueKind::Int32:
        *out = std::to_string(v->v32);
        return true;
    case RValueKind::Int64:
        *out = std::to_string(v->v64);
        return true;
    case RValueKind::Undefined:
        *out = "undefined";
        return true;
    case RValueKind::Null:
        *out = "null";
        return true;
    default:
        return false;
    }
}

bool Truthy(const RValue* v)
{
    switch (v->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        // NaN differs from 0, so it needs its own test to count as false.
        return v->val != 0 && !std::isnan(v->val);
    case RValueKind::String:
        // Only the empty string is false; "0" is true.
        return Value_StringOrEmpty(v)[0] != '\0';
    case RValueKind::Int32:
        return v->v32 != 0;
    case RValueKind::Int64:
        return v->v64 != 0;
    case RValueKind::Undefined:
    case RValueKind::Null:
    case RValueKind::Unset:
        return false;
    // Arrays, objects and pointers are true whatever they contain.
    default:
        return true;
    }
}

// Reduces a double modulo 2^32 and reads it as signed, so 3000000000 becomes -1294967296. A
// negative remainder is first lifted by 2^32: -1 becomes 4294967295, whose bits are -1 again. NaN
// and the infinities give 0.
int32_t ToInt32Js(double d)
{
    if (!std::isfinite(d)) return 0;
    const double t = std::fmod(std::trunc(d), 4294967296.0);
    return int32_t(uint32_t(int64_t(t < 0 ? t + 4294967296.0 : t)));
}

// The exception texts of one operator: the unset pair goes into a ReferenceError from ReadPair,
// the conv pair into a TypeError when ToNumber fails.
struct ObjTexts
{
    const char* unsetLeft;
    const char* unsetRight;
    const char* convLeft;
    const char* convRight;
};

// Reads both operands as values; false (an exception thrown) when one is unset.
bool ReadPair(uint32_t word, uint8_t* sp, RValue* a, RValue* b, const ObjTexts& t)
{
    const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    // The right operand is on top of the stack at sp and has the word's first type. The left one
    // lies above it in memory, past the size of the right entry.
    ReadEntryAsValue(b, t1, sp);
    ReadEntryAsValue(a, t2, sp + kStackSize[t1]);
    // Both values are already read when a test fails, so the caller still has to free them. The
    // left one is tested first and supplies the message when both are unset.
    if (a->Kind() == RValueKind::Unset) {
        VM_Throw("ReferenceError", "%s", t.unsetLeft);
        return false;
    }
    if (b->Kind() == RValueKind::Unset) {
        VM_Throw("ReferenceError", "%s", t.unsetRight);
        return false;
    }
    return true;
}

// Runs a binary operator of the object regime. It selects the texts, reads both operands as
// values, pops the entries, converts and computes in double, and pushes one 16-byte value. If an
// exception is thrown the operands are gone and nothing is pushed.
uint8_t* ObjectBinary(uint32_t op, uint32_t word, uint8_t* sp, VMExecContext*)
{
    const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    const uint32_t mode = (word >> 8) & 0xF;
    RValue a, b;
    ObjTexts t{};
    switch (op) {
    case VMOP_ADD:
        t = mode == 1
                ? ObjTexts{"could not find variable before '+' operator", "could not find variable after '+' operator",
                           "Could not convert left-hand-side of add operator to a number",
                           "Could not convert right-hand-side of add operator to a number"}
                : ObjTexts{"could not find variable before '+'", "could not find variable after '+'",
                           "Could not convert left-hand-side of add operator to a number # 2",
                           "Could not convert right-hand-side of add operator to a number # 2"};
        break;
    case VMOP_SUB:
        t = {"could not find variable before '-'", "could not find variable after '-'",
             "Could not convert left-hand-side of subtraction operator to a number",
             "Could not convert right-hand-side of subtraction operator to a number"};
        break;
    case VMOP_MUL:
        t = {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
             "Could not convert left-hand-side of '*' operator to a number",
             "Could not convert right-hand-side of '*' operator to a number"};
        break;
    case VMOP_DIV:
        t = {"could not find lhs variable on div", "could not find lhs variable on div",
             "Could not convert left-hand-side of '*' operator to a number",
             "Could not convert right-hand-side of '*' operator to a number"};
        break;
    case VMOP_MOD:
        t = {"could not find lhs variable on mod", "could not find lhs variable on mod",
             "Could not convert left-hand-side of '%' operator to a number",
             "Could not convert right-hand-side of '%' operator to a number"};
        break;
    case VMOP_AND:
        t = {"could not find variable before '&'", "could not find variable after '&'",
             "DoAdd - could not convert lhs expr to a number", "DoAdd - could not convert rhs expr to a number"};
        break;
    case VMOP_OR:
        t = {"could not find variable before '|'", "could not find variable after '|'",
             "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
        break;
    case VMOP_XOR:
        t = {"could not find variable before '^'", "could not find variable after '^'",
             "DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number"};
        break;
    case VMOP_SHL:
        t = {"could not find variable before '<<'", "could not find variable after '<<'",
             "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
        break;
    default:
        t = (word & 0x8000) ? ObjTexts{"could not find variable before '>>'", "could not find variable after '>>'",
                                       "DoOr - could not convert lhs expr to a number #1",
                                       "DoOr - could not convert rhs expr to a number #1"}
                            : ObjTexts{"could not find variable before '>>'", "could not find variable after '>>'",
                                       "DoOr - could not convert lhs expr to a number #2",
                                       "DoOr - could not convert rhs expr to a number #2"};
        break;
    }
    const bool read = ReadPair(word, sp, &a, &b, t);
    // The entries are released only after ReadPair has read them. From here on a and b are the
    // values in use, and done frees them on every exit.
    ReleaseEntry(t1, sp);
    ReleaseEntry(t2, sp + kStackSize[t1]);
    sp += kStackSize[t1] + kStackSize[t2];
    // Shared exit of all paths below. The result is copied as raw bytes, so ownership of a string
    // moves to the stack and out must not be freed.
    auto done = [&](RValue* result) {
        RValue_Free(&a);
        RValue_Free(&b);
        if (result == nullptr) return sp;
        sp -= 16;
        std::memcpy(sp, static_cast<void*>(result), sizeof(RValue));
        return sp;
    };
    if (!read) return done(nullptr);
    RValue out;
    // Only mode 1 of add can concatenate. In other modes a string operand goes to ToNumber like
    // everything else.
    if (op == VMOP_ADD && mode == 1) {
        if (!ToPrimitive(&a)) {
            VM_Throw("TypeError", "Could not convert left-hand-side of add operator to a primitive");
            return done(nullptr);
        }
        if (!ToPrimitive(&b)) {
            VM_Throw("TypeError", "Could not convert right-hand-side of add operator to a primitive");
            return done(nullptr);
        }
        // One string is enough to turn the addition into text, so the number 1 and the string "2"
        // give "12".
        if (a.Kind() == RValueKind::String || b.Kind() == RValueKind::String) {
            std::string x, y;
            ToStringValue(&a, &x);
            ToStringValue(&b, &y);
            RValue_InitUnset(&out);
            RValue_MakeString(&out, (x + y).c_str());
            return done(&out);
        }
    }
    double x = 0, y = 0;
    if (!ToNumber(&a, &x)) {
        VM_Throw("TypeError", "%s", t.convLeft);
        return done(nullptr);
    }
    if (!ToNumber(&b, &y)) {
        VM_Throw("TypeError", "%s", t.convRight);
        return done(nullptr);
    }
    double r = 0;
    switch (op) {
    case VMOP_ADD:
        r = x + y;
        break;
    case VMOP_SUB:
        r = x - y;
        break;
    case VMOP_MUL:
        r = x * y;
        break;
    case VMOP_DIV:
        r = x / y;
        break;
    case VMOP_MOD:
        // The special cases of the script remainder: NaN for a NaN operand, an infinite dividend
        // or a zero divisor, and the unchanged dividend for an infinite divisor, so 5 % Infinity
        // is 5.
        if (std::isnan(x) || std::isnan(y) || std::isinf(x) || y == 0)
            r = std::nan("");
        else if (std::isinf(y) || x == 0)
            r = x;
        else
            r = std::fmod(x, y);
        break;
    case VMOP_AND:
        r = double(ToInt32Js(x) & ToInt32Js(y));
        break;
    case VMOP_OR:
        r = double(ToInt32Js(x) | ToInt32Js(y));
        break;
    case VMOP_XOR:
        r = double(ToInt32Js(x) ^ ToInt32Js(y));
        break;
    case VMOP_SHL:
        // Shifted as unsigned with the count modulo 32: 1 << 31 gives -2147483648, and 1 << 33
        // gives 2.
        r = double(int32_t(uint32_t(ToInt32Js(x)) << (ToInt32Js(y) & 31)));
        break;
    default:
        // With bit 0x8000 the shift fills with zeros and the result is unsigned, so -1 by 28 gives
        // 15. Without it the sign is repeated and -1 stays -1.
        if (word & 0x8000)
            r = double(uint32_t(ToInt32Js(x)) >> (uint32_t(ToInt32Js(y)) & 31));
        else
            r = double(ToInt32Js(x) >> (ToInt32Js(y) & 31));
        break;
    }
    out = RValue_Real(r);
    return done(&out);
}

// Decides the regime from bits 8 to 11 of the word. Add and the bit operators enter the object
// regime for any nonzero mode, the other arithmetic only for mode 1, and DoRem stays typed.
bool ObjectRegime(uint32_t op, uint32_t word)
{
    const uint32_t mode = (word >> 8) & 0xF;
    switch (op) {
    case VMOP_REM:
        return false;
    case VMOP_ADD:
        return mode >= 1;
    case VMOP_SUB:
    case VMOP_MUL:
    case VMOP_DIV:
    case VMOP_MOD:
        return mode == 1;
    default:
        return mode != 0;
    }
}

// Common body of the binary instructions. Op is a template argument so that the short paths are
// chosen at compile time. It returns the new stack top, which is the address of the result.
template <uint32_t Op> uint8_t* Binary(uint32_t word, uint8_t* sp, VMExecContext* ctx, const Member& m)
{
    if (ObjectRegime(Op, word)) return ObjectBinary(Op, word, sp, ctx);
    const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    // The typed regime's result entry (ArithResultSize, inline on this path).
    const int size = (t1 == VMT_VAR || t2 == VMT_VAR) ? 16 : 8;
    uint8_t* right = sp;
    uint8_t* left = sp + kStackSize[t1];
    // The result ends where the left entry ended, as the stack grows downwards. With a 16-byte
    // value on the right and an 8-byte double on the left, out is sp + 8 and overlaps both
    // operands. Everything needed from them must therefore be read before the result is written.
    uint8_t* out = left + kStackSize[t2] - size;

    // The most frequent forms go straight through.
    if (t1 == t2 && (t1 == VMT_DOUBLE || t1 == VMT_INT) && Op != VMOP_DIV && Op != VMOP_REM && Op != VMOP_MOD &&
        Op != VMOP_SHL && Op != VMOP_SHR) {
        if (t1 == VMT_DOUBLE) {
            const double a = F64(left), b = F64(right);
            if constexpr (Op == VMOP_ADD) {
                PutF64(out, a + b);
                return out;
            } else if constexpr (Op == VMOP_SUB) {
                PutF64(out, a - b);
                return out;
            } else if constexpr (Op == VMOP_MUL) {
                PutF64(out, a * b);
                return out;
            }
        } else {
            // Unsigned arithmetic gives the same wrapping as Wrap32 in TypedOp, so both routes
            // agree on overflow.
            const uint32_t a = uint32_t(I32(left)), b = uint32_t(I32(right));
            if constexpr (Op == VMOP_ADD) {
                PutI32(out, int32_t(a + b));
                return out;
            } else if constexpr (Op == VMOP_SUB) {
                PutI32(out, int32_t(a - b));
                return out;
            } else if constexpr (Op == VMOP_MUL) {
                PutI32(out, int32_t(a * b));
                return out;
            }
        }
    }

    // A Number value with a number: the value's slot takes the result.
    if constexpr (Op == VMOP_ADD || Op == VMOP_SUB || Op == VMOP_MUL) {
        // With a value on the left, out is the left slot itself. Only its number is replaced; kind
        // and flags are already right. Numbers hold no reference, so nothing has to be released.
        const uint32_t number = uint32_t(RValueKind::Number);
        if (t2 == VMT_VAR && Val(left)->kind == number &&
            (t1 == VMT_DOUBLE || t1 == VMT_INT || (t1 == VMT_VAR && Val(right)->kind == number))) {
            const double a = Val(left)->val;
            const double b = t1 == VMT_DOUBLE ? F64(right) : t1 == VMT_INT ? double(I32(right)) : Val(right)->val;
            Val(out)->val = Op == VMOP_ADD ? a + b : Op == VMOP_SUB ? a - b : a * b;
            return out;
        }
    }

    Operand b = ReadOperand(t1, right);
    Operand a = ReadOperand(t2, left);
    const uint32_t leftFlags = t2 == VMT_VAR ? a.flags : 0;
    Result r;
    bool ok = false;
    // The records to release are noted before TypedOp runs, because ParseStringOperand changes the
    // class of a string operand to C_D. Debug string entries are not picked up here and so are not
    // released.
    RefString* dropA = (t2 == VMT_STRING || (t2 == VMT_VAR && a.cls == C_S)) ? a.str : nullptr;
    RefString* dropB = (t1 == VMT_STRING || (t1 == VMT_VAR && b.cls == C_S)) ? b.str : nullptr;
    // Values of other kinds (arrays, pointers) are released too.
    RValue relA, relB;
    RValue_InitUnset(&relA);
    RValue_InitUnset(&relB);
    // A raw copy that moves the reference out of the slot without counting it. String values are
    // left out because dropA and dropB already cover them, and a second release would be one too
    // many.
    if (t2 == VMT_VAR && a.cls != C_S) std::memcpy(static_cast<void*>(&relA), left, sizeof(RValue));
    if (t1 == VMT_VAR && b.cls != C_S) std::memcpy(static_cast<void*>(&relB), right, sizeof(RValue));

    // The order of the checks decides which message appears: an unsupported pair first, then a bad
    // right operand, then a bad left one.
    if (!PairAccepted(Op, (t2 << 4) | t1)) {
        VM_Error(ctx, "%s", m.execError);
    } else if (b.err != nullptr) {
        OperandError(ctx, m, 1, b.err);
    } else if (a.err != nullptr) {
        // DoMul words an array on the left as malformed, while an array on the right keeps its own
        // text.
        if (m.plainOperandTexts && std::strcmp(a.err, "illegal array use") == 0)
            VM_Error(ctx, "Variable is malformed");
        else
            OperandError(ctx, m, 2, a.err);
    } else {
        ok = TypedOp(ctx, Op, word, m, a, b, r);
    }
    // A failed operation still leaves a result so that the stack stays balanced. The double 0.0
    // has all bits zero, so an 8-byte slot also reads as integer 0.
    if (!ok) {
        r = Result{};
        r.kind = R_NUM;
    }
    // Released only now because Concat, Repeat and the string parsers in TypedOp read the
    // operands' text.
    RefString_ReleaseChecked(dropA);
    RefString_ReleaseChecked(dropB);
    RValue_Free(&relA);
    RValue_Free(&relB);
    WriteResult(out, size, r, leftFlags);
    return out;
}

}  // namespace

// The entry points tie an opcode to its message table and hand over to Binary. The unnamed third
// parameter is not used by these instructions.
uint8_t* DoMul(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* c) { return Binary<VMOP_MUL>(w, sp, c, kMul); }
uint8_t* DoDiv(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* c) { return Binary<VMOP_DIV>(w, sp, c, kDiv); }
uint8_t* DoRem(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* c) { return Binary<VMOP_REM>(w, sp, c, kRem); }
uint8_t* DoMod(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* c) { return Binary<VMOP_MOD>(w, sp, c, kMod); }
uint8_t* DoAdd(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* c) { return Binary<VMOP_ADD>(w, sp, c, kAdd); }
uint8_t* DoSub(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* c) { return Binary<VMOP_SUB>(w, sp, c, kSub); }
uint8_t* DoAnd(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* c) { return Binary<VMOP_AND>(w, sp, c, kAnd); }
uint8_t* DoOr(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* c) { return Binary<VMOP_OR>(w, sp, c, kOr); }
uint8_t* DoXor(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* c) { return Binary<VMOP_XOR>(w, sp, c, kXor); }
uint8_t* DoShl(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* c) { return Binary<VMOP_SHL>(w, sp, c, kShl); }
uint8_t* DoShr(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* c) { return Binary<VMOP_SHR>(w, sp, c, kShr); }

// ---- neg and not ------------------------------------------------------------------------

namespace {

// Negation, bitwise not and logical not for the object regime. The operand is popped before it is
// checked, so when an exception is thrown the returned stack top has nothing in its place.
uint8_t* UnaryObject(bool neg, uint32_t word, uint8_t* sp)
{
    const uint32_t t = VM_Type1(word);
    const uint32_t mode = (word >> 8) & 0xF;
    RValue v;
    ReadEntryAsValue(&v, t, sp);
    ReleaseEntry(t, sp);
    sp += kStackSize[t];
    if (v.Kind() == RValueKind::Unset) {
        if (neg)
            VM_Throw("ReferenceError", "%s",
                     mode == 1 ? "could not find lhs variable in unary-" : "could not find lhs variable in unary - #2");
        else
            VM_Throw("ReferenceError", "%s",
                     mode == 1 ? "could not find lhs variable in logical not"
                               : "could not find lhs variable in binary not");
        return sp;
    }
    // Mode 1 of not is the logical form. It works on truth without converting to a number, and
    // pushes an 8-byte int of 0 or 1 instead of a 16-byte value.
    if (!neg && mode == 1) {
        const bool falsy = !Truthy(&v);
        RValue_Free(&v);
        sp -= 8;
        PutI32(sp, falsy ? 1 : 0);
        return sp;
    }
    double x = 0;
    const bool ok = ToNumber(&v, &x);
    RValue_Free(&v);
    if (!ok) {
        VM_Throw("TypeError", "%s",
                 neg ? "Unary - could not convert expr to a number" : "Unary ~ could not convert expr to a number");
        return sp;
    }
    sp -= 16;
    // Bitwise not works on the 32-bit form of the number, so 5 gives -6.
    PutValue(sp, RValue_Real(neg ? -x : double(~ToInt32Js(x))));
    return sp;
}

// Negates by toggling the IEEE sign bit, which turns 0.0 into -0.0 and also works on NaN and
// infinity.
double FlipSign(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    bits ^= 0x8000000000000000ull;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Releases the stack entry's value once and leaves the Number 0 in its place.
// The entry may hold the last reference to an array or a string, so the
// zero is written over it rather than assigned, which would release again.
void ReleaseToZero(RValue* v)
{
    RValue_Free(v);
    const RValue zero = RValue_Real(0.0);
    std::memcpy(static_cast<void*>(v), &zero, sizeof zero);
}

// Typed negation and not, done in place: for most types the result has the operand's type and sp
// stays the same. A string entry is the exception, as its result is a value of twice the size.
uint8_t* Unary(bool neg, uint32_t word, uint8_t* sp, VMExecContext* ctx)
{
    const uint32_t mode = (word >> 8) & 0xF;
    if (neg ? (mode == 1 || mode == 2) : (mode == 1 || mode == 2)) return UnaryObject(neg, word, sp);
    const char* name = neg ? "DoNeg" : "DoNot";
    const uint32_t t = VM_Type1(word);
    switch (t) {
    case VMT_DOUBLE: {
        const double d = F64(sp);
        // Not truncates first: 5.7 becomes 5, ~5 is -6, and -6.0 is stored.
        PutF64(sp, neg ? FlipSign(d) : double(~Real_TruncInt64(d)));
        return sp;
    }
    case VMT_FLOAT: {
        const float f = F32(sp);
        PutF32(sp, neg ? -f : float(~Real_TruncInt32(f)));
        return sp;
    }
    case VMT_INT:
        // Subtracting from unsigned zero keeps negation defined for the most negative int, which
        // maps to itself.
        PutI32(sp, neg ? int32_t(0u - uint32_t(I32(sp))) : ~I32(sp));
        return sp;
    case VMT_BOOL:
        // Not on a bool entry is logical, giving 1 for zero and 0 for anything else, unlike the
        // bitwise form used for ints.
        PutI32(sp, neg ? int32_t(0u - uint32_t(I32(sp))) : (I32(sp) == 0 ? 1 : 0));
        return sp;
    case VMT_LONG:
        PutI64(sp, neg ? int64_t(0ull - uint64_t(I64(sp))) : ~I64(sp));
        return sp;
    case VMT_STRING: {
        auto* rec = static_cast<RefString*>(Ptr(sp));
        bool failed = false;
        const double d = String_ToRealChecked(Text(rec), false, &failed);
        RefString_ReleaseChecked(rec);
        sp += 8;
        // The 8-byte string entry is popped and a 16-byte value pushed, so the stack top moves
        // down by 8. The Number 0 is written first, which leaves a valid value there if the parse
        // failed.
        sp -= 16;
        PutValue(sp, RValue_Real(0.0));
        if (failed) {
            Error_Runtime("unable to convert string \"%s\" to float", "");
            VM_Error(ctx, "%s :: Execution Engine - Cannot operate on string type", name);
            return sp;
        }
        Val(sp)->val = neg ? -d : double(~Real_TruncInt64(d));
        return sp;
    }
    case VMT_VAR: {
        RValue* v = Val(sp);
        switch (v->Kind()) {
        case RValueKind::Number:
        case RValueKind::Bool:
            // Only the payload changes, so the value keeps its kind.
            v->val = neg ? FlipSign(v->val) : double(~Real_TruncInt64(v->val));
            return sp;
        case RValueKind::Int32:
            v->v32 = neg ? int32_t(0u - uint32_t(v->v32)) : ~v->v32;
            return sp;
        case RValueKind::Int64:
            v->v64 = neg ? int64_t(0ull - uint64_t(v->v64)) : ~v->v64;
            return sp;
        case RValueKind::String: {
            bool failed = false;
            // Copied because ReleaseToZero may free the record, while the error report below still
            // prints the text.
            const std::string text = Value_StringOrEmpty(v);
            const double d = String_ToRealChecked(text.c_str(), false, &failed);
            ReleaseToZero(v);
            if (failed) {
                Error_Runtime("unable to convert string \"%s\" to float", text.c_str());
                VM_Error(ctx, "%s :: Execution Engine - Cannot operate on string type", name);
                return sp;
            }
            v->val = neg ? -d : double(~Real_TruncInt64(d));
            return sp;
        }
        case RValueKind::Array:
            ReleaseToZero(v);
            VM_Error(ctx, neg ? "DoNeg :1: illegal array use" : "DoNot :: illegal array use");
            return sp;
        // Only negation has separate texts for pointers and undefined. For not, both fall through
        // to the malformed report after the switch.
        case RValueKind::Ptr:
            if (neg) {
                ReleaseToZero(v);
                VM_Error(ctx, "DoNeg :1: illegal pointer use");
                return sp;
            }
            break;
        case RValueKind::Undefined:
            if (neg) {
                ReleaseToZero(v);
                VM_Error(ctx, "DoNeg :1: undefined value");
                return sp;
            }
            break;
        default:
            break;
        }
        // The slot is reset to the Number 0 before the error is raised, so the stack no longer
        // holds the released value.
        ReleaseToZero(v);
        VM_Error(ctx, neg ? "DoNeg :1: Malformed variable" : "DoNot :: Malformed variable");
        return sp;
    }
    default:
        return sp;
    }
}

}  // namespace

uint8_t* DoNeg(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* c) { return Unary(true, w, sp, c); }
uint8_t* DoNot(uint32_t w, uint8_t* sp, const uint8_t*, VMExecContext* c) { return Unary(false, w, sp, c); }

// ---- set ------------------------------------------------------------------------------------

namespace {

// Resolution of an operand for the typed comparisons.
struct CmpOperand
{
    int cls;  // VMType code it acts as (0 d, 1 f, 2 i, 3 l, 4 b, 6 s, 15 undefined)
    double d = 0;
    int64_t n = 0;
    // Borrowed from the entry and possibly null; TypedCompare deals with null itself.
    const char* text = nullptr;
    // Set for kinds that have no typed comparison, such as null and unset values. DoSet then
    // reports the operand and does not compare.
    bool bad = false;
};

// Reduces an entry to the class it compares as. Like ReadOperand it takes no reference, so the
// entries must stay alive until TypedCompare is done.
CmpOperand ResolveCmp(uint32_t type, const uint8_t* p)
{
    CmpOperand o{int(type)};
    switch (type) {
    case VMT_DOUBLE:
        o.d = F64(p);
        break;
    case VMT_FLOAT:
        o.d = F32(p);
        break;
    case VMT_INT:
    case VMT_BOOL:
        o.n = I32(p);
        break;
    case VMT_LONG:
        o.n = I64(p);
        break;
    case VMT_STRING:
    case VMT_DEBUGSTRING:
        o.cls = VMT_STRING;
        o.text = EntryText(p);
        break;
    case VMT_VAR: {
        const RValue* v = reinterpret_cast<const RValue*>(p);
        switch (v->Kind()) {
        case RValueKind::Number:
        case RValueKind::Bool:
            o.cls = VMT_DOUBLE;
            o.d = v->val;
            break;
        case RValueKind::String:
            o.cls = VMT_STRING;
            o.text = v->pRefString != nullptr ? v->pRefString->m_pText : nullptr;
            break;
        case RValueKind::Array:
        case RValueKind::Ptr:
        case RValueKind::Object:
            // References compare by identity.
            o.cls = VMT_LONG;
            o.n = int64_t(reinterpret_cast<uintptr_t>(v->ptr));
            break;
        case RValueKind::Int32:
            o.cls = VMT_INT;
            o.n = v->v32;
            break;
        case RValueKind::Undefined:
            // Code 15 matches none of the branches in TypedCompare, so the pair ends at its last
            // line.
            o.cls = 15;
            break;
        case RValueKind::Int64:
            o.cls = VMT_LONG;
            o.n = v->v64;
            break;
        default:
            o.bad = true;
            break;
        }
        break;
    }
    default:
        o.cls = 15;
        break;
    }
    return o;
}

// Applies a comparison kind to an already known order, where c is negative, zero or positive.
// Kinds 1 to 6 are less, less or equal, equal, not equal, greater or equal, and greater.
bool Order(int kind, int c)
{
    switch (kind) {
    case 1:
        return c < 0;
    case 2:
        return c <= 0;
    case 3:
        return c == 0;
    case 4:
        return c != 0;
    case 5:
        return c >= 0;
    case 6:
        return c > 0;
    default:
        return false;
    }
}

bool TypedCompare(int kind, CmpOperand& a, CmpOperand& b)
{
    auto isNum = [](int c) { return c == VMT_DOUBLE || c == VMT_INT || c == VMT_LONG || c == VMT_BOOL; };
    if (isNum(a.cls) && isNum(b.cls)) {
        double diff;
        if (a.cls == VMT_DOUBLE || b.cls == VMT_DOUBLE) {
            const double x = a.cls == VMT_DOUBLE ? a.d : double(a.n);
            const double y = b.cls == VMT_DOUBLE ? b.d : double(b.n);
            diff = x - y;
            // Two infinities of the same sign subtract to NaN and are treated as equal. A NaN that
            // comes from an operand makes the comparison false for all kinds, including not equal.
            if (std::isnan(diff)) {
                if (std::isinf(x) && std::isinf(y))
                    diff = 0;
                else
                    return false;
            }
        } else {
            diff = double(int64_t(uint64_t(a.n) - uint64_t(b.n)));
        }
        return Decide(kind, diff);
    }
    if (a.cls == VMT_STRING && b.cls == VMT_STRING) {
        const char* x = a.text;
        const char* y = b.text;
        // Null text equals empty text. Otherwise the null side comes first: null against "a" is
        // -1, and "a" against null is 1.
        if (x == nullptr || y == nullptr) {
            const bool equal = (x == nullptr ? "" : x)[0] == '\0' && (y == nullptr ? "" : y)[0] == '\0';
            return Order(kind, equal ? 0 : (x == nullptr ? -1 : 1));
        }
        const int c = std::strcmp(x, y);
        return Order(kind, c < 0 ? -1 : c > 0 ? 1 : 0);
    }
    const bool strLeft = a.cls == VMT_STRING && (isNum(b.cls) || b.cls == VMT_FLOAT);
    const bool strRight = b.cls == VMT_STRING && (isNum(a.cls) || a.cls == VMT_FLOAT);
    if (strLeft || strRight) {
        // The string is converted to suit the number it meets, rewritten in place, and the pair is
        // compared again as numbers. "10" against the int 9 is parsed as the int64 10, and the
        // second pass sees a difference of 1.
        CmpOperand& s = strLeft ? a : b;
        CmpOperand& num = strLeft ? b : a;
        // Equality tests ask the conversion not to raise, since text that is no number is simply
        // unequal. The ordering kinds let it raise.
        const bool raise = kind != 3 && kind != 4;
        bool failed = false;
        const char* text = s.text != nullptr ? s.text : "";
        if (num.cls == VMT_DOUBLE || num.cls == VMT_FLOAT) {
            const double d = String_ToRealChecked(text, raise, &failed);
            if (failed) return kind == 4;
            s.cls = VMT_DOUBLE;
            s.d = d;
            // The number test above leaves floats out, so the float has to become a double or the
            // second pass would find no branch for it.
            if (num.cls == VMT_FLOAT) num.cls = VMT_DOUBLE;
        } else if (num.cls == VMT_BOOL) {
            const bool bb = String_ToBoolChecked(text, raise, &failed);
            if (failed) return kind == 4;
            s.cls = VMT_BOOL;
            s.n = bb;
        } else {
            const int64_t n = String_ToInt64Checked(text, raise, &failed);
            if (failed) return kind == 4;
            s.cls = VMT_LONG;
            s.n = n;
        }
        return TypedCompare(kind, a, b);
    }
    // Operands that cannot be compared, such as undefined with a number, count as different, so
    // only kind 4 is true.
    return kind == 4;
}

// Equality without conversion. The three numeric kinds count as one type and compare as doubles,
// so an Int32 1 equals a Number 1.0 and NaN does not equal itself. Otherwise the kinds must match,
// so the Bool true is not equal to the Number 1.
bool StrictEqual(const RValue* a, const RValue* b)
{
    auto isNum = [](RValueKind k) {
        return k == RValueKind::Number || k == RValueKind::Int32 || k == RValueKind::Int64;
    };
    const RValueKind ka = a->Kind(), kb = b->Kind();
    if (isNum(ka) && isNum(kb)) {
        double x = 0, y = 0;
        ToNumber(a, &x);
        ToNumber(b, &y);
        return x == y;
    }
    if (ka != kb) return false;
    switch (ka) {
    case RValueKind::String:
        return std::strcmp(Value_StringOrEmpty(a), Value_StringOrEmpty(b)) == 0;
    case RValueKind::Bool:
        return (a->val != 0) == (b->val != 0);
    case RValueKind::Undefined:
    case RValueKind::Null:
        return true;
    default:
        // Objects, arrays and pointers are equal only when they are the same one.
        return a->ptr == b->ptr;
    }
}

bool LooseEqual(const RValue* a, const RValue* b)
{
    const RValueKind ka = a->Kind(), kb = b->Kind();
    const bool nullishA = ka == RValueKind::Undefined || ka == RValueKind::Null;
    const bool nullishB = kb == RValueKind::Undefined || kb == RValueKind::Null;
    // Undefined and null equal each other and nothing else, so this must come before the
    // conversion to numbers.
    if (nullishA || nullishB) return nullishA && nullishB;
    if (ka == RValueKind::String && kb == RValueKind::String) return StrictEqual(a, b);
    // Primitives of mixed kinds meet as numbers, so the Bool true equals 1.
    if (ToPrimitive(a) && ToPrimitive(b)) {
        double x = 0, y = 0;
        ToNumber(a, &x);
        ToNumber(b, &y);
        return x == y;
    }
    // At least one side is an array or object. Nothing is converted, so this comes down to
    // identity.
    return StrictEqual(a, b);
}

// The standard less-than: 1 true, 0 false, -1 undefined.
int LessThan(const RValue* x, const RValue* y)
{
    // Two strings compare byte by byte, so "10" is less than "9". As soon as one side is no
    // string, both are converted to numbers.
    if (x->Kind() == RValueKind::String && y->Kind() == RValueKind::String)
        return std::strcmp(Value_StringOrEmpty(x), Value_StringOrEmpty(y)) < 0 ? 1 : 0;
    double a = 0, b = 0;
    // A failed conversion gives the same answer as NaN, which callers must keep apart from a plain
    // false.
    if (!ToNumber(x, &a) || !ToNumber(y, &b)) return -1;
    if (std::isnan(a) || std::isnan(b)) return -1;
    return a < b ? 1 : 0;
}

}  // namespace

// Compares the two top entries and leaves an 8-byte int of 0 or 1. Bits 8 to 11 of the word select
// the comparison: 1 to 6 are typed, 7 to 15 follow the script rules on values and can throw.
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx)
{
    const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    const int kind = int((word >> 8) & 0xF);
    uint8_t* right = sp;
    uint8_t* left = sp + kStackSize[t1];
    uint8_t* out = left + kStackSize[t2] - 8;
    if (kind >= 1 && kind <= 6) {
        if (t1 == t2 && t1 == VMT_INT) {
            // Widened to 64 bits so that the difference of two int32 values cannot overflow.
            const int64_t diff = int64_t(I32(left)) - int64_t(I32(right));
            PutI32(out, Decide(kind, double(diff)) ? 1 : 0);
            return out;
        }
        if (t2 == VMT_VAR && Val(left)->kind == uint32_t(RValueKind::Number) &&
            (t1 == VMT_INT || t1 == VMT_DOUBLE ||
             (t1 == VMT_VAR && Val(right)->kind == uint32_t(RValueKind::Number)))) {
            // Two plain numbers own no references, so this path returns without releasing. NaN and
            // infinity are treated as in TypedCompare.
            const double a = Val(left)->val;
            const double b = t1 == VMT_DOUBLE ? F64(right) : t1 == VMT_INT ? double(I32(right)) : Val(right)->val;
            const double diff = a - b;
            bool result;
            if (std::isnan(diff))
                result = std::isinf(a) && std::isinf(b) ? Decide(kind, 0.0) : false;
            else
                result = Decide(kind, diff);
            PutI32(out, result ? 1 : 0);
            return out;
        }
        CmpOperand b = ResolveCmp(t1, right);
        CmpOperand a = ResolveCmp(t2, left);
        bool result = false;
        if (b.bad)
            VM_Error(ctx, "DoSet :1: Malformed variable");
        else if (a.bad)
            VM_Error(ctx, "DoSet :2: Malformed variable");
        else
            result = TypedCompare(kind, a, b);
        // Released after the comparison because string operands borrow their text from these
        // entries, and before the result overwrites the slot.
        ReleaseEntry(t1, right);
        ReleaseEntry(t2, left);
        PutI32(out, result ? 1 : 0);
        return out;
    }
    RValue a, b;
    ReadEntryAsValue(&b, t1, right);
    ReadEntryAsValue(&a, t2, left);
    // The entries are finished once a and b have been read; the two values are freed separately at
    // the end.
    ReleaseEntry(t1, right);
    ReleaseEntry(t2, left);
    bool result = false;
    const bool unsetA = a.Kind() == RValueKind::Unset, unsetB = b.Kind() == RValueKind::Unset;
    switch (kind) {
    case 7:
    case 8:
    case 9:
    case 10:
        if (unsetA || unsetB) {
            VM_Throw("ReferenceError", "could not find lhs variable on assignment");
            break;
        }
        if (kind == 7)
            result = LessThan(&a, &b) == 1;
        else if (kind == 8)
            result = LessThan(&b, &a) == 1;
        else if (kind == 9) {
            // Less or equal is computed as "b is not less than a". Testing for 0 and not for
            // "other than 1" makes the undefined answer -1 false, so NaN <= 1 is false. Kind 10
            // does the same with the operands swapped.
            const int r = LessThan(&b, &a);
            result = r == 0;
        } else {
            const int r = LessThan(&a, &b);
            result = r == 0;
        }
        break;
    case 11: {
        if (unsetA) {
            VM_Throw("ReferenceError", "could not find variable before 'in'");
            break;
        }
        if (unsetB) {
            VM_Throw("ReferenceError", "could not find variable after 'in'");
            break;
        }
        if (b.Kind() != RValueKind::Object || b.pObj == nullptr) {
            VM_Throw("TypeError", "right-hand side of in operator must be an object");
            break;
        }
        std::string name;
        if (!ToStringValue(&a, &name)) {
            VM_Throw("TypeError", "could not convert left-hand side of in operator to a string");
            break;
        }
        // Walks from the object up its prototypes until a member with that name is found. A cell
        // that exists but is unset counts as absent, and the search goes on with the next
        // prototype.
        for (KTObjectBase* o = b.pObj; o != nullptr && !result; o = o->m_prototype) {
            RValue* cell = o->FindMember(name.c_str());
            result = cell != nullptr && cell->Kind() != RValueKind::Unset;
        }
        break;
    }
    case 12:
    case 13:
        if (unsetA || unsetB) {
            VM_Throw("ReferenceError",
                     unsetA ? "could not find variable before comparison" : "could not find variable after comparison");
            break;
        }
        // Kind 13 is the negation of kind 12: comparing with false flips the answer. Kinds 14 and
        // 15 below use the same form.
        result = LooseEqual(&a, &b) == (kind == 12);
        break;
    case 14:
    case 15:
        if (unsetA || unsetB) {
            VM_Throw("ReferenceError", unsetA ? "could not find variable before '==='/'!=='"
                                              : "could not find variable after '==='/'!=='");
            break;
        }
        result = StrictEqual(&a, &b) == (kind == 14);
        break;
    default:
        break;
    }
    RValue_Free(&a);
    RValue_Free(&b);
    // With an exception pending both operands are popped and no result is pushed, as in
    // ObjectBinary.
    if (VM_State.thrown.pending) return left + kStackSize[t2];
    PutI32(out, result ? 1 : 0);
    return out;
}

}  // namespace vm
