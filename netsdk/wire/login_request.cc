/*
 * Builds the login payload in a zeroed array, so unused text bytes stay zero, and masks the two
 * text fields last, once they are filled.
 */
#include "netsdk/wire/login_request.h"

#include <algorithm>
#include <cstring>

#include "netsdk/wire/byte_order.h"
#include "netsdk/wire/message_header.h"

namespace NETSDK {
namespace {

constexpr size_t kUserField = 0;
constexpr size_t kUserSize = 32;
constexpr size_t kPasswordField = 32;
constexpr size_t kPasswordSize = 16;

// Works on whole 32-bit words, so size must be a multiple of 4, as 32 and 16 are. The zero padding
// is masked too.
void MaskWords(uint8_t* field, size_t size) {
    for (size_t at = 0; at < size; at += 4) {
        StoreU32(field + at, LoadU32(field + at) ^ kLoginTextMask);
    }
}

}  // namespace

std::array<uint8_t, kLoginRequestSize> BuildLoginRequest(
    std::string_view user, std::string_view password, uint16_t client_kind, bool masked,
    const std::array<uint8_t, kLoginOptionSize>& option_block) {
    std::array<uint8_t, kLoginRequestSize> request{};
    uint8_t* out = request.data();
    // At most 31 characters are copied, which leaves byte 31 as the terminator; a password may
    // fill all 16 bytes of its field.
    std::memcpy(out + kUserField, user.data(), std::min(user.size(), kUserSize - 1));
    std::memcpy(out + kPasswordField, password.data(), std::min(password.size(), kPasswordSize));
    StoreU16(out + 48, kStructMarker);
    StoreU16(out + 50, client_kind);
    StoreU32(out + 52, masked ? 1 : 0);
    std::memcpy(out + 56, option_block.data(), kLoginOptionSize);
    if (masked) {
        MaskWords(out + kUserField, kUserSize);
        MaskWords(out + kPasswordField, kPasswordSize);
    }
    return request;
}

}  // namespace NETSDK
