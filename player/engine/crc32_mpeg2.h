// CRC-32/MPEG-2 of PSI sections (polynomial 0x04C11DB7, initial 0xFFFFFFFF,
// no reflection, no final XOR). Over a whole section including its CRC the
// result is 0.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t crc32Mpeg2(const uint8_t* bytes, size_t length);
