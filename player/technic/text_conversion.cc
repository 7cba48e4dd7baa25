/*
 * Converts through the platform's text functions and lets store() set the output and the count.
 * Code page 936 reaches UTF-16 by way of UTF-8. A count of 0 stands for a failure and for an empty
 * result alike.
 */
#include "player/technic/text_conversion.h"

#include <optional>

#include "platform/base/text.h"

namespace {

template <typename Text>
int store(const std::optional<Text>& converted, Text& out) {
    if (!converted || converted->empty()) {
        out.clear();
        return 0;
    }
    // The text ab, NUL, cd stores ab but answers 5. Without a NUL, find gives npos and substr
    // takes everything.
    size_t nul = converted->find(typename Text::value_type(0));
    out = converted->substr(0, nul);
    return static_cast<int>(converted->size());
}

}  // namespace

int dbcsToWide(const char*, const std::string& in, std::u16string& out) {
    std::optional<std::string> utf8 = platform::Cp936ToUtf8(in);
    return store(utf8 ? platform::Utf8ToUtf16(*utf8) : std::nullopt, out);
}

int wideToUtf8(const std::u16string& in, std::string& out) {
    return store(platform::Utf16ToUtf8(in), out);
}

int utf8ToWide(const std::string& in, std::u16string& out) {
    return store(platform::Utf8ToUtf16(in), out);
}

int dbcsToUtf8(const std::string& in, std::string& out) {
    std::u16string wide;
    if (dbcsToWide("dbcs2wchar", in, wide) == 0) {
        out.clear();
        return 0;
    }
    // The first step has cut wide at its first NUL, so here ab, NUL, cd answers 2.
    return wideToUtf8(wide, out);
}

std::string numberToText(int value) {
    return std::to_string(value);
}
