#include "control/record/hidden_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/files.h"

namespace record {

namespace {

constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomLength = 8;
constexpr char kPending[] = ".pending-";
constexpr char kKept[] = ".kept-";
// Far longer than writing a copy and moving it over its file takes, also on
// a slow share.
constexpr time_t kStaleSeconds = 600;

// ".NAME" + tag + the random part, beside path.
std::string CopyName(const std::string& path, const char* tag) {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kSymbols - 2);
    const size_t start = path.rfind('/') + 1;  // 0 without a folder
    std::string name = path.substr(0, start) + "." + path.substr(start) + tag;
    for (size_t i = 0; i < kRandomLength; ++i) {
        name += kSymbols[pick(random)];
    }
    return name;
}

enum class Kind { kNone, kPending, kKept };

struct ParsedCopy {
    Kind kind = Kind::kNone;
    std::string name;    // the copy's own
    std::string copied;  // NAME
};

// The name's last characters could be a copy's random part.
bool EndsWithRandomPart(const std::string& name) {
    return std::all_of(name.end() - kRandomLength, name.end(), [](char c) {
        return std::char_traits<char>::find(kSymbols, sizeof kSymbols - 1, c) != nullptr;
    });
}

// NAME of ".NAME" + tag + the random part; empty for other names.
std::string CopiedName(const std::string& name, const std::string& tag) {
    if (name.size() < 2 + tag.size() + kRandomLength || name[0] != '.' ||
        !EndsWithRandomPart(name)) {
        return std::string();
    }
    const size_t tag_at = name.size() - kRandomLength - tag.size();
    if (name.compare(tag_at, tag.size(), tag) != 0) {
        return std::string();
    }
    std::string copied = name.substr(1, tag_at - 1);
    return copied == "." || copied == ".." ? std::string() : copied;
}

ParsedCopy Parse(const std::string& name) {
    for (const auto& [kind, tag] : {std::pair{Kind::kPending, kPending}, {Kind::kKept, kKept}}) {
        std::string copied = CopiedName(name, tag);
        if (!copied.empty()) {
            return {kind, name, std::move(copied)};
        }
    }
    return ParsedCopy();
}

// Now by the folder's clock: the time it last changed (a recording has just
// been made in it), but never later than ours. A share's root may show no
// time at all.
time_t FolderClock(const std::string& folder) {
    const time_t ours = time(nullptr);
    struct stat status {};
    return stat(folder.c_str(), &status) == 0 && status.st_mtime > 0
               ? std::min(ours, status.st_mtime)
               : ours;
}

// Also where the file system cannot tell.
bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// Left: written lately, not a regular file, or not to be opened here.
enum class Use { kLeft, kInUse, kStale };

bool IsOldFile(const struct stat& status, time_t clock) {
    return S_ISREG(status.st_mode) && status.st_mtime < clock - kStaleSeconds;
}

// Only an old regular file is opened, and only to read: another computer's
// copy on a share is not touched while it may still be written.
Use UseOf(const std::string& path, time_t clock) {
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0 || !IsOldFile(named, clock)) {
        return Use::kLeft;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Use::kLeft;
    }
    struct stat opened {};
    Use use = Use::kLeft;
    if (fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
        IsOldFile(opened, clock)) {
        // A read lock conflicts with the writer's; a file system without
        // locks leaves the age to tell.
        struct flock whole {};
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET;
        const bool held =
            fcntl(fd, F_OFD_SETLK, &whole) != 0 && (errno == EAGAIN || errno == EACCES);
        use = held ? Use::kInUse : Use::kStale;
    }
    close(fd);
    return use;
}

// Renames without replacing, trying again while the file system says it is
// busy, as platform::RenameFile does.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    for (uint32_t wait_ms = 10;; wait_ms *= 2) {
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno != EBUSY || wait_ms > 640) {
            return false;
        }
        platform::SleepMs(wait_ms);
    }
}

// What a restore writes in the placeholder it takes NAME with: the copy's own
// name, which a recording or a file of the user's does not hold, so that a
// later sweep knows the placeholder of a restore killed before its rename.
std::string PlaceholderText(const std::string& copy) {
    return "restoring " + copy.substr(copy.rfind('/') + 1) + "\n";
}

// The bytes of the regular file at path where it holds least to most bytes;
// only such a file is opened, and only to read.
std::optional<std::string> ShortFileText(const std::string& path, size_t least, size_t most) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uint64_t>(status.st_size) < least ||
        static_cast<uint64_t>(status.st_size) > most) {
        return std::nullopt;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text(most + 1, '\0');  // one more: a file grown since is told
    size_t size = 0;
    ssize_t n = 0;
    do {
        n = read(fd, &text[size], text.size() - size);
        size += n > 0 ? static_cast<size_t>(n) : 0;
    } while (size < text.size() && (n > 0 || (n < 0 && errno == EINTR)));
    close(fd);
    if (n < 0 || size < least || size > most) {
        return std::nullopt;
    }
    text.resize(size);
    return text;
}

// Whether name holds the placeholder of the copy's restore.
bool IsPlaceholderOf(const std::string& copy, const std::string& name) {
    const std::string text = PlaceholderText(copy);
    return ShortFileText(name, text.size(), text.size()) == text;
}

// Where the file system cannot rename without replacing: name is taken first
// with a placeholder only this restore makes, which the copy then replaces.
// A placeholder of the copy's that a killed restore left is replaced too.
bool RenameOverPlaceholder(const std::string& copy, const std::string& name) {
    const std::string text = PlaceholderText(copy);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && (errno != EEXIST || !IsPlaceholderOf(copy, name))) {
        return false;
    }
    bool placed = true;
    if (fd >= 0) {
        errno = EIO;  // also where the write takes only part
        placed = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const int error = errno;
        close(fd);  // a share refuses to rename over an open file
        errno = error;
    }
    if (placed && platform::RenameFile(copy, name)) {
        return true;
    }
    const int error = errno;
    // Only the placeholder goes, or as much of it as came.
    const std::optional<std::string> left = ShortFileText(name, 0, text.size());
    if (left && text.compare(0, left->size(), *left) == 0) {
        platform::RemoveFile(name);
    }
    errno = error;
    return false;
}

// The names of the recorder's copies in the folder.
std::vector<ParsedCopy> CopiesIn(const std::string& folder, const std::atomic<bool>* stop) {
    std::vector<ParsedCopy> copies;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return copies;
    }
    while (stop == nullptr || !stop->load()) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            break;
        }
        ParsedCopy copy = Parse(entry->d_name);
        if (copy.kind != Kind::kNone) {
            copies.push_back(std::move(copy));
        }
    }
    closedir(dir);
    return copies;
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string HiddenCopyName(const std::string& path) {
    return CopyName(path, kPending);
}

std::string KeptCopyName(const std::string& path) {
    return CopyName(path, kKept);
}

bool LockCopy(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

bool RestoreKeptCopy(const std::string& copy, const std::string& name) {
    if (RenameNoReplace(copy, name)) {
        return true;
    }
    // EEXIST: name may hold the placeholder of a restore killed before its
    // rename, on a file system that lacked renames without replacing then.
    return (errno == EEXIST || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) &&
           RenameOverPlaceholder(copy, name);
}

SweepCounts SweepStaleCopies(const std::string& folder, const std::atomic<bool>* stop) {
    SweepCounts counts;
    const time_t clock = FolderClock(folder);
    const std::string prefix = folder + "/";
    for (const ParsedCopy& copy : CopiesIn(folder, stop)) {
        if (stop != nullptr && stop->load()) {
            break;
        }
        const std::string path = prefix + copy.name;
        const std::string copied = prefix + copy.copied;
        if (copy.kind == Kind::kKept && Exists(copied) && !IsPlaceholderOf(path, copied)) {
            continue;  // not even opened; the restore would not replace it anyway
        }
        const Use use = UseOf(path, clock);
        if (use == Use::kInUse) {
            ++counts.in_use;
        } else if (use == Use::kStale && copy.kind == Kind::kPending) {
            counts.removed += platform::RemoveFile(path) ? 1 : 0;
        } else if (use == Use::kStale) {
            counts.restored += RestoreKeptCopy(path, copied) ? 1 : 0;
        }
    }
    return counts;
}

}  // namespace record
