// The control library installed as a host finds it: a module folder that
// holds a link to (or a copy of) the built libOlvPlayerV4.so. Once a process
// has loaded the library it keeps it, with the path it came from, until it
// ends, and the control reads "language.ini" from that folder; so a test
// program has one such folder for all its tests, and each test finds the
// library alone in it. For test programs (LUMO_BINARY_DIR).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/paths.h"

namespace control_test {

// The folder, made under the temporary folder on first use and emptied of all
// but the library on every use; empty when it cannot be made.
inline std::string FreshControlModuleFolder() {
    namespace fs = std::filesystem;
    static const std::string folder = [] {
        std::string pattern = platform::TempFolder() + "/control-module-XXXXXX";
        return mkdtemp(pattern.data()) ? pattern : std::string();
    }();
    if (folder.empty()) {
        return folder;
    }
    const fs::path library = fs::path(folder) / "libOlvPlayerV4.so";
    std::error_code error;
    std::vector<fs::path> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path() != library) {
            left.push_back(entry.path());
        }
    }
    for (const fs::path& path : left) {
        fs::remove_all(path, error);
    }
    if (!fs::exists(library, error)) {
        const fs::path built = LUMO_BINARY_DIR "/bin/libOlvPlayerV4.so";
        fs::create_hard_link(built, library, error);
        if (error) {
            fs::copy_file(built, library, error);
        }
    }
    return folder;
}

}  // namespace control_test
