/*
 * Converts between calendar parts and a 32-bit count of seconds by plain arithmetic one way and
 * gmtime_r the other, and rounds doubles to int32_t.
 */
#include "control/base/epoch_time.h"

#include <cmath>
#include <ctime>
#include <limits>

uint32_t EpochSeconds(int year, int month, int day, int hour, int minute, int second) {
    // Counts months from March, so that January and February become months 11 and 12 of the year
    // before and a leap day comes last in its year.
    month -= 2;
    if (month <= 0) {
        month += 12;
        year -= 1;
    }
    const int64_t y = year;
    // 1970-01-01 arrives as year 1969, month 11: 492 - 19 + 4 + 336 + 1 + 718685 - 719499 = 0.
    const int64_t days =
        y / 4 - y / 100 + y / 400 + 367 * int64_t{month} / 12 + day + 365 * y - 719499;
    // Unsigned from here on, so that negative or far-off dates wrap modulo 2^32 instead of
    // overflowing a signed type.
    const uint32_t hours = static_cast<uint32_t>(days) * 24u + static_cast<uint32_t>(hour);
    const uint32_t minutes = hours * 60u + static_cast<uint32_t>(minute);
    return minutes * 60u + static_cast<uint32_t>(second);
}

uint32_t ToEpochSeconds(const VELDRA::CVDateTime& value) {
    if (!value.IsValid()) {
        return EpochSeconds(-1, -1, -1, -1, -1, -1);
    }
    return EpochSeconds(value.GetYear(), value.GetMonth(), value.GetDay(), value.GetHour(),
                        value.GetMinute(), value.GetSecond());
}

void FromEpochSeconds(uint32_t seconds, VELDRA::CVDateTime* value) {
    // Widened without a sign, so counts from 2^31 up stay dates after 2038 and do not fall before
    // 1970.
    const std::time_t time = static_cast<std::time_t>(static_cast<uint64_t>(seconds));
    std::tm parts{};
    if (!gmtime_r(&time, &parts)) {
        value->SetStatus(VELDRA::CVDateTime::kInvalid);
        return;
    }
    value->SetDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                       parts.tm_min, parts.tm_sec, 0);
}

int32_t RoundHalfAway(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    // 2.5 becomes floor(3.0) = 3 and -2.5 becomes ceil(-3.0) = -3.
    const double rounded = x > 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(rounded);
}
