// The difference of two date-time values in days (fractions are parts of a
// day), with a status: 0 valid, 1 invalid, 2 null. A value object.
#pragma once

#include <cstdint>

#include "util/vdatetime.h"

class CVDateTimeSpan {
public:
    enum Status { kValid = 0, kInvalid = 1, kNull = 2 };

    CVDateTimeSpan() = default;
    CVDateTimeSpan(double days, int status) : days_(days), status_(status) {}
    virtual ~CVDateTimeSpan() = default;
    CVDateTimeSpan(const CVDateTimeSpan&) = default;
    CVDateTimeSpan& operator=(const CVDateTimeSpan&) = default;

    // a - b; null when either is null, else invalid when either is invalid.
    // Dates before 1899-12-30 count their time of day forward.
    static CVDateTimeSpan Difference(const VELDRA::CVDateTime& a, const VELDRA::CVDateTime& b);

    double GetDays() const { return days_; }
    int GetStatus() const { return status_; }
    // Truncated toward zero; saturates at the limits of int32_t.
    int32_t GetTotalMilliseconds() const;

private:
    double days_ = 0.0;
    int status_ = kValid;
};
