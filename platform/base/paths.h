// Folders the system's code asks for: the folder of the running module, the
// local application-data folder, the user's configuration folder, and the
// temporary folder.
//
// Thread-safe.
#pragma once

#include <string>

namespace platform {

// Folder (without a trailing '/') of the shared library or program that
// contains the given address; pass the address of a function of the caller's
// own module. Empty when unknown.
std::string ModuleFolder(const void* address_in_module);
// Full path of that shared library or program. Empty when unknown.
std::string ModuleFile(const void* address_in_module);
// Folder of the running program.
std::string ProgramFolder();
// $XDG_DATA_HOME, else $HOME/.local/share.
std::string LocalAppDataFolder();
// $XDG_CONFIG_HOME, else $HOME/.config.
std::string ConfigFolder();
// $TMPDIR, else /tmp.
std::string TempFolder();

}  // namespace platform
