// Calendar dates as seconds since 1970-01-01 00:00:00, with no time-zone
// conversion in either direction (the replay side counts the device's own
// date and time this way), and rounding. Thread-safe.
#pragma once

#include <cstdint>

#include "util/vdatetime.h"

// Seconds of the date read as UTC, in unsigned 32-bit arithmetic; invalid
// parts are not checked (-1 parts give a meaningless but defined value).
uint32_t EpochSeconds(int year, int month, int day, int hour, int minute, int second);
// EpochSeconds of the value's parts; -1 for each part of a value that is not valid.
uint32_t ToEpochSeconds(const VELDRA::CVDateTime& value);
// The value becomes the seconds broken down as UTC (status invalid when they
// do not make a date the value can hold).
void FromEpochSeconds(uint32_t seconds, VELDRA::CVDateTime* value);
// Rounds half away from zero; saturates at the limits of int32_t, NaN gives 0.
int32_t RoundHalfAway(double x);
