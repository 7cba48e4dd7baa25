// Text helpers: printf-style formatting into a std::string, splitting at a
// separator, and a bounded copy. Thread-safe (no shared state).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

namespace VELDRA {

// The formatted text, or an empty text when the format holds a conversion
// the library does not offer (among them E, a and A). "I64" is taken as the
// 64-bit size prefix; "F" and "N" are ignored. "C" and "S" are 8-bit, as
// "c" and "s".
std::string& v_format(std::string& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
std::string& v_vformat(std::string& out, const char* format, va_list args);

// Parts of text between separators (several characters allowed); adjacent
// separators give empty parts. A null or empty separator gives no parts.
void v_split(const std::string& text, const char* separator, std::vector<std::string>& parts);

// strncpy that always terminates within size bytes; null for size 0 or a null pointer.
char* v_strncpy(char* destination, const char* source, size_t size);

}  // namespace VELDRA
