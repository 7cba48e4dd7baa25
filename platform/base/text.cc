/*
 * Converts between UTF-8, UTF-16 and CP936 with iconv, whole or not at all: one invalid or cut-off
 * sequence yields nullopt. iconv works on bytes, so UTF-16 text passes through little-endian byte
 * strings, packed and unpacked here whatever the machine's byte order.
 */
#include "platform/base/text.h"

#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

// Converts bytes between two iconv encodings; nothing on invalid input.
std::optional<std::string> Convert(const char* to, const char* from, const char* data,
                                   size_t size) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out;
    // ASCII to UTF-16 doubles in size: 5 bytes become 10, and 26 are reserved.
    out.resize(size * 2 + 16);
    char* in_ptr = const_cast<char*>(data);
    size_t in_left = size;
    size_t used = 0;
    bool ok = true;
    // Empty input skips the loop and gives an empty string, not nullopt.
    while (in_left > 0) {
        // Recomputed from used each round, because a resize may move the buffer.
        char* out_ptr = out.data() + used;
        size_t out_left = out.size() - used;
        size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
        used = out.size() - out_left;
        if (rc != static_cast<size_t>(-1)) {
            continue;
        }
        // iconv has advanced in_ptr past what it converted, so the next round continues there with
        // more room.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ or EINVAL: invalid or truncated input
        break;
    }
    iconv_close(cd);
    if (!ok) {
        return std::nullopt;
    }
    out.resize(used);
    return out;
}

std::u16string BytesToU16(const std::string& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes 0x2D 0x4E give 0x4E2D. The unsigned casts stop a byte above 0x7F from
        // sign-extending over the other half.
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return text;
}

std::string U16ToBytes(std::u16string_view text) {
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

}  // namespace

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8) {
    // Naming the byte order keeps iconv from putting a byte order mark in front.
    auto bytes = Convert("UTF-16LE", "UTF-8", utf8.data(), utf8.size());
    if (!bytes) {
        return std::nullopt;
    }
    return BytesToU16(*bytes);
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16) {
    std::string bytes = U16ToBytes(utf16);
    return Convert("UTF-8", "UTF-16LE", bytes.data(), bytes.size());
}

std::optional<std::string> Cp936ToUtf8(std::string_view cp936) {
    return Convert("UTF-8", "CP936", cp936.data(), cp936.size());
}

std::optional<std::string> Utf8ToCp936(std::string_view utf8) {
    return Convert("CP936", "UTF-8", utf8.data(), utf8.size());
}

}  // namespace platform
