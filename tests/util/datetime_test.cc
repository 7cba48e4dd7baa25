/*
 * Checks a date type that stores a moment as a double: whole days from 1899-12-30 plus a fraction
 * for the time of day. Parts go in through the constructor, SetDateTime or FromParts and come back
 * through the getters, ToTm and the formatting calls. A status of valid, invalid or null travels
 * beside the number and decides what the formatting gives. The longest test compares both
 * directions of the conversion with the C library's calendar over the supported range.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "util/vdatetime.h"

namespace VELDRA {
namespace {

TEST(DateTimeTest, DefaultIsTheEpochOfAutomationDates) {
    CVDateTime t;
    EXPECT_TRUE(t.IsValid());
    EXPECT_EQ(t.ToString(), "1899-12-30 00:00:00.000");
    EXPECT_EQ(t.GetYear(), 1899);
}

// The parts given to SetDateTime and whether they name a real moment. For valid rows the getters
// must return the same parts.
struct PartsCase {
    int year, month, day, hour, minute, second, millisecond;
    bool valid;
};

TEST(DateTimeTest, SetDateTimeAcceptsOnlyRealDatesAndTimes) {
    // The February rows cover the leap rule: 1900 is divisible by 100 but not by 400, so it has no
    // 29th, while 2000 has one. The others sit at or just past a limit, such as hour 24 or
    // millisecond 1000.
    const PartsCase cases[] = {
        {2024, 2, 29, 23, 59, 59, 999, true}, {2023, 2, 29, 0, 0, 0, 0, false},
        {1900, 2, 29, 0, 0, 0, 0, false},     {2000, 2, 29, 0, 0, 0, 0, true},
        {2024, 1, 1, 0, 0, 0, 1000, false},   {2024, 1, 1, 24, 0, 0, 0, false},
        {2024, 1, 1, 0, 60, 0, 0, false},     {2024, 1, 1, 0, 0, 60, 0, false},
        {2024, 4, 31, 0, 0, 0, 0, false},     {2024, 13, 1, 0, 0, 0, 0, false},
        {2024, 0, 1, 0, 0, 0, 0, false},      {2024, 1, 0, 0, 0, 0, 0, false},
        {10000, 1, 1, 0, 0, 0, 0, false},     {9999, 12, 31, 0, 0, 0, 0, true},
        {2024, -1, 1, 0, 0, 0, 0, false},     {2024, 12, 31, 23, 59, 59, 0, true},
    };
    for (const PartsCase& c : cases) {
        CVDateTime t;
        t.SetDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond);
        EXPECT_EQ(t.IsValid(), c.valid)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":"
            << c.second << "." << c.millisecond;
        if (c.valid) {
            EXPECT_EQ(t.GetYear(), c.year);
            EXPECT_EQ(t.GetMonth(), c.month);
            EXPECT_EQ(t.GetDay(), c.day);
            EXPECT_EQ(t.GetHour(), c.hour);
            EXPECT_EQ(t.GetMinute(), c.minute);
            EXPECT_EQ(t.GetSecond(), c.second);
            EXPECT_EQ(t.GetMillisecond(), c.millisecond);
        }
    }
}

TEST(DateTimeTest, InvalidValueFormatsAsSuchAndKeepsItsOldValue) {
    CVDateTime t(2024, 2, 29, 23, 59, 59, 999);
    EXPECT_EQ(t.ToString(), "2024-02-29 23:59:59.999");
    double before = t.GetValue();
    // 2023 is no leap year, so the parts are refused: only the status changes, and the number from
    // the constructor stays.
    t.SetDateTime(2023, 2, 29, 0, 0, 0, 0);
    EXPECT_EQ(t.GetStatus(), CVDateTime::kInvalid);
    EXPECT_EQ(t.GetValue(), before);
    // Format and ToString differ for an invalid value: one gives a message, the other a
    // zero-filled date. The getters answer -1.
    EXPECT_EQ(t.Format("%Y"), "invalid datetime");
    EXPECT_EQ(t.ToString(), "0000-00-00 00:00:00.000");
    EXPECT_EQ(t.GetHour(), -1);
    EXPECT_EQ(t.GetMillisecond(), -1);
}

TEST(DateTimeTest, NullStatusFormatsAsEmptyText) {
    CVDateTime t(2025, 3, 12, 10, 0, 0, 0);
    EXPECT_EQ(t.Format("_%Y%m%d"), "_20250312");
    // Only the status changes here, yet both formatting calls must now ignore the stored date.
    t.SetStatus(CVDateTime::kNull);
    EXPECT_EQ(t.Format("_%Y%m%d"), "");
    EXPECT_EQ(t.ToString(), "");
}

TEST(DateTimeTest, NegativeValuesCountTimeOfDayByMagnitude) {
    CVDateTime t;
    // The whole part, -1, picks the day before the epoch, and the fraction counts forward by its
    // size: 0.25 of a day is 06:00. Plain subtraction from the epoch would give 18:00 on
    // 1899-12-28.
    t.SetValue(-1.25);
    EXPECT_EQ(t.ToString(), "1899-12-29 06:00:00.000");
    CVDateTime before(1800, 6, 15, 18, 30, 0, 250);
    EXPECT_LT(before.GetValue(), 0.0);
    EXPECT_EQ(before.ToString(), "1800-06-15 18:30:00.250");
}

TEST(DateTimeTest, OutOfRangeValuesConvertToNothing) {
    // The range check on the number is separate from the check on the parts. The year 99 passes
    // the latter, but its value lies below kMinDate, which is 0100-01-01, so the getters find no
    // date.
    CVDateTime early(99, 12, 31, 0, 0, 0, 0);
    EXPECT_TRUE(early.IsValid()) << "years below 100 pass the parts check";
    EXPECT_EQ(early.GetYear(), -1);
    EXPECT_EQ(early.Format("%Y"), "invalid datetime");
    CVDateTime t;
    t.SetValue(CVDateTime::kMaxDate + 1);
    EXPECT_EQ(t.GetDay(), -1);
    t.SetValue(CVDateTime::kMinDate);
    EXPECT_EQ(t.ToString(), "0100-01-01 00:00:00.000");
}

TEST(DateTimeTest, SameYearMonthDay) {
    CVDateTime a(2024, 5, 1, 0, 0, 0, 0), b(2024, 5, 1, 23, 59, 59, 999), c(2024, 5, 2, 0, 0, 0, 0),
        d(2023, 5, 1, 0, 0, 0, 0);
    EXPECT_TRUE(a.IsSameDay(b));
    EXPECT_FALSE(a.IsSameDay(c));
    EXPECT_TRUE(a.IsSameMonth(c));
    EXPECT_FALSE(a.IsSameYear(d));
    CVDateTime invalid1(2023, 2, 30, 0, 0, 0, 0), invalid2(2024, 13, 1, 0, 0, 0, 0);
    // Two invalid values count as the same day though their parts differed, but an invalid value
    // does not match a valid one.
    EXPECT_TRUE(invalid1.IsSameDay(invalid2));
    EXPECT_FALSE(invalid1.IsSameDay(a));
}

// The C library's own calendar is the independent peer: every 7th day from
// 0100-01-01 to 9999-12-31 must split into the same parts, and the parts must
// build the same value again.
TEST(DateTimeTest, RoundTripsAgainstTheCLibraryCalendar) {
    // Days from 1899-12-30 to 1970-01-01, the shift between this type's day numbers and time_t.
    constexpr long kEpoch1970 = 25569;
    for (long day = static_cast<long>(CVDateTime::kMinDate); day < CVDateTime::kMaxDate; day += 7) {
        const unsigned long step = static_cast<unsigned long>(day - CVDateTime::kMinDate);
        // Spreads the times over the day without a random source. For step 7 this gives 55433
        // seconds, or 15:23:53, and the next line gives 217 milliseconds.
        const int seconds_of_day = static_cast<int>(step * 7919 % 86400);
        const int millisecond = static_cast<int>(step * 31 % 1000);
        // Before 1970 the day term is negative, but the seconds are still added forward from that
        // day's midnight. gmtime_r works in UTC, so no time zone shifts the result.
        std::time_t stamp = static_cast<std::time_t>(day - kEpoch1970) * 86400 + seconds_of_day;
        std::tm expected;
        ASSERT_NE(gmtime_r(&stamp, &expected), nullptr);

        double value = 0;
        // tm counts years from 1900 and months from 0, hence the two corrections.
        ASSERT_TRUE(CVDateTime::FromParts(expected.tm_year + 1900, expected.tm_mon + 1,
                                          expected.tm_mday, expected.tm_hour, expected.tm_min,
                                          expected.tm_sec, millisecond, &value));
        // The cast cuts toward zero, which gives the right day for negative values too, because
        // their fraction extends away from zero.
        ASSERT_EQ(static_cast<long>(value), day) << "day " << day;

        std::tm parts;
        int ms = -1;
        // Most milliseconds have no exact double as a fraction of a day, so ToTm must round to
        // return the same parts.
        ASSERT_TRUE(CVDateTime::ToTm(value, &parts, &ms));
        ASSERT_EQ(parts.tm_year, expected.tm_year) << "day " << day;
        ASSERT_EQ(parts.tm_mon, expected.tm_mon) << "day " << day;
        ASSERT_EQ(parts.tm_mday, expected.tm_mday) << "day " << day;
        ASSERT_EQ(parts.tm_yday, expected.tm_yday) << "day " << day;
        ASSERT_EQ(parts.tm_wday, expected.tm_wday) << "day " << day;
        ASSERT_EQ(parts.tm_hour, expected.tm_hour) << "day " << day;
        ASSERT_EQ(parts.tm_min, expected.tm_min) << "day " << day;
        ASSERT_EQ(parts.tm_sec, expected.tm_sec) << "day " << day;
        ASSERT_EQ(ms, millisecond) << "day " << day;
    }
}

TEST(DateTimeTest, CurrentTimeIsValid) {
    CVDateTime now = CVDateTime::GetCurrentTime();
    EXPECT_TRUE(now.IsValid());
    EXPECT_GE(now.GetYear(), 2024);
}

}  // namespace
}  // namespace VELDRA
