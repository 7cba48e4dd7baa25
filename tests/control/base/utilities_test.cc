// Base64, epoch seconds, date spans, rounding, trimming, text conversion and
// the interval gate, as tables of the control's own conventions and quirks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "control/base/base64_codecs.h"
#include "control/base/date_time_span.h"
#include "control/base/epoch_time.h"
#include "control/base/interval_gate.h"
#include "control/base/text_convert.h"
#include "platform/base/clock.h"

namespace {

using VELDRA::CVDateTime;

// The encoder's length argument is in-out: it enters as the room in the buffer and leaves as the
// text length without the terminating zero, so "abc" turns 64 into 4.
TEST(Base64Test, EncodesWithPaddingAndATerminatingZero) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"abc", "YWJj"},
                          {"ab", "YWI="},
                          {"a", "YQ=="},
                          {"hello world", "aGVsbG8gd29ybGQ="},
                          {"\xff\xfe\xfd\x00\x01", "//79AAE="}};
    for (const Case& c : cases) {
        // The last case holds a zero byte at index 3, where strlen would stop, so its length of 5
        // is given by hand.
        const int length = c.in[0] == '\xff' ? 5 : static_cast<int>(std::strlen(c.in));
        char out[64];
        // Filling the buffer with 'x' exposes a missing terminating zero: the string comparison
        // would run on into the filler.
        std::memset(out, 'x', sizeof out);
        int capacity = sizeof out;
        ASSERT_EQ(Base64Codecs::base64Encode(length, out, reinterpret_cast<const uint8_t*>(c.in),
                                             &capacity),
                  0)
            << c.out;
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(capacity, static_cast<int>(std::strlen(c.out)));
    }
}

// Two refusals are told apart: -1 for arguments rejected outright, -2 for a buffer that passes the
// first check but cannot hold the text and its zero. Three bytes need 4 characters plus 1, so 2
// gives -1, 4 gives -2 and 5 is the smallest that works.
TEST(Base64Test, EncodeRefusesBadArgumentsAndShortBuffers) {
    const uint8_t in[] = {'a', 'b', 'c'};
    char out[8];
    int capacity = 8;
    EXPECT_EQ(Base64Codecs::base64Encode(3, nullptr, in, &capacity), -1);
    EXPECT_EQ(Base64Codecs::base64Encode(3, out, nullptr, &capacity), -1);
    EXPECT_EQ(Base64Codecs::base64Encode(0, out, in, &capacity), -1);
    capacity = 2;  // below the input length
    EXPECT_EQ(Base64Codecs::base64Encode(3, out, in, &capacity), -1);
    capacity = 4;  // the text fits but its terminating zero does not
    // The capture has to begin before the call, because the message is printed during it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Base64Codecs::base64Encode(3, out, in, &capacity), -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Base64Codecs::base64Encode, buffer is not enough\n");
    capacity = 5;
    EXPECT_EQ(Base64Codecs::base64Encode(3, out, in, &capacity), 0);
}

TEST(Base64Test, DecodesWholeGroupsAndDropsTrailingZeroBytes) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    // Traced for "Y*Jj": the characters count as 24, 0, 9 and 35, which pack into the bytes 0x60,
    // 0x02 and 0x63, that is "`", 2 and "c". "YQAA" unpacks to 'a', 0, 0, and both zeros are cut,
    // so binary data that ends in zeros does not survive a round trip.
    const Case cases[] = {
        {"YWJj", "abc"},
        {"YWI=", "ab"},  // the padding's zero byte is dropped
        {"YQ==", "a"},
        {"YWJ", ""},                              // short of a group: ignored
        {"YWJjZA", "abc"},                        // the trailing two characters are ignored
        {"YQAA", "a"},                            // zero bytes of the data at the end vanish too
        {"AGE=", std::string("\0a", 2)},          // a leading zero byte stays
        {"Y*Jj", std::string("`\x02", 2) + "c"},  // an invalid character counts as 0
    };
    for (const Case& c : cases) {
        uint8_t out[64] = {};
        int capacity = sizeof out;
        ASSERT_EQ(Base64Codecs::base64Decode(static_cast<int>(std::strlen(c.text)), c.text, out,
                                             &capacity),
                  0)
            << c.text;
        // The string is built from the returned count, since decoded bytes may contain a zero, as
        // in the "AGE=" row.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(capacity)), c.bytes)
            << c.text;
    }
}

TEST(Base64Test, DecodeRefusesBadArguments) {
    uint8_t out[4];
    int capacity = 4;
    EXPECT_EQ(Base64Codecs::base64Decode(4, nullptr, out, &capacity), -1);
    EXPECT_EQ(Base64Codecs::base64Decode(4, "YWJj", nullptr, &capacity), -1);
    EXPECT_EQ(Base64Codecs::base64Decode(0, "YWJj", out, &capacity), -1);
    // The room is measured against the text, not the result: "YWJj" decodes to 3 bytes, yet a
    // 3-byte buffer is refused.
    capacity = 3;  // below the text length
    EXPECT_EQ(Base64Codecs::base64Decode(4, "YWJj", out, &capacity), -1);
}

TEST(EpochTest, SecondsOfCalendarDates) {
    struct Case {
        int y, mo, d, h, mi, s;
        uint32_t seconds;
    };
    // The two rows around the end of February 2000 lie one second apart and pin the leap day of a
    // century year. The last two pin the 32-bit limit: one second after 4294967295 comes 0.
    const Case cases[] = {
        {1970, 1, 1, 0, 0, 0, 0u},
        {2000, 3, 1, 0, 0, 0, 951868800u},
        {2000, 2, 29, 23, 59, 59, 951868799u},
        {2024, 12, 31, 12, 30, 15, 1735648215u},
        {1970, 1, 2, 0, 0, 1, 86401u},
        {2106, 2, 7, 6, 28, 15, 4294967295u},
        {2106, 2, 7, 6, 28, 16, 0u},  // wraps in 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EpochSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s), c.seconds)
            << c.y << "-" << c.mo << "-" << c.d;
    }
}

TEST(EpochTest, DateTimeValuesGoBothWaysWithoutTimeZone) {
    CVDateTime value;
    // The same moment as the 2024 row above, so the fields must come back unshifted whatever the
    // machine's time zone.
    FromEpochSeconds(1735648215u, &value);
    ASSERT_TRUE(value.IsValid());
    EXPECT_EQ(value.GetYear(), 2024);
    EXPECT_EQ(value.GetMonth(), 12);
    EXPECT_EQ(value.GetDay(), 31);
    EXPECT_EQ(value.GetHour(), 12);
    EXPECT_EQ(value.GetMinute(), 30);
    EXPECT_EQ(value.GetSecond(), 15);
    EXPECT_EQ(ToEpochSeconds(value), 1735648215u);

    CVDateTime invalid;
    invalid.SetStatus(CVDateTime::kInvalid);
    // An invalid value converts as if each of its six fields were -1. The expected number comes
    // from the same arithmetic, so callers get no distinct error value and must check the status
    // first.
    EXPECT_EQ(ToEpochSeconds(invalid), EpochSeconds(-1, -1, -1, -1, -1, -1));
}

TEST(DateSpanTest, DifferencesAndMilliseconds) {
    // The status is set after the value, so the row's status is the one in force whatever SetValue
    // leaves behind.
    const auto date = [](double value, int status = CVDateTime::kValid) {
        CVDateTime d;
        d.SetValue(value);
        d.SetStatus(status);
        return d;
    };
    struct Case {
        double a, b;
        int a_status, b_status;
        double days;
        int status;
        int32_t ms;
    };
    // Below zero the fraction still counts forward from midnight, so -1.5 is noon of the day
    // before day 0 and the first difference is 0.5, not 1.5. Status 1 is invalid and 2 is null;
    // with either, days and milliseconds are 0. A hundred days are 8,640,000,000 ms, beyond
    // int32_t, hence the saturated last row.
    const Case cases[] = {
        {0.0, -1.5, 0, 0, 0.5, 0, 43200000},  // 1899-12-30 00:00 less 1899-12-29 12:00
        {45000.75, 45000.0, 0, 0, 0.75, 0, 64800000},
        {45000.0, 45000.75, 0, 0, -0.75, 0, -64799999},  // the small constant, then truncation
        {45000.0, 45000.0, 0, 0, 0.0, 0, 0},
        {45000.0, 1.0, 2, 0, 0.0, 2, 0},  // null wins over invalid
        {45000.0, 1.0, 1, 2, 0.0, 2, 0},
        {45000.0, 1.0, 0, 1, 0.0, 1, 0},
        {45100.0, 45000.0, 0, 0, 100.0, 0, INT32_MAX},  // saturates
    };
    for (const Case& c : cases) {
        const CVDateTimeSpan span =
            CVDateTimeSpan::Difference(date(c.a, c.a_status), date(c.b, c.b_status));
        EXPECT_DOUBLE_EQ(span.GetDays(), c.days) << c.a << " - " << c.b;
        EXPECT_EQ(span.GetStatus(), c.status) << c.a << " - " << c.b;
        EXPECT_EQ(span.GetTotalMilliseconds(), c.ms) << c.a << " - " << c.b;
    }
}

TEST(RoundTest, HalfAwayFromZero) {
    // 2.5 tells this rule from rounding to even, which would give 2. Values outside int32_t clamp
    // to its limits and NaN gives 0, cases in which a bare cast would be undefined.
    const std::pair<double, int32_t> cases[] = {
        {0.5, 1},   {1.49, 1}, {2.5, 3},          {-0.5, -1},         {-2.5, -3},
        {-2.4, -2}, {0.0, 0},  {1e12, INT32_MAX}, {-1e12, INT32_MIN}, {std::nan(""), 0}};
    for (const auto& [x, rounded] : cases) {
        EXPECT_EQ(RoundHalfAway(x), rounded) << x;
    }
}

TEST(TextTest, TrimRemovesCarriageReturnsAndTheSet) {
    // Carriage returns go wherever they stand, but characters of the set go only at the ends:
    // "a\rb\r" becomes "ab" while "x y" keeps its space.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {" [10.0.0.1] ", " ", "[10.0.0.1]"},
        {"[10.0.0.1]", "[", "10.0.0.1]"},
        {"   ", " ", ""},
        {"", " ", ""},
        {"a\rb\r", " ", "ab"},
        {"\r \r", " ", ""},
        {"x y", " ", "x y"},
    };
    for (const auto& [in, set, out] : cases) {
        EXPECT_EQ(TrimText(in, set), out) << in;
    }
}

TEST(TextTest, ConversionsBetweenWideAndEightBitText) {
    std::string out;
    // The result counts bytes: 1 + 1 + 2 + 3 for the four characters.
    EXPECT_EQ(ToUtf8(u"Ab\u00e9\u4e2d", &out), 7);
    EXPECT_EQ(out, "Ab\xc3\xa9\xe4\xb8\xad");
    EXPECT_EQ(ToAnsi(u"a\xd800z", &out), 3);  // a lone surrogate cannot be converted
    EXPECT_EQ(out, "a?z");
    // In UTF-8 the lone surrogate becomes U+FFFD, three bytes, so the count is 1 + 3 + 1; the
    // eight-bit conversion above uses a single '?'.
    EXPECT_EQ(ToUtf8(u"a\xd800z", &out), 5);
    EXPECT_EQ(out, "a\xef\xbf\xbdz");
    EXPECT_EQ(ToUtf8(std::u16string(u"ab\0cd", 5), &out), 2);  // the text ends at a zero
    EXPECT_EQ(ToUtf8(u"\U0001F600", &out), 4);

    std::u16string wide;
    // The count is in UTF-16 units: three single ones and a surrogate pair.
    EXPECT_EQ(FromUtf8("Ab\xc3\xa9\xf0\x9f\x98\x80", &wide), 5);
    EXPECT_EQ(wide, u"Ab\u00e9\U0001F600");
    // Old content makes the clearing visible when the conversion fails.
    wide = u"old";
    EXPECT_EQ(FromUtf8("bad \xc3", &wide), 0);  // not UTF-8: cleared
    EXPECT_TRUE(wide.empty());
}

TEST(IntervalGateTest, FirstPassNeverAlwaysAndTimedIntervals) {
    // The clock counts microseconds and the gate milliseconds, so this start is 5000 ms.
    platform::ManualClock clock(5'000'000);
    platform::InstallClock(&clock);
    IntervalGate gate;
    EXPECT_FALSE(gate.MayRun());  // a new gate never runs
    gate.SetFirstPass(true);
    EXPECT_TRUE(gate.MayRun());
    EXPECT_FALSE(gate.MayRun());  // the flag works once

    gate.SetInterval(0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(gate.MayRun());
    }

    gate.SetInterval(40);
    // The clock has not moved since the three passes above, so those do not hold back the first
    // timed one.
    EXPECT_TRUE(gate.MayRun());  // long after tick 0
    clock.Advance(40'000);
    EXPECT_FALSE(gate.MayRun());  // exactly the interval is not enough
    // Now 41 ms after the last pass. The refusal at 40 ms did not restart the interval, or this
    // one more millisecond would not be enough.
    clock.Advance(1'000);
    EXPECT_TRUE(gate.MayRun());
    EXPECT_FALSE(gate.MayRun());
    // The clock is a local variable and has to be taken out before it goes out of scope.
    platform::InstallClock(nullptr);
}

}  // namespace
