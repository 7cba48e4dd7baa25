/*
 * Parses the date texts of a search strictly and packs them into the device's record times.
 * ParseDateText trims the text, then ReadDate and ReadTime move one shared cursor over it, and
 * Valid checks the ranges only once the whole text has been read. SearchRangeOf puts today's
 * limits in place of whatever did not parse.
 */
#include "control/object/record_time_text.h"

#include <cctype>

namespace {

constexpr int kFirstYear = 1900;
// A record time keeps the year as one byte counted from 1900, so 2155 is the last that fits.
constexpr int kLastYear = 1900 + 255;

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table and must be 1 to 12; Valid tests it before calling this.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Reads 1 to max_digits decimal digits at the cursor.
bool ReadNumber(std::string_view text, size_t* at, size_t max_digits, int* value) {
    // Without a digit neither the cursor nor the value changes. Digits beyond max_digits stay
    // unread for the caller to refuse, and the callers' limits of 2 and 4 keep the sum far from
    // overflow.
    size_t n = 0;
    int v = 0;
    while (*at + n < text.size() && n < max_digits &&
           std::isdigit(static_cast<unsigned char>(text[*at + n]))) {
        v = v * 10 + (text[*at + n] - '0');
        ++n;
    }
    if (n == 0) {
        return false;
    }
    *at += n;
    *value = v;
    return true;
}

bool Take(std::string_view text, size_t* at, char c) {
    if (*at < text.size() && text[*at] == c) {
        ++*at;
        return true;
    }
    return false;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool ReadDate(std::string_view text, size_t* at, DateTimeParts* parts) {
    // The cursor starts at 0, so a position of 4 means exactly four year digits: "26-1-5" stops at
    // 2 and is refused.
    if (!ReadNumber(text, at, 4, &parts->year) || *at != 4 || *at >= text.size()) {
        return false;
    }
    // The same separator must come again after the month: "2026-01/05" does not parse.
    const char separator = text[*at];
    if (separator != '-' && separator != '/' && separator != '.') {
        return false;
    }
    ++*at;
    return ReadNumber(text, at, 2, &parts->month) && Take(text, at, separator) &&
           ReadNumber(text, at, 2, &parts->day);
}

bool ReadTime(std::string_view text, size_t* at, DateTimeParts* parts) {
    if (!ReadNumber(text, at, 2, &parts->hour) || !Take(text, at, ':') ||
        !ReadNumber(text, at, 2, &parts->minute)) {
        return false;
    }
    // Seconds may be absent, but a second colon demands them: "10:00" passes, "10:00:" does not.
    return !Take(text, at, ':') || ReadNumber(text, at, 2, &parts->second);
}

bool Valid(const DateTimeParts& p) {
    // The time needs no lower bounds, as ReadNumber yields no negative value.
    return p.year >= kFirstYear && p.year <= kLastYear && p.month >= 1 && p.month <= 12 &&
           p.day >= 1 && p.day <= DaysInMonth(p.year, p.month) && p.hour <= 23 && p.minute <= 59 &&
           p.second <= 59;
}

NetRecordTime TodayAt(const platform::LocalTime& today, int hour, int minute, int second) {
    return RecordTimeOf({today.year, today.month, today.day, hour, minute, second});
}

}  // namespace

std::optional<DateTimeParts> ParseDateText(std::string_view text) {
    text = Trimmed(text);
    DateTimeParts parts;
    size_t at = 0;
    if (!ReadDate(text, &at, &parts)) {
        return std::nullopt;
    }
    if (at < text.size()) {
        // This also catches a day with too many digits: "2026-01-051" reads day 05 and fails on
        // the "1".
        if (text[at] != 'T' && !std::isspace(static_cast<unsigned char>(text[at]))) {
            return std::nullopt;
        }
        while (at < text.size() &&
               (text[at] == 'T' || std::isspace(static_cast<unsigned char>(text[at])))) {
            ++at;
        }
        // The time must end the text. "2026-01-05T" fails too, having no hour to read.
        if (!ReadTime(text, &at, &parts) || at != text.size()) {
            return std::nullopt;
        }
    }
    if (!Valid(parts)) {
        return std::nullopt;
    }
    return parts;
}

NetRecordTime RecordTimeOf(const DateTimeParts& parts) {
    NetRecordTime time{};
    // The casts drop high bits, so the parts must already be in range. 2026 is stored as 126.
    time.year = uint8_t(parts.year - kFirstYear);
    time.month = uint8_t(parts.month);
    time.day = uint8_t(parts.day);
    time.zero = 0;
    // 10:00:05 gives 10 + 0 + 5 * 65536 = 327690.
    time.clock = uint32_t(parts.hour) | uint32_t(parts.minute) << 8 | uint32_t(parts.second) << 16;
    return time;
}

SearchRange SearchRangeOf(std::string_view begin, std::string_view end,
                          const platform::LocalTime& today) {
    const std::optional<DateTimeParts> from = ParseDateText(begin);
    const std::optional<DateTimeParts> to = ParseDateText(end);
    // Each side falls back by itself. An end holding only a date does parse, and so means 00:00:00
    // of that day, not 23:59:59.
    return {from ? RecordTimeOf(*from) : TodayAt(today, 0, 0, 0),
            to ? RecordTimeOf(*to) : TodayAt(today, 23, 59, 59)};
}
