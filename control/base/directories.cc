/*
 * Makes folders by walking a path from its first component down, with a shortcut that tries the
 * last folder alone before it walks.
 */
#include "control/base/directories.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool CreateDirectories(const std::string& path) {
    const std::string full = path.ends_with('/') ? path : path + "/";
    bool created = false;
    // The search starts at 1 to pass over a leading '/': "/a/b/" gives "/a", then "/a/b".
    for (size_t slash = full.find('/', 1); slash != std::string::npos;
         slash = full.find('/', slash + 1)) {
        const std::string folder = full.substr(0, slash);
        // A folder already there leaves the result of an earlier creation standing.
        if (!folder.empty() && !IsDirectory(folder)) {
            created = mkdir(folder.c_str(), 0755) == 0;
        }
    }
    return created;
}

// One call where the folder is there, as it mostly is: a share answers each
// call over the network.
bool CreateFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return false;
    }
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0755) == 0) {
        return true;
    }
    // ENOENT means a parent is missing, the one failure that the walk can mend; EEXIST ends here
    // with false.
    return errno == ENOENT && CreateDirectories(folder);
}
