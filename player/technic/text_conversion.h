// File-name conversions between code page 936, UTF-8 and UTF-16, and the
// decimal text of a number. Each conversion converts its whole input, stores
// the result up to its first NUL in `out` and answers the number of units the
// conversion produced; on failure `out` is empty and the answer 0.
//
// Thread-safe.
#pragma once

#include <string>

// Code page 936 to UTF-16; every converter name selects 936.
int dbcsToWide(const char* converterName, const std::string& in, std::u16string& out);
int wideToUtf8(const std::u16string& in, std::string& out);
int utf8ToWide(const std::string& in, std::u16string& out);
// Both steps at once: how file names given in code page 936 become UTF-8.
int dbcsToUtf8(const std::string& in, std::string& out);

std::string numberToText(int value);
