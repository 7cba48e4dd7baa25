#include "util/vtext.h"

#include <cstdio>
#include <cstring>

namespace VELDRA {
namespace {

bool IsOneOf(char c, const char* set) {
    return c != '\0' && std::strchr(set, c) != nullptr;
}

// Copies one conversion (after its '%') into out, rewriting the size
// prefixes the C library does not know; false for an unsupported conversion.
bool CopyConversion(const char*& p, std::string& out) {
    while (IsOneOf(*p, "#*-+0 ")) {
        out += *p++;
    }
    while (*p >= '0' && *p <= '9') {
        out += *p++;
    }
    if (*p == '.') {
        out += *p++;
        if (*p == '*') {
            out += *p++;
        }
        while (*p >= '0' && *p <= '9') {
            out += *p++;
        }
    }
    for (;;) {
        if (std::strncmp(p, "I64", 3) == 0) {
            out += "ll";
            p += 3;
        } else if (*p == 'F' || *p == 'N') {
            ++p;
        } else if (IsOneOf(*p, "hlL")) {
            out += *p++;
        } else {
            break;
        }
    }
    if (!IsOneOf(*p, "cCsSdiuxXoegGfpn")) {
        return false;
    }
    // C and S take 8-bit characters and text here; the C library would read
    // wide ones (4 bytes a character) and run past an 8-bit text.
    out += *p == 'C' ? 'c' : *p == 'S' ? 's' : *p;
    ++p;
    return true;
}

// The format as the C library reads it, or false when it must print nothing.
bool CheckFormat(const char* format, std::string& checked) {
    for (const char* p = format; *p;) {
        char c = *p++;
        checked += c;
        if (c != '%') {
            continue;
        }
        if (*p == '%') {
            checked += *p++;
        } else if (!CopyConversion(p, checked)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string& v_format(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    v_vformat(out, format, args);
    va_end(args);
    return out;
}

std::string& v_vformat(std::string& out, const char* format, va_list args) {
    out.clear();
    std::string checked;
    if (!format || !CheckFormat(format, checked)) {
        return out;
    }
    // Measure first on a copy of the arguments: the buffer then fits exactly.
    va_list measure;
    va_copy(measure, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int length = std::vsnprintf(nullptr, 0, checked.c_str(), measure);
    va_end(measure);
    if (length <= 0) {
        return out;
    }
    out.resize(static_cast<size_t>(length));
    std::vsnprintf(out.data(), out.size() + 1, checked.c_str(), args);
#pragma GCC diagnostic pop
    return out;
}

void v_split(const std::string& text, const char* separator, std::vector<std::string>& parts) {
    parts.clear();
    if (!separator || !*separator) {
        return;
    }
    const size_t separator_length = std::strlen(separator);
    size_t position = 0;
    for (;;) {
        size_t match = text.find(separator, position, separator_length);
        if (match == std::string::npos) {
            parts.push_back(text.substr(position));
            return;
        }
        parts.push_back(text.substr(position, match - position));
        position = match + separator_length;
    }
}

char* v_strncpy(char* destination, const char* source, size_t size) {
    if (size == 0 || !destination || !source) {
        return nullptr;
    }
    std::strncpy(destination, source, size);
    destination[size - 1] = '\0';  // cuts a source of size bytes or more
    return destination;
}

}  // namespace VELDRA
