// The numeric built-ins through the gateway: exact results, precision classes,
// snapping, aggregates, random numbers, epsilon, type tests and conversions.
#include "Base/Common.h"
#include "Function/Function_Math.h"
#include "FunctionsFixture.h"

#include <cmath>
#include <limits>
#include <set>

namespace {

// The fixture registers the math rows anew for each test, after the base fixture is ready, so that
// the tests can reach the built-ins by name. The tests then compare values with plain ==, not with
// the runtime's own tolerance, and take the error text afterwards to prove that a call was quiet
// or complained as expected.
struct MathTest : FunctionsFixture
{
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        InitFunctions_Math();
        // Value_CompareEpsilon is a global that math_set_epsilon changes, so its value is kept
        // here for TearDown.
        saved = Value_CompareEpsilon;
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed assertion, so a changed epsilon can't leak
        // into the next test.
        Value_CompareEpsilon = saved;
        FunctionsFixture::TearDown();
    }
    double saved = 0;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One row of the table: the built-in's name, its arguments as plain doubles and the exact result.
// An empty args list is a call with no arguments.
struct Case
{
    const char* name;
    std::vector<double> args;
    double expected;
};

// NaN is unequal to itself, so an expected NaN needs its own branch. The other branch uses ==,
// which takes 0 and -0 as equal: a row that expects 0 doesn't settle the sign of the zero.
void ExpectExact(const Case& c, double got)
{
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(got)) << c.name;
    else
        EXPECT_EQ(got, c.expected) << c.name << " gave " << got;
}

// Wraps each double as a Number and calls through the gateway. A result of another kind fails the
// test but val is still returned, since a fatal ASSERT can't be used in a function that returns a
// value.
double CallReal(const char* name, const std::vector<double>& args)
{
    std::vector<RValue> values;
    for (double d : args)
        values.push_back(RValue_Real(d));
    RValue r = FunctionsFixture::CallValues(name, values);
    EXPECT_EQ(r.Kind(), RValueKind::Number) << name;
    return r.val;
}

// The examples of the numeric built-ins, compared exactly.
TEST_F(MathTest, ExactResultsOfTheNumericBuiltins)
{
    // The nearest float to pi, which widens to 3.1415927410125732, the constant in the degtorad
    // and radtodeg rows. The expected values below must go through the same float steps as the
    // built-ins: for dsin(30), 30.0f * pi / 180.0f is worked out in float, widened for std::sin
    // and narrowed again. Computing them in double would differ in the last digits and fail the
    // exact comparison.
    const float pi = 3.1415927f;
    const Case cases[] = {
        // Ties to even, through a 64-bit integer.
        {"round", {0.5}, 0},
        {"round", {1.5}, 2},
        {"round", {2.5}, 2},
        {"round", {-0.5}, 0},
        {"round", {-1.5}, -2},
        {"round", {2.7}, 3},
        {"round", {kNaN}, 0},
        {"round", {kInf}, 0},
        {"round", {1e19}, 0},
        {"sign", {kNaN}, -1},
        {"sign", {-0.0}, 0},
        {"sign", {-3}, -1},
        {"sign", {0.001}, 1},
        {"abs", {-2.5}, 2.5},
        {"floor", {-1.5}, -2},
        {"ceil", {-1.5}, -1},
        {"frac", {-1.25}, -0.25},
        {"frac", {3.75}, 0.75},
        {"sqr", {-3}, 9},
        {"sqrt", {16}, 4},
        {"power", {2, 10}, 1024},
        {"power", {-8, 1.0 / 3}, kNaN},
        {"logn", {2, 8}, std::log(8.0) / std::log(2.0)},
        {"log2", {8}, std::log(8.0) / std::log(2.0)},
        {"log10", {1000}, 3},
        {"ln", {0}, -kInf},
        {"exp", {0}, 1},
        {"degtorad", {180}, 180 * 3.1415927410125732 / 180},
        {"radtodeg", {3.1415927410125732}, 180},
        {"lerp", {10, 20, 0.25}, 12.5},
        {"clamp", {5, 10, 0}, 0},
        {"clamp", {-5, 0, 10}, 0},
        {"clamp", {kNaN, 0, 10}, kNaN},
        // Single precision, snapped below 1e-5.
        {"dsin", {180}, 0},
        {"dcos", {90}, 0},
        {"sin", {double(pi)}, 0},
        {"dsin", {30}, double(float(std::sin(double(30.0f * pi / 180.0f))))},
        {"sin", {0.1}, double(float(std::sin(double(0.1f))))},
        {"dtan", {45}, double(float(std::tan(double(45.0f * pi / 180.0f))))},
        {"arctan2", {1, 1}, double(float(std::atan2(1.0, 1.0)))},
        {"darctan2", {1, 0}, 90},
        {"darctan", {1}, double(float(std::atan(1.0)) * 180.0f / pi)},
        {"darcsin", {1}, 90},
        {"darccos", {1}, 0},
        // Aggregates.
        {"mean", {1, 2, 6}, 3},
        {"mean", {}, 0},
        {"median", {5}, 5},
        {"median", {4, 1, 3, 2}, 3},
        {"median", {9, 1, 5}, 5},
        {"median", {}, 0},
        // Geometry.
        {"point_distance", {0, 0, 3, 4}, 5},
        {"point_distance", {0, 0, 0.1, 0.1}, double(std::sqrt(0.1f * 0.1f + 0.1f * 0.1f))},
        {"point_distance_3d", {0, 0, 0, 2, 3, 6}, 7},
        {"point_direction", {0, 0, 1, 0}, 0},
        {"point_direction", {0, 0, 0, -1}, 90},
        {"point_direction", {0, 0, -1, 0}, 180},
        {"point_direction", {0, 0, 0, 1}, 270},
        {"point_direction", {5, 5, 5, 5}, 0},
        {"point_direction", {0, 0, 1, -1}, 45},
        {"lengthdir_x", {10, 90}, 0},
        {"lengthdir_y", {10, 90}, -10},
        {"lengthdir_x", {10, 180}, -10},
        {"lengthdir_x", {3.00004, 0}, 3},
        {"lengthdir_x", {-3.00004, 0}, -3},
        {"lengthdir_x", {2.99996, 0}, double(2.99996f)},
        {"dot_product", {0.1, 0.2, 0.3, 0.4}, 0.1 * 0.3 + 0.2 * 0.4},
        {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
        {"dot_product_normalised", {3, 0, 0, 4}, 0},
        {"dot_product_normalized", {2, 0, 5, 0}, 1},
        {"dot_product_3d_normalised", {0, 0, 2, 0, 0, -3}, -1},
        {"dot_product_normalised", {0, 0, 1, 0}, kNaN},
        {"angle_difference", {10, 350}, 20},
        {"angle_difference", {350, 10}, -20},
        {"angle_difference", {180, 0}, -180},
        {"angle_difference", {0, 180}, -180},
    };
    // Some expected values show a choice. clamp(5, 10, 0) is 0 because the upper bound is applied
    // last. The median of 4, 1, 3, 2 is 3, the upper of the two middle values. lengthdir_x drops a
    // small excess over a whole number, so 3.00004 gives 3, but doesn't round 2.99996 up.
    // angle_difference(10, 350) brings -340 into the range from -180 up to but not including 180,
    // which gives 20.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectExact(c, CallReal(c.name, c.args));
        // Taking the error inside the loop ties a stray report to its own row, which SCOPED_TRACE
        // names.
        EXPECT_EQ(TakeError(), "");
    }
}

// An argument outside the domain gives 0 and an error text, and the quitting flag stays clear. The
// degree forms report under the radian names: darcsin(NaN) names arcsin(). NaN counts as outside
// the domain, although a plain "x < 0" is false for it.
TEST_F(MathTest, DomainErrorsAreReportedAndTheGameGoesOn)
{
    const struct
    {
        const char* name;
        double arg;
        const char* error;
    } cases[] = {
        {"sqrt", -1, "Cannot apply sqrt to negative number."}, {"sqrt", kNaN, "Cannot apply sqrt to negative number."},
        {"arcsin", 1.5, "Error in function arcsin()."},        {"arccos", -2, "Error in function arccos()."},
        {"darcsin", kNaN, "Error in function arcsin()."},      {"darccos", 2, "Error in function arccos()."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallReal(c.name, {c.arg}), 0.0);
        EXPECT_EQ(TakeError(), c.error);
        EXPECT_FALSE(g_bQuittingAfterError);
    }
    // The square root of -0 is -0, without an error.
    const double z = CallReal("sqrt", {-0.0});
    // -0.0 == 0.0 holds, so signbit is needed to see that the sign survived.
    EXPECT_TRUE(z == 0.0 && std::signbit(z));
    EXPECT_EQ(TakeError(), "");
}

// min and max hand back one of their arguments with its kind intact, so the kind is checked as
// well as the value. Without arguments they give 0.
TEST_F(MathTest, MinMaxAndChooseReturnAnArgumentValue)
{
    EXPECT_EQ(Real("max", {}), 0);
    EXPECT_EQ(Real("min", {}), 0);
    // The first of equal values wins: the Int32 3, not the Number 3.
    RValue r = Call("max", {Num(1), RValue_Int32(3), Num(3)});
    EXPECT_EQ(r.Kind(), RValueKind::Int32);
    EXPECT_EQ(r.v32, 3);
    r = Call("min", {Num(4), RValue_Int64(-2), Num(-2)});
    // The Int64 -2 comes before the equal Number -2 and is kept, as with max above.
    EXPECT_EQ(r.Kind(), RValueKind::Int64);
    // The string wins with its own kind.
    EXPECT_EQ(Text("max", {Str("7"), Num(2)}), "7");
    EXPECT_EQ(Real("max3", {Num(1), Num(9), Num(4)}), 9);
    EXPECT_EQ(Real("min3", {Num(1), Num(9), Num(-4)}), -4);
    // A NaN after the first never replaces it; a NaN first is never replaced.
    EXPECT_EQ(Real("max", {Num(1), Num(kNaN), Num(0.5)}), 1);
    // Comparisons with NaN are false, so a NaN in first place is not displaced by -5.
    EXPECT_TRUE(std::isnan(Real("min", {Num(kNaN), Num(-5)})));

    RValue direct;
    RValue a = Num(2), b = Num(8);
    // The direct entries bypass the gateway and take a count and an array of pointers to values,
    // where the registered routines take the values themselves.
    RValue* list[] = {&a, &b};
    Direct_Max(&direct, 2, list);
    EXPECT_EQ(direct.val, 8);
    Direct_Min(&direct, 2, list);
    EXPECT_EQ(direct.val, 2);

    // With even draws, the chance that 200 of them miss one of three strings is about 2e-35, so
    // the exact comparison with the full set doesn't fail by bad luck.
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i)
        seen.insert(Text("choose", {Str("a"), Str("b"), Str("c")}));
    EXPECT_EQ(seen, (std::set<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Real("choose", {}), 0);
    EXPECT_EQ(TakeError(), "");
}

// Whole-number draws are collected in sets, which proves both that nothing falls outside the range
// and that both ends are reached. Real-valued draws can only be checked against their bounds.
TEST_F(MathTest, RandomNumbersStayInRangeAndRepeatFromASeed)
{
    std::set<double> irandomNeg, range, zero;
    for (int i = 0; i < 400; ++i) {
        zero.insert(Real("irandom", {Num(0)}));
        irandomNeg.insert(Real("irandom", {Num(-3)}));
        // The bounds come in reverse order, and the draw still covers 2 to 5 with both ends
        // included.
        range.insert(Real("irandom_range", {Num(5), Num(2)}));
        const double r = Real("random_range", {Num(4), Num(-2)});
        // For real numbers the upper end is left out, here too with the bounds given in reverse.
        EXPECT_TRUE(r >= -2 && r < 4) << r;
        const double u = Real("random", {Num(10)});
        EXPECT_TRUE(u >= 0 && u < 10) << u;
        const int64_t d = Direct_IRandomRange(-1, 1);
        EXPECT_TRUE(d >= -1 && d <= 1);
    }
    EXPECT_EQ(zero, (std::set<double>{0}));
    EXPECT_EQ(irandomNeg, (std::set<double>{-3, -2, -1, 0}));
    EXPECT_EQ(range, (std::set<double>{2, 3, 4, 5}));
    // Extreme bounds neither overflow nor divide by zero.
    Direct_IRandom(INT64_MAX);
    Direct_IRandom(INT64_MIN);
    // This range holds 2^64 values, a count that wraps to 0 in 64 bits. A remainder by that count
    // would be a division by zero.
    Direct_IRandomRange(INT64_MIN, INT64_MAX);

    // 4000000000 is above the largest signed 32-bit value, 2147483647, so reading it back
    // unchanged shows that the seed doesn't turn negative on the way.
    EXPECT_EQ(Real("random_set_seed", {Num(4000000000.0)}), 0);
    EXPECT_EQ(Real("random_get_seed", {}), 4000000000.0);
    std::vector<double> first, second;
    for (int i = 0; i < 5; ++i)
        first.push_back(Real("irandom", {Num(1000)}) + Real("random", {Num(1)}));
    // The same seed must replay the same sequence. Each entry sums a whole draw and a fractional
    // one, so both kinds of draw are covered.
    Call("random_set_seed", {Num(4000000000.0)});
    for (int i = 0; i < 5; ++i)
        second.push_back(Real("irandom", {Num(1000)}) + Real("random", {Num(1)}));
    EXPECT_EQ(first, second);

    // randomize seeds from the clock and answers the new seed.
    const double seed = Real("randomize", {});
    EXPECT_EQ(Real("random_get_seed", {}), seed);
    EXPECT_EQ(Real("random_use_old_version", {Num(1)}), 0);
    Call("random_use_old_version", {Num(0)});
}

// A value from 0 to below 1 is accepted, and anything else leaves the setting as it was. Zero
// isn't stored as such: the getter then answers 1e-11.
TEST_F(MathTest, EpsilonAcceptsZeroToBelowOne)
{
    Value_CompareEpsilon = 0.00001;
    RValue r = Call("math_set_epsilon", {Num(0)});
    EXPECT_EQ(r.Kind(), RValueKind::Undefined);
    EXPECT_EQ(Real("math_get_epsilon", {}), 1e-11);
    Call("math_set_epsilon", {Num(0.25)});
    EXPECT_EQ(Real("math_get_epsilon", {}), 0.25);
    // The 0.25 set above must survive each of these. NaN is in the list because it fails every
    // ordered comparison, so a check for "below 0 or at least 1" alone would let it through.
    for (double ignored : {1.0, -0.5, kNaN}) {
        Call("math_set_epsilon", {Num(ignored)});
        EXPECT_EQ(Real("math_get_epsilon", {}), 0.25);
    }
}

// The type tests answer a Number, not a Bool, and look at the exact kind: a Bool is not real.
// 1e308 is large but still finite, so is_infinity gives 0.
TEST_F(MathTest, TypeTestsAndConversions)
{
    const struct
    {
        const char* name;
        RValue arg;
        double expected;
    } cases[] = {
        {"is_real", RValue_Real(1), 1},          {"is_real", RValue_Bool(true), 0},
        {"is_bool", RValue_Bool(false), 1},      {"is_int32", RValue_Int32(1), 1},
        {"is_int64", RValue_Int64(1), 1},        {"is_ptr", RValue_Ptr(nullptr), 1},
        {"is_undefined", RValue_Undefined(), 1}, {"is_string", RValue_Real(1), 0},
        {"is_array", RValue_Real(1), 0},         {"is_nan", RValue_Real(kNaN), 1},
        {"is_nan", RValue_Real(1), 0},           {"is_infinity", RValue_Real(-kInf), 1},
        {"is_infinity", RValue_Real(1e308), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RValue r = Call(c.name, {c.arg});
        EXPECT_EQ(r.Kind(), RValueKind::Number);
        EXPECT_EQ(r.val, c.expected);
    }
    // A marked element's kind word is no kind.
    RValue marked = Num(1);
    // Sets the top bit of the kind word and leaves the value alone. The 0 from is_real shows that
    // the bit isn't masked off before the comparison.
    marked.kind |= 0x80000000u;
    EXPECT_EQ(Real("is_real", {marked}), 0);

    // The quiet readers report nothing and leave the error flags as they were.
    g_bErrorPending = false;
    EXPECT_EQ(Real("is_nan", {Str("abc")}), 0);
    EXPECT_EQ(Real("is_infinity", {Str("abc")}), 0);
    EXPECT_FALSE(g_bErrorPending);
    EXPECT_EQ(TakeError(), "");

    EXPECT_EQ(Text("typeof", {RValue_Undefined()}), "undefined");
    EXPECT_EQ(Text("typeof", {Str("x")}), "string");
    RValue b = Call("bool", {Num(0.6)});
    EXPECT_EQ(b.Kind(), RValueKind::Bool);
    // A Bool keeps its truth as a number in val.
    EXPECT_EQ(b.val, 1);
    RValue i = Call("int64", {Num(-7.9)});
    EXPECT_EQ(i.Kind(), RValueKind::Int64);
    // The fraction is cut toward zero; rounding down would give -8.
    EXPECT_EQ(i.v64, -7);
    EXPECT_EQ(Call("ptr", {Num(0)}).Kind(), RValueKind::Ptr);
    EXPECT_EQ(Real("real", {Str("12.5")}), 12.5);
    EXPECT_EQ(Real("real", {RValue_Int32(3)}), 3);
}

// Calls the C++ entries without the gateway and expects the edge results of the table above, such
// as -1 for the sign of NaN.
TEST_F(MathTest, DirectEntriesMatchTheBuiltins)
{
    EXPECT_EQ(Direct_Sign(kNaN), -1);
    EXPECT_EQ(Direct_Sign(-0.0), 0);
    EXPECT_EQ(Direct_Abs(-2), 2);
    EXPECT_EQ(Math_PointDirection(0, 0, -1, 0), 180.0f);
    EXPECT_EQ(Math_DegToRad(180), 3.1415927410125732);
    for (int i = 0; i < 50; ++i) {
        const int64_t v = Direct_IRandom(-2);
        EXPECT_TRUE(v >= -2 && v <= 0);
        const double r = Direct_RandomRange(1, 1);
        // With equal bounds the span is empty, so the draw must be the bound itself.
        EXPECT_EQ(r, 1);
    }
}

// An argument that can't be read as a number counts as 0, and the call goes on with it. The code
// at the end of the message differs between sin (KTGF) and round (KTGR).
TEST_F(MathTest, WrongArgumentKindIsReportedByTheReader)
{
    EXPECT_EQ(Real("sin", {Str("abc")}), 0);
    EXPECT_EQ(TakeError(), "sin argument 1 incorrect type (string) expecting a Number (KTGF)");
    EXPECT_EQ(Real("round", {RValue_Undefined()}), 0);
    EXPECT_EQ(TakeError(), "round argument 1 incorrect type (undefined) expecting a Number (KTGR)");
    // A call with fewer arguments than the built-in reads is reported, not read past.
    EXPECT_EQ(Real("point_distance", {Num(1), Num(2)}), std::sqrt(5.0f));
    // The missing second point is read as (0, 0), so the distance from (1, 2) is the root of 5.
    // Arguments 3 and 4 are both undefined, and the text taken names argument 3.
    EXPECT_EQ(TakeError(), "point_distance argument 3 incorrect type (undefined) expecting a Number (KTGF)");
}

}  // namespace
