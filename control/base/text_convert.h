// Text conversions of the control. Wide text is UTF-16 (what crosses the
// scripting interface); 8-bit text is UTF-8, which is also the system code
// page here. Inside the control, user-interface texts, paths and device
// strings are UTF-8 std::string; UTF-16 appears only at the scripting
// interface.
//
// Thread-safe.
#pragma once

#include <string>
#include <string_view>

// Wide text to the system code page; characters that cannot be converted (a
// lone surrogate) become '?'. Answers the bytes written.
int ToAnsi(std::u16string_view wide, std::string* out);
// Wide text to UTF-8; a lone surrogate becomes U+FFFD. Answers the bytes written.
int ToUtf8(std::u16string_view wide, std::string* out);
// UTF-8 to wide text; *out is cleared when the input is not valid UTF-8.
// Answers the characters written.
int FromUtf8(std::string_view utf8, std::u16string* out);
// Removes every carriage return, then the leading and trailing characters of
// the set; a text made only of them becomes empty.
std::string TrimText(std::string_view text, std::string_view set);
