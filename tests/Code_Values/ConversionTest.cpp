// Value converters, argument readers and the scratch text.
#include "Code/Code_Conversion.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RefArray.h"
#include "ValueTestSupport.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <set>

namespace {

// Runs the readers as if called by the built-in "probe_builtin".
class ReaderTest : public ::testing::Test
{
protected:
    // The readers take the function name for their messages from g_pCurrentBuiltin, so the fixture
    // points it at a row of its own. The previous pointer is kept because m_row dies with the
    // fixture, and a pointer left on it would dangle.
    void SetUp() override
    {
        m_row.name = "probe_builtin";
        m_saved = g_pCurrentBuiltin;
        g_pCurrentBuiltin = &m_row;
    }
    void TearDown() override
    {
        g_pCurrentBuiltin = m_saved;
        // Pointers handed out by KTGetString point into the scratch text when a value had to be
        // formatted, so they must not be used after this reset.
        ScratchText_Reset();
    }
    BuiltinFunctionRow m_row{};
    const BuiltinFunctionRow* m_saved = nullptr;
    ErrorCapture errors;
};

TEST_F(ReaderTest, NumericReadersTable)
{
    // The readers differ outside their range. 5e9 as int32 keeps the low 32 bits, 5000000000 -
    // 4294967296 = 705032704, while uint32 stops at 0xFFFFFFFF. Negatives do wrap for uint32: -3.9
    // is cut to -3 and gives 0xFFFFFFFD. NaN and 1e30 become INT64_MIN, whose low 32 bits are 0,
    // hence the int32 result of 0.
    struct Case
    {
        const char* what;
        double in;
        int32_t i32;
        int64_t i64;
        uint32_t u32;
    } cases[] = {
        {"3.9", 3.9, 3, 3, 3u},
        {"-3.9", -3.9, -3, -3, 0xFFFFFFFDu},
        {"5e9: low 32 bits", 5000000000.0, 705032704, 5000000000LL, 0xFFFFFFFFu},
        {"1e30: outside 64 bits", 1e30, 0, INT64_MIN, 0xFFFFFFFFu},
        {"-1", -1.0, -1, -1, 0xFFFFFFFFu},
        {"2^32 - 1", 4294967295.0, -1, 4294967295LL, 0xFFFFFFFFu},
        {"1e10", 1e10, 1410065408, 10000000000LL, 0xFFFFFFFFu},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 0, INT64_MIN, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        RValue arg = RValue_Real(c.in);
        EXPECT_EQ(KTGetInt32(&arg, 0), c.i32) << c.what;
        EXPECT_EQ(KTGetInt64(&arg, 0), c.i64) << c.what;
        EXPECT_EQ(KTGetUint32(&arg, 0), c.u32) << c.what;
    }
    EXPECT_TRUE(errors.None()) << errors.All();
}

TEST_F(ReaderTest, TruthAndIntegerKinds)
{
    // A real counts as true only above one half, so 0.5 is false and 0.51 is true. Undefined reads
    // as false here without a message, although KTGetInt32 reports it as a type error.
    RValue args[] = {RValue_Real(0.5),
                     RValue_Real(0.51),
                     RValue_Undefined(),
                     RValue_Bool(true),
                     RValue_Int32(0),
                     RValue_Int64(2),
                     RValue_Int64((int64_t(1) << 32) + 7)};
    // A bool is not held to the threshold for reals: with a payload of 0.2 it still reads as true.
    args[3].val = 0.2;
    EXPECT_FALSE(KTGetBool(args, 0));
    EXPECT_TRUE(KTGetBool(args, 1));
    EXPECT_FALSE(KTGetBool(args, 2));
    EXPECT_TRUE(KTGetBool(args, 3));
    EXPECT_FALSE(KTGetBool(args, 4));
    EXPECT_TRUE(KTGetBool(args, 5));
    // An int64 is cut to its low 32 bits, so 2^32 + 7 gives 7. The unsigned reader does the same
    // here, whereas a real of that size would stop at 0xFFFFFFFF.
    EXPECT_EQ(KTGetInt32(args, 6), 7);
    EXPECT_EQ(KTGetUint32(args, 6), 7u);
    EXPECT_EQ(KTGetReal(args, 5), 2.0);
    EXPECT_EQ(KTGetFloat(args, 1), 0.51f);
    EXPECT_EQ(KTGetPtrOrInt(args, 6), 7);
    EXPECT_TRUE(errors.None()) << errors.All();
}

TEST_F(ReaderTest, DigitFirstStringsConvert)
{
    Held args[] = {Held(Str("12")), Held(Str("0x1F")), Held(Str("  7")), Held(Str("12abc"))};
    EXPECT_EQ(KTGetReal(&args[0].v, 0), 12.0);
    EXPECT_EQ(KTGetInt32(&args[0].v, 0), 12);
    EXPECT_EQ(KTGetInt64(&args[1].v, 0), 31);
    EXPECT_EQ(KTGetUint32(&args[0].v, 0), 12u);
    EXPECT_EQ(KTGetFloat(&args[0].v, 0), 12.0f);
    EXPECT_TRUE(errors.None()) << errors.All();

    // The leading digit lets "12abc" past the type check, but the rest of the text makes the
    // conversion fail, so the result is 0 with a message. RValue_ToReal is looser and returns 12
    // for the same text.
    EXPECT_EQ(KTGetInt32(&args[3].v, 0), 0);
    EXPECT_TRUE(errors.Only(
        "probe_builtin argument 1 unable to convert to integer from provided string (12abc), result is nan"))
        << errors.All();
}

TEST_F(ReaderTest, TypeErrorMessagesNameBuiltinPositionAndKind)
{
    using Reader = void (*)(const RValue*, int);
    // Lambdas without captures bring readers of different return types under one pointer type, and
    // each checks its own fallback: zero, false or an empty text, but -1 for KTGetPtrOrInt. The
    // int64 and pointer rows expect a message without a tag in brackets.
    struct Case
    {
        const char* what;
        Reader read;
        const char* expecting;
    } cases[] = {
        {"bool", [](const RValue* a, int i) { EXPECT_FALSE(KTGetBool(a, i)); }, "expecting a Number (KTGB)"},
        {"real", [](const RValue* a, int i) { EXPECT_EQ(KTGetReal(a, i), 0.0); }, "expecting a Number (KTGR)"},
        {"float", [](const RValue* a, int i) { EXPECT_EQ(KTGetFloat(a, i), 0.0f); }, "expecting a Number (KTGF)"},
        {"int32", [](const RValue* a, int i) { EXPECT_EQ(KTGetInt32(a, i), 0); }, "expecting a Number (KTGI32)"},
        {"int64", [](const RValue* a, int i) { EXPECT_EQ(KTGetInt64(a, i), 0); }, "expecting a Number"},
        {"uint32", [](const RValue* a, int i) { EXPECT_EQ(KTGetUint32(a, i), 0u); }, "expecting a Number (KTGU32)"},
        {"ptr or int", [](const RValue* a, int i) { EXPECT_EQ(KTGetPtrOrInt(a, i), -1); },
         "expecting a Number or Pointer"},
        {"string", [](const RValue* a, int i) { EXPECT_STREQ(KTGetString(a, i), ""); }, "expecting a String (KTGS)"},
    };
    // The first argument is a valid number, so a reader that ignored its index would raise no
    // error and fail the test.
    Held args[2];
    args[0].v = RValue_Real(0);
    *RValue_ArrayElementForWrite(&args[1].v, 0) = RValue_Real(1);
    for (const Case& c : cases) {
        errors.Clear();
        // Index 1 steps from args[0].v to args[1].v, which works only while Held is the same size
        // as RValue. The message counts from one and therefore says argument 2.
        c.read(&args[0].v, 1);
        std::string expected = std::string("probe_builtin argument 2 incorrect type (array) ") + c.expecting;
        EXPECT_TRUE(errors.Only(expected)) << c.what << ": " << errors.All();
        EXPECT_EQ(errors.All().find(expected + " ("), std::string::npos) << c.what;  // no tag beyond the one given
    }
}

TEST_F(ReaderTest, NonDigitStringsAreTypeErrors)
{
    // The first character decides: a sign, a point, a space, a letter or no character at all makes
    // the text a wrong type. The message then differs from the failed conversion of "12abc", which
    // starts with a digit.
    const char* texts[] = {"-12", "+1", ".5", " 1", "abc", ""};
    for (const char* t : texts) {
        errors.Clear();
        Held arg(Str(t));
        EXPECT_EQ(KTGetReal(&arg.v, 0), 0.0) << t;
        EXPECT_TRUE(errors.Only("probe_builtin argument 1 incorrect type (string) expecting a Number (KTGR)"))
            << t << ": " << errors.All();
    }
    errors.Clear();
    RValue undef = RValue_Undefined();
    EXPECT_EQ(KTGetInt32(&undef, 0), 0);
    EXPECT_TRUE(errors.Only("probe_builtin argument 1 incorrect type (undefined) expecting a Number (KTGI32)"))
        << errors.All();
    errors.Clear();
    // Even a text of digits is refused here: KTGetPtrOrInt does not convert strings, and its
    // fallback is -1 rather than 0.
    Held s(Str("1"));
    EXPECT_EQ(KTGetPtrOrInt(&s.v, 0), -1);
    EXPECT_TRUE(errors.Only("incorrect type (string) expecting a Number or Pointer")) << errors.All();
}

TEST_F(ReaderTest, StringReaderFormatsIntoScratchText)
{
    RValue args[] = {RValue_Real(2.5), RValue_Int64(5), RValue_Bool(true), RValue_Real(1e20)};
    // The four results are compared only after the last call, so a later call must not overwrite
    // the text of an earlier one.
    const char* a = KTGetString(args, 0);
    const char* b = KTGetString(args, 1);
    const char* c = KTGetString(args, 2);
    const char* d = KTGetString(args, 3);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, "2.50");
    EXPECT_STREQ(b, "5");
    EXPECT_STREQ(c, "1");
    EXPECT_STREQ(d, "100000000000000000000.00");
    Held s(Str("own"));
    EXPECT_EQ(KTGetString(&s.v, 0), RValue_StringPtr(&s.v));  // not copied
    // A value of string kind without a record reads as an empty text and is not an error.
    RValue noText;
    noText.kind = uint32_t(RValueKind::String);
    noText.pRefString = nullptr;
    EXPECT_STREQ(KTGetString(&noText, 0), "");
    EXPECT_TRUE(errors.None()) << errors.All();
}

TEST(ScratchText, PiecesStayValidAcrossGrowth)
{
    // The sizes run from 1 to 37 bytes and add up to 37965, enough to make the store grow if its
    // first block is smaller. Neighbouring pieces get different letters, so an overlap shows up in
    // the byte check below, as would a piece lost or moved by growth.
    std::vector<char*> pieces;
    for (int n = 0; n < 2000; ++n) {
        char* p = ScratchText_Alloc(1 + n % 37);
        memset(p, 'a' + n % 26, size_t(1 + n % 37));
        pieces.push_back(p);
    }
    std::set<char*> distinct(pieces.begin(), pieces.end());
    EXPECT_EQ(distinct.size(), pieces.size());
    for (int n = 0; n < 2000; ++n)
        for (int k = 0; k < 1 + n % 37; ++k)
            ASSERT_EQ(pieces[size_t(n)][k], 'a' + n % 26) << n;
    // The pieces are dead from here on. The next allocation shows that the store can be used again
    // after a reset.
    ScratchText_Reset();
    char* again = ScratchText_Alloc(8);
    EXPECT_NE(again, nullptr);
    ScratchText_Reset();
}

// One value with the message expected from each converter, in the order the loop calls them. A
// null message means that the conversion must stay silent, not that it goes unchecked.
struct ConvCase
{
    const char* what;
    Held v;
    const char* boolError;
    const char* i32Error;
    const char* i64Error;
    const char* ptrError;
    const char* realError;
};

TEST(ValueConverters, ErrorTable)
{
    ErrorCapture errors;
    Held arr;
    RValue_ArrayElementForWrite(&arr.v, 0);
    // The converters should go by the kind alone, so the object is a bare value with some non-null
    // address. Its kind number, 6, appears in the messages.
    RValue obj;
    obj.kind = uint32_t(RValueKind::Object);
    obj.ptr = &obj;
    RValue vec4;
    vec4.kind = uint32_t(RValueKind::Vec4);
    // The texts have to match the converters to the letter: an array is reported with INT64, the
    // other kinds with I64. A null ptr fails only as a bool and otherwise gives a silent zero.
    ConvCase cases[] = {
        {"array", Held(RValue(arr.v)), "bool argument is array", "I32 argument is array", "INT64 argument is array",
         "PTR argument is array", "REAL argument is array"},
        {"undefined", Held(RValue_Undefined()), nullptr, "I32 argument is undefined", "I64 argument is undefined",
         "PTR argument is undefined", "REAL argument is undefined"},
        {"unset", Held(), "bool argument is unset", "I32 argument is unset", "I64 argument is unset",
         "PTR argument is unset", "REAL argument is unset"},
        {"ptr", Held(RValue_Ptr(nullptr)), "bool argument is ptr", nullptr, nullptr, nullptr, nullptr},
        {"object", Held(obj), "bool argument incorrect type 6", "I32 argument incorrect type 6",
         "I64 argument incorrect type 6", nullptr, "REAL argument incorrect type 6"},
        {"vec4", Held(vec4), "bool argument incorrect type 8", "I32 argument incorrect type 8",
         "I64 argument incorrect type 8", "PTR argument incorrect type 8", "REAL argument incorrect type 8"},
        {"bad text", Held(Str("yes")), "unable to convert string \"yes\" to bool",
         "unable to convert string \"yes\" to integer", "unable to convert string \"yes\" to int64", nullptr,
         "unable to convert string \"yes\" to number"},
    };
    // Clearing after every check keeps the message of one converter from being counted against the
    // next.
    auto check = [&](const char* what, const char* expected) {
        if (expected)
            EXPECT_TRUE(errors.Only(expected)) << what << ": " << errors.All();
        else
            EXPECT_TRUE(errors.None()) << what << ": " << errors.All();
        errors.Clear();
    };
    for (ConvCase& c : cases) {
        errors.Clear();
        EXPECT_FALSE(RValue_ToBool(&c.v.v));
        check(c.what, c.boolError);
        EXPECT_EQ(RValue_ToInt32(&c.v.v), 0);
        check(c.what, c.i32Error);
        EXPECT_EQ(RValue_ToInt64(&c.v.v), 0);
        check(c.what, c.i64Error);
        // Only the message is compared for this converter. TextAndNumbers checks an actual pointer
        // result.
        RValue_ToPtr(&c.v.v);
        check(c.what, c.ptrError);
        EXPECT_EQ(RValue_ToReal(&c.v.v), 0.0);
        check(c.what, c.realError);
    }
}

TEST(ValueConverters, TextAndNumbers)
{
    ErrorCapture errors;
    // Truth words are accepted in capitals, and text for a pointer is read as hexadecimal without
    // a prefix, so "ff" gives 255.
    Held upper(Str("TRUE")), point(Str("0.7")), hex(Str("ff")), trailing(Str("12abc")), big(Str("99999999999"));
    EXPECT_TRUE(RValue_ToBool(&upper.v));
    EXPECT_TRUE(RValue_ToBool(&point.v));
    EXPECT_EQ(RValue_ToPtr(&hex.v), reinterpret_cast<void*>(uintptr_t(255)));
    EXPECT_EQ(RValue_ToReal(&trailing.v), 12.0);
    // These converters stop at the limits of int32, for text as well as for reals: 99999999999
    // gives INT32_MAX and -2.5e9 gives INT32_MIN. KTGetInt32 would keep the low 32 bits of such a
    // real instead.
    EXPECT_EQ(RValue_ToInt32(&big.v), INT32_MAX);
    EXPECT_EQ(RValue_ToInt64(&big.v), 99999999999LL);
    RValue r = RValue_Real(-2.5e9);
    EXPECT_EQ(RValue_ToInt32(&r), INT32_MIN);
    EXPECT_EQ(RValue_ToInt64(&r), -2500000000LL);
    // Truth is not a test for nonzero: an int32 of -1 is false, just as negative numbers lie below
    // one half.
    RValue i = RValue_Int32(-1);
    EXPECT_FALSE(RValue_ToBool(&i));
    EXPECT_EQ(RValue_ToInt64(&i), -1);
    EXPECT_TRUE(errors.None()) << errors.All();
}

}  // namespace
