/*
 * Holds one value tagged with its kind and converts it between kinds. ChangeType follows a
 * reference one level, copies when the kinds already agree, turns empty into an empty string, and
 * leaves the rest to ConvertNumber. That carries the value through a double, which holds each
 * 32-bit integer exactly, and checks the range before narrowing. *out is assigned only as the last
 * step of a success, so a failure leaves it as it was.
 */
#include "platform/com/variant.h"

#include <cmath>
#include <utility>

namespace platform::com {
namespace {

// Indexed by the alternative of Variant::Value.
constexpr VarType kind_table[] = {VarType::kEmpty,     VarType::kI4,   VarType::kI1,
                                  VarType::kBool,      VarType::kDate, VarType::kBstr,
                                  VarType::kVariantRef};

// std::round takes ties away from zero, so ties are redone on half the value: 2.5 gives 2 *
// round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
double RoundHalfToEven(double value) {
    double rounded = std::round(value);
    if (std::fabs(value - std::trunc(value)) == 0.5) {
        rounded = 2.0 * std::round(value / 2.0);
    }
    return rounded;
}

// Rounds a date and checks it against [low, high].
bool ToInteger(double value, double low, double high, double* out) {
    // NaN compares false with both bounds and would slip through the range check into an undefined
    // integer cast.
    if (std::isnan(value)) {
        return false;
    }
    double rounded = RoundHalfToEven(value);
    // The rounded value is what counts: for an 8-bit target 127.5 becomes 128 and is refused,
    // while -128.5 becomes -128 and fits.
    if (rounded < low || rounded > high) {
        return false;
    }
    *out = rounded;
    return true;
}

}  // namespace

Variant Variant::FromI4(int32_t value) {
    return Variant(Value(std::in_place_type<int32_t>, value));
}

Variant Variant::FromI1(int8_t value) {
    return Variant(Value(std::in_place_type<int8_t>, value));
}

Variant Variant::FromBool(bool value) {
    return Variant(Value(std::in_place_type<bool>, value));
}

Variant Variant::FromDate(double value) {
    return Variant(Value(std::in_place_type<double>, value));
}

Variant Variant::FromBstr(Bstr value) {
    return Variant(Value(std::in_place_type<Bstr>, std::move(value)));
}

Variant Variant::Ref(Variant* target) {
    return Variant(Value(std::in_place_type<Variant*>, target));
}

VarType Variant::type() const {
    return kind_table[value_.index()];
}

HResult Variant::ChangeType(VarType to, Variant* out) const {
    const Variant* source = this;
    if (type() == VarType::kVariantRef) {
        // The null check comes first, so a null reference fails even when a reference is asked
        // for.
        source = ref();
        if (!source) {
            return kInvalidPointer;
        }
        if (to == VarType::kVariantRef) {
            *out = *this;
            return kOk;
        }
        if (source->type() == VarType::kVariantRef) {
            return kTypeMismatch;
        }
    }
    if (source->type() == to) {
        *out = *source;
        return kOk;
    }
    // Handled here because ConvertNumber refuses strings as a target.
    if (source->type() == VarType::kEmpty && to == VarType::kBstr) {
        *out = FromBstr(Bstr(u""));
        return kOk;
    }
    return source->ConvertNumber(to, out);
}

HResult Variant::ConvertNumber(VarType to, Variant* out) const {
    double value = 0;
    switch (type()) {
        case VarType::kEmpty:
            break;
        case VarType::kI4:
            value = i4();
            break;
        case VarType::kI1:
            value = i1();
            break;
        case VarType::kBool:
            // True becomes -1 in each numeric kind, dates included.
            value = boolean() ? -1 : 0;
            break;
        case VarType::kDate:
            value = date();
            break;
        default:
            return kTypeMismatch;
    }
    double integer = 0;
    switch (to) {
        case VarType::kI4:
            if (!ToInteger(value, INT32_MIN, INT32_MAX, &integer)) {
                return kOverflow;
            }
            *out = FromI4(static_cast<int32_t>(integer));
            return kOk;
        case VarType::kI1:
            if (!ToInteger(value, INT8_MIN, INT8_MAX, &integer)) {
                return kOverflow;
            }
            *out = FromI1(static_cast<int8_t>(integer));
            return kOk;
        // Tested without rounding, so a date of 0.25 is true although it converts to the integer
        // 0.
        case VarType::kBool:
            *out = FromBool(value != 0);
            return kOk;
        case VarType::kDate:
            *out = FromDate(value);
            return kOk;
        default:
            return kTypeMismatch;
    }
}

}  // namespace platform::com
