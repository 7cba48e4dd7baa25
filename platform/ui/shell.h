// Opening files, folders and links with the desktop's handler, and the
// warning beep; each through a seam that tests replace.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/base/export.h"

namespace platform::ui {

// True when the target is opened (the system's "open" verb succeeding).
using ShellOpener = std::function<bool(std::string_view target)>;
// Null restores the system's opener: an existing path or a link with a
// scheme is handed to xdg-open, which runs on its own; anything else fails.
PLATFORM_EXPORT ShellOpener SetShellOpener(ShellOpener opener);
PLATFORM_EXPORT bool ShellOpen(std::string_view target);

using BeepSink = std::function<void(uint32_t type)>;
// Null restores the default, which writes a line to the debug output.
PLATFORM_EXPORT BeepSink SetBeepSink(BeepSink sink);
PLATFORM_EXPORT void MessageBeep(uint32_t type);

}  // namespace platform::ui
