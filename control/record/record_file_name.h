// File names of local recordings and snapshots: the device address and the
// local time as parts of a name, the numbered names of split files and the
// path handed to the file system.
//
// Stateless; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/clock.h"

namespace record {

// The device address as a part of a file name: path separators, ":" and the
// other characters a file name cannot hold become "_", so "../x" stays in
// its folder and an IPv6 address gives a valid name.
std::string FileNameAddress(std::string_view address);

// "YYYYmmddHHMMSS" of a local time.
std::string TimeStampText(const platform::LocalTime& t);

// The name of split file number: base up to its last lower-case extension,
// or else up to its first upper-case one, then "-", the number in decimal
// and the lower-case extension. Nothing when base has neither extension.
// NumberedFileName(u"a/b.mp4", u".mp4", u".MP4", 3) is u"a/b-3.mp4".
std::optional<std::u16string> NumberedFileName(std::u16string_view base,
                                               std::u16string_view lower_extension,
                                               std::u16string_view upper_extension, int number);

// The UTF-8 path of a wide file name; nothing when the name is empty or not
// valid UTF-16.
std::optional<std::string> PathOf(std::u16string_view name);

}  // namespace record
