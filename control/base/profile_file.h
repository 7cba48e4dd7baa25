// Reading and writing "key=value" settings files organised in "[section]"s,
// with the rules of the system's profile functions: section and key names
// compare ignoring ASCII case and surrounding blanks; values lose their
// surrounding blanks and one pair of enclosing quotes; a write replaces the
// key's line in place, or adds the key at the end of its section, or adds the
// section at the end of the file. Text is UTF-8; other lines (comments,
// blank lines) are kept as they are.
//
// Thread-safe: writes of one file within the process are serialised, and
// each write replaces the file as a whole (written beside it and renamed,
// again for a while when the file system says it is busy, as a network share
// does while another program has the file open), so a reader never sees half
// a file. A WriteString that fails says so in the control's log.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/files.h"

namespace profile {

// The key's value; nothing when the file, the section or the key is missing.
std::optional<std::string> ReadString(const std::string& path, std::string_view section,
                                      std::string_view key);
// ReadString, or the fallback.
std::string GetString(const std::string& path, std::string_view section, std::string_view key,
                      std::string_view fallback);
// The leading decimal number of the value (optional sign); 0 for a value that
// does not start with one; the fallback when the key is missing.
int GetInt(const std::string& path, std::string_view section, std::string_view key, int fallback);
// False when the file cannot be written: the file is then as it was, unless
// a network share took it away before it refused to replace it, when the new
// text stays beside it ("<path>.tmp<process id>").
bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value);

// One key's value, for WriteStrings.
struct Setting {
    std::string_view section;
    std::string_view key;
    std::string value;
};
// Sets every setting in turn, as WriteString does, in one replacement of the
// file; a rename refused as busy is tried again for as long as wait says
// (WriteString waits long). 0, or the errno of the step that failed: the file
// is then as WriteString leaves it, and nothing is logged.
int WriteStrings(const std::string& path, std::span<const Setting> settings,
                 platform::BusyWait wait);

}  // namespace profile
