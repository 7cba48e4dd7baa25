/*
 * Computes an MD5 digest over data that may arrive in pieces of any length. Updates gather bytes
 * in a 64-byte buffer and transform it whenever it is full; the final step sends its padding
 * through the same path and writes the state out. That step changes the state, so a context needs
 * a new init before it hashes another message.
 */
#include "player/hevc/syntax/h265d_md5.h"

#include <cstring>

namespace h265d {

namespace {

constexpr uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kR[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// c must lie in 1 to 31, since shifting a 32-bit value by 32 is undefined; the amounts in kR run
// from 4 to 23.
uint32_t rotl(uint32_t x, int c) {
    return (x << c) | (x >> (32 - c));
}

void block(uint32_t s[4], const uint8_t* p) {
    uint32_t w[16];
    for (int i = 0; i < 16; i++) {
        // Assembled byte by byte, little-endian, so the result depends on neither the byte order
        // of the host nor the alignment of p.
        w[i] = uint32_t{p[4 * i]} | (uint32_t{p[4 * i + 1]} << 8) | (uint32_t{p[4 * i + 2]} << 16) |
               (uint32_t{p[4 * i + 3]} << 24);
    }
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round of 16 steps uses every word once in its own order; this one begins with
            // words 1, 6, 11, 0.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kK[i] + w[g], kR[i]);
        a = t;
    }
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
}

}  // namespace

void h265d_md5_init(H265D_Md5* m) {
    m->state[0] = 0x67452301;
    m->state[1] = 0xefcdab89;
    m->state[2] = 0x98badcfe;
    m->state[3] = 0x10325476;
    m->length = 0;
}

void h265d_md5_update(H265D_Md5* m, const uint8_t* data, size_t len) {
    // The fill of the buffer follows from the total length, so it is taken before the length
    // grows: after 70 bytes, 6 are waiting.
    size_t have = m->length % 64;
    m->length += len;
    while (len > 0) {
        const size_t n = len < 64 - have ? len : 64 - have;
        std::memcpy(m->buffer + have, data, n);
        have += n;
        data += n;
        len -= n;
        if (have == 64) {
            block(m->state, m->buffer);
            have = 0;
        }
    }
}

void h265d_md5_final(H265D_Md5* m, uint8_t digest[16]) {
    // Taken before the padding, because the updates below advance the length too.
    const uint64_t bits = m->length * 8;
    const uint8_t pad = 0x80;
    h265d_md5_update(m, &pad, 1);
    const uint8_t zero = 0;
    // Stops at 56 to leave 8 bytes for the length. A 60-byte message is padded to 120 bytes, which
    // costs one more block.
    while (m->length % 64 != 56)
        h265d_md5_update(m, &zero, 1);
    uint8_t len[8];
    for (int i = 0; i < 8; i++)
        len[i] = static_cast<uint8_t>(bits >> (8 * i));
    // These 8 bytes fill the block exactly, so the last transform runs inside this call and the
    // state is complete.
    h265d_md5_update(m, len, 8);
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 4; k++)
            digest[4 * i + k] = static_cast<uint8_t>(m->state[i] >> (8 * k));
    }
}

}  // namespace h265d
