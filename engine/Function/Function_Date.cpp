// The date built-ins of the misc family.
//
// A date is a real number of days since 30 December 1899 00:00 UTC, its
// fraction the time of day; 25569 is 1 January 1970. Dates are broken down
// and composed through the C library in the local zone or in UTC, and only
// between 1970 and the end of the year 3000. The current time comes from the
// engine's clock (host/clock), so tests can fix "now". The text forms format
// with a locale object of the user's locale: the process-wide locale stays "C".
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Function/Function_Internal.h"
#include "Function/Function_Misc.h"

#include "host/clock/Clock.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <locale.h>

namespace {

constexpr double kEpochDay = 25569.0;
constexpr int64_t kLastStamp = 32535215999;  // 3000-12-31 23:59:59 UTC
// Equals DateFromStamp(-1), spelled out so that it can be a compile-time constant: half a second
// before the start of 1970, about 25568.9999942. F_DateInc reaches the same value at run time when
// its composition fails.
constexpr double kFailedDate = kEpochDay + (-1 + 0.5) / 86400.0;

// The half second keeps the round trip exact. A date is a rounded double and StampFromDate
// truncates, so a stamp stored without it could come back one second short. Stamp 1 is stored as
// 1.5 seconds past the epoch and reads back as 1.
double DateFromStamp(int64_t t) { return (double(t) + 0.5) / 86400.0 + kEpochDay; }

// Seconds since 1970, truncated toward zero; -1 (which no breakdown accepts)
// for dates too far out to count in seconds.
int64_t StampFromDate(double date)
{
    const double seconds = (date - kEpochDay) * 86400.0;
    // Written as a negated range test so that a NaN, which fails both comparisons, also gives -1.
    // It has to come before the cast, because converting a double that does not fit int64_t is
    // undefined.
    if (!(seconds > -1e15 && seconds < 1e15)) return -1;
    return int64_t(seconds);
}

// Both limits apply to the stamp, before any zone is applied. On a refused stamp out is left as it
// was, so callers must not read the record after a false.
bool BreakDown(int64_t t, bool utc, std::tm* out)
{
    if (t < 0 || t > kLastStamp) return false;
    return Clock_BreakDown(t, utc, out);
}

// The zone is read on each call, so one date can give different parts before and after
// date_set_timezone. F_DateInc does not come through here, as it works in UTC whatever the
// setting.
bool BreakDownDate(double date, std::tm* out)
{
    return BreakDown(StampFromDate(date), !Misc_State.dateUseLocalTime, out);
}

// A time stamp, or -1 when the record composes outside 1970 to 3000.
int64_t Compose(std::tm record, bool utc)
{
    // Any result outside the limits, negative ones included, is folded into -1, so callers need
    // only test for a value below zero. The record is a copy, and the caller's own fields stay as
    // they were.
    const int64_t t = Clock_Compose(record, utc);
    if (t < 0 || t > kLastStamp) return -1;
    return t;
}

// A broken-down field plus an amount, kept inside int so the library sees a
// (perhaps absurd, then refused) value rather than an overflow.
int AddField(int field, int64_t amount)
{
    // An int plus the amounts passed here cannot overflow 64 bits. Year field 124 plus 2147483647
    // gives 2147483771, which is then held at INT32_MAX.
    const int64_t v = int64_t(field) + amount;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int(v);
}

// Gregorian rule: 2024 and 2000 are leap years, 2100 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A month outside 1 to 12 has 0 days. That keeps the table index within 0 to 11 and makes no day
// valid in such a month.
int DaysInMonth(int month, int year)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The parameters run day, month, year, the reverse of the script's argument order, so callers must
// swap them. 29 February passes for 2024 and fails for 2023.
bool IsValidDate(int day, int month, int year)
{
    if (year < 0) return false;
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(month, year) && year >= 1970;
}

// Stricter than composing: hour 24 and second 60 are both refused.
bool IsValidTime(int hour, int minute, int second)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// Counts from 1 January 00:00 as zero. For 1 March 2024 at midnight, days is 0 + 31 + 29 = 60,
// giving 5184000. A full leap year is 31622400 seconds, so int32_t is wide enough. Callers wanting
// a day number that starts at 1 pass day + 1.
int32_t SecondsIntoYear(int year, int month, int day, int hour, int minute, int second)
{
    if (year < 0) return 0;
    int32_t days = day - 1;
    for (int m = 1; m < month && m <= 12; ++m)
        days += DaysInMonth(m, year);
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

int64_t CurrentStamp()
{
    const int64_t us = Clock_Current().WallTime();
    // Rounds down for times before 1970, where plain division would round toward zero: -1
    // microsecond gives second -1 and not 0, and -1000001 gives -2.
    return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

// The script still receives a number, kFailedDate, along with the error report. Both creation
// built-ins end here when Compose returns -1.
void CreateFailed(RValue& result)
{
    Result_Real(result, kFailedDate);
    Error_Runtime("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
}

// ---- Creation and validation ------------------------------------------------------

BUILTIN(F_DateCurrentDatetime) { Result_Real(result, DateFromStamp(CurrentStamp())); }

// No field is checked against its range here; only the composed stamp decides between success and
// failure. Scripts that need strict fields ask date_valid_datetime first.
BUILTIN(F_DateCreateDatetime)
{
    std::tm record{};
    const int year = KTGetInt32(args, 0);
    // The record counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    // Earlier years are held at 1900, which with ordinary months and days still composes before
    // 1970 and is refused.
    record.tm_year = year - 1900 < 0 ? 0 : year - 1900;
    record.tm_mon = AddField(KTGetInt32(args, 1), -1);
    record.tm_mday = KTGetInt32(args, 2);
    record.tm_hour = KTGetInt32(args, 3);
    record.tm_min = KTGetInt32(args, 4);
    record.tm_sec = KTGetInt32(args, 5);
    const int64_t t = Compose(record, !Misc_State.dateUseLocalTime);
    if (t < 0) return CreateFailed(result);
    Result_Real(result, DateFromStamp(t));
}

// Hour, minute and second stay zero from the initialiser, so this is midnight in the zone
// currently set. The stored value lies half a second past it, because DateFromStamp adds that.
BUILTIN(F_DateCreateDate)
{
    std::tm record{};
    record.tm_year = AddField(KTGetInt32(args, 0), -1900);
    record.tm_mon = AddField(KTGetInt32(args, 1), -1);
    record.tm_mday = KTGetInt32(args, 2);
    const int64_t t = Compose(record, !Misc_State.dateUseLocalTime);
    if (t < 0) return CreateFailed(result);
    Result_Real(result, DateFromStamp(t));
}

// A time alone is the fraction of a day it spans; composing it on a day
// before 1970 could only fail.
BUILTIN(F_DateCreateTime)
{
    // Held as doubles so the products cannot overflow an int. 6:30:00 gives 23400 / 86400, about
    // 0.2708. Nothing limits the result to one day: 36 hours give 1.5.
    const double hour = KTGetInt32(args, 0);
    const double minute = KTGetInt32(args, 1);
    const double second = KTGetInt32(args, 2);
    Result_Real(result, (hour * 3600.0 + minute * 60.0 + second) / 86400.0);
}

BUILTIN(F_DateValidDatetime)
{
    // Read in script order, year first, then handed to IsValidDate day first.
    const int year = KTGetInt32(args, 0), month = KTGetInt32(args, 1), day = KTGetInt32(args, 2);
    const int hour = KTGetInt32(args, 3), minute = KTGetInt32(args, 4), second = KTGetInt32(args, 5);
    Result_Real(result, IsValidDate(day, month, year) && IsValidTime(hour, minute, second) ? 1.0 : 0.0);
}

BUILTIN(F_DateValidDate)
{
    const int year = KTGetInt32(args, 0), month = KTGetInt32(args, 1), day = KTGetInt32(args, 2);
    Result_Real(result, IsValidDate(day, month, year) ? 1.0 : 0.0);
}

BUILTIN(F_DateValidTime)
{
    const int hour = KTGetInt32(args, 0), minute = KTGetInt32(args, 1), second = KTGetInt32(args, 2);
    Result_Real(result, IsValidTime(hour, minute, second) ? 1.0 : 0.0);
}

// ---- Shifting (always in UTC) ------------------------------------------------------

enum class Field
{
    Year,
    Month,
    Week,
    Day,
    Hour,
    Minute,
    Second
};

// Breaks the date into UTC fields, changes one of them and composes the record again, leaving the
// C library to carry any excess. One month after 31 January 2024 is composed as 31 February, which
// carries to 2 March. A fraction of a second in the input is lost.
template <Field field> BUILTIN(F_DateInc)
{
    const double date = KTGetReal(args, 0);
    // Kept in 64 bits so that the multiplication by 7 for weeks cannot overflow before AddField
    // limits the sum.
    const int64_t amount = KTGetInt32(args, 1);
    std::tm r{};
    // An input date outside the limits gives -1, a different value from the one a failed
    // composition gives.
    if (!BreakDown(StampFromDate(date), true, &r)) {
        Result_Real(result, -1.0);
        return;
    }
    switch (field) {
    case Field::Year:
        r.tm_year = AddField(r.tm_year, amount);
        break;
    case Field::Month:
        r.tm_mon = AddField(r.tm_mon, amount);
        break;
    case Field::Week:
        r.tm_mday = AddField(r.tm_mday, amount * 7);
        break;
    case Field::Day:
        r.tm_mday = AddField(r.tm_mday, amount);
        break;
    case Field::Hour:
        r.tm_hour = AddField(r.tm_hour, amount);
        break;
    case Field::Minute:
        r.tm_min = AddField(r.tm_min, amount);
        break;
    case Field::Second:
        r.tm_sec = AddField(r.tm_sec, amount);
        break;
    }
    // A composition that fails is not checked: it gives the date of stamp -1.
    Result_Real(result, DateFromStamp(Compose(r, true)));
}

// ---- Parts of a date ------------------------------------------------------------------

enum class Part
{
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second,
    Weekday,
    DayOfYear,
    HourOfYear,
    MinuteOfYear,
    SecondOfYear,
    Week,
    DaysInMonth,
    DaysInYear,
    LeapYear
};

// The result of a date_get built-in when the date cannot be broken down. Parts sharing a case
// share a value; 365 stands for a plain year, and the default covers year, month, day, hour,
// minute, second, weekday and week.
constexpr double PartFailure(Part part)
{
    switch (part) {
    case Part::DayOfYear:
    case Part::HourOfYear:
    case Part::MinuteOfYear:
    case Part::SecondOfYear:
    case Part::DaysInMonth:
    case Part::LeapYear:
        return 0;
    case Part::DaysInYear:
        return 365;
    default:
        return -1;
    }
}

// One body serves all the part built-ins. The part is a template argument, so each registered name
// gets its own instance, and PartFailure is given the same argument.
template <Part part> BUILTIN(F_DateGet)
{
    std::tm r{};
    if (!BreakDownDate(KTGetReal(args, 0), &r)) {
        Result_Real(result, PartFailure(part));
        return;
    }
    const int year = r.tm_year + 1900, month = r.tm_mon + 1, day = r.tm_mday;
    double v = 0;
    switch (part) {
    case Part::Year:
        v = year;
        break;
    case Part::Month:
        v = month;
        break;
    case Part::Day:
        v = day;
        break;
    case Part::Hour:
        v = r.tm_hour;
        break;
    case Part::Minute:
        v = r.tm_min;
        break;
    case Part::Second:
        v = r.tm_sec;
        break;
    case Part::Weekday:
        // The C library counts weekdays from 0 for Sunday to 6 for Saturday.
        v = r.tm_wday;
        break;
    case Part::DayOfYear:
        // Passing day + 1 makes the count start at 1, and the integer division drops the time: 1
        // January 15:00 is (86400 + 54000) / 86400 = 1.
        v = SecondsIntoYear(year, month, day + 1, r.tm_hour, r.tm_min, r.tm_sec) / 86400;
        break;
    case Part::HourOfYear:
        // Starts at 0, unlike the day of the year: 2 January 05:00 is hour 29. The minute and
        // second of the year also start at 0.
        v = SecondsIntoYear(year, month, day, r.tm_hour, r.tm_min, r.tm_sec) / 3600;
        break;
    case Part::MinuteOfYear:
        v = SecondsIntoYear(year, month, day, r.tm_hour, r.tm_min, r.tm_sec) / 60;
        break;
    case Part::SecondOfYear:
        v = SecondsIntoYear(year, month, day, r.tm_hour, r.tm_min, r.tm_sec);
        break;
    case Part::Week:
        // Whole sevens in the day number that starts at 1, not a calendar week: 1 to 6 January
        // give 0, 7 January gives 1 and 31 December gives 52.
        v = std::floor(double(SecondsIntoYear(year, month, day + 1, r.tm_hour, r.tm_min, r.tm_sec) / 86400) / 7.0);
        break;
    case Part::DaysInMonth:
        v = DaysInMonth(month, year);
        break;
    case Part::DaysInYear:
        v = IsLeapYear(year) ? 366 : 365;
        break;
    case Part::LeapYear:
        v = IsLeapYear(year) ? 1 : 0;
        break;
    }
    Result_Real(result, v);
}

BUILTIN(F_DateIsToday)
{
    std::tm date{}, now{};
    // Both sides are broken down in the same zone, so "today" follows date_set_timezone. A failure
    // on either side answers 0.
    if (!BreakDownDate(KTGetReal(args, 0), &date) || !Date_CurrentTime(&now)) {
        Result_Real(result, 0.0);
        return;
    }
    const bool same = date.tm_year == now.tm_year && date.tm_mon == now.tm_mon && date.tm_yday == now.tm_yday;
    Result_Real(result, same ? 1.0 : 0.0);
}

// ---- Spans, comparison and splitting -------------------------------------------------------

template <int unit> BUILTIN(F_DateSpan)
{
    // Units per day, indexed by the template argument: years, months, weeks, days, hours, minutes,
    // seconds. The year is 365.25 days and the month a twelfth of that, so spans are averages and
    // not calendar counts: 31 days are about 1.018 months.
    static constexpr double kFactor[] = {
        0.0027378507871321013, 0.03285420944558522, 0.14285714285714285, 1.0, 24.0, 1440.0, 86400.0};
    const double a = KTGetReal(args, 0);
    const double b = KTGetReal(args, 1);
    if (unit == 3) {
        Result_Real(result, a > b ? a - b : b - a);
        return;
    }
    Result_Real(result, std::fabs((a - b) * kFactor[unit]));
}

double Compare3(double a, double b)
{
    if (a > b) return 1;
    if (a == b) return 0;
    return -1;  // earlier, or a NaN on either side
}

// The fraction keeps the sign of its input: 25569.25 gives 0.25 and -1.25 gives -0.25.
double Fraction(double d)
{
    double whole;
    return std::modf(d, &whole);
}

BUILTIN(F_DateCompareDatetime)
{
    const double a = KTGetReal(args, 0);
    const double b = KTGetReal(args, 1);
    Result_Real(result, Compare3(a, b));
}
// Both dates pass through the same integer conversion, which leaves no time of day to compare. The
// zone setting plays no part.
BUILTIN(F_DateCompareDate)
{
    const int32_t a = KTGetInt32(args, 0);
    const int32_t b = KTGetInt32(args, 1);
    Result_Real(result, Compare3(a, b));
}
// Whole days are ignored: 25569.75 compares as later than 30000.25, since 0.75 is greater than
// 0.25.
BUILTIN(F_DateCompareTime)
{
    const double a = KTGetReal(args, 0);
    const double b = KTGetReal(args, 1);
    Result_Real(result, Compare3(Fraction(a), Fraction(b)));
}
BUILTIN(F_DateDateOf) { Result_Real(result, KTGetInt32(args, 0)); }
BUILTIN(F_DateTimeOf) { Result_Real(result, Fraction(KTGetReal(args, 0))); }

// ---- Text ---------------------------------------------------------------------------------

template <char conversion> BUILTIN(F_DateString)
{
    std::tm r{};
    if (!BreakDownDate(KTGetReal(args, 0), &r)) {
        RValue_SetString(&result, "invalid time");
        return;
    }
    // The user's locale for this one formatting, as an object of its own.
    locale_t locale = newlocale(LC_ALL_MASK, "", locale_t(nullptr));
    // Falls back to the plain C locale when the user's cannot be loaded. If that fails too, the
    // text comes out empty.
    if (locale == locale_t(nullptr)) locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const char format[3] = {'%', conversion, '\0'};
    char text[1024];
    const size_t n = locale != locale_t(nullptr) ? strftime_l(text, sizeof text, format, &r, locale) : 0;
    // strftime_l returns 0 when the text does not fit and leaves the buffer unspecified, so the
    // terminator is written here. A successful count is below the buffer size, which keeps the
    // index in range.
    text[n] = '\0';
    if (locale != locale_t(nullptr)) freelocale(locale);
    RValue_SetString(&result, text);
}

// ---- Zone ---------------------------------------------------------------------------------

BUILTIN(F_DateSetTimezone)
{
    // 0 selects local time and any other number UTC, so after setting 5 date_get_timezone returns
    // 1.
    Misc_State.dateUseLocalTime = KTGetInt32(args, 0) == 0;
    Result_Real(result, 0.0);
}

BUILTIN(F_DateGetTimezone) { Result_Real(result, Misc_State.dateUseLocalTime ? 0.0 : 1.0); }

}  // namespace

// False when the clock itself stands before 1970 or past the year 3000; out is then not filled.
bool Date_CurrentTime(std::tm* out) { return BreakDown(CurrentStamp(), !Misc_State.dateUseLocalTime, out); }

void Date_Register()
{
    FUNCTION_REGISTER("date_current_datetime", F_DateCurrentDatetime, 0);
    // All three names return the full date and time. A script that wants one half applies
    // date_date_of or date_time_of.
    FUNCTION_REGISTER("date_current_date", F_DateCurrentDatetime, 0);
    FUNCTION_REGISTER("date_current_time", F_DateCurrentDatetime, 0);
    FUNCTION_REGISTER("date_create_datetime", F_DateCreateDatetime, 6);
    FUNCTION_REGISTER("date_create_date", F_DateCreateDate, 3);
    FUNCTION_REGISTER("date_create_time", F_DateCreateTime, 3);
    FUNCTION_REGISTER("date_valid_datetime", F_DateValidDatetime, 6);
    FUNCTION_REGISTER("date_valid_date", F_DateValidDate, 3);
    FUNCTION_REGISTER("date_valid_time", F_DateValidTime, 3);
    FUNCTION_REGISTER("date_inc_year", F_DateInc<Field::Year>, 2);
    FUNCTION_REGISTER("date_inc_month", F_DateInc<Field::Month>, 2);
    FUNCTION_REGISTER("date_inc_week", F_DateInc<Field::Week>, 2);
    FUNCTION_REGISTER("date_inc_day", F_DateInc<Field::Day>, 2);
    FUNCTION_REGISTER("date_inc_hour", F_DateInc<Field::Hour>, 2);
    FUNCTION_REGISTER("date_inc_minute", F_DateInc<Field::Minute>, 2);
    FUNCTION_REGISTER("date_inc_second", F_DateInc<Field::Second>, 2);
    FUNCTION_REGISTER("date_get_year", F_DateGet<Part::Year>, 1);
    FUNCTION_REGISTER("date_get_month", F_DateGet<Part::Month>, 1);
    FUNCTION_REGISTER("date_get_week", F_DateGet<Part::Week>, 1);
    FUNCTION_REGISTER("date_get_day", F_DateGet<Part::Day>, 1);
    FUNCTION_REGISTER("date_get_hour", F_DateGet<Part::Hour>, 1);
    FUNCTION_REGISTER("date_get_minute", F_DateGet<Part::Minute>, 1);
    FUNCTION_REGISTER("date_get_second", F_DateGet<Part::Second>, 1);
    FUNCTION_REGISTER("date_get_weekday", F_DateGet<Part::Weekday>, 1);
    FUNCTION_REGISTER("date_get_day_of_year", F_DateGet<Part::DayOfYear>, 1);
    FUNCTION_REGISTER("date_get_hour_of_year", F_DateGet<Part::HourOfYear>, 1);
    FUNCTION_REGISTER("date_get_minute_of_year", F_DateGet<Part::MinuteOfYear>, 1);
    FUNCTION_REGISTER("date_get_second_of_year", F_DateGet<Part::SecondOfYear>, 1);
    // The number is the index into kFactor, so the table's order and these rows must change
    // together.
    FUNCTION_REGISTER("date_year_span", F_DateSpan<0>, 2);
    FUNCTION_REGISTER("date_month_span", F_DateSpan<1>, 2);
    FUNCTION_REGISTER("date_week_span", F_DateSpan<2>, 2);
    FUNCTION_REGISTER("date_day_span", F_DateSpan<3>, 2);
    FUNCTION_REGISTER("date_hour_span", F_DateSpan<4>, 2);
    FUNCTION_REGISTER("date_minute_span", F_DateSpan<5>, 2);
    FUNCTION_REGISTER("date_second_span", F_DateSpan<6>, 2);
    FUNCTION_REGISTER("date_compare_datetime", F_DateCompareDatetime, 2);
    FUNCTION_REGISTER("date_compare_date", F_DateCompareDate, 2);
    FUNCTION_REGISTER("date_compare_time", F_DateCompareTime, 2);
    FUNCTION_REGISTER("date_date_of", F_DateDateOf, 1);
    FUNCTION_REGISTER("date_time_of", F_DateTimeOf, 1);
    FUNCTION_REGISTER("date_datetime_string", F_DateString<'c'>, 1);
    FUNCTION_REGISTER("date_date_string", F_DateString<'x'>, 1);
    FUNCTION_REGISTER("date_time_string", F_DateString<'X'>, 1);
    FUNCTION_REGISTER("date_days_in_month", F_DateGet<Part::DaysInMonth>, 1);
    FUNCTION_REGISTER("date_days_in_year", F_DateGet<Part::DaysInYear>, 1);
    FUNCTION_REGISTER("date_leap_year", F_DateGet<Part::LeapYear>, 1);
    FUNCTION_REGISTER("date_is_today", F_DateIsToday, 1);
    FUNCTION_REGISTER("date_set_timezone", F_DateSetTimezone, 1);
    FUNCTION_REGISTER("date_get_timezone", F_DateGetTimezone, 0);
}
