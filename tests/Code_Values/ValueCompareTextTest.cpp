// Comparison, text forms and kind names of values.
#include "Code/RefArray.h"
#include "ValueTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Infinities need their own rows because the difference of two equal ones is NaN, which no
// tolerance check accepts, yet they must compare as equal.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The expected result is -1, 0 or 1. A 1 does not always mean greater: it is also the answer for
// pairs that have no order, such as NaN with NaN.
struct CompareCase
{
    const char* what;
    RValue lhs;
    RValue rhs;
    int expected;
};

TEST(ValueCompare, TableWithInitialEpsilon)
{
    // The first rows are built around this tolerance: a difference of 0.000009 must count as equal
    // and one of 0.000011 must not. The test stops here if the global has another value, since
    // those rows would then mean nothing.
    ASSERT_EQ(Value_CompareEpsilon, 0.00001);
    RValue obj;
    obj.kind = uint32_t(RValueKind::Object);
    obj.ptr = &obj;  // never dereferenced by the comparison
    // A value left as constructed is unset. Like undefined, it ranks above a number from either
    // side.
    RValue unset;
    // 16777217 is 2^24 + 1, which single precision rounds to 16777216, so that pair is equal.
    // Against an int64 a real is truncated, so 3.9 equals 3. The int32 rows at the limits would
    // get the wrong sign from a 32-bit subtraction that wrapped. An object is not equal even to
    // itself.
    const CompareCase cases[] = {
        {"within epsilon", RValue_Real(1), RValue_Real(1.000001), 0},
        {"within epsilon, other side", RValue_Real(1.000009), RValue_Real(1), 0},
        {"just outside epsilon below", RValue_Real(1), RValue_Real(1.000011), -1},
        {"just outside epsilon above", RValue_Real(1.000011), RValue_Real(1), 1},
        {"NaN with NaN", RValue_Real(kNaN), RValue_Real(kNaN), 1},
        {"NaN with a number", RValue_Real(kNaN), RValue_Real(0), 1},
        {"+inf with +inf", RValue_Real(kInf), RValue_Real(kInf), 0},
        {"-inf with -inf", RValue_Real(-kInf), RValue_Real(-kInf), 0},
        {"+inf with -inf", RValue_Real(kInf), RValue_Real(-kInf), 1},
        {"bool with number", RValue_Bool(true), RValue_Real(1.000001), 0},
        {"number with int32 in single precision", RValue_Real(16777216.0), RValue_Int32(16777217), 0},
        {"int32 with number", RValue_Int32(2), RValue_Real(2.5), -1},
        {"number truncated against int64", RValue_Real(3.9), RValue_Int64(3), 0},
        {"int64 against bool truncated", RValue_Int64(1), RValue_Bool(true), 0},
        {"int32 with int32", RValue_Int32(7), RValue_Int32(7), 0},
        {"int32 far apart does not wrap", RValue_Int32(INT32_MIN), RValue_Int32(1), -1},
        {"int32 far apart does not wrap, other side", RValue_Int32(INT32_MAX), RValue_Int32(-2), 1},
        {"int32 with int64", RValue_Int32(-1), RValue_Int64(int64_t(1) << 40), -1},
        {"int32 with bool", RValue_Int32(1), RValue_Bool(true), 0},
        {"number with undefined", RValue_Real(0), RValue_Undefined(), -1},
        {"undefined with number", RValue_Undefined(), RValue_Real(0), 1},
        {"undefined with undefined", RValue_Undefined(), RValue_Undefined(), 0},
        {"number with unset", RValue_Real(0), unset, -1},
        {"unset with number", unset, RValue_Real(0), 1},
        {"object with itself", obj, obj, 1},
        {"ptr lower", RValue_Ptr(reinterpret_cast<void*>(0x10)), RValue_Ptr(reinterpret_cast<void*>(0x20)), -1},
        {"ptr equal", RValue_Ptr(reinterpret_cast<void*>(0x10)), RValue_Ptr(reinterpret_cast<void*>(0x10)), 0},
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(RValue_Compare(&c.lhs, &c.rhs, Value_CompareEpsilon, false), c.expected) << c.what;
}

TEST(ValueCompare, EpsilonIsTheGlobalTolerance)
{
    RValue a = RValue_Real(1), b = RValue_Real(1.05);
    // The values are 0.05 apart, so a tolerance of 0.1 makes them equal and a tolerance of zero
    // puts the smaller first.
    EXPECT_EQ(RValue_Compare(&a, &b, 0.1, false), 0);
    EXPECT_EQ(RValue_Compare(&a, &b, 0.0, false), -1);
    RValue c = RValue_Real(1.00001);
    // With no tolerance a value must still equal itself, so a check for a difference strictly
    // below epsilon would not be enough alone.
    EXPECT_EQ(RValue_Compare(&a, &a, 0.0, false), 0);
    EXPECT_NE(RValue_Compare(&a, &c, 0.0, false), 0);
}

TEST(ValueCompare, StringsAgainstNumbersAndStrings)
{
    ErrorCapture errors;
    // The operands are of type Held here, unlike in CompareCase, because strings carry counted
    // references that have to last as long as the table.
    struct Case
    {
        const char* what;
        Held lhs;
        Held rhs;
        int expected;
    };
    RValue noText;
    noText.kind = uint32_t(RValueKind::String);
    noText.pRefString = nullptr;
    // Text against a number is compared exactly, so 5 and "5.000001" differ although the tolerance
    // passed in would cover them. Text that does not convert gives 1 on whichever side it stands.
    // Bytes compare as unsigned: 0xC3 is 195 and sorts after 'z' at 122, where a signed char would
    // sort before it.
    Case cases[] = {
        {"number with equal text", Held(RValue_Real(5)), Held(Str("5")), 0},
        {"no epsilon for text: 5 below 5.000001", Held(RValue_Real(5)), Held(Str("5.000001")), -1},
        {"no epsilon for text: 5.000001 above 5", Held(Str("5.000001")), Held(RValue_Real(5)), 1},
        {"text that is no number", Held(RValue_Real(5)), Held(Str("abc")), 1},
        {"text that is no number on the left", Held(Str("abc")), Held(RValue_Real(5)), 1},
        {"equal texts in distinct records", Held(Str("ab")), Held(Str("ab")), 0},
        {"bytewise order", Held(Str("a")), Held(Str("b")), -1},
        {"bytewise order, unsigned", Held(Str("\xC3\xA9")), Held(Str("z")), 1},
        {"missing text with empty text", Held(noText), Held(Str("")), 0},
        {"missing text with text", Held(noText), Held(Str("x")), 1},
        {"text with int32", Held(Str("12")), Held(RValue_Int32(12)), 0},
        {"int64 with text", Held(RValue_Int64(13)), Held(Str("12")), 1},
        {"text that is no integer", Held(Str("x")), Held(RValue_Int32(0)), 1},
        {"truth word with bool", Held(Str("TRUE")), Held(RValue_Bool(true)), 0},
        {"bool with truth word", Held(RValue_Bool(false)), Held(Str("true")), -1},
    };
    for (Case& c : cases)
        EXPECT_EQ(RValue_Compare(&c.lhs.v, &c.rhs.v, Value_CompareEpsilon, false), c.expected) << c.what;
    // Three rows hold text that cannot be converted, yet nothing may be reported, because the last
    // argument of the comparison is false.
    EXPECT_TRUE(errors.None()) << errors.All();
}

TEST(ValueCompare, ConversionFailureIsReportedOnlyWhenAsked)
{
    ErrorCapture errors;
    Held n(RValue_Real(5)), s(Str("abc"));
    // The last argument changes only the reporting: the result is 1 both times.
    EXPECT_EQ(RValue_Compare(&n.v, &s.v, Value_CompareEpsilon, false), 1);
    EXPECT_TRUE(errors.None());
    EXPECT_EQ(RValue_Compare(&n.v, &s.v, Value_CompareEpsilon, true), 1);
    EXPECT_TRUE(errors.Only("unable to convert string \"abc\" to float")) << errors.All();

    errors.Clear();
    // The other operand picks the type named in the message: float for a real, bool for a bool,
    // and int64 even for an int32.
    Held i(RValue_Int32(1));
    EXPECT_EQ(RValue_Compare(&s.v, &i.v, Value_CompareEpsilon, true), 1);
    EXPECT_TRUE(errors.Only("unable to convert string \"abc\" to int64")) << errors.All();

    errors.Clear();
    Held b(RValue_Bool(true));
    EXPECT_EQ(RValue_Compare(&b.v, &s.v, Value_CompareEpsilon, true), 1);
    EXPECT_TRUE(errors.Only("unable to convert string \"abc\" to bool")) << errors.All();
}

TEST(ValueCompare, ArraysCompareByRecord)
{
    // Both arrays get the same shape and contents, so only the identity of their records can tell
    // them apart. The alias shares the record of a and is equal to it.
    Held a, b;
    RValue_ArrayElementForWrite(&a.v, 0);
    RValue_ArrayElementForWrite(&b.v, 0);
    RValue alias(a.v);
    EXPECT_EQ(RValue_Compare(&a.v, &alias, 0, false), 0);
    EXPECT_EQ(RValue_Compare(&a.v, &b.v, 0, false), 1);
    // The copy took a reference of its own, which is given up by hand because alias is not wrapped
    // in a Held.
    RValue_Free(&alias);
}

TEST(ValueText, NumbersAndScalars)
{
    // Whole reals are written without decimals and others with two, so 1/3 becomes "0.33". 1e20 is
    // whole but too large for 64 bits, and it takes the form with decimals. Negative zero loses
    // its sign.
    const struct
    {
        RValue v;
        const char* text;
    } cases[] = {
        {RValue_Real(3), "3"},
        {RValue_Real(0.5), "0.50"},
        {RValue_Real(-2.5), "-2.50"},
        {RValue_Real(1.0 / 3.0), "0.33"},
        {RValue_Real(1e15), "1000000000000000"},
        {RValue_Real(1e20), "100000000000000000000.00"},
        {RValue_Real(-0.0), "0"},
        {RValue_Real(kNaN), "NaN"},
        {RValue_Real(kInf), "inf"},
        {RValue_Real(-kInf), "-inf"},
        {RValue_Int32(7), "7"},
        {RValue_Int32(-7), "-7"},
        {RValue_Int64(int64_t(1) << 40), "1099511627776"},
        {RValue_Bool(true), "1"},
        {RValue_Bool(false), "0"},
        {RValue_Undefined(), "undefined"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextOf(c.v), c.text) << c.text;

    // An object value with a null pointer is written as "null", although its kind is still object.
    RValue nullObject;
    nullObject.kind = uint32_t(RValueKind::Object);
    nullObject.pObj = nullptr;
    EXPECT_EQ(TextOf(nullObject), "null");
}

TEST(ValueText, StringsArraysAndCycles)
{
    Held s(Str("ab"));
    EXPECT_EQ(TextOf(s.v), "ab");

    Held a;
    for (int j = 0; j < 3; ++j)
        *RValue_ArrayElementForWrite(&a.v, j) = RValue_Real(j + 1);
    // The outer braces hold the rows, and each row is followed by a comma and a space. The space
    // before the closing brace then makes two in a row, which the expected text must keep.
    EXPECT_EQ(TextOf(a.v), "{ { 1,2,3 },  }");

    // A record without rows is different from no record at all: the first gives empty braces, the
    // second "undefined" inside them.
    Held empty;
    empty.v.kind = uint32_t(RValueKind::Array);
    empty.v.pRefArray = RefArray_Create(&empty.v);
    EXPECT_EQ(TextOf(empty.v), "{  }");

    Held noRecord;
    noRecord.v.kind = uint32_t(RValueKind::Array);
    noRecord.v.pRefArray = nullptr;
    EXPECT_EQ(TextOf(noRecord.v), "{ undefined }");

    // An array holding itself writes the inner reference as undefined, and the
    // guard does not stick to the next outermost call.
    Held self;
    RValue_ArrayElementForWrite(&self.v, 0);
    RValue_ArraySetElement(&self.v, &self.v, 0);
    // The outer call opens the array and its row, then meets the same array as element 0 and
    // writes it as "{ undefined }" instead of descending again.
    EXPECT_EQ(TextOf(self.v), "{ { { undefined } },  }");
    EXPECT_EQ(TextOf(self.v), "{ { { undefined } },  }");
    // Break the cycle so the array can be freed.
    *RValue_ArrayElementPtr(&self.v, 0) = RValue_Real(0);

    // Writing element 1 first fills element 0 with a zero, giving "0,4". Address 32000 is element
    // 0 of row 1, so the bool lands in a second row.
    Held two;
    *RValue_ArrayElementForWrite(&two.v, 1) = RValue_Int32(4);
    *RValue_ArrayElementForWrite(&two.v, 32000) = RValue_Bool(true);
    EXPECT_EQ(TextOf(two.v), "{ { 0,4 }, { 1 },  }");
}

TEST(ValueText, UnsetIsAnError)
{
    ErrorCapture errors;
    RValue unset;
    // Unset has no text form, so the result is empty and an error is raised, whereas undefined is
    // written out as a word.
    EXPECT_EQ(TextOf(unset), "");
    EXPECT_TRUE(errors.Only("STRING argument is unset")) << errors.All();
}

TEST(ValueText, BuilderRefusesUndefined)
{
    ErrorCapture errors;
    // Undefined is refused here although it has a text form of its own. The builder skips it,
    // keeps what it holds and accepts the next value, so the two numbers end up side by side.
    StringBuilder b;
    RValue n = RValue_Real(2.5), u = RValue_Undefined();
    b.AppendValue(&n);
    b.AppendValue(&u);
    b.AppendValue(&n);
    EXPECT_STREQ(b.Text(), "2.502.50");
    EXPECT_TRUE(errors.Only("unable to add undefined to a string")) << errors.All();
}

TEST(ValueKinds, NamesAndSize)
{
    // A change to the fields that alters the size stops the build here, before a test can run.
    static_assert(sizeof(RValue) == 16);
    // The kinds are written as plain numbers so that renumbering them shows up. Numbers past the
    // last known kind must give "unknown" rather than read beyond the names.
    const struct
    {
        uint32_t kind;
        const char* name;
    } cases[] = {
        {0, "number"},
        {1, "string"},
        {2, "array"},
        {3, "ptr"},
        {4, "vec3"},
        {5, "undefined"},
        {6, "object"},
        {7, "int32"},
        {8, "vec4"},
        {9, "vec44"},
        {10, "int64"},
        {11, "accessor"},
        {12, "null"},
        {13, "bool"},
        {14, "iterator"},
        {15, "unknown"},
        {0xFFFFFF, "unknown"},
        // The upper byte of the kind word is not part of the kind.
        {0x40000000u | 7, "int32"},
    };
    for (const auto& c : cases) {
        RValue v;
        v.kind = c.kind;
        // With a null payload, a string, array or object kind set by hand does not carry a stray
        // pointer.
        v.ptr = nullptr;
        EXPECT_STREQ(RValue_KindName(&v), c.name) << c.kind;
    }
}

TEST(ValueText, IntToTextRadix)
{
    // The longest result, 64 binary digits with a sign and the terminator, takes 66 bytes, so 80
    // are enough for any radix from 2 up.
    char buf[80];
    EXPECT_STREQ(IntToText(-255, buf, 10), "-255");
    EXPECT_STREQ(IntToText(255, buf, 16), "ff");
    EXPECT_STREQ(IntToText(5, buf, 2), "101");
    // The lowest int64 has no positive counterpart in the same type, so a conversion that simply
    // negated its input would go wrong on this value.
    EXPECT_STREQ(IntToText(INT64_MIN, buf, 10), "-9223372036854775808");
}

}  // namespace
