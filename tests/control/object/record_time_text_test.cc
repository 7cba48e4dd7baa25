// The date texts of the replay searches and the record times they give.
#include <gtest/gtest.h>

#include "control/object/record_time_text.h"

namespace {

TEST(RecordTimeTextTest, DateTextsParseOrNot) {
    // The parts count only for a text that parses, so refused rows leave them empty. Missing
    // seconds or a missing time mean zero, but an hour without minutes is refused, and so are two
    // different date separators. Years run from 1900 to 2155, which is 0 to 255 when counted from
    // 1900.
    struct Case {
        const char* text;
        bool parses;
        DateTimeParts parts;
    } cases[] = {
        {"2026-01-05 10:20:30", true, {2026, 1, 5, 10, 20, 30}},
        {"  2026/1/5 7:05  ", true, {2026, 1, 5, 7, 5, 0}},
        {"2026.12.31", true, {2026, 12, 31, 0, 0, 0}},
        {"2026-01-05T23:59:59", true, {2026, 1, 5, 23, 59, 59}},
        {"2024-02-29 00:00:00", true, {2024, 2, 29, 0, 0, 0}},
        {"1900-01-01", true, {1900, 1, 1, 0, 0, 0}},
        {"2155-12-31 23:59:59", true, {2155, 12, 31, 23, 59, 59}},
        {"2025-02-29", false, {}},
        {"2026-13-01", false, {}},
        {"2026-04-31", false, {}},
        {"2026-01-00", false, {}},
        {"2026-01-05 24:00:00", false, {}},
        {"2026-01-05 10:60", false, {}},
        {"2026-01-05 10", false, {}},
        {"2026-01/05", false, {}},
        {"1899-12-31", false, {}},
        {"2156-01-01", false, {}},
        {"26-01-05", false, {}},
        {"2026-01-05 10:00:00 x", false, {}},
        {"", false, {}},
        {"today", false, {}},
    };
    for (const Case& c : cases) {
        const std::optional<DateTimeParts> parts = ParseDateText(c.text);
        // Fatal, so a wrong verdict on one text ends the test there and the rows after it are not
        // tried.
        ASSERT_EQ(parts.has_value(), c.parses) << c.text;
        if (parts) {
            EXPECT_EQ(parts->year, c.parts.year) << c.text;
            EXPECT_EQ(parts->month, c.parts.month) << c.text;
            EXPECT_EQ(parts->day, c.parts.day) << c.text;
            EXPECT_EQ(parts->hour, c.parts.hour) << c.text;
            EXPECT_EQ(parts->minute, c.parts.minute) << c.text;
            EXPECT_EQ(parts->second, c.parts.second) << c.text;
        }
    }
}

TEST(RecordTimeTextTest, RecordTimesAndTheDefaultsOfToday) {
    // Years are counted from 1900, so 2025 becomes 125, while month and day stay as they are. The
    // clock packs the hour in the low byte, the minute above it and the second above that: 5 + 6 *
    // 256 + 7 * 65536 = 460293.
    const NetRecordTime t = RecordTimeOf({2025, 3, 4, 5, 6, 7});
    EXPECT_EQ(t.year, 125);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 4);
    EXPECT_EQ(t.zero, 0);
    EXPECT_EQ(t.clock, 5u | 6u << 8 | 7u << 16);

    // A fixed day, so the expected values do not depend on when the test runs.
    const platform::LocalTime today{2026, 2, 28, 13, 14, 15, 0, 6};
    // An empty text and a day that does not exist both fall back to today: the begin to 00:00:00
    // and the end to 23:59:59. The time of day in today, 13:14:15, plays no part.
    const SearchRange bad = SearchRangeOf("", "2026-02-30", today);
    EXPECT_EQ(bad.begin.year, 126);
    EXPECT_EQ(bad.begin.month, 2);
    EXPECT_EQ(bad.begin.day, 28);
    EXPECT_EQ(bad.begin.clock, 0u);
    EXPECT_EQ(bad.end.day, 28);
    EXPECT_EQ(bad.end.clock, 23u | 59u << 8 | 59u << 16);
    const SearchRange good = SearchRangeOf("2026-01-05 10:00:00", "2026-01-05 11:00:00", today);
    EXPECT_EQ(good.begin.day, 5);
    // With zero minutes and seconds the packed clock is just the hour.
    EXPECT_EQ(good.begin.clock, 10u);
    EXPECT_EQ(good.end.clock, 11u);
}

}  // namespace
