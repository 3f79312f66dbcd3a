// The date built-ins through the gateway, in UTC (TZ=UTC, the "C" locale for
// the text forms) with "now" fixed by the injected clock.
#include "Function/Function_Misc.h"
#include "FunctionsFixture.h"

#include "host/clock/Clock.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// What a date becomes when it cannot be converted: the formula (seconds + 0.5) / 86400 + 25569
// applied to -1 seconds, the value mktime returns on failure.
constexpr double kFailed = 25568.99999421296;
// 946684800 seconds are 10957 whole days, and 25569 for 1 January 1970 makes 36526; the rest is
// the added half second.
constexpr double kY2K = 36526.000005787035;  // 2000-01-01 00:00:00

// Fixes zone, locale and clock for each test and undoes it afterwards, since the environment and
// the installed clock outlive a single test.
struct DateTest : FunctionsFixture
{
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        Save("TZ", tz);
        Save("LC_ALL", lcAll);
        setenv("TZ", "UTC", 1);
        setenv("LC_ALL", "C", 1);
        // Makes the C library read the new TZ; without it a zone read earlier could stay in use.
        tzset();
        Misc_Reset();
        // 2000-01-01 01:00:00.25 UTC
        clock.SetWallTime((946684800LL + 3600) * 1000000 + 250000);
        Clock_Install(&clock);
        InitFunctions_Misc();
    }
    void TearDown() override
    {
        // The installed clock is a member of this fixture, so it has to be taken out before the
        // fixture is destroyed.
        Clock_Install(nullptr);
        Restore("TZ", tz);
        Restore("LC_ALL", lcAll);
        tzset();
        Misc_Reset();
        FunctionsFixture::TearDown();
    }
    static void Save(const char* name, std::string& out)
    {
        const char* v = std::getenv(name);
        // A lone \x01 marks a variable that was not set, to tell it from one set to an empty text;
        // Restore then unsets it.
        out = v != nullptr ? v : "\x01";
    }
    static void Restore(const char* name, const std::string& value)
    {
        if (value == "\x01")
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    // The date of a UTC calendar time.
    double Date(int y, int m, int d, int h = 0, int mi = 0, int s = 0)
    {
        const double v = Real("date_create_datetime", {Num(y), Num(m), Num(d), Num(h), Num(mi), Num(s)});
        // Checks and clears the error here, so a date that fails to build is not mistaken for a
        // wrong result of the built-in under test.
        EXPECT_EQ(TakeError(), "");
        return v;
    }

    TestClock clock;
    std::string tz, lcAll;
};

TEST_F(DateTest, CreateAndTakeApart)
{
    EXPECT_EQ(Date(2000, 1, 1), kY2K);
    // Weekdays count from Sunday as 0, so Saturday 1 January 2000 is 6. Days before the year's
    // first Sunday are week 0: in 2001 the 7th of January begins week 1, and 31 December falls in
    // week 52. Days of the year count from 1, while hours, minutes and seconds count those passed:
    // 2 January 01:00 is 24 + 1 = 25.
    const struct
    {
        const char* name;
        double date;
        double expected;
    } cases[] = {
        {"date_get_year", kY2K, 2000},
        {"date_get_month", kY2K, 1},
        {"date_get_day", kY2K, 1},
        {"date_get_weekday", kY2K, 6},
        {"date_get_hour", Date(2001, 2, 3, 4, 5, 6), 4},
        {"date_get_minute", Date(2001, 2, 3, 4, 5, 6), 5},
        {"date_get_second", Date(2001, 2, 3, 4, 5, 6), 6},
        {"date_get_day_of_year", Date(2000, 12, 31), 366},
        {"date_get_day_of_year", kY2K, 1},
        {"date_get_hour_of_year", Date(2001, 1, 2, 1), 25},
        {"date_get_minute_of_year", Date(2001, 1, 1, 1, 2), 62},
        {"date_get_second_of_year", Date(2001, 1, 1, 0, 1, 5), 65},
        {"date_get_week", Date(2001, 1, 1), 0},
        {"date_get_week", Date(2001, 1, 6, 23, 59, 59), 0},
        {"date_get_week", Date(2001, 1, 7), 1},
        {"date_get_week", Date(2001, 12, 31), 52},
        {"date_days_in_month", Date(2000, 2, 10), 29},
        {"date_days_in_month", Date(2100, 2, 10), 28},
        {"date_days_in_year", Date(2000, 6, 1), 366},
        {"date_days_in_year", Date(2001, 6, 1), 365},
        {"date_leap_year", Date(2000, 6, 1), 1},
        {"date_leap_year", Date(1900 + 200, 6, 1), 0},
        // Dates before 1970 cannot be broken down: each gives its failure value.
        {"date_get_year", 1000, -1},
        {"date_get_weekday", 1000, -1},
        {"date_get_week", 1000, -1},
        {"date_get_day_of_year", 1000, 0},
        {"date_days_in_year", 1000, 365},
        {"date_leap_year", 1000, 0},
        {"date_get_year", 1e300, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.date));
        EXPECT_EQ(Real(c.name, {Num(c.date)}), c.expected);
    }
    // Reading a date that cannot be broken down gives its failure value silently, while creating
    // one reports an error.
    EXPECT_EQ(TakeError(), "");
}

TEST_F(DateTest, CreationBefore1970ReportsAndGivesTheFailedDate)
{
    const char* error = "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";
    EXPECT_EQ(Real("date_create_datetime", {Num(1850), Num(1), Num(1), Num(0), Num(0), Num(0)}), kFailed);
    EXPECT_EQ(TakeError(), error);
    EXPECT_EQ(Real("date_create_date", {Num(1850), Num(1), Num(1)}), kFailed);
    EXPECT_EQ(TakeError(), error);
    EXPECT_EQ(Real("date_create_date", {Num(2000), Num(1), Num(1)}), kY2K);
    // There is an upper limit too: year 3001 gives the same failure and the same text, although it
    // is not before 1970.
    EXPECT_EQ(Real("date_create_date", {Num(3001), Num(1), Num(1)}), kFailed);
    EXPECT_EQ(TakeError(), error);
    // A time alone is the fraction of the day it spans, with no error.
    EXPECT_EQ(Real("date_create_time", {Num(12), Num(0), Num(0)}), 0.5);
    // 6:30:36 is 23436 seconds, or 0.27125 of a day. Unlike a full date, a time gets no half
    // second added.
    EXPECT_EQ(Real("date_create_time", {Num(6), Num(30), Num(36)}), (6 * 3600 + 30 * 60 + 36) / 86400.0);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(DateTest, ShiftingNormalisesInUtc)
{
    // A day too large for its month runs over: 31 January 2001 plus a month is 31 February, which
    // is 3 March after 28 days, or 2 March in leap year 2000. A start that cannot be broken down
    // gives -1, a result that cannot be built gives kFailed, and neither reports an error.
    const struct
    {
        const char* name;
        double from;
        double amount;
        double expected;
    } cases[] = {
        {"date_inc_month", Date(2001, 1, 31), 1, Date(2001, 3, 3)},
        {"date_inc_month", Date(2000, 1, 31), 1, Date(2000, 3, 2)},
        {"date_inc_year", Date(2000, 2, 29), 1, Date(2001, 3, 1)},
        {"date_inc_week", Date(2000, 12, 28), 1, Date(2001, 1, 4)},
        {"date_inc_day", Date(2000, 3, 1), -1, Date(2000, 2, 29)},
        {"date_inc_hour", Date(2000, 1, 1, 23), 2, Date(2000, 1, 2, 1)},
        {"date_inc_minute", Date(2000, 1, 1), -1, Date(1999, 12, 31, 23, 59)},
        {"date_inc_year", Date(1971, 1, 1), -2, kFailed},  // composes before 1970: not checked, the failed date
        {"date_inc_second", Date(2000, 1, 1), 61, Date(2000, 1, 1, 0, 1, 1)},
        {"date_inc_day", 1000, 1, -1},
        {"date_inc_year", kY2K, 2000000000, kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Real(c.name, {Num(c.from), Num(c.amount)}), c.expected);
    }
    EXPECT_EQ(TakeError(), "");
}

TEST_F(DateTest, ValidationSpansComparisonAndSplitting)
{
    // Spans are absolute, so the order of the two dates does not matter. A year counts 365.25 days
    // and a month a twelfth of that, 30.4375. Comparing dates drops the time of day, so 10.9
    // equals 10.1; comparing times drops the whole days, so 10.25 against 3.5 is 0.25 against 0.5
    // and gives -1.
    const struct
    {
        const char* name;
        std::vector<double> args;
        double expected;
    } cases[] = {
        {"date_valid_datetime", {2000, 2, 29, 23, 59, 59}, 1},
        {"date_valid_datetime", {2001, 2, 29, 0, 0, 0}, 0},
        {"date_valid_datetime", {2000, 1, 1, 24, 0, 0}, 0},
        {"date_valid_date", {1969, 12, 31}, 0},
        {"date_valid_date", {2000, 13, 1}, 0},
        {"date_valid_date", {-5, 1, 1}, 0},
        {"date_valid_time", {0, 59, 59}, 1},
        {"date_valid_time", {0, 60, 0}, 0},
        {"date_year_span", {kY2K, kY2K + 365.25}, 1},
        {"date_month_span", {kY2K + 365.25, kY2K}, 12},
        {"date_week_span", {14, 0}, 2},
        {"date_day_span", {10.5, 12}, 1.5},
        {"date_day_span", {12, 10.5}, 1.5},
        {"date_hour_span", {1, 1.5}, 12},
        {"date_minute_span", {1, 1.5}, 720},
        {"date_second_span", {1.5, 1}, 43200},
        {"date_compare_datetime", {2, 1}, 1},
        {"date_compare_datetime", {1, 2}, -1},
        {"date_compare_datetime", {1, 1}, 0},
        {"date_compare_date", {10.9, 10.1}, 0},
        {"date_compare_date", {11.1, 10.9}, 1},
        {"date_compare_time", {10.25, 3.5}, -1},
        {"date_compare_time", {1.75, 9.75}, 0},
        {"date_date_of", {10.9}, 10},
        {"date_time_of", {-1.25}, -0.25},
        {"date_time_of", {3.75}, 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RValue> values;
        for (double d : c.args)
            values.push_back(Num(d));
        RValue r = CallValues(c.name, values);
        // Allows a few units in the last place, since the spans are computed fractions that need
        // not come out exact.
        EXPECT_DOUBLE_EQ(r.val, c.expected);
    }
    // NaN is neither greater than nor equal to 1, and the answer is then -1.
    EXPECT_EQ(Real("date_compare_datetime", {Num(std::nan("")), Num(1)}), -1);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(DateTest, NowComesFromTheClock)
{
    // The clock stands at 946688400.25 seconds. The quarter second is dropped and a half added
    // instead, which is why 0.5 stands here.
    const double now = (946688400 + 0.5) / 86400 + 25569;
    // All three return the full moment: date_current_date keeps the time and date_current_time
    // keeps the day.
    for (const char* name : {"date_current_datetime", "date_current_date", "date_current_time"})
        EXPECT_EQ(Real(name, {}), now) << name;
    EXPECT_EQ(Real("date_is_today", {Num(kY2K)}), 1);
    EXPECT_EQ(Real("date_is_today", {Num(kY2K + 1)}), 0);
    EXPECT_EQ(Real("date_is_today", {Num(1000)}), 0);
    std::tm t{};
    ASSERT_TRUE(Date_CurrentTime(&t));
    EXPECT_EQ(t.tm_year + 1900, 2000);
    EXPECT_EQ(t.tm_hour, 1);
    // The clock counts microseconds, so this is one day and the date grows by exactly 1.
    clock.Advance(86400LL * 1000000);
    EXPECT_EQ(Real("date_current_datetime", {}), now + 1);
}

TEST_F(DateTest, TextFormsAndTheZone)
{
    const double date = Date(2000, 1, 1, 13, 4, 5);
    EXPECT_EQ(Text("date_datetime_string", {Num(date)}), "Sat Jan  1 13:04:05 2000");
    EXPECT_EQ(Text("date_date_string", {Num(date)}), "01/01/00");
    EXPECT_EQ(Text("date_time_string", {Num(date)}), "13:04:05");
    EXPECT_EQ(Text("date_datetime_string", {Num(1000)}), "invalid time");

    EXPECT_EQ(Real("date_get_timezone", {}), 0);
    EXPECT_EQ(Real("date_set_timezone", {Num(1)}), 0);
    EXPECT_EQ(Real("date_get_timezone", {}), 1);
    // Zone 1 switches local time off. With TZ set to UTC both zones give the same dates, so the
    // check below would hold in either.
    EXPECT_FALSE(Misc_State.dateUseLocalTime);
    EXPECT_EQ(Date(2000, 1, 1), kY2K);
    Call("date_set_timezone", {Num(0)});
    EXPECT_EQ(Real("date_get_timezone", {}), 0);
}

}  // namespace
