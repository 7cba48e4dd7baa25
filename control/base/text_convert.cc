/*
 * Converts text between UTF-16 and UTF-8 and trims it. ToAnsi and ToUtf8 share Convert and differ
 * only in the text that stands in for an unpaired surrogate. The result goes to *out, and the
 * answer is its length without a terminator.
 */
#include "control/base/text_convert.h"

#include "platform/base/text.h"

namespace {

bool IsSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// UTF-8 of the text, with each unpaired surrogate replaced by the replacement text.
std::string Convert(std::u16string_view wide, std::string_view replacement) {
    // Without a zero, find answers npos and substr keeps the whole text.
    wide = wide.substr(0, wide.find(u'\0'));  // the text ends at its first zero
    std::string out;
    std::u16string run;
    const auto flush = [&] {
        out += platform::Utf16ToUtf8(run).value_or(std::string());
        run.clear();
    };
    for (size_t i = 0; i < wide.size(); ++i) {
        const char16_t c = wide[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        // D83D DE00 is taken as one pair; D83D before 'a' is replaced, and 'a' is handled in the
        // next round.
        if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            run += c;
            run += wide[++i];
        } else if (IsSurrogate(c)) {
            // The run is converted first to keep the order: 'a', D800, 'b' gives "a?b" in ToAnsi.
            flush();
            out += replacement;
        } else {
            run += c;
        }
    }
    flush();
    return out;
}

}  // namespace

int ToAnsi(std::u16string_view wide, std::string* out) {
    *out = Convert(wide, "?");
    return static_cast<int>(out->size());
}

int ToUtf8(std::u16string_view wide, std::string* out) {
    *out = Convert(wide, "\xEF\xBF\xBD");
    return static_cast<int>(out->size());
}

// The count is in UTF-16 units, so a character outside the basic plane counts as 2.
int FromUtf8(std::string_view utf8, std::u16string* out) {
    *out = platform::Utf8ToUtf16(utf8).value_or(std::u16string());
    return static_cast<int>(out->size());
}

std::string TrimText(std::string_view text, std::string_view set) {
    std::string result;
    for (const char c : text) {
        if (c != '\r') {
            result += c;
        }
    }
    // Carriage returns are already gone, so they cannot shield blanks: " \r a" with the set " "
    // gives "a".
    const size_t first = result.find_first_not_of(set);
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = result.find_last_not_of(set);
    return result.substr(first, last - first + 1);
}
