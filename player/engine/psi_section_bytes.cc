/*
 * Frames PSI sections, with the CRC tying both directions together: finishSection appends it, and
 * checkedSection runs it over the section including those bytes and expects zero.
 */
#include "player/engine/psi_section_bytes.h"

#include "player/engine/crc32_mpeg2.h"

namespace psi {

const uint8_t* checkedSection(const uint8_t* unit, int length, uint8_t tableId,
                              int* sectionLength) {
    if (length < 1 + 3) {
        return nullptr;
    }
    const uint8_t* s = unit + 1;
    int sl = (s[1] & 0x0F) << 8 | s[2];
    // The length counts the bytes after its own field, so the section spans sl + 3 bytes; the
    // pointer field adds one more.
    if (s[0] != tableId || sl < 4 || 1 + 3 + sl > length ||
        crc32Mpeg2(s, static_cast<size_t>(sl) + 3) != 0) {
        return nullptr;
    }
    *sectionLength = sl;
    return s;
}

void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void finishSection(std::vector<uint8_t>& section) {
    // The CRC is counted before it is appended: 12 bytes so far give 12 - 3 + 4 = 13.
    size_t length = section.size() - 3 + 4;
    section[1] = static_cast<uint8_t>((section[1] & 0xF0) | ((length >> 8) & 0x0F));
    section[2] = static_cast<uint8_t>(length);
    uint32_t crc = crc32Mpeg2(section.data(), section.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        section.push_back(static_cast<uint8_t>(crc >> shift));
    }
}

}  // namespace psi
