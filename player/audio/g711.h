// G.711 A-law and mu-law: one octet per 16-bit linear sample, by the
// segment-search method. Pure functions over constant tables.
#pragma once

#include <cstdint>

uint8_t encodeAlawSample(int16_t sample);
uint8_t encodeUlawSample(int16_t sample);
// -32,256 to 32,256.
int16_t decodeAlawSample(uint8_t code);
// -32,124 to 32,124.
int16_t decodeUlawSample(uint8_t code);
uint8_t transcodeAlawToUlaw(uint8_t code);
uint8_t transcodeUlawToAlaw(uint8_t code);
// The first index 0..7 with value <= ends[i], or 8.
int findSegment(int value, const int16_t ends[8]);
