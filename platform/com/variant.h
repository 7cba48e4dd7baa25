// The automation variant, with the kinds the control and the host exchange:
// 32-bit and 8-bit signed integers, the automation boolean (true reads as -1
// when converted to a number), dates (days since 1899-12-30, see ole_date.h),
// strings, and a reference to another variant (an out-argument).
//
// Value type: copying a reference copies the pointer, not the target. One
// object is not shared between threads without the caller's lock.
#pragma once

#include <cstdint>
#include <variant>

#include "platform/base/export.h"
#include "platform/com/bstr.h"
#include "platform/com/result.h"

namespace platform::com {

// The usual type numbers; a reference is the by-reference flag 0x4000 on the
// variant type 12.
enum class VarType : uint16_t {
    kEmpty = 0,
    kI4 = 3,
    kDate = 7,
    kBstr = 8,
    kBool = 11,
    kI1 = 16,
    kVariantRef = 0x400C,
};

class PLATFORM_EXPORT Variant {
public:
    Variant() = default;  // empty

    static Variant FromI4(int32_t value);
    static Variant FromI1(int8_t value);
    static Variant FromBool(bool value);
    static Variant FromDate(double value);
    static Variant FromBstr(Bstr value);
    static Variant Ref(Variant* target);

    VarType type() const;

    // Each answers the value of its own kind and throws std::bad_variant_access
    // for any other kind.
    int32_t i4() const { return std::get<int32_t>(value_); }
    int8_t i1() const { return std::get<int8_t>(value_); }
    bool boolean() const { return std::get<bool>(value_); }
    double date() const { return std::get<double>(value_); }
    const Bstr& bstr() const { return std::get<Bstr>(value_); }
    Variant* ref() const { return std::get<Variant*>(value_); }

    // Converts to `to` into *out (this object when out is this). A reference
    // converts as the variant it refers to (one level; a reference to a
    // reference is refused). Empty converts to zero or to an empty string;
    // the numeric kinds convert among each other, a date rounding half to
    // even; strings convert only to strings. Answers kOk, kTypeMismatch,
    // kOverflow (value out of the target's range) or kInvalidPointer (null
    // reference); *out is untouched on failure.
    HResult ChangeType(VarType to, Variant* out) const;

    void Clear() { value_ = std::monostate(); }

    friend bool operator==(const Variant&, const Variant&) = default;

private:
    // Alternatives in the order of kind_table in variant.cc.
    using Value = std::variant<std::monostate, int32_t, int8_t, bool, double, Bstr, Variant*>;

    explicit Variant(Value value) : value_(std::move(value)) {}

    HResult ConvertNumber(VarType to, Variant* out) const;

    Value value_;
};

}  // namespace platform::com
