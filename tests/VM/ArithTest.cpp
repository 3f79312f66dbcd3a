// Arithmetic, bitwise and comparison instructions: results by operand types,
// the error texts of bad operand kinds, and the faults that must not crash
// (integer division by zero, the most negative integer divided by -1).
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RefArray.h"
#include "VMFixture.h"

#include <cmath>
#include <limits>

namespace {

// Runs tiny bytecode scripts through the interpreter and compares each result or error text with a
// table. SetUp loads the text below before each test and makes the instance whose variables the
// self. pushes read. Rows name scripts by their label, so a script renamed here must be renamed in
// the tables too. The value pushed first is the left operand. Run hands back the result, while
// Errored and LastError tell how the run ended.
const char* kProgram = R"(
.script add_wrap
  push.i 2147483647
  push.i 1
  add.i.i
  conv.i.v
  ret.v
.script add_d_s
  push.d 1.5
  push.s "2.7"
  conv.s.v
  add.v.d
  ret.v
.script add_d_bad
  push.d 1.5
  push.s "abc"
  conv.s.v
  add.v.d
  ret.v
.script concat
  push.s "ab"
  conv.s.v
  push.s "cd"
  conv.s.v
  add.v.v
  ret.v
.script mul_repeat
  push.d 3
  conv.d.v
  push.s "ab"
  conv.s.v
  mul.v.v
  ret.v
.script mul_string_left
  push.s "ab"
  conv.s.v
  push.d 3
  conv.d.v
  mul.v.v
  ret.v
.script rem_d
  push.d 7.9
  push.d 2.5
  rem.d.d
  ret.d
.script rem_zero
  push.d 1
  push.d 0.5
  rem.d.d
  ret.d
.script mod_neg
  push.i -7
  push.i 3
  mod.i.i
  ret.i
.script mod_tiny
  push.d 5.5
  push.d 1e-11
  mod.d.d
  ret.d
.script mod_zero
  push.i 5
  push.i 0
  mod.i.i
  ret.i
.script mod_min
  push.i -2147483648
  push.i -1
  mod.i.i
  ret.i
.script div_inf
  push.d 1
  push.d 0
  div.d.d
  ret.d
.script div_zero
  push.i 7
  push.i 0
  div.i.i
  ret.i
.script div_min
  push.i -2147483648
  push.i -1
  div.i.i
  ret.i
.script div_min64
  push.l -9223372036854775808
  push.l -1
  div.l.l
  ret.l
.script rem_zero_l
  push.l 5
  push.i 0
  rem.i.l
  ret.l
.script eq_tolerant
  push.d 0.1
  push.d 0.2
  add.d.d
  push.d 0.3
  set.d.d eq
  ret.b
.script eq_far
  push.d 1
  push.d 1.00002
  set.d.d eq
  ret.b
.script undef_ne
  push.v self.u1
  push.v self.u2
  set.v.v ne
  ret.b
.script str_num_eq
  push.s "abc"
  push.i 1
  set.i.s eq
  ret.b
.script str_num_lt
  push.s "abc"
  push.d 1
  set.d.s lt
  ret.b
.script shr_neg
  push.i -8
  push.i 1
  shr.i.i
  ret.i
.script shr_clear
  push.i -8
  push.i 1
  shr.i.i 0x8000
  ret.i
.script not_bool
  push.b 2
  not.b
  ret.b
.script not_int
  push.i 0
  not.i
  ret.i
.script sub_array
  push.v self.arr
  push.d 1
  sub.d.v
  ret.v
.script sub_undef_left
  push.v self.u1
  push.d 1
  sub.d.v
  ret.v
.script mul_array
  push.d 1
  conv.d.v
  push.v self.arr
  mul.v.v
  ret.v
.script sub_pair
  push.f 1
  push.f 2
  sub.f.f
  ret.d
.script and_bools
  push.b 1
  push.b 0
  or.b.b
  ret.b
.script xor_d
  push.d 6
  push.d 3
  xor.d.d
  ret.d
.script or_arg
  push.v arg.0
  push.i 0
  or.i.v
  ret.v
.script shl_l
  push.l 1
  push.i 40
  shl.i.l
  ret.l
.script neg_array
  push.v self.arr
  neg.v
  ret.v
.script not_array
  push.v self.arr
  not.v
  ret.v
.script neg_zero
  push.d 0
  neg.d
  ret.d
.script obj_add
  push.d 2
  conv.d.v
  push.s "x"
  conv.s.v
  add.v.v 0x100
  ret.v
.script obj_strict
  push.d 1
  conv.d.v
  push.s "1"
  conv.s.v
  set.v.v 14
  ret.b
.script obj_loose
  push.d 1
  conv.d.v
  push.s "1"
  conv.s.v
  set.v.v 12
  ret.b
)";

// The loop tries error first, then text, then number, and the first one set decides the check. A
// row with none set would only require a run without an error.
struct Case
{
    const char* script;
    double number;      // expected numeric result (NaN: none expected)
    const char* text;   // expected string result, or null
    const char* error;  // expected error message, or null
};

// NaN equals nothing, itself included, so the loop has to recognise it with std::isnan.
const double kNone = std::numeric_limits<double>::quiet_NaN();

struct ArithTest : VMFixture
{
    // Owned by the fixture. It stays null when Load fails, and deleting null in TearDown does
    // nothing.
    CInstance* self = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(Load(kProgram));
        self = new CInstance(0, 0, 100001, 0, false);
        // self.arr holds an array; self.u1 and self.u2 hold undefined.
        RValue one = RValue_Real(1);
        // The id comes from the same name the scripts spell after self., so both reach one
        // variable.
        RValue* arr = self->GetSlotPtr(Code_Variable_FindId("arr"));
        RValue_SetElement(arr, &one, 0);
        *self->GetSlotPtr(Code_Variable_FindId("u1")) = RValue_Undefined();
        *self->GetSlotPtr(Code_Variable_FindId("u2")) = RValue_Undefined();
    }
    void TearDown() override
    {
        delete self;
        VMFixture::TearDown();
    }
};

}  // namespace

// Equality allows a small difference: 0.1 + 0.2 equals 0.3 despite rounding, but 1 and 1.00002 are
// too far apart. obj_strict and obj_loose both compare 1 with "1", and only the comparison number,
// 14 or 12, makes the answer 0 or 1.
TEST_F(ArithTest, ResultsAndErrorsByOperandTypes)
{
    // rem gives the whole quotient, 3 for 7.9 by 2.5, and counts a divisor of 0.5 as zero. mod
    // keeps the sign of the left operand, so -7 by 3 gives -1. Doubles divided by zero give
    // infinity, while integers raise an error. The most negative integer by -1 has no quotient
    // that fits, yet its mod is 0. In shr_clear, -8 shifted by 1 is 0xFFFFFFFC, and clearing the
    // top bit leaves 0x7FFFFFFC.
    const Case cases[] = {
        {"add_wrap", -2147483648.0, nullptr, nullptr},
        {"add_d_s", 3.5, nullptr, nullptr},
        {"add_d_bad", kNone, nullptr, "unable to convert string \"abc\" to float"},
        {"concat", kNone, "abcd", nullptr},
        {"mul_repeat", kNone, "ababab", nullptr},
        {"mul_string_left", kNone, nullptr, "DoMul :: Execution Error"},
        {"rem_d", 3.0, nullptr, nullptr},
        {"rem_zero", kNone, nullptr, "DoRem :: Divide by zero"},
        {"mod_neg", -1, nullptr, nullptr},
        {"mod_tiny", kNone, nullptr, "DoMod :: Divide by zero"},
        {"mod_zero", kNone, nullptr, "DoMod :: Divide by zero"},
        {"mod_min", 0, nullptr, nullptr},
        {"div_inf", std::numeric_limits<double>::infinity(), nullptr, nullptr},
        {"div_zero", kNone, nullptr, "DoDiv :: Divide by zero"},
        {"div_min", kNone, nullptr, "DoDiv :: Integer overflow"},
        {"div_min64", kNone, nullptr, "DoDiv :: Integer overflow"},
        {"rem_zero_l", kNone, nullptr, "DoRem :: Divide by zero"},
        {"eq_tolerant", 1, nullptr, nullptr},
        {"eq_far", 0, nullptr, nullptr},
        {"undef_ne", 1, nullptr, nullptr},
        {"str_num_eq", 0, nullptr, nullptr},
        {"str_num_lt", kNone, nullptr, "unable to convert string \"abc\" to float"},
        {"shr_neg", -4, nullptr, nullptr},
        {"shr_clear", double(0x7FFFFFFC), nullptr, nullptr},
        {"not_bool", 0, nullptr, nullptr},
        {"not_int", -1, nullptr, nullptr},
        {"sub_array", kNone, nullptr, "DoSub :2: illegal array use"},
        {"sub_undef_left", kNone, nullptr, "DoSub :2: undefined value"},
        {"mul_array", kNone, nullptr, "illegal array use"},
        {"sub_pair", kNone, nullptr, "DoSub:: Execution Error"},
        {"and_bools", 1, nullptr, nullptr},
        {"xor_d", 5, nullptr, nullptr},
        {"shl_l", double(int64_t(1) << 40), nullptr, nullptr},
        {"obj_add", kNone, "2x", nullptr},
        {"obj_strict", 0, nullptr, nullptr},
        {"obj_loose", 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // An error must not carry over from the row before: rem_d expects none right after
        // mul_string_left has failed.
        RValue r = Run(c.script, {}, self);
        if (c.error != nullptr) {
            EXPECT_TRUE(Errored());
            EXPECT_EQ(LastError(), c.error);
        } else {
            EXPECT_FALSE(Errored()) << LastError();
            if (c.text != nullptr) {
                EXPECT_EQ(r.Kind(), RValueKind::String);
                EXPECT_EQ(Str(r), c.text);
            } else if (!std::isnan(c.number)) {
                // A 64-bit result is read from v64, the other kinds from val. The 2 to the power
                // 40 of shl_l is exact as a double, so plain equality works.
                double got = r.Kind() == RValueKind::Int64 ? double(r.v64) : r.val;
                EXPECT_EQ(got, c.number);
            }
        }
        RValue_Free(&r);
    }
}

// neg and not of an array on the stack: the stack's copy is released once,
// and the array stays whole for the variable that still holds it.
TEST_F(ArithTest, NegOrNotOfAnArrayLeavesTheArrayToItsVariable)
{
    const struct
    {
        const char* script;
        const char* error;
    } cases[] = {{"neg_array", "DoNeg :1: illegal array use"}, {"not_array", "DoNot :: illegal array use"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        RValue r = Run(c.script, {}, self);
        EXPECT_EQ(LastError(), c.error);
        RValue_Free(&r);
        RValue* arr = self->GetSlotPtr(Code_Variable_FindId("arr"));
        ASSERT_EQ(arr->Kind(), RValueKind::Array);
        ASSERT_NE(arr->pRefArray, nullptr);
        // Only the variable's own reference may remain: a missing release would leave 2, and one
        // too many could free the array under the variable.
        EXPECT_EQ(arr->pRefArray->m_refCount, 1);
        ASSERT_NE(RValue_ArrayElementPtr(arr, 0), nullptr);
        EXPECT_EQ(RValue_ArrayElementPtr(arr, 0)->val, 1.0);
    }
}

// A bitwise operation cuts a number to a 64-bit integer; one out of that
// range, or NaN, becomes the most negative integer.
TEST_F(ArithTest, BitwiseOperandsOutOfRangeBecomeTheMostNegativeInteger)
{
    // Minus 2 to the power 63, which a double holds exactly.
    const double kMin = -9223372036854775808.0;
    const struct
    {
        double in, out;
    } cases[] = {
        {5.7, 5},
        {-5.7, -5},
        {1e19, kMin},
        {-1e19, kMin},
        {9223372036854775808.0, kMin},
        {std::numeric_limits<double>::quiet_NaN(), kMin},
        {std::numeric_limits<double>::infinity(), kMin},
    };
    // Plus 2 to the power 63 is one more than the largest 64-bit integer, so it already counts as
    // out of range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Combining with 0 changes no bit, so the result shows the conversion alone: -5.7 gives
        // -5, cut toward zero.
        RValue r = Run("or_arg", {RValue_Real(c.in)}, self);
        EXPECT_FALSE(Errored()) << LastError();
        EXPECT_EQ(r.Kind(), RValueKind::Number);
        EXPECT_EQ(r.val, c.out);
        RValue_Free(&r);
    }
}

TEST_F(ArithTest, NegativeZeroKeepsItsSign)
{
    RValue r = Run("neg_zero", {}, self);
    EXPECT_EQ(r.val, 0.0);
    // -0.0 == 0.0 holds, so the check above passes for either zero and only the sign bit tells
    // them apart.
    EXPECT_TRUE(std::signbit(r.val));
}
