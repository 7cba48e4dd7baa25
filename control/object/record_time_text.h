// The date texts of the replay searches as the device's record times.
//
// A text is a date, year first, with "-", "/" or "." between its parts
// ("2026-01-05", "2026/1/5"), optionally followed by a blank or "T" and a
// time of hours and minutes, with or without seconds ("10:00", "10:00:05").
// Leading and trailing blanks are ignored. A text that is not such a date,
// or names a day, month or time that does not exist, does not parse; so does
// a year outside what a record time holds (1900 to 2155).
//
// Stateless; thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "netsdk/olvnetsdk.h"
#include "platform/base/clock.h"

struct DateTimeParts {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

std::optional<DateTimeParts> ParseDateText(std::string_view text);

// Year - 1900, month, day, a zero byte, hour | minute << 8 | second << 16.
NetRecordTime RecordTimeOf(const DateTimeParts& parts);

// The range of a search: a begin that does not parse is today at 00:00:00,
// an end that does not parse today at 23:59:59.
struct SearchRange {
    NetRecordTime begin;
    NetRecordTime end;
};
SearchRange SearchRangeOf(std::string_view begin, std::string_view end,
                          const platform::LocalTime& today);
