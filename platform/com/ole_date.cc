/*
 * Computes an automation date from a calendar time: whole days from the origin, combined with the
 * time of day as a fraction.
 */
#include "platform/com/ole_date.h"

#include <cstdint>

namespace platform::com {
namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from March, which puts the leap day last. January 1970 becomes month 10 of
    // 1969, and its first day has day_of_year 306.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

constexpr int64_t kOriginFromEpoch = -25569;  // 1899-12-30 counted from 1970-01-01
constexpr double kMillisecondsPerDay = 86400000.0;

}  // namespace

double OleDateFrom(const LocalTime& time) {
    const int64_t days = DaysFromCivil(time.year, time.month, time.day) - kOriginFromEpoch;
    const double fraction =
        ((time.hour * 60.0 + time.minute) * 60.0 + time.second) * 1000.0 + time.millisecond;
    const double day_part = fraction / kMillisecondsPerDay;
    // Before the origin the fraction is subtracted: 1899-12-29 06:00 has days -1 and day_part
    // 0.25, giving -1.25 where a sum would give -0.75.
    return days < 0 ? static_cast<double>(days) - day_part : static_cast<double>(days) + day_part;
}

}  // namespace platform::com
