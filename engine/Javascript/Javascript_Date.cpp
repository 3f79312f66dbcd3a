// Date: time values in milliseconds since 1970 (UTC only), the constructor,
// now, UTC, parse and toISOString; the other prototype methods are not
// provided and raise ReferenceError "unimplemented function".
#include "Javascript/Javascript_Object.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Interface.h"
#include "Function/Function_Internal.h"
#include "host/clock/Clock.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr double kMsPerDay = 86400000.0;
// Shared by every Date that NewDate builds, so Date_InitPrototype has to run before the first one.
// The constructor refers to the same object through its slot and its prototype member.
KTObjectBase* g_DatePrototype = nullptr;

// NaN marks an invalid time. The Make functions test their inputs with isfinite and answer it
// again, so one bad part spoils the whole result.
double InvalidTime()
{
    uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Floor, not truncation: one millisecond before 1970 belongs to day -1.
double Day(double t) { return std::floor(t / kMsPerDay); }
// Day number of 1 January, with 1970 as day 0. The quotients count the leap days passed since
// then: for 2000 it is 365 * 30 + 7 - 0 + 0 = 10957.
double DayFromYear(double y)
{
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}
double TimeFromYear(double y) { return kMsPerDay * DayFromYear(y); }
int DaysInYear(double y)
{
    const bool leap = std::fmod(y, 4) == 0 && (std::fmod(y, 100) != 0 || std::fmod(y, 400) == 0);
    return leap ? 366 : 365;
}

// For NaN both comparisons are false and NaN comes back, which must not be cast to int; the ISO
// text checks for a finite time first.
double YearFromTime(double t)
{
    // An estimate, then corrected to the largest year starting at or before t.
    double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
    while (TimeFromYear(y) > t)
        --y;
    while (TimeFromYear(y + 1) <= t)
        ++y;
    return y;
}

int InLeapYear(double t) { return DaysInYear(YearFromTime(t)) == 366 ? 1 : 0; }
double DayWithinYear(double t) { return Day(t) - DayFromYear(YearFromTime(t)); }

// First day of each month in a common year, counted from 0. In a leap year users add one from
// index 2, March, onwards.
constexpr int kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Searches from December down for the last month that has begun; January is 0. Day 59 of a leap
// year is below March's 59 + 1, so it falls to February, and DateFromTime makes it 59 - 31 + 1 =
// 29.
int MonthFromTime(double t)
{
    const double d = DayWithinYear(t);
    const int leap = InLeapYear(t);
    for (int m = 11; m > 0; --m)
        if (d >= kMonthStart[m] + (m >= 2 ? leap : 0)) return m;
    return 0;
}

int DateFromTime(double t)
{
    const double d = DayWithinYear(t);
    const int m = MonthFromTime(t);
    return int(d) - kMonthStart[m] - (m >= 2 ? InLeapYear(t) : 0) + 1;
}

// Parts are not held to their usual ranges: 25 hours simply adds up to one day and one hour, which
// MakeDate carries into the next day.
double MakeTime(double h, double m, double s, double ms)
{
    if (!std::isfinite(h) || !std::isfinite(m) || !std::isfinite(s) || !std::isfinite(ms)) return InvalidTime();
    return std::floor(h) * 3600000 + std::floor(m) * 60000 + std::floor(s) * 1000 + std::floor(ms);
}

// Month counts from 0 and may lie outside 0 to 11, date counts from 1 and may be any number; both
// carry over into neighbouring years and months.
double MakeDay(double year, double month, double date)
{
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return InvalidTime();
    const double y = std::floor(year);
    const double m = std::floor(month);
    // Floor division keeps mn between 0 and 11 for negative months too. Month 14 of 2020 becomes
    // March 2021, and month -1 becomes December of the year before.
    const double ym = y + std::floor(m / 12);
    const int mn = int(m - std::floor(m / 12) * 12);
    // Years this far out are beyond any valid time; the day count would lose meaning.
    if (std::fabs(ym) > 400000) return InvalidTime();
    // Taken from the year after the carry, because that is the year whose February counts.
    const int leap = DaysInYear(ym) == 366 ? 1 : 0;
    return Day(TimeFromYear(ym)) + kMonthStart[mn] + (mn >= 2 ? leap : 0) + std::floor(date) - 1;
}

double MakeDate(double day, double time)
{
    if (!std::isfinite(day) || !std::isfinite(time)) return InvalidTime();
    return day * kMsPerDay + time;
}

// The limit is 100 million days on either side of 1970, the range the language standard allows for
// a time.
double TimeClip(double t)
{
    if (!std::isfinite(t) || std::fabs(t) > 8.64e15) return InvalidTime();
    return std::floor(t);
}

double Now() { return double(Clock_WallSeconds()) * 1000.0; }

// The seven parts from the arguments (missing: date 1, others 0; years 0..99 are 19xx).
double FromParts(int argc, RValue* args, bool missingYearIsZero)
{
    double parts[7] = {0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 7 && i < argc; ++i)
        parts[i] = KTGetReal(args, i);
    // Date.UTC without arguments keeps year 0, which the next step turns into 1900, so it answers
    // -2208988800000.
    if (argc < 1 && !missingYearIsZero) parts[0] = InvalidTime();
    double year = parts[0];
    if (!std::isnan(year) && year >= 0 && year <= 99) year = 1900 + std::floor(year);
    return MakeDate(MakeDay(year, parts[1], parts[2]), MakeTime(parts[3], parts[4], parts[5], parts[6]));
}

// Reads the form 2020-05-17T10:20:30.123+02:00 from left to right and stops at the first mismatch.
// Parts read so far count and the others keep their starting values, so "2020-05" is 1 May 2020 at
// midnight.
double Parse(const char* text)
{
    double year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0;
    double offsetHours = 0, offsetMinutes = 0, sign = 1;
    std::string ascii;
    // Walked code point by code point: anything beyond ASCII is a mismatch.
    Utf8Reader r(text);
    for (uint32_t cp; (cp = r.Next()) != 0;)
        ascii += cp < 0x80 ? char(cp) : '\x7f';
    size_t p = 0;
    // Writes *out and moves p only when all n digits are there, so a failed read leaves the
    // starting value in place.
    auto digits = [&](int n, double* out) {
        if (p + size_t(n) > ascii.size()) return false;
        double v = 0;
        for (int i = 0; i < n; ++i) {
            const char c = ascii[p + size_t(i)];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        *out = v;
        p += size_t(n);
        return true;
    };
    auto literal = [&](char c) {
        if (p < ascii.size() && ascii[p] == c) {
            ++p;
            return true;
        }
        return false;
    };
    // Called on the spot, so that a return inside it ends the reading but still reaches the sum
    // below.
    [&] {
        if (!digits(4, &year) || !literal('-') || !digits(2, &month) || !literal('-')) return;
        if (!digits(2, &day) || !literal('T') || !digits(2, &hour) || !literal(':') || !digits(2, &minute)) return;
        if (!literal(':') || !digits(2, &second)) return;
        if (!literal('.') || !digits(3, &ms)) return;
        if (literal('+'))
            sign = 1;
        else if (literal('-'))
            sign = -1;
        else
            return;
        if (!digits(2, &offsetHours)) {
            offsetHours = 0;
            return;
        }
        if (literal(':') && !digits(2, &offsetMinutes)) offsetMinutes = 0;
    }();
    // The offset says how far local time is ahead of UTC, so it is subtracted: 12:00+02:00 is
    // 10:00 UTC. The text counts months from 1 and MakeDay from 0.
    return MakeDate(MakeDay(year, month - 1, day), MakeTime(hour, minute, second, ms)) -
           sign * MakeTime(offsetHours, offsetMinutes, 0, 0);
}

// The class name matters beyond display: JS_Object_DefaultValue looks for it to choose text first.
// The time sits in an internal member, whose leading brackets keep it out of for-in loops.
void NewDate(RValue* result, double time)
{
    RValue_Free(result);
    KTObjectBase* o = JS_NewPlainObject(result);
    o->SetClassName("Date");
    JS_SetPrototype(o, g_DatePrototype);
    RValue t = RValue_Real(time);
    JS_SetMember(o, "[[PrimitiveValue]]", &t, 0);
}

double ConstructTime(int argc, RValue* args)
{
    if (argc == 0) return Now();
    if (argc == 1) {
        if (args[0].Kind() == RValueKind::String) return Parse(Value_StringOrEmpty(&args[0]));
        return KTGetReal(args, 0);
    }
    // With an exception already pending the arguments are not converted; the object is still
    // built, with time 0.
    if (JS_Exception.exceptionPending) return 0;
    return TimeClip(FromParts(argc, args, false));
}

void Date_Construct(RValue* result, KTObjectBase*, KTObjectBase*, int argc, RValue* args)
{
    NewDate(result, ConstructTime(argc, args));
}

// The plain call without new: builds the same date, then answers its text. If that conversion
// fails, result stays as it was.
BUILTIN(Date_Call)
{
    RValue date = RValue_Undefined();
    NewDate(&date, ConstructTime(argc, args));
    RValue text;
    RValue_InitUnset(&text);
    if (F_JS_ToString(&text, &date) == 0) {
        RValue_Free(&result);
        std::memcpy(static_cast<void*>(&result), &text, sizeof text);
    }
}

BUILTIN(Date_Now) { Result_Real(result, Now()); }

BUILTIN(Date_UTC)
{
    const double t = FromParts(argc, args, true);
    Result_Real(result, std::isfinite(t) && std::fabs(t) <= 8.64e15 ? std::floor(t) : InvalidTime());
}

BUILTIN(Date_Parse) { Result_Real(result, Parse(argc >= 1 ? KTGetString(args, 0) : "")); }

BUILTIN(Date_Unimplemented) { JS_ThrowReferenceError("unimplemented function"); }

// fmod takes the sign of a, so a negative remainder is shifted up by b: -1 modulo 1000 gives 999.
// Times before 1970 need this for their clock fields.
int Modulo(double a, double b)
{
    const double r = std::fmod(a, b);
    return int(r < 0 ? r + b : r);
}

BUILTIN(DateProto_ToISOString)
{
    auto* o = reinterpret_cast<KTObjectBase*>(self);
    // A date is recognised by its own time cell, not by its class. The prototype has the class
    // name but no such cell, so calling the method on it raises RangeError.
    RValue* cell = o != nullptr ? JS_FindOwnCell(o, "[[PrimitiveValue]]") : nullptr;
    if (cell == nullptr || cell->Kind() != RValueKind::Number) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    const double t = cell->val;
    if (!std::isfinite(t)) {
        // No calendar fields exist for an invalid time.
        JS_ThrowRangeError("Invalid time value");
        return;
    }
    char text[64];
    // The time -1 gives 1969-12-31T23:59:59.999Z. Each clock field is floored before the remainder
    // is taken, so that negative times round towards the earlier unit.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", int(YearFromTime(t)),
                  MonthFromTime(t) + 1, DateFromTime(t), Modulo(std::floor(t / 3600000), 24),
                  Modulo(std::floor(t / 60000), 60), Modulo(std::floor(t / 1000), 60), Modulo(t, 1000));
    RValue_SetString(&result, text);
}

}  // namespace

void Date_InitPrototype()
{
    RValue protoValue;
    KTObjectBase* proto = JS_NewPlainObject(&protoValue);
    proto->SetClassName("Date");
    g_DatePrototype = proto;
    static const char* const kUnimplemented[] = {
        "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString", "toLocaleTimeString",
        "valueOf", "getTime", "getFullYear", "getUTCFullYear", "getMonth", "getUTCMonth", "getDate", "getUTCDate",
        "getDay", "getUTCDay", "getHours", "getUTCHours", "getMinutes", "getUTCMinutes", "getSeconds",
        "getUTCSeconds", "getMilliseconds", "getUTCMilliseconds", "getTimezoneOffset", "setTime",
        "setMilliseconds", "setUTCMilliseconds", "setSeconds", "setUTCSeconds", "setMinutes", "setUTCMinutes",
        "setHours", "setUTCHours", "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear",
        "setUTCFullYear", "toUTCString",
    };
    // The names exist as methods so that a call raises the ReferenceError instead of finding no
    // function.
    for (const char* name : kUnimplemented)
        JS_AddMethod(proto, name, Date_Unimplemented, 0);
    JS_AddMethod(proto, "toISOString", DateProto_ToISOString, 0);
    JS_AddMethod(proto, "toJSON", Date_Unimplemented, 0);
    RValue ctorValue;
    CScriptRef* ctor = JS_NewNativeFunction(&ctorValue, Date_Call, 7);
    // The same function object serves both uses: a plain call runs Date_Call, while new goes
    // through this hook by way of F_JS_New.
    ctor->m_constructHook = Date_Construct;
    JS_SetInternalSlot(ctor, JS_SLOT_0, &protoValue, JS_FLAGS_METHOD);
    JS_SetMember(ctor, "prototype", &protoValue, 0);
    const struct
    {
        const char* name;
        JSNativeRoutine routine;
        int length;
    } kStatics[] = {{"now", Date_Now, 0}, {"UTC", Date_UTC, 7}, {"parse", Date_Parse, 0}};
    for (const auto& s : kStatics) {
        RValue f;
        JS_NewNativeFunction(&f, s.routine, s.length);
        JS_SetMember(ctor, s.name, &f, 0);
    }
    JS_SetMember(proto, "constructor", &ctorValue, 0);
    if (g_pGlobal != nullptr) JS_SetMember(g_pGlobal, "Date", &ctorValue, 0);
}

// Drops the pointer without releasing the object; Date_InitPrototype has to run again before
// another Date is made.
void Date_ResetState() { g_DatePrototype = nullptr; }
