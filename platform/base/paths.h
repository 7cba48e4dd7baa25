// Folders the system's code asks for: the folder of the running module, the
// local application-data folder, the user's configuration folder, and the
// temporary folder.
//
// Thread-safe.
#pragma once

#include "platform/base/export.h"

#include <string>

namespace platform {

// Folder (without a trailing '/') of the shared library or program that
// contains the given address; pass the address of a function of the caller's
// own module. Empty when unknown.
PLATFORM_EXPORT std::string ModuleFolder(const void* address_in_module);
// Full path of that shared library or program. Empty when unknown.
PLATFORM_EXPORT std::string ModuleFile(const void* address_in_module);
// Folder of the running program.
PLATFORM_EXPORT std::string ProgramFolder();
// $XDG_DATA_HOME, else $HOME/.local/share.
PLATFORM_EXPORT std::string LocalAppDataFolder();
// $XDG_CONFIG_HOME, else $HOME/.config.
PLATFORM_EXPORT std::string ConfigFolder();
// $XDG_RUNTIME_DIR, else the temporary folder.
PLATFORM_EXPORT std::string RuntimeFolder();
// $TMPDIR, else /tmp.
PLATFORM_EXPORT std::string TempFolder();

}  // namespace platform
