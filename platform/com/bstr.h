// The automation string: UTF-16 code units behind a 32-bit byte-length
// prefix, followed by a zero unit. A null string (no storage) is distinct
// from an empty one.
//
// Besides text, a string may carry 8-bit text packed into its bytes: n bytes
// become ceil((n + 1) / 2) units holding the bytes, one zero byte and, when
// needed, one zero byte of padding, byte 2i being the low byte of unit i. The
// receiver reads the storage back as a zero-terminated 8-bit string. No code
// page conversion takes place on either side.
//
// Value type: copies are deep; one object is not shared between threads
// without the caller's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace platform::com {

class PLATFORM_EXPORT Bstr {
public:
    Bstr() = default;  // null
    // Never null, also when the text is empty. Throws std::length_error when
    // the byte length does not fit the 32-bit prefix.
    explicit Bstr(std::u16string_view text);
    static Bstr PackBytes(std::string_view bytes);

    Bstr(const Bstr& other);
    Bstr& operator=(const Bstr& other);
    Bstr(Bstr&& other) noexcept;
    Bstr& operator=(Bstr&& other) noexcept;
    ~Bstr();

    bool is_null() const { return units_ == nullptr; }
    // Code units, without the terminating zero unit.
    size_t size() const;
    // Zero-terminated; null for a null string.
    const char16_t* data() const { return units_; }
    std::u16string_view view() const { return {units_ ? units_ : u"", size()}; }
    // The storage bytes of the units (2 * size()), in memory order.
    std::span<const uint8_t> bytes() const;
    // The storage bytes up to the first zero byte.
    std::string UnpackBytes() const;

    PLATFORM_EXPORT friend bool operator==(const Bstr& a, const Bstr& b);

private:
    explicit Bstr(size_t units);  // zero-filled storage

    char16_t* units_ = nullptr;
};

}  // namespace platform::com
