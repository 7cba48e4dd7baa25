// Text helpers every part of the host shares: URL decoding, the conversions
// between the protocol's 8-bit text (UTF-8) and the control's wide text
// (UTF-16), numbers of attributes and pushes, and the program's folder.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Decoded text is at most this many bytes long (a 1024-byte buffer with its
// terminating zero on the system the protocol comes from).
inline constexpr size_t kUrlDecodedMax = 1023;

// '+' becomes a blank, '%' with two hexadecimal digits the byte they name;
// any other byte is kept. Stops after kUrlDecodedMax output bytes.
std::string UrlDecode(std::string_view source);

// Invalid input gives an empty text.
std::u16string Utf8ToWide(std::string_view text);
// Nothing for invalid input.
std::optional<std::u16string> Utf8ToWideChecked(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

// The program's folder (no trailing '/'); empty when unknown.
std::string GetModuleDirectory();
std::string IntToString(int32_t value);

// A number as the C library's atoi reads it (leading blanks, a sign, decimal
// digits up to the first other character; no digits give 0), kept within
// 32 bits. An empty text gives the default.
int32_t ParseNumber(std::string_view text, int32_t fallback);
