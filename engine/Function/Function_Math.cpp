// The numeric built-ins of the maths family and its registration routine.
//
// Precision is part of each built-in's contract: the trigonometric and
// geometric ones read single-precision arguments and compute in single
// precision (the result widened to double), the others stay in double. Game
// code written against these results (snapped sines, whole lengthdir values)
// depends on that, so nothing here may be widened or "improved".
#include "Function/Function_Math.h"

#include "Base/Common.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/RValue.h"
#include "Function/Function_Internal.h"

#include "host/clock/Clock.h"

#include <cmath>
#include <vector>

namespace {

// Trigonometric results whose single-precision magnitude is below this are 0.
constexpr float kSnap = 1e-5f;
// lengthdir results within this of a whole number (beyond it) are that number.
constexpr float kLengthdirSnap = 1e-4f;
// pi in single precision; the degree conversions use it, not the double pi.
constexpr float kPiF = 3.1415927f;
// kPiF's exact value written as a double. The double-precision degree conversions use it so that
// they rest on the same pi as the single-precision ones.
constexpr double kPiWidened = 3.1415927410125732;

// The sine of single-precision pi is about -0.00000009, which becomes 0 here. A NaN fails the
// comparison and is passed through.
double Snap(float f) { return std::fabs(f) < kSnap ? 0.0 : double(f); }

// The product is formed before the division. Changing that order can change the last bit of the
// result.
float DegToRadF(float deg) { return deg * kPiF / 180.0f; }
float RadToDegF(float rad) { return rad * 180.0f / kPiF; }

// ---- Rounding, powers and logarithms (double precision) ---------------------

BUILTIN(F_Abs) { Result_Real(result, std::fabs(KTGetReal(args, 0))); }
BUILTIN(F_Sign) { Result_Real(result, Direct_Sign(KTGetReal(args, 0))); }

BUILTIN(F_Round)
{
    const double x = KTGetReal(args, 0);
    // Ties to even through a 64-bit integer; what does not fit gives 0.
    if (!(std::fabs(x) < 9223372036854775808.0)) {
        // The test is written negated so that a NaN, which fails every comparison, also ends here
        // instead of reaching llrint.
        Result_Real(result, 0.0);
        return;
    }
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    Result_Real(result, double(std::llrint(x)));
}

BUILTIN(F_Floor) { Result_Real(result, std::floor(KTGetReal(args, 0))); }
BUILTIN(F_Ceil) { Result_Real(result, std::ceil(KTGetReal(args, 0))); }

BUILTIN(F_Frac)
{
    const double x = KTGetReal(args, 0);
    double whole;
    // The fraction keeps the sign of x: -1.25 gives -0.25. That differs from x - floor(x), which
    // would be 0.75.
    Result_Real(result, std::modf(x, &whole));
}

BUILTIN(F_Sqr)
{
    const double x = KTGetReal(args, 0);
    Result_Real(result, x * x);
}

BUILTIN(F_Sqrt)
{
    const double x = KTGetReal(args, 0);
    // Negated so that a NaN takes the error path as well. The result is set to 0 before reporting,
    // so the script has a number if it goes on.
    if (!(x >= 0.0)) {
        Result_Real(result, 0.0);
        Error_ReportRuntime("Cannot apply sqrt to negative number.", false);
        return;
    }
    Result_Real(result, std::sqrt(x));
}

BUILTIN(F_Exp) { Result_Real(result, std::exp(KTGetReal(args, 0))); }
BUILTIN(F_Ln) { Result_Real(result, std::log(KTGetReal(args, 0))); }
// This is a quotient of two rounded logarithms, so an exact power of two may come out a rounding
// step away from a whole number. std::log2 could give other last digits.
BUILTIN(F_Log2) { Result_Real(result, std::log(KTGetReal(args, 0)) / std::log(2.0)); }
BUILTIN(F_Log10) { Result_Real(result, std::log10(KTGetReal(args, 0))); }

BUILTIN(F_Logn)
{
    // The base is the first argument: a base of 2 and a value of 8 give about 3.
    const double n = KTGetReal(args, 0);
    const double x = KTGetReal(args, 1);
    Result_Real(result, std::log(x) / std::log(n));
}

BUILTIN(F_Power)
{
    const double x = KTGetReal(args, 0);
    const double n = KTGetReal(args, 1);
    Result_Real(result, std::pow(x, n));
}

BUILTIN(F_DegToRad) { Result_Real(result, Math_DegToRad(KTGetReal(args, 0))); }
BUILTIN(F_RadToDeg) { Result_Real(result, KTGetReal(args, 0) * 180.0 / kPiWidened); }

BUILTIN(F_Lerp)
{
    const double a = KTGetReal(args, 0);
    const double b = KTGetReal(args, 1);
    const double t = KTGetReal(args, 2);
    // t is not limited to 0 to 1, so lerp(0, 10, 1.5) extrapolates to 15.
    Result_Real(result, a + (b - a) * t);
}

BUILTIN(F_Clamp)
{
    const double x = KTGetReal(args, 0);
    const double lo = KTGetReal(args, 1);
    const double hi = KTGetReal(args, 2);
    // Written out so that a NaN x passes through both tests.
    const double raised = x < lo ? lo : x;
    // The upper limit is applied last and therefore wins when the limits are swapped: clamp(5, 8,
    // 3) is first raised to 8 and then cut to 3.
    Result_Real(result, raised > hi ? hi : raised);
}

// ---- Trigonometry (single precision, snapped) -------------------------------

template <double (*Fn)(double)> BUILTIN(F_TrigRad)
{
    const float a = KTGetFloat(args, 0);
    // The function itself runs in double, but its result is rounded to single precision before the
    // snap test, which keeps the built-in's single-precision contract.
    Result_Real(result, Snap(float(Fn(double(a)))));
}

template <double (*Fn)(double)> BUILTIN(F_TrigDeg)
{
    // The conversion to radians is done in single precision too. For 90 degrees the cosine is
    // therefore a tiny non-zero number, about 0.00000004 in size, which Snap turns into 0.
    const float a = DegToRadF(KTGetFloat(args, 0));
    Result_Real(result, Snap(float(Fn(double(a)))));
}

// Plain functions of the exact type that the templates' Fn parameter takes, since std::sin is a
// set of overloads.
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }

// The inverse sine and cosine accept -1 to 1; the degree forms share the texts.
template <bool sine, bool degrees> BUILTIN(F_ArcChecked)
{
    const float a = KTGetFloat(args, 0);
    // A NaN fails both comparisons and is reported like an argument out of range, instead of
    // spreading through the result.
    if (!(a >= -1.0f && a <= 1.0f)) {
        Result_Real(result, 0.0);
        Error_ReportRuntime(sine ? "Error in function arcsin()." : "Error in function arccos().", false);
        return;
    }
    float f = float(sine ? std::asin(double(a)) : std::acos(double(a)));
    // Converting before the snap means that the threshold applies to degrees in the degree forms
    // and to radians in the others.
    if (degrees) f = RadToDegF(f);
    Result_Real(result, Snap(f));
}

BUILTIN(F_Arctan) { Result_Real(result, Snap(float(std::atan(double(KTGetFloat(args, 0)))))); }
BUILTIN(F_Darctan) { Result_Real(result, Snap(RadToDegF(float(std::atan(double(KTGetFloat(args, 0))))))); }

BUILTIN(F_Arctan2)
{
    // y comes first, as in std::atan2, so the signs of both arguments select the quadrant.
    const float y = KTGetFloat(args, 0);
    const float x = KTGetFloat(args, 1);
    Result_Real(result, Snap(float(std::atan2(double(y), double(x)))));
}

BUILTIN(F_Darctan2)
{
    const float y = KTGetFloat(args, 0);
    const float x = KTGetFloat(args, 1);
    // The angle runs from -180 to 180 and is not mirrored for the screen: y = 1, x = 0 gives 90,
    // whereas Math_PointDirection gives 270 for an offset of dx = 0, dy = 1.
    Result_Real(result, Snap(RadToDegF(float(std::atan2(double(y), double(x))))));
}

// ---- Aggregates ---------------------------------------------------------------

// The first argument of the best numeric value; later ties and NaN never replace it.
template <bool greatest> void Extreme(RValue& result, int count, RValue* const* args)
{
    if (count <= 0) {
        RValue_Free(&result);
        Result_Real(result, 0.0);
        return;
    }
    int best = 0;
    // Each pointer is read as an argument list of one, hence index 0. If the first value is a NaN,
    // no later comparison succeeds and the first argument is the result.
    double bestValue = KTGetReal(args[0], 0);
    for (int i = 1; i < count; ++i) {
        const double v = KTGetReal(args[i], 0);
        if (greatest ? v > bestValue : v < bestValue) {
            best = i;
            bestValue = v;
        }
    }
    // The whole argument is assigned rather than bestValue, so the result keeps the winner's kind
    // instead of becoming a plain real.
    result = *args[best];
}

// Pointers to each argument, for the routines shared with the direct entries.
struct ArgPointers
{
    // The list points into args and owns none of the values, so it must not outlive the call. With
    // no arguments it stays empty, which Extreme and Choose handle by testing the count before
    // reading any pointer.
    explicit ArgPointers(int argc, RValue* args)
    {
        if (argc > 0) {
            list.resize(size_t(argc));
            for (int i = 0; i < argc; ++i)
                list[size_t(i)] = &args[i];
        }
    }
    RValue** data() { return list.data(); }
    std::vector<RValue*> list;
};

BUILTIN(F_Max)
{
    ArgPointers p(argc, args);
    Extreme<true>(result, argc, p.data());
}

BUILTIN(F_Min)
{
    ArgPointers p(argc, args);
    Extreme<false>(result, argc, p.data());
}

BUILTIN(F_Mean)
{
    // Without this test an empty call would divide 0 by 0.
    if (argc <= 0) {
        Result_Real(result, 0.0);
        return;
    }
    double sum = 0.0;
    for (int i = 0; i < argc; ++i)
        sum += KTGetReal(args, i);
    Result_Real(result, sum / argc);
}

// Built on the difference, so a NaN on either side fails both tests and compares as 1. Two equal
// infinities also give 1, because their difference is a NaN. The order is therefore not consistent
// for such values.
int Math_CompareDoubles(double a, double b)
{
    const double d = a - b;
    if (d == 0.0) return 0;
    return d < 0.0 ? -1 : 1;
}

BUILTIN(F_Median)
{
    if (argc <= 0) {
        Result_Real(result, 0.0);
        return;
    }
    // Few arguments stay on the stack.
    double local[64];
    // An empty vector that is sized only beyond 64 arguments; values then points into it instead
    // of at local. It must live as long as values is used.
    std::vector<double> heap;
    double* values = local;
    if (argc > 64) {
        heap.resize(size_t(argc));
        values = heap.data();
    }
    for (int i = 0; i < argc; ++i)
        values[i] = KTGetReal(args, i);
    // An insertion sort stays within the array whatever a NaN does to the order.
    for (int i = 1; i < argc; ++i) {
        const double v = values[i];
        int j = i - 1;
        // The j >= 0 test comes first so that values[-1] is not read. It also ends the loop when a
        // NaN compares greater than everything before it.
        while (j >= 0 && Math_CompareDoubles(values[j], v) > 0) {
            values[j + 1] = values[j];
            --j;
        }
        values[j + 1] = v;
    }
    // For an even count this is the upper of the two middle values, not their average: 1, 2, 3, 4
    // gives values[2], which is 3.
    Result_Real(result, values[argc / 2]);
}

void Choose(RValue& result, int count, RValue* const* args)
{
    if (count <= 0) {
        RValue_Free(&result);
        Result_Real(result, 0.0);
        return;
    }
    uint32_t k = uint32_t(std::floor(float(Random_Int(count))));
    // Keeps the index inside args. Going through float can round a large draw upwards, so the
    // limit is checked again after the conversion.
    if (k >= uint32_t(count)) k = uint32_t(count - 1);
    // The chosen argument is assigned whole, so its kind is kept, strings and arrays included.
    result = *args[k];
}

BUILTIN(F_Choose)
{
    ArgPointers p(argc, args);
    Choose(result, argc, p.data());
}

// ---- Geometry -----------------------------------------------------------------

// Arguments are read in order, so that the first bad one is the one reported.
BUILTIN(F_PointDistance)
{
    const float x1 = KTGetFloat(args, 0), y1 = KTGetFloat(args, 1);
    const float x2 = KTGetFloat(args, 2), y2 = KTGetFloat(args, 3);
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    // With float arguments std::sqrt picks its single-precision overload, and only the finished
    // length is widened. From (0, 0) to (3, 4) this is the root of 25, which is 5.
    Result_Real(result, double(std::sqrt(dx * dx + dy * dy)));
}

BUILTIN(F_PointDistance3D)
{
    const float x1 = KTGetFloat(args, 0), y1 = KTGetFloat(args, 1), z1 = KTGetFloat(args, 2);
    const float x2 = KTGetFloat(args, 3), y2 = KTGetFloat(args, 4), z2 = KTGetFloat(args, 5);
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float dz = z2 - z1;
    Result_Real(result, double(std::sqrt(dx * dx + dy * dy + dz * dz)));
}

BUILTIN(F_PointDirection)
{
    const float x1 = KTGetFloat(args, 0);
    const float y1 = KTGetFloat(args, 1);
    const float x2 = KTGetFloat(args, 2);
    const float y2 = KTGetFloat(args, 3);
    // Shares the screen-angle rule with direct callers, so both get the same result for the same
    // points.
    Result_Real(result, double(Math_PointDirection(x1, y1, x2, y2)));
}

// Values just beyond a whole number (in magnitude) are that whole number.
double LengthdirSnap(float v)
{
    float whole;
    // modf cuts towards zero, which makes the snap one-sided: 3.00005 has a fraction of about
    // 0.00005 and becomes 3, while 2.99995 has a fraction of about 0.99995 and stays as it is.
    const float fraction = std::modf(v, &whole);
    return std::fabs(fraction) < kLengthdirSnap ? double(whole) : double(v);
}

BUILTIN(F_LengthdirX)
{
    const float length = KTGetFloat(args, 0);
    const float rad = DegToRadF(KTGetFloat(args, 1));
    // The cosine is rounded to single precision before the multiplication. For a length of 10 at
    // 90 degrees the product is a tiny non-zero number, which LengthdirSnap brings to zero.
    Result_Real(result, LengthdirSnap(length * float(std::cos(double(rad)))));
}

BUILTIN(F_LengthdirY)
{
    const float length = KTGetFloat(args, 0);
    const float rad = DegToRadF(KTGetFloat(args, 1));
    // Negated because y grows downwards: a length of 10 at 90 degrees gives -10, which is up. This
    // matches Math_PointDirection, where a negative dy is 90 degrees.
    Result_Real(result, LengthdirSnap(-(length * float(std::sin(double(rad))))));
}

// The plain dot products work in double, unlike the normalised forms, which read and compute in
// single precision.
BUILTIN(F_DotProduct)
{
    const double x1 = KTGetReal(args, 0), y1 = KTGetReal(args, 1);
    const double x2 = KTGetReal(args, 2), y2 = KTGetReal(args, 3);
    Result_Real(result, x1 * x2 + y1 * y2);
}

BUILTIN(F_DotProduct3D)
{
    const double x1 = KTGetReal(args, 0), y1 = KTGetReal(args, 1), z1 = KTGetReal(args, 2);
    const double x2 = KTGetReal(args, 3), y2 = KTGetReal(args, 4), z2 = KTGetReal(args, 5);
    Result_Real(result, x1 * x2 + y1 * y2 + z1 * z2);
}

BUILTIN(F_DotProductNormalised)
{
    const float x1 = KTGetFloat(args, 0), y1 = KTGetFloat(args, 1);
    const float x2 = KTGetFloat(args, 2), y2 = KTGetFloat(args, 3);
    const float dot = x1 * x2 + y1 * y2;
    // For (3, 4) and (4, 3) the dot product is 24 and both lengths are 5, giving 24 / 25 = 0.96. A
    // zero-length vector makes this 0 / 0, which is a NaN.
    Result_Real(result, double(dot / (std::sqrt(x1 * x1 + y1 * y1) * std::sqrt(x2 * x2 + y2 * y2))));
}

BUILTIN(F_DotProduct3DNormalised)
{
    const float x1 = KTGetFloat(args, 0), y1 = KTGetFloat(args, 1), z1 = KTGetFloat(args, 2);
    const float x2 = KTGetFloat(args, 3), y2 = KTGetFloat(args, 4), z2 = KTGetFloat(args, 5);
    const float dot = x1 * x2 + y1 * y2 + z1 * z2;
    const float l1 = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1);
    const float l2 = std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
    Result_Real(result, double(dot / (l1 * l2)));
}

BUILTIN(F_AngleDifference)
{
    const float a = KTGetFloat(args, 0);
    const float b = KTGetFloat(args, 1);
    const float d = a - b;
    // fmod keeps the sign of d, so its result lies between -360 and 360. Adding 540 makes it
    // positive and shifts it by half a turn, which the final subtraction of 180 takes out again.
    const float r = float(std::fmod(double(d), 360.0)) + 540.0f;
    // For a = 10 and b = 350, d is -340, r is 200 and the result is 20. Opposite angles give -180,
    // not 180.
    Result_Real(result, double(float(std::fmod(double(r), 360.0)) - 180.0f));
}

// ---- Random numbers -------------------------------------------------------------

// A 63-bit draw below m (m > 0), from two words of the generator.
uint64_t RandomBelow(uint64_t m)
{
    // The two draws are separate statements so that their order is fixed: the first word is the
    // low half, the second the high half. Swapping them would change the numbers that a given seed
    // produces.
    const uint64_t w1 = Random_Next();
    const uint64_t w2 = Random_Next();
    const uint64_t v = ((w2 & 0x7FFFFFFFu) << 32) | w1;
    // An m of 0 returns the raw draw instead of dividing by zero. Direct_IRandomRange relies on
    // this when its span wraps to 0.
    return m == 0 ? v : v % m;
}

// n + delta through a double, saturated to the 64-bit range.
int64_t BoundThroughDouble(int64_t n, double delta)
{
    const double d = double(n) + delta;
    // The literal rounds to 2^63 as a double. Converting a double that large to int64_t would be
    // undefined, so it is caught before the cast.
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(d);
}

// (v mod |n|) with the sign of n; 0 for n = 0.
int64_t Random_Int64Below(int64_t n)
{
    if (n == 0) return 0;
    // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude of 2^63 has no
    // signed form.
    const uint64_t m = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
    const uint64_t r = RandomBelow(m);
    // r is below m, which is at most 2^63, so it fits int64_t and can be negated without overflow.
    return n < 0 ? -int64_t(r) : int64_t(r);
}

BUILTIN(F_Random) { Result_Real(result, Random_Real(1.0) * KTGetReal(args, 0)); }

BUILTIN(F_RandomRange)
{
    const double a = KTGetReal(args, 0);
    const double b = KTGetReal(args, 1);
    Result_Real(result, Direct_RandomRange(a, b));
}

// The integer is drawn in 64 bits and then returned as a real, so results beyond 2^53 may be
// rounded.
BUILTIN(F_IRandom) { Result_Real(result, double(Direct_IRandom(KTGetInt64(args, 0)))); }

BUILTIN(F_IRandomRange)
{
    const int64_t a = KTGetInt64(args, 0);
    const int64_t b = KTGetInt64(args, 1);
    Result_Real(result, double(Direct_IRandomRange(a, b)));
}

BUILTIN(F_RandomUseOldVersion)
{
    Random_SetOldVersion(KTGetInt32(args, 0) > 0);
    Result_Real(result, 0.0);
}

BUILTIN(F_RandomSetSeed)
{
    // Reading as unsigned and then casting keeps the bit pattern, so seeds above 2147483647 are
    // accepted. F_RandomGetSeed casts the other way and returns such a seed as a positive number.
    Random_SetSeed(int32_t(KTGetUint32(args, 0)));
    Result_Real(result, 0.0);
}

BUILTIN(F_RandomGetSeed) { Result_Real(result, double(uint32_t(Random_GetSeed()))); }

BUILTIN(F_Randomize)
{
    // The clock's reading since its start plus the reading at its start.
    const uint64_t t = uint64_t(Clock_Current().Now());
    const uint32_t lo = uint32_t(t);
    const uint32_t hi = uint32_t(t >> 32);
    // Folds both halves of the clock value together and then mixes the low word's own halves into
    // each other. With lo = 0x12345678 and hi = 1 the sum is 0x12345679, and the two exclusive-ors
    // lead to 0x444C444D.
    const uint32_t seed = (lo + hi) ^ ((lo >> 16) & 0xFFFFu) ^ (lo << 16);
    Random_SetSeed(int32_t(seed));
    // The seed is returned so that a script can store it and replay the same sequence through
    // random_set_seed.
    Result_Real(result, double(seed));
}

// ---- Epsilon, type tests and conversions -------------------------------------------

BUILTIN(F_MathGetEpsilon) { Result_Real(result, Value_CompareEpsilon); }

BUILTIN(F_MathSetEpsilon)
{
    const double e = KTGetReal(args, 0);
    // Accepts 0 up to but not including 1. The negated tests also turn a NaN away, and the old
    // epsilon then stays in force.
    if (!(e >= 0.0) || !(e < 1.0)) return;
    // A request for 0 stores a tiny tolerance instead, so math_get_epsilon afterwards returns
    // 1e-11 and not 0.
    Value_CompareEpsilon = e == 0.0 ? 1e-11 : e;
}

// The whole kind word is compared: marked list or map elements are no kind.
template <RValueKind kind> BUILTIN(F_IsKind) { Result_Real(result, args[0].kind == uint32_t(kind) ? 1.0 : 0.0); }

// Reads the argument as a number with reports suppressed, then puts both
// error flags back as they were.
double QuietReal(RValue* args)
{
    const bool suppressed = g_bErrorsSuppressed;
    const bool pending = g_bErrorPending;
    g_bErrorsSuppressed = true;
    const double d = KTGetReal(args, 0);
    // The saved values are put back rather than cleared, so a suppression or a pending error that
    // was there before the call survives it.
    g_bErrorsSuppressed = suppressed;
    g_bErrorPending = pending;
    return d;
}

BUILTIN(F_IsNan) { Result_Real(result, std::isnan(QuietReal(args)) ? 1.0 : 0.0); }
BUILTIN(F_IsInfinity) { Result_Real(result, std::isinf(QuietReal(args)) ? 1.0 : 0.0); }

BUILTIN(F_Typeof) { RValue_SetString(&result, RValue_KindName(&args[0])); }

BUILTIN(F_Real)
{
    // A value that is already a real is copied directly; the other kinds go through the general
    // conversion.
    if (args[0].Kind() == RValueKind::Number) {
        Result_Real(result, args[0].val);
        return;
    }
    Result_Real(result, RValue_ToReal(&args[0]));
}

BUILTIN(F_Bool) { result = RValue_Bool(RValue_ToBool(&args[0])); }
BUILTIN(F_Int64) { result = RValue_Int64(RValue_ToInt64(&args[0])); }
BUILTIN(F_Ptr) { result = RValue_Ptr(RValue_ToPtr(&args[0])); }

}  // namespace

// ---- Direct entry points -------------------------------------------------------------

double Direct_Abs(double x) { return std::fabs(x); }

// Negative zero counts as 0. A NaN fails both tests and falls through to -1.
double Direct_Sign(double x)
{
    if (x > 0.0) return 1.0;
    if (x == 0.0) return 0.0;
    return -1.0;
}

// These callers already hold an array of pointers, so they reach the shared routines without an
// ArgPointers list.
void Direct_Max(RValue* result, int count, RValue** args) { Extreme<true>(*result, count, args); }
void Direct_Min(RValue* result, int count, RValue** args) { Extreme<false>(*result, count, args); }
void Direct_Choose(RValue* result, int count, RValue** args) { Choose(*result, count, args); }

// The bound is moved one away from zero to make n itself a possible result: 5 becomes 6 and yields
// 0 to 5, while -5 becomes -6 and yields -5 to 0. For n = 0 the bound is 1, so the result is 0 but
// two generator words are still used.
int64_t Direct_IRandom(int64_t n) { return Random_Int64Below(BoundThroughDouble(n, n >= 0 ? 1.0 : -1.0)); }

int64_t Direct_IRandomRange(int64_t a, int64_t b)
{
    // The ends may come in either order. They are sorted first so that the span below is counted
    // upwards.
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    // The span |b - a| + 1 in unsigned arithmetic: the whole 64-bit range wraps to 0.
    const uint64_t span = uint64_t(hi) - uint64_t(lo) + 1u;
    // The addition is unsigned so that it cannot overflow a signed value. For -3 and 2 the span is
    // 6, the draw is 0 to 5 and the result -3 to 2.
    return int64_t(uint64_t(lo) + RandomBelow(span));
}

double Direct_RandomRange(double a, double b)
{
    const double lo = a < b ? a : b;
    // The absolute span goes with the smaller end taken as the start, so random_range(5, 2) covers
    // the same values as random_range(2, 5).
    const double span = std::fabs(b - a);
    return Random_Real(1.0) * span + lo;
}

float Math_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    // Vertical offsets get exact angles without rounding from atan2, and two identical points give
    // 0.
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        if (dy < 0.0f) return 90.0f;
        return 0.0f;
    }
    const float a = RadToDegF(float(std::atan2(double(dy), double(dx))));
    // atan2 measures with y growing downwards, so the angle is mirrored to run anticlockwise on
    // the screen: an offset of (1, 1) gives 45 and becomes 315, while (1, -1) gives -45 and
    // becomes 45.
    return a <= 0.0f ? -a : 360.0f - a;
}

double Math_DegToRad(double x) { return x * kPiWidened / 180.0; }

// ---- Registration ---------------------------------------------------------------------

void InitFunctions_Math()
{
    // Each test matches one kind exactly, so is_real is false for an int32 or int64 value even
    // though it is a number.
    FUNCTION_REGISTER("is_bool", F_IsKind<RValueKind::Bool>, 1);
    FUNCTION_REGISTER("is_real", F_IsKind<RValueKind::Number>, 1);
    FUNCTION_REGISTER("is_string", F_IsKind<RValueKind::String>, 1);
    FUNCTION_REGISTER("is_array", F_IsKind<RValueKind::Array>, 1);
    FUNCTION_REGISTER("is_undefined", F_IsKind<RValueKind::Undefined>, 1);
    FUNCTION_REGISTER("is_int32", F_IsKind<RValueKind::Int32>, 1);
    FUNCTION_REGISTER("is_int64", F_IsKind<RValueKind::Int64>, 1);
    FUNCTION_REGISTER("is_ptr", F_IsKind<RValueKind::Ptr>, 1);
    FUNCTION_REGISTER("is_vec3", F_IsKind<RValueKind::Vec3>, 1);
    FUNCTION_REGISTER("is_vec4", F_IsKind<RValueKind::Vec4>, 1);
    FUNCTION_REGISTER("is_matrix", F_IsKind<RValueKind::Vec44>, 1);
    FUNCTION_REGISTER("is_nan", F_IsNan, 1);
    FUNCTION_REGISTER("is_infinity", F_IsInfinity, 1);
    FUNCTION_REGISTER("typeof", F_Typeof, 1);
    FUNCTION_REGISTER("array_length_1d", F_ArrayLength1D, 1);
    FUNCTION_REGISTER("array_length_2d", F_ArrayLength2D, 2);
    FUNCTION_REGISTER("array_height_2d", F_ArrayHeight2D, 1);
    FUNCTION_REGISTER("array_get", F_ArrayGet, 2);
    FUNCTION_REGISTER("array_set", F_ArraySet, 3);
    FUNCTION_REGISTER("array_set_pre", F_ArraySetPre, 3);
    FUNCTION_REGISTER("array_set_post", F_ArraySetPost, 3);
    FUNCTION_REGISTER("array_get_2D", F_ArrayGet2D, 3);
    FUNCTION_REGISTER("array_set_2D", F_ArraySet2D, 4);
    FUNCTION_REGISTER("array_set_2D_pre", F_ArraySet2DPre, 4);
    FUNCTION_REGISTER("array_set_2D_post", F_ArraySet2DPost, 4);
    FUNCTION_REGISTER("array_equals", F_ArrayEquals, 2);
    FUNCTION_REGISTER_ANY("array_create", F_ArrayCreate);
    FUNCTION_REGISTER("array_copy", F_ArrayCopy, 5);
    FUNCTION_REGISTER("random", F_Random, 1);
    FUNCTION_REGISTER("random_range", F_RandomRange, 2);
    FUNCTION_REGISTER("irandom", F_IRandom, 1);
    FUNCTION_REGISTER("irandom_range", F_IRandomRange, 2);
    FUNCTION_REGISTER("random_use_old_version", F_RandomUseOldVersion, 1);
    FUNCTION_REGISTER("random_set_seed", F_RandomSetSeed, 1);
    FUNCTION_REGISTER("random_get_seed", F_RandomGetSeed, 0);
    FUNCTION_REGISTER("randomize", F_Randomize, 0);
    // Both spellings bind to one function, as do the normalised and normalized names further down.
    FUNCTION_REGISTER("randomise", F_Randomize, 0);
    FUNCTION_REGISTER("abs", F_Abs, 1);
    FUNCTION_REGISTER("round", F_Round, 1);
    FUNCTION_REGISTER("floor", F_Floor, 1);
    FUNCTION_REGISTER("ceil", F_Ceil, 1);
    FUNCTION_REGISTER("sign", F_Sign, 1);
    FUNCTION_REGISTER("frac", F_Frac, 1);
    FUNCTION_REGISTER("sqrt", F_Sqrt, 1);
    FUNCTION_REGISTER("sqr", F_Sqr, 1);
    FUNCTION_REGISTER("exp", F_Exp, 1);
    FUNCTION_REGISTER("ln", F_Ln, 1);
    FUNCTION_REGISTER("log2", F_Log2, 1);
    FUNCTION_REGISTER("log10", F_Log10, 1);
    FUNCTION_REGISTER("sin", F_TrigRad<Sin>, 1);
    FUNCTION_REGISTER("cos", F_TrigRad<Cos>, 1);
    FUNCTION_REGISTER("tan", F_TrigRad<Tan>, 1);
    // The outer parentheses keep the comma between the template arguments from being taken as a
    // separator of macro arguments.
    FUNCTION_REGISTER("arcsin", (F_ArcChecked<true, false>), 1);
    FUNCTION_REGISTER("arccos", (F_ArcChecked<false, false>), 1);
    FUNCTION_REGISTER("arctan", F_Arctan, 1);
    FUNCTION_REGISTER("arctan2", F_Arctan2, 2);
    FUNCTION_REGISTER("dsin", F_TrigDeg<Sin>, 1);
    FUNCTION_REGISTER("dcos", F_TrigDeg<Cos>, 1);
    FUNCTION_REGISTER("dtan", F_TrigDeg<Tan>, 1);
    FUNCTION_REGISTER("darcsin", (F_ArcChecked<true, true>), 1);
    FUNCTION_REGISTER("darccos", (F_ArcChecked<false, true>), 1);
    FUNCTION_REGISTER("darctan", F_Darctan, 1);
    FUNCTION_REGISTER("darctan2", F_Darctan2, 2);
    FUNCTION_REGISTER("degtorad", F_DegToRad, 1);
    FUNCTION_REGISTER("radtodeg", F_RadToDeg, 1);
    FUNCTION_REGISTER("power", F_Power, 2);
    FUNCTION_REGISTER("logn", F_Logn, 2);
    // Registered without an argument count, because the function works from argc and handles an
    // empty call itself. The min3 and max3 names use the same functions with the count set to 3.
    FUNCTION_REGISTER_ANY("min", F_Min);
    FUNCTION_REGISTER_ANY("max", F_Max);
    FUNCTION_REGISTER("min3", F_Min, 3);
    FUNCTION_REGISTER("max3", F_Max, 3);
    FUNCTION_REGISTER_ANY("mean", F_Mean);
    FUNCTION_REGISTER_ANY("median", F_Median);
    FUNCTION_REGISTER_ANY("choose", F_Choose);
    FUNCTION_REGISTER("clamp", F_Clamp, 3);
    FUNCTION_REGISTER("lerp", F_Lerp, 3);
    FUNCTION_REGISTER("real", F_Real, 1);
    FUNCTION_REGISTER("bool", F_Bool, 1);
    FUNCTION_REGISTER("string", F_String, 1);
    FUNCTION_REGISTER("int64", F_Int64, 1);
    FUNCTION_REGISTER("ptr", F_Ptr, 1);
    FUNCTION_REGISTER("string_format", F_StringFormat, 3);
    FUNCTION_REGISTER("chr", F_Chr, 1);
    FUNCTION_REGISTER("ansi_char", F_AnsiChar, 1);
    FUNCTION_REGISTER("ord", F_Ord, 1);
    FUNCTION_REGISTER("string_length", F_StringLength, 1);
    FUNCTION_REGISTER("string_pos", F_StringPos, 2);
    FUNCTION_REGISTER("string_copy", F_StringCopy, 3);
    FUNCTION_REGISTER("string_char_at", F_StringCharAt, 2);
    FUNCTION_REGISTER("string_ord_at", F_StringOrdAt, 2);
    FUNCTION_REGISTER("string_byte_length", F_StringByteLength, 1);
    FUNCTION_REGISTER("string_byte_at", F_StringByteAt, 2);
    FUNCTION_REGISTER("string_set_byte_at", F_StringSetByteAt, 3);
    FUNCTION_REGISTER("string_delete", F_StringDelete, 3);
    FUNCTION_REGISTER("string_insert", F_StringInsert, 3);
    FUNCTION_REGISTER("string_lower", F_StringLower, 1);
    FUNCTION_REGISTER("string_upper", F_StringUpper, 1);
    FUNCTION_REGISTER("string_repeat", F_StringRepeat, 2);
    FUNCTION_REGISTER("string_letters", F_StringLetters, 1);
    FUNCTION_REGISTER("string_digits", F_StringDigits, 1);
    FUNCTION_REGISTER("string_lettersdigits", F_StringLettersDigits, 1);
    FUNCTION_REGISTER("string_replace", F_StringReplace, 3);
    FUNCTION_REGISTER("string_replace_all", F_StringReplaceAll, 3);
    FUNCTION_REGISTER("string_count", F_StringCount, 2);
    FUNCTION_REGISTER("string_hash_to_newline", F_StringHashToNewline, 1);
    FUNCTION_REGISTER("point_distance", F_PointDistance, 4);
    FUNCTION_REGISTER("point_direction", F_PointDirection, 4);
    FUNCTION_REGISTER("lengthdir_x", F_LengthdirX, 2);
    FUNCTION_REGISTER("lengthdir_y", F_LengthdirY, 2);
    FUNCTION_REGISTER("point_distance_3d", F_PointDistance3D, 6);
    FUNCTION_REGISTER("dot_product", F_DotProduct, 4);
    FUNCTION_REGISTER("dot_product_normalised", F_DotProductNormalised, 4);
    FUNCTION_REGISTER("dot_product_normalized", F_DotProductNormalised, 4);
    FUNCTION_REGISTER("dot_product_3d", F_DotProduct3D, 6);
    FUNCTION_REGISTER("dot_product_3d_normalised", F_DotProduct3DNormalised, 6);
    FUNCTION_REGISTER("dot_product_3d_normalized", F_DotProduct3DNormalised, 6);
    FUNCTION_REGISTER("math_set_epsilon", F_MathSetEpsilon, 1);
    FUNCTION_REGISTER("math_get_epsilon", F_MathGetEpsilon, 0);
    FUNCTION_REGISTER("angle_difference", F_AngleDifference, 2);
}
