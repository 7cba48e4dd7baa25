#include "control/record/hidden_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "control/record/mp4_boxes.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"

namespace record {

namespace {

constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomLength = 8;
constexpr char kPending[] = ".pending-";
constexpr char kKept[] = ".kept-";
constexpr char kTaking[] = ".taking-";
// Far longer than writing a copy and moving it over its file takes, also on
// a slow share.
constexpr time_t kStaleSeconds = 600;

enum class Kind { kNone, kPending, kKept, kTaking };

constexpr std::array<std::pair<Kind, const char*>, 3> kTags = {
    {{Kind::kPending, kPending}, {Kind::kKept, kKept}, {Kind::kTaking, kTaking}}};

std::string RandomPart() {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kSymbols - 2);
    std::string part;
    for (size_t i = 0; i < kRandomLength; ++i) {
        part += kSymbols[pick(random)];
    }
    return part;
}

// ".NAME" + tag + the random part, beside path.
std::string CopyName(const std::string& path, const char* tag, const std::string& random) {
    const size_t start = path.rfind('/') + 1;  // 0 without a folder
    return path.substr(0, start) + "." + path.substr(start) + tag + random;
}

struct ParsedCopy {
    Kind kind = Kind::kNone;
    std::string name;    // the copy's own
    std::string copied;  // NAME
    std::string random;  // its random part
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

// The copy's shape, from its name (a path's last part).
ParsedCopy Parse(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    for (const auto& [kind, tag] : kTags) {
        std::string copied = CopiedName(name, tag);
        if (!copied.empty()) {
            return {kind, name, std::move(copied), name.substr(name.size() - kRandomLength)};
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

// How a file system that cannot rename without replacing refuses to.
bool NoReplaceUnknown(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The text of the placeholder an earlier recorder took NAME with for the
// kept copy of that random part.
std::string PlaceholderText(const ParsedCopy& copy) {
    return "restoring ." + copy.copied + kKept + copy.random + "\n";
}

// The first bytes of the file at path: `most` of them, or all where it
// holds fewer. It is opened only to read.
std::optional<std::string> StartOf(const std::string& path, size_t most) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string start(most, '\0');
    size_t size = 0;
    ssize_t n = 0;
    do {
        n = read(fd, &start[size], most - size);
        size += n > 0 ? static_cast<size_t>(n) : 0;
    } while (size < most && (n > 0 || (n < 0 && errno == EINTR)));
    close(fd);
    if (n < 0) {
        return std::nullopt;
    }
    start.resize(size);
    return start;
}

// How much of an unfinished copy is compared with the file it copies.
constexpr size_t kComparedStart = 4096;

// The file of the status (a regular one at path) is what a copy of the
// taking copy at copy that did not finish left (FileOutput::MoveOver): no
// longer than the copy, and its first bytes the copy's, but for its first
// box's head, which may be one readers skip to the end. An empty file (the
// copy's own placeholder) is one.
bool IsUnfinishedCopy(const std::string& path, const struct stat& status, const std::string& copy) {
    struct stat copied {};
    if (status.st_size == 0) {
        return true;
    }
    if (lstat(copy.c_str(), &copied) != 0 || status.st_size > copied.st_size) {
        return false;
    }
    const size_t compared = static_cast<size_t>(std::min<off_t>(status.st_size, kComparedStart));
    std::optional<std::string> start = StartOf(path, compared);
    const std::optional<std::string> copy_start = StartOf(copy, compared);
    if (!start || !copy_start || start->size() != compared || copy_start->size() != compared) {
        return false;
    }
    const size_t head = sizeof kSkippedBoxHead;
    if (compared >= head && std::equal(kSkippedBoxHead, kSkippedBoxHead + head, start->begin())) {
        std::copy_n(copy_start->begin(), head, start->begin());
    }
    return *start == *copy_start;
}

// Whether name holds the copy's placeholder: the text an earlier recorder
// wrote for it, or, beside a taking copy, its empty placeholder or an
// unfinished copy of it. Only a regular file is opened, and only to read.
bool IsPlaceholderOf(const std::string& copy, const std::string& name) {
    const ParsedCopy parsed = Parse(copy);
    struct stat status {};
    if (parsed.kind == Kind::kNone || parsed.copied != name.substr(name.rfind('/') + 1) ||
        lstat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const std::string text = PlaceholderText(parsed);
    if (static_cast<uint64_t>(status.st_size) == text.size() &&
        StartOf(name, text.size() + 1) == text) {  // one more: a file grown since is told
        return true;
    }
    return parsed.kind == Kind::kTaking && IsUnfinishedCopy(name, status, copy);
}

// Where a taking copy of name goes: beside name, with the copy's random part.
std::string TakingName(const std::string& copy, const std::string& name) {
    return CopyName(name, kTaking, Parse(copy).random);
}

// Where the file system cannot rename without replacing (a network share):
// the copy becomes a taking copy, then takes name with an empty placeholder
// (or one of its own already there), which it then replaces.
bool TakeWithPlaceholder(std::string* copy, const std::string& name) {
    if (Exists(name) && !IsPlaceholderOf(*copy, name)) {
        errno = EEXIST;
        return false;
    }
    const std::string former = *copy;
    const std::string taking = TakingName(former, name);
    if (taking != former && !platform::RenameFile(former, taking)) {
        return false;
    }
    *copy = taking;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);  // a share refuses to rename over an open file
    } else if (errno != EEXIST || !IsPlaceholderOf(taking, name)) {
        // Taken by another at the same moment: the copy goes back as it was.
        const int error = errno;
        if (platform::RenameFile(taking, former)) {
            *copy = former;
        }
        errno = error;
        return false;
    }
    if (platform::RenameFile(taking, name)) {
        return true;
    }
    const int error = errno;
    // Only the placeholder goes, and only where this restore made it.
    struct stat left {};
    if (fd >= 0 && lstat(name.c_str(), &left) == 0 && S_ISREG(left.st_mode) && left.st_size == 0) {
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
    return CopyName(path, kPending, RandomPart());
}

std::string KeptCopyName(const std::string& path) {
    return CopyName(path, kKept, RandomPart());
}

bool LockCopy(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

bool GiveName(std::string* copy, const std::string& name) {
    if (RenameNoReplace(*copy, name)) {
        return true;
    }
    const int error = errno;
    if (error == EEXIST && IsPlaceholderOf(*copy, name)) {
        return platform::RenameFile(*copy, name);
    }
    if (!NoReplaceUnknown(error)) {
        errno = error;
        return false;
    }
    return TakeWithPlaceholder(copy, name);
}

bool RestoreKeptCopy(const std::string& copy, const std::string& name) {
    std::string restored = copy;
    return GiveName(&restored, name);
}

SweepCounts SweepStaleCopies(const std::string& folder, const std::atomic<bool>* stop) {
    SweepCounts counts;
    const time_t clock = FolderClock(folder);
    const std::string prefix = folder + "/";
    for (const ParsedCopy& copy : CopiesIn(folder, stop)) {
        if (stop != nullptr && stop->load()) {
            break;
        }
        std::string path = prefix + copy.name;
        const std::string copied = prefix + copy.copied;
        if (copy.kind != Kind::kPending && Exists(copied) && !IsPlaceholderOf(path, copied)) {
            continue;  // not even opened; the restore would not replace it anyway
        }
        const Use use = UseOf(path, clock);
        if (use == Use::kInUse) {
            ++counts.in_use;
        } else if (use == Use::kStale && copy.kind == Kind::kPending) {
            counts.removed += platform::RemoveFile(path) ? 1 : 0;
        } else if (use == Use::kStale) {
            counts.restored += GiveName(&path, copied) ? 1 : 0;
        }
    }
    return counts;
}

}  // namespace record
