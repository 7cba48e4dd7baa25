/*
 * Checks, by exact results, a seconds-and-microseconds time value and conversions between code
 * page 936, UTF-16 and UTF-8. The test of now() swaps in a manual clock, so its figures don't
 * depend on real time. The text tests compare both the returned count and the text left in the
 * output argument, since the two can disagree when the input holds a NUL.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/clock.h"
#include "player/technic/text_conversion.h"
#include "player/technic/time_value.h"

namespace {

TEST(TimeValueTest, ConstructionClampsNegativesOnly) {
    struct Case {
        int seconds, micros;
        int wantSeconds, wantMicros;
        int64_t sleepMs;
    };
    // Microseconds of a million or more are not carried into seconds: 1 s with 2500000 us keeps
    // both numbers, and milliseconds() adds them up, 1000 + 2500 = 3500. A part below one
    // millisecond is dropped, so 999 us gives 0.
    const Case cases[] = {
        {-5, 300, 0, 300, 0}, {1, 2500000, 1, 2500000, 3500},
        {2, -1, 2, 0, 2000},  {0, 100000, 0, 100000, 100},
        {0, 999, 0, 999, 0},
    };
    for (const Case& c : cases) {
        TimeValue value(c.seconds, c.micros);
        EXPECT_EQ(value.seconds(), c.wantSeconds);
        EXPECT_EQ(value.microseconds(), c.wantMicros);
        EXPECT_EQ(value.milliseconds(), c.sleepMs);
    }
    EXPECT_EQ(TimeValue().seconds(), 0);
    EXPECT_EQ(TimeValue().microseconds(), 0);
}

TEST(TimeValueTest, NowReadsTheTickClock) {
    // The clock counts microseconds: 123456000 reads as 123 s and 456000 us. Advancing by 999000
    // makes 456000 + 999000 = 1455000, so the second reading must carry to 124 s and 455000 us.
    platform::ManualClock clock(123456ull * 1000);
    platform::Clock* previous = platform::InstallClock(&clock);
    TimeValue now = TimeValue::now();
    clock.Advance(999ull * 1000);
    TimeValue later = TimeValue::now();
    // Put back before the test returns, because the installed clock is a local that dies with it.
    platform::InstallClock(previous);
    EXPECT_EQ(now.seconds(), 123);
    EXPECT_EQ(now.microseconds(), 456000);
    EXPECT_EQ(later.seconds(), 124);
    EXPECT_EQ(later.microseconds(), 455000);
}

TEST(TimeValueTest, SleepForZeroReturns) {
    TimeValue::sleepFor(TimeValue(0, 999));
}

// File names as a caller gives them in code page 936, and what the file
// system must see.
TEST(TextConversionTest, Cp936FileNamesBecomeUtf8) {
    struct Case {
        std::string cp936;
        std::u16string wide;
        std::string utf8;
    };
    const Case cases[] = {
        {"\xD6\xD0\xCE\xC4", u"\u4E2D\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},  // two characters
        {"rec/\xC2\xBC\xCF\xF1.ts", u"rec/\u5F55\u50CF.ts", "rec/\xE5\xBD\x95\xE5\x83\x8F.ts"},
        {"plain.264", u"plain.264", "plain.264"},
        {"a\xA1\xA4z", u"a\u00B7z", "a\xC2\xB7z"},
    };
    for (const Case& c : cases) {
        std::u16string wide;
        EXPECT_EQ(dbcsToWide("dbcs2wchar", c.cp936, wide), static_cast<int>(c.wide.size()));
        EXPECT_EQ(wide, c.wide);
        std::string utf8;
        EXPECT_EQ(wideToUtf8(wide, utf8), static_cast<int>(c.utf8.size()));
        EXPECT_EQ(utf8, c.utf8);
        std::string direct;
        EXPECT_EQ(dbcsToUtf8(c.cp936, direct), static_cast<int>(c.utf8.size()));
        EXPECT_EQ(direct, c.utf8);
        std::u16string back;
        EXPECT_EQ(utf8ToWide(c.utf8, back), static_cast<int>(c.wide.size()));
        EXPECT_EQ(back, c.wide);
    }
    // Any converter name selects code page 936.
    std::u16string wide;
    EXPECT_EQ(dbcsToWide("other", "\xD6\xD0", wide), 1);
    EXPECT_EQ(wide, u"\u4E2D");
}

TEST(TextConversionTest, EmptyNulAndInvalidInput) {
    std::u16string wide = u"stale";
    EXPECT_EQ(utf8ToWide("", wide), 0);
    EXPECT_EQ(wide, u"");

    // Converted in full, kept up to the first NUL.
    std::string withNul("ab\0cd", 5);
    EXPECT_EQ(utf8ToWide(withNul, wide), 5);
    EXPECT_EQ(wide, u"ab");
    std::string out = "stale";
    // The second step sees only what the first kept.
    EXPECT_EQ(dbcsToUtf8(std::string("\xD6\xD0\0x", 4), out), 3);
    // The 3 returned above is the UTF-8 length of the one character before the NUL.
    EXPECT_EQ(out, "\xE4\xB8\xAD");

    out = "stale";
    EXPECT_EQ(wideToUtf8(std::u16string(1, u'\xD800'), out), 0);  // lone surrogate
    EXPECT_EQ(out, "");
    wide = u"stale";
    EXPECT_EQ(utf8ToWide("\xFF\xFE", wide), 0);
    EXPECT_EQ(wide, u"");
    EXPECT_EQ(dbcsToWide("dbcs2wchar", "\xD6", wide), 0);  // a lead byte alone
    EXPECT_EQ(wide, u"");
}

TEST(TextConversionTest, NumberToText) {
    EXPECT_EQ(numberToText(-12), "-12");
    EXPECT_EQ(numberToText(0), "0");
    EXPECT_EQ(numberToText(2147483647), "2147483647");
    // Written as a subtraction because 2147483648 doesn't fit in an int.
    EXPECT_EQ(numberToText(-2147483647 - 1), "-2147483648");
}

}  // namespace
