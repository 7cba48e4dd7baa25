// The 80-byte payload of the login request: user name, password (its first
// 16 characters, unterminated at 16), marker, client kind, masked mark and
// the login option block; in the masked form the text words are XORed with
// a fixed mask. Thread-safe (no state).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace NETSDK {

constexpr uint32_t kLoginRequestSize = 80;
constexpr uint32_t kLoginOptionSize = 16;
constexpr uint32_t kLoginTextMask = 0x5D3A5D3A;
// Longest user name and password the request takes.
constexpr size_t kMaxLoginText = 31;

// user and password hold at most kMaxLoginText characters.
std::array<uint8_t, kLoginRequestSize> BuildLoginRequest(
    std::string_view user, std::string_view password, uint16_t client_kind, bool masked,
    const std::array<uint8_t, kLoginOptionSize>& option_block);

}  // namespace NETSDK
