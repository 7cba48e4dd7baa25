/*
 * Checks the JSON value from the outside, through parsing, typed reads, building and dumping. Text
 * goes in through MustParse, and the result is read back with the typed accessors or dumped again
 * and compared with the expected text. Malformed texts go to Json::Parse directly, since there a
 * refusal with an error message is the pass. The tests share no state, so their order does not
 * matter.
 */
#include "tests/netsdk/support/json_value.h"

#include <gtest/gtest.h>

#include <string>

namespace devicesim {
namespace {

// A text that fails to parse is recorded as a failure and answered with null, so the calling test
// goes on to its own comparisons instead of stopping here.
Json MustParse(const std::string& text) {
    std::string error;
    std::optional<Json> value = Json::Parse(text, &error);
    EXPECT_TRUE(value.has_value()) << text << ": " << error;
    return value.value_or(Json());
}

TEST(JsonTest, CanonicalTextsRoundTrip) {
    for (const char* text : {"null", "true", "false", "0", "-1", "2147520267", "9007199254740993",
                             "1.5", "-0.25", "\"\"", "\"a\\\"b\\\\c\\n\\r\\t\\u0001\"", "[]", "{}",
                             "[1,[2,[3]],{}]", "{\"b\":1,\"a\":{\"c\":[null,\"x\"]}}"}) {
        EXPECT_EQ(MustParse(text).Dump(), text);
    }
}

TEST(JsonTest, NumbersKeepTheirExactValue) {
    EXPECT_EQ(MustParse("2147520267").AsInt(), 0x80008f0bLL);
    // This is 2^53 + 1, which a double cannot hold: kept only as a double it would come back as
    // 9007199254740992.
    EXPECT_EQ(MustParse("9007199254740993").AsInt(), 9007199254740993LL);
    EXPECT_EQ(MustParse("-9223372036854775808").AsInt(), INT64_MIN);
    EXPECT_DOUBLE_EQ(MustParse("1e3").AsDouble(), 1000.0);
    EXPECT_DOUBLE_EQ(MustParse("18446744073709551616").AsDouble(), 18446744073709551616.0);
    EXPECT_EQ(Json(0xFFFFFFFFu).Dump(), "4294967295");
    // 2^63 is one above INT64_MAX, so the constructor keeps it only as a double; the dump must
    // still print plain digits, not an exponent.
    EXPECT_EQ(Json(uint64_t{1} << 63).Dump(), "9223372036854775808");
    EXPECT_EQ(Json(uint64_t{1} << 63).AsDouble(), 9223372036854775808.0);
}

TEST(JsonTest, EscapesBecomeUtf8) {
    EXPECT_EQ(MustParse("\"\\u00e9\\/\\b\\f\"").AsString(), "\xC3\xA9/\b\f");
    // A surrogate pair joins into one code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four
    // bytes in UTF-8.
    EXPECT_EQ(MustParse("\"\\ud83d\\ude00\"").AsString(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(MustParse("\"\xE2\x82\xAC\"").AsString(), "\xE2\x82\xAC");
    EXPECT_EQ(Json("\x1f").Dump(), "\"\\u001f\"");
}

TEST(JsonTest, MalformedTextsAreRefused) {
    for (const std::string text : {"",
                                   " ",
                                   "nul",
                                   "nulls",
                                   "[1,]",
                                   "[1 2]",
                                   "{\"a\" 1}",
                                   "{\"a\":1,}",
                                   "{1:2}",
                                   "01",
                                   "-",
                                   "1.",
                                   "1e",
                                   ".5",
                                   "+1",
                                   "\"abc",
                                   "\"\\x\"",
                                   "\"\\u12\"",
                                   "\"\\ud800\"",
                                   "\"\\udc00\"",
                                   "\"\\ud800\\u0041\"",
                                   "\"a\x01\"",
                                   "1 2",
                                   "[",
                                   "{\"a\":",
                                   "1e999999"}) {
        std::string error;
        EXPECT_FALSE(Json::Parse(text, &error).has_value()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    // The nesting limit lies between these two depths: 1000 is refused although the brackets
    // balance, 100 passes.
    EXPECT_FALSE(Json::Parse(std::string(1000, '[') + std::string(1000, ']')).has_value());
    EXPECT_TRUE(Json::Parse(std::string(100, '[') + std::string(100, ']')).has_value());
}

TEST(JsonTest, ReadingAnswersNullOrTheFallbackForOtherShapes) {
    const Json value = MustParse("{\"list\":[1,\"two\"],\"flag\":true}");
    EXPECT_TRUE(value.Has("list"));
    EXPECT_FALSE(value.Has("none"));
    EXPECT_TRUE(value["none"].IsNull());
    EXPECT_TRUE(value["list"][5].IsNull());
    EXPECT_TRUE(value["flag"]["x"].IsNull());
    EXPECT_EQ(value["list"][1].AsString(), "two");
    EXPECT_EQ(value["list"][1].AsInt(7), 7);
    EXPECT_EQ(value["flag"].AsString("no"), "no");
    EXPECT_EQ(value["list"].size(), 2u);
}

TEST(JsonTest, BuildersMakeObjectsAndArrays) {
    Json built = Json::Object({{"a", 1}, {"b", "x"}});
    // Set on a present key replaces the value in place, so a stays ahead of b; Append turns the
    // null Json() into an array first.
    built.Set("a", Json::Array({true, nullptr})).Set("c", Json().Append(2.5));
    EXPECT_EQ(built.Dump(), "{\"a\":[true,null],\"b\":\"x\",\"c\":[2.5]}");
    EXPECT_EQ(MustParse(built.Dump()), built);
    EXPECT_FALSE(MustParse("[1]") == MustParse("[1.5]"));
}

}  // namespace
}  // namespace devicesim
