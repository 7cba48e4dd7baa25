// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) with the control's
// buffer conventions. Thread-safe.
#pragma once

#include <cstdint>

class Base64Codecs {
public:
    // Writes the text and a terminating zero into out; *capacity gets the text
    // length. -1 for null buffers, a length not positive or a capacity below
    // the length; -2 (with a message on standard output) for a capacity below
    // 4 * ceil(length / 3) + 1.
    static int base64Encode(int length, char* out, const uint8_t* in, int* capacity);
    // Decodes whole groups of four characters (trailing characters short of a
    // group are ignored, characters outside the alphabet count as 0) and then
    // drops trailing zero bytes, which removes the padding's bytes and any
    // zero bytes at the end of the data; *capacity gets the remaining length.
    // -1 for null buffers, a length not positive or a capacity below the length.
    static int base64Decode(int length, const char* text, uint8_t* out, int* capacity);
};
