/*
 * Keeps each string in one heap block: a 4-byte length, the units and a zero unit. units_ points
 * just past the length, so text is read directly, while size() and the destructor step back
 * through StorageOf. The private size constructor makes every block; the others fill it.
 */
#include "platform/com/bstr.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace platform::com {
namespace {

static_assert(std::endian::native == std::endian::little,
              "packed 8-bit text relies on the low byte of a unit coming first");

using Prefix = uint32_t;
// 4294967295 / 2 = 2147483647 units, the most whose byte count fits the prefix.
constexpr size_t kMaxUnits = std::numeric_limits<Prefix>::max() / sizeof(char16_t);

uint8_t* StorageOf(char16_t* units) {
    return reinterpret_cast<uint8_t*>(units) - sizeof(Prefix);
}

}  // namespace

Bstr::Bstr(size_t units) {
    if (units > kMaxUnits) {
        throw std::length_error("Bstr too long");
    }
    const size_t bytes = units * sizeof(char16_t);
    auto* storage =
        static_cast<uint8_t*>(::operator new(sizeof(Prefix) + bytes + sizeof(char16_t)));
    const Prefix prefix = static_cast<Prefix>(bytes);
    std::memcpy(storage, &prefix, sizeof(prefix));
    // Also supplies the terminator and the zero bytes that PackBytes leaves unwritten.
    std::memset(storage + sizeof(Prefix), 0, bytes + sizeof(char16_t));
    units_ = reinterpret_cast<char16_t*>(storage + sizeof(Prefix));
}

Bstr::Bstr(std::u16string_view text) : Bstr(text.size()) {
    if (!text.empty()) {
        std::memcpy(units_, text.data(), text.size() * sizeof(char16_t));
    }
}

// 3 bytes take (3 + 2) / 2 = 2 units with no padding, 4 bytes take 3 units with one byte of
// padding, and empty input takes one zero unit.
Bstr Bstr::PackBytes(std::string_view bytes) {
    // The bytes, one zero byte, and padding to a whole unit.
    Bstr packed((bytes.size() + 2) / 2);
    if (!bytes.empty()) {
        std::memcpy(packed.units_, bytes.data(), bytes.size());
    }
    return packed;
}

Bstr::Bstr(const Bstr& other) {
    if (!other.is_null()) {
        *this = Bstr(other.view());
    }
}

Bstr& Bstr::operator=(const Bstr& other) {
    if (this != &other) {
        // The copy is made before the swap, so a failed allocation leaves this string as it was.
        Bstr copy(other);
        std::swap(units_, copy.units_);
    }
    return *this;
}

Bstr::Bstr(Bstr&& other) noexcept : units_(std::exchange(other.units_, nullptr)) {}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
    // The old storage goes to other and is freed with it.
    std::swap(units_, other.units_);
    return *this;
}

Bstr::~Bstr() {
    if (units_) {
        ::operator delete(StorageOf(units_));
    }
}

size_t Bstr::size() const {
    if (!units_) {
        return 0;
    }
    Prefix prefix;
    std::memcpy(&prefix, StorageOf(units_), sizeof(prefix));
    return prefix / sizeof(char16_t);
}

std::span<const uint8_t> Bstr::bytes() const {
    if (!units_) {
        return {};
    }
    return {reinterpret_cast<const uint8_t*>(units_), size() * sizeof(char16_t)};
}

std::string Bstr::UnpackBytes() const {
    std::span<const uint8_t> all = bytes();
    size_t n = 0;
    while (n < all.size() && all[n] != 0) {
        ++n;
    }
    return std::string(reinterpret_cast<const char*>(all.data()), n);
}

bool operator==(const Bstr& a, const Bstr& b) {
    // view() is empty for a null string too, so nullness is compared apart.
    return a.is_null() == b.is_null() && a.view() == b.view();
}

}  // namespace platform::com
