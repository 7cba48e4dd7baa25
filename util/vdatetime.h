// A local date and time with millisecond resolution, kept as an automation
// date: days since 1899-12-30 00:00 (negative before it, the fraction's
// magnitude being the time of day), plus a status.
//
// A value object: not thread-safe, copy it freely.
#pragma once

#include <ctime>
#include <string>

namespace VELDRA {

class CVDateTime {
public:
    enum Status { kValid = 0, kInvalid = 1, kNull = 2 };
    static constexpr double kMinDate = -657434.0;  // 0100-01-01
    static constexpr double kMaxDate = 2958465.0;  // 9999-12-31

    CVDateTime() = default;
    CVDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);
    virtual ~CVDateTime() = default;
    CVDateTime(const CVDateTime&) = default;
    CVDateTime& operator=(const CVDateTime&) = default;

    static CVDateTime GetCurrentTime();

    // Leaves the value as it was and marks the status invalid when a part is out of range.
    void SetDateTime(int year, int month, int day, int hour, int minute, int second,
                     int millisecond);
    int GetStatus() const { return status_; }
    void SetStatus(int status) { status_ = status; }
    bool IsValid() const { return status_ == kValid; }
    double GetValue() const { return value_; }
    void SetValue(double value) { value_ = value; }

    // -1 when not valid or out of range.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetMillisecond() const;

    // strftime of the value; "" when null, "invalid datetime" when invalid.
    std::string Format(const char* format) const;
    // "YYYY-MM-DD hh:mm:ss.mmm"; "" when null, all zero when invalid.
    std::string ToString() const;

    // A value that is not valid counts as -1 in each comparison.
    bool IsSameYear(const CVDateTime& other) const;
    bool IsSameMonth(const CVDateTime& other) const;
    bool IsSameDay(const CVDateTime& other) const;

    static bool ToTm(double value, std::tm* parts, int* millisecond);
    static bool FromParts(int year, int month, int day, int hour, int minute, int second,
                          int millisecond, double* value);

private:
    // Broken-down time when valid and in range.
    bool Parts(std::tm* parts, int* millisecond) const;

    double value_ = 0.0;
    int status_ = kValid;
};

}  // namespace VELDRA
