#include "control/record/hidden_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

#include "platform/base/files.h"

namespace record {

namespace {

constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomLength = 6;
// Far longer than writing a copy and moving it over its file takes, also on
// a slow share.
constexpr time_t kStaleSeconds = 600;

// ".mp4" of "folder/a-0.mp4"; empty without one.
std::string ExtensionOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash)
               ? std::string()
               : path.substr(dot);
}

// NAME of a copy's name ".NAME.xxxxxx" when NAME ends in extension; empty for
// other names.
std::string CopiedName(const std::string& name, const std::string& extension) {
    const size_t tail = kRandomLength + 1;
    if (name.size() <= 1 + extension.size() + tail || name[0] != '.' ||
        name[name.size() - tail] != '.' ||
        !std::all_of(name.end() - kRandomLength, name.end(), [](char c) {
            return std::char_traits<char>::find(kSymbols, sizeof kSymbols - 1, c) != nullptr;
        })) {
        return std::string();
    }
    std::string copied = name.substr(1, name.size() - 1 - tail);
    return copied.size() > extension.size() && copied.compare(copied.size() - extension.size(),
                                                              extension.size(), extension) == 0
               ? copied
               : std::string();
}

// No process here holds the copy, and it was last written before stale_before.
bool IsStale(const std::string& copy, time_t stale_before) {
    const int fd = open(copy.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    const bool stale = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                       status.st_mtime < stale_before && LockCopy(fd);
    close(fd);
    return stale;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string HiddenCopyName(const std::string& path) {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kSymbols - 2);
    const size_t start = path.rfind('/') + 1;  // 0 without a folder
    std::string name = path.substr(0, start) + "." + path.substr(start) + ".";
    for (size_t i = 0; i < kRandomLength; ++i) {
        name += kSymbols[pick(random)];
    }
    return name;
}

std::string KeptCopyName(const std::string& path) {
    return HiddenCopyName(path);
}

bool LockCopy(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

void SweepStaleCopies(const std::string& path) {
    const std::string extension = ExtensionOf(path);
    struct stat created {};
    if (extension.empty() || stat(path.c_str(), &created) != 0) {
        return;
    }
    const std::string folder = FolderOf(path) + "/";
    for (const std::string& name : NamesIn(FolderOf(path))) {
        const std::string copied = CopiedName(name, extension);
        if (copied.empty() || !IsStale(folder + name, created.st_mtime - kStaleSeconds)) {
            continue;
        }
        struct stat status {};
        if (stat((folder + copied).c_str(), &status) != 0 && errno == ENOENT) {
            platform::RenameFile(folder + name, folder + copied);
        } else {
            platform::RemoveFile(folder + name);
        }
    }
}

}  // namespace record
