/*
 * Keeps a date as a double that counts days from 1899-12-30, with the time of day as the fraction,
 * as OLE automation dates do. FromParts checks calendar parts and builds the number, ToTm takes it
 * apart again, and the getters and formatters go through ToTm by way of Parts. A status beside the
 * number tells null, valid and invalid dates apart, and is checked before the number is used.
 * Before the base day the fraction still counts forward: -1.25 is 1899-12-29 06:00.
 */
#include "util/vdatetime.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/base/clock.h"

namespace VELDRA {
namespace {

// Days before each month of a common year, so neighbours differ by a month's length: for February
// 59 - 31 = 28.
constexpr int kMonthDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr long kDaysTo1899 = 693959;  // the day number of 1899-12-30
constexpr long kDays1899To1970 = 25569;
constexpr double kHalfMilli = 5.787037037037037e-9;  // half a millisecond in days

bool IsLeap(unsigned year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Civil date of a day count from 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(long z, int* year, int* month, int* day) {
    z += 719468;  // count from 0000-03-01, so that leap days end each cycle
    // 146097 days make 400 years. Division truncates toward zero, so a negative count is shifted
    // first to round down, which keeps day_of_era from 0 to 146096.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long day_of_era = z - era * 146097;
    const long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // From March on, each five months have 153 days. Day count 0 gives day_of_era 135080,
    // year_of_era 369, day_of_year 306 and month_index 10, which is January 1; January and
    // February belong to the next civil year, hence 1970.
    const long month_index = (5 * day_of_year + 2) / 153;  // 0 = March
    *day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
    *month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
    *year = static_cast<int>(year_of_era + era * 400 + (*month <= 2 ? 1 : 0));
}

}  // namespace

CVDateTime::CVDateTime(int year, int month, int day, int hour, int minute, int second,
                       int millisecond) {
    SetDateTime(year, month, day, hour, minute, second, millisecond);
}

CVDateTime CVDateTime::GetCurrentTime() {
    // The clock is read once, so all parts belong to the same moment.
    platform::LocalTime now = platform::LocalTimeNow();
    return CVDateTime(now.year, now.month, now.day, now.hour, now.minute, now.second,
                      now.millisecond);
}

void CVDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second,
                             int millisecond) {
    // Parts that are refused leave value_ as it was and only mark the date invalid.
    status_ =
        FromParts(year, month, day, hour, minute, second, millisecond, &value_) ? kValid : kInvalid;
}

bool CVDateTime::FromParts(int year, int month, int day, int hour, int minute, int second,
                           int millisecond, double* value) {
    // The parts are taken as unsigned 16-bit numbers: negative ones are far out of range.
    const unsigned y = static_cast<uint16_t>(year), mo = static_cast<uint16_t>(month),
                   d = static_cast<uint16_t>(day), h = static_cast<uint16_t>(hour),
                   mi = static_cast<uint16_t>(minute), s = static_cast<uint16_t>(second),
                   ms = static_cast<uint16_t>(millisecond);
    if (y > 9999 || mo < 1 || mo > 12 || ms > 999) {
        return false;
    }
    const bool leap = IsLeap(y);
    const unsigned month_length = kMonthDays[mo] - kMonthDays[mo - 1] + (leap && mo == 2 ? 1 : 0);
    if (d < 1 || d > month_length || h > 23 || mi > 59 || s > 59) {
        return false;
    }
    // The leap-day terms already include this year's February 29, so January and February of a
    // leap year take one day off. For 2000-01-01 the sum is 730486, less 1, less 693959: day
    // 36526.
    long days = static_cast<long>(y) * 365 + y / 4 - y / 100 + y / 400 + kMonthDays[mo - 1] + d;
    if (mo <= 2 && leap) {
        --days;
    }
    days -= kDaysTo1899;
    const double fraction = (h * 3600.0 + mi * 60.0 + s + ms / 1000.0) / 86400.0;
    *value = days >= 0 ? days + fraction : days - fraction;
    return true;
}

bool CVDateTime::ToTm(double value, std::tm* parts, int* millisecond) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(value >= kMinDate && value <= kMaxDate)) {
        return false;
    }
    // Half a millisecond away from zero, because the steps below cut off: a time stored as
    // 0.12299999 s would otherwise give 122 ms instead of 123.
    value += value > 0 ? kHalfMilli : (value < 0 ? -kHalfMilli : 0.0);
    const double magnitude = std::fabs(value);
    const double day_seconds = (magnitude - std::floor(magnitude)) * 86400.0;
    const long whole_seconds = static_cast<long>(day_seconds);
    *millisecond = static_cast<int>((day_seconds - std::floor(day_seconds)) * 1000.0);

    // Truncation matches FromParts: -1.25 belongs to day -1, where rounding down would give -2.
    const long days = static_cast<long>(value) - kDays1899To1970;  // truncation toward zero
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, &year, &month, &day);
    const bool leap = IsLeap(static_cast<unsigned>(year));
    const int year_day = kMonthDays[month - 1] + (leap && month > 2 ? 1 : 0) + day - 1;

    *parts = std::tm{};
    parts->tm_sec = static_cast<int>(whole_seconds % 60);
    parts->tm_min = static_cast<int>(whole_seconds / 60 % 60);
    parts->tm_hour = static_cast<int>(whole_seconds / 3600);
    parts->tm_mday = day;
    parts->tm_mon = month - 1;
    parts->tm_year = year - 1900;
    // The remainder can be negative before 1970, so 7 is added: day -5 gives -1, then 6, a
    // Saturday.
    parts->tm_wday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    parts->tm_yday = year_day;
    parts->tm_isdst = 0;
    return true;
}

// False for null, invalid and out-of-range dates; the outputs are then unwritten, so the getters
// read them only on true and answer -1 otherwise.
bool CVDateTime::Parts(std::tm* parts, int* millisecond) const {
    return status_ == kValid && ToTm(value_, parts, millisecond);
}

int CVDateTime::GetYear() const {
    std::tm t;
    int ms;
    return Parts(&t, &ms) ? t.tm_year + 1900 : -1;
}

int CVDateTime::GetMonth() const {
    std::tm t;
    int ms;
    return Parts(&t, &ms) ? t.tm_mon + 1 : -1;
}

int CVDateTime::GetDay() const {
    std::tm t;
    int ms;
    return Parts(&t, &ms) ? t.tm_mday : -1;
}

int CVDateTime::GetHour() const {
    std::tm t;
    int ms;
    return Parts(&t, &ms) ? t.tm_hour : -1;
}

int CVDateTime::GetMinute() const {
    std::tm t;
    int ms;
    return Parts(&t, &ms) ? t.tm_min : -1;
}

int CVDateTime::GetSecond() const {
    std::tm t;
    int ms;
    return Parts(&t, &ms) ? t.tm_sec : -1;
}

int CVDateTime::GetMillisecond() const {
    std::tm t;
    int ms;
    return Parts(&t, &ms) ? ms : -1;
}

std::string CVDateTime::Format(const char* format) const {
    if (status_ == kNull) {
        return std::string();
    }
    std::tm t;
    int ms;
    if (!Parts(&t, &ms)) {
        return "invalid datetime";
    }
    char buffer[1024];
    // strftime returns 0 when the text does not fit the buffer, which gives an empty string, as a
    // null format does.
    size_t length = std::strftime(buffer, sizeof(buffer), format ? format : "", &t);
    return std::string(buffer, length);
}

std::string CVDateTime::ToString() const {
    if (status_ == kNull) {
        return std::string();
    }
    std::tm t{};
    int ms = 0;
    if (!Parts(&t, &ms)) {
        // With the zeroed struct and ms, an invalid date prints as "0000-00-00 00:00:00.000",
        // while a null one gave an empty string above.
        t.tm_year = -1900;  // every part prints as zero
        t.tm_mon = -1;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms);
    return buffer;
}

bool CVDateTime::IsSameYear(const CVDateTime& other) const {
    // Compares the getters' answers, so two dates without valid parts are equal here, both being
    // -1.
    return GetYear() == other.GetYear();
}

bool CVDateTime::IsSameMonth(const CVDateTime& other) const {
    // The year is compared as well, so May 2023 and May 2024 are different months; IsSameDay
    // builds on this in the same way.
    return IsSameYear(other) && GetMonth() == other.GetMonth();
}

bool CVDateTime::IsSameDay(const CVDateTime& other) const {
    return IsSameMonth(other) && GetDay() == other.GetDay();
}

}  // namespace VELDRA
