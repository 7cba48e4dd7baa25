// Shared framing of PSI sections: checking a section read from a unit and
// closing a written one with its length and CRC.
#pragma once

#include <cstdint>
#include <vector>

namespace psi {

// The section inside a unit that starts with a pointer field 0: its bytes
// from the table id through the CRC, when the table id matches, the section
// fits the unit and its CRC is right. Null otherwise.
const uint8_t* checkedSection(const uint8_t* unit, int length, uint8_t tableId, int* sectionLength);
// Writes the 12-bit section length into bytes 1-2 (keeping the top four bits
// of byte 1) and appends the CRC.
void finishSection(std::vector<uint8_t>& section);
void put16(std::vector<uint8_t>& out, uint16_t value);

}  // namespace psi
