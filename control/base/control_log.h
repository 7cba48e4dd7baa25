// The control's log: one line "[YYYY-MM-DD hh:mm:ss.mmm]OlvPlayerV4--<message>\r\n"
// a call, appended to the file the module names, or written to the debugger
// output while it names none (before it starts, or with the log setting off).
// A message too long for the line's 1024 bytes is cut at a character boundary.
// Below the module and its settings files, so that both can log.
//
// Thread-safe.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace control_log {

// Asked for every line, since the log setting may change at any time: the
// file's path, or an empty one for the debugger output.
using FileOf = std::string (*)();
void SetFileOf(FileOf file_of);

void Write(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WriteV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The longest prefix of text of at most limit bytes that does not cut a UTF-8 character.
std::string_view CutAtCharacter(std::string_view text, size_t limit);

}  // namespace control_log
