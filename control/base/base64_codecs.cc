/*
 * Converts between bytes and Base64 text through two lookups, the alphabet string for encoding and
 * a reverse table built from it at compile time for decoding. Both directions check the caller's
 * capacity before writing and then overwrite it with the length produced.
 */
#include "control/base/base64_codecs.h"

#include <array>
#include <cstdio>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
    std::array<uint8_t, 256> table{};  // invalid characters count as 0
    for (int i = 0; i < 64; ++i) {
        table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    }
    return table;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

int Base64Codecs::base64Encode(int length, char* out, const uint8_t* in, int* capacity) {
    if (!out || !in || !capacity || length <= 0 || *capacity < length) {
        return -1;
    }
    // Rounds up to whole groups and adds the terminating zero: 4 bytes need 4 * 2 + 1 = 9.
    const long needed = 4L * ((length + 2L) / 3) + 1;
    if (*capacity < needed) {
        std::printf("Base64Codecs::base64Encode, buffer is not enough\n");
        return -2;
    }
    int n = 0;
    for (int i = 0; i < length; i += 3) {
        const int left = length - i;
        // Missing input bytes enter as zero bits, so the single byte 0x41 gives 0x410000 and the
        // text "QQ==".
        const uint32_t group = uint32_t(in[i]) << 16 | (left > 1 ? uint32_t(in[i + 1]) << 8 : 0) |
                               (left > 2 ? uint32_t(in[i + 2]) : 0);
        out[n++] = kAlphabet[group >> 18 & 63];
        out[n++] = kAlphabet[group >> 12 & 63];
        out[n++] = left > 1 ? kAlphabet[group >> 6 & 63] : '=';
        out[n++] = left > 2 ? kAlphabet[group & 63] : '=';
    }
    out[n] = '\0';
    *capacity = n;
    return 0;
}

int Base64Codecs::base64Decode(int length, const char* text, uint8_t* out, int* capacity) {
    if (!text || !out || !capacity || length <= 0 || *capacity < length) {
        return -1;
    }
    int n = 0;
    for (int i = 0; i + 4 <= length; i += 4) {
        uint32_t group = 0;
        for (int k = 0; k < 4; ++k) {
            group = group << 6 | kDecode[static_cast<uint8_t>(text[i + k])];
        }
        out[n++] = static_cast<uint8_t>(group >> 16);
        out[n++] = static_cast<uint8_t>(group >> 8);
        out[n++] = static_cast<uint8_t>(group);
    }
    // Padding has decoded to zero bytes by now: "QQ==" gives 41 00 00, trimmed here to 41.
    while (n > 0 && out[n - 1] == 0) {
        --n;
    }
    *capacity = n;
    return 0;
}
