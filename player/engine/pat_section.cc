/*
 * Writes a program list as a PSI section and reads one back. Changes only mark the cached bytes as
 * stale, so several changes before the next sectionBytes() call cost one rebuild and one version
 * step.
 */
#include "player/engine/pat_section.h"

#include "player/engine/psi_section_bytes.h"

void PATSection::addProgram(uint16_t number, uint16_t pid) {
    programs_.push_back({number, pid});
    dirty_ = true;
}

const std::vector<uint8_t>& PATSection::sectionBytes() {
    if (!dirty_) {
        return bytes_;
    }
    dirty_ = false;
    // Five bits, so 31 is followed by 0; a new table is first sent as version 1, which makes the
    // byte below 0xC3.
    version_ = (version_ + 1) & 0x1F;
    bytes_ = {0x00, 0xB0, 0x00};
    psi::put16(bytes_, transportStreamId_);
    bytes_.push_back(static_cast<uint8_t>(0xC1 | version_ << 1));
    bytes_.push_back(0x00);
    bytes_.push_back(0x00);
    for (const Program& program : programs_) {
        psi::put16(bytes_, program.number);
        psi::put16(bytes_, program.pid & 0x1FFF);
    }
    psi::finishSection(bytes_);
    return bytes_;
}

bool PATSection::parse(const uint8_t* unit, int length) {
    int sectionLength = 0;
    const uint8_t* s = psi::checkedSection(unit, length, 0x00, &sectionLength);
    if (!s || sectionLength < 9) {
        return false;
    }
    transportStreamId_ = static_cast<uint16_t>(s[3] << 8 | s[4]);
    version_ = (s[5] >> 1) & 0x1F;
    programs_.clear();
    // Entries end where the 4 CRC bytes begin: length 13 puts that at offset 12, leaving one entry
    // at 8, and the minimum of 9 leaves none.
    for (int at = 8; at + 4 <= 3 + sectionLength - 4; at += 4) {
        programs_.push_back({static_cast<uint16_t>(s[at] << 8 | s[at + 1]),
                             static_cast<uint16_t>((s[at + 2] & 0x1F) << 8 | s[at + 3])});
    }
    return true;
}
