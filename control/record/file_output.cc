#include "control/record/file_output.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "control/record/descriptor_io.h"
#include "control/record/fragment_copy.h"
#include "control/record/hidden_copies.h"
#include "control/record/write_context.h"
#include "platform/base/files.h"

namespace record {

namespace {

constexpr int kBufferSize = 32768;

constexpr const char* kOwnFiles = "/proc/self/fd";

// A file without a name in the folder of path, where the system can name it
// later (through /proc, which a system may lack); -1 where it cannot.
int OpenUnnamed(const std::string& path) {
    return access(kOwnFiles, X_OK) == 0
               ? open(FolderOf(path).c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666)
               : -1;
}

// Tries make(name) with names from name_of(path) until one is not taken yet;
// the name made in *name. False on any other failure.
template <class Make>
bool MakeUniqueName(const std::string& path, std::string (*name_of)(const std::string&),
                    std::string* name, Make make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = name_of(path);
        if (make(*name)) {
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    name->clear();
    return false;
}

// Makes a rename in the folder of path durable. Some file systems refuse to
// sync a folder; the rename then reaches the disk when the system writes it
// back.
void SyncFolder(const std::string& path) {
    const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// How a file system that keeps Windows' sharing rules (a network share)
// refuses to rename over or from a file that is open.
bool RefusedWhileOpen(int error) {
    return error == EBUSY || error == EACCES || error == EPERM;
}

// The largest size a file of fd may reach: FAT's (USB sticks, memory cards),
// and the process's limit. Other file systems tell of a limit only by
// refusing a write (EFBIG).
int64_t SizeLimitOf(int fd) {
    int64_t limit = INT64_MAX;
    struct statfs system {};
    if (fstatfs(fd, &system) == 0 && system.f_type == MSDOS_SUPER_MAGIC) {
        limit = (int64_t{1} << 32) - 1;
    }
    rlimit process{};
    if (getrlimit(RLIMIT_FSIZE, &process) == 0 && process.rlim_cur != RLIM_INFINITY &&
        process.rlim_cur < static_cast<rlim_t>(limit)) {
        limit = static_cast<int64_t>(process.rlim_cur);
    }
    return limit;
}

}  // namespace

FileOutput::~FileOutput() {
    Close();
}

bool FileOutput::CreateForName(const std::string& path, Buffering buffering) {
    Close();
    awaits_name_ = OpenUnseen(path, Beside::kUnnamedWherePossible);
    return OpenContext(buffering);
}

bool FileOutput::Name(const std::string& path) {
    if (awaits_name_ && !(hidden_.empty() ? Link(path) : NameHidden(path))) {
        return false;
    }
    awaits_name_ = false;
    return true;
}

bool FileOutput::NameHidden(const std::string& path) {
    Detach();
    const bool named = GiveName(&hidden_, path);
    const int error = errno;
    if (named) {
        hidden_.clear();
    }
    if (!Reattach(named ? path : hidden_)) {
        return Failed(errno);
    }
    errno = error;
    // Where the share refuses the rename, a copy takes the name.
    return named || (error != EEXIST && CopyOver(path));
}

bool FileOutput::OpenBeside(const std::string& path, Buffering buffering, Beside beside) {
    Close();
    OpenUnseen(path, beside);
    beside_ = true;
    return OpenContext(buffering);
}

bool FileOutput::OpenUnseen(const std::string& path, Beside beside) {
    if (beside == Beside::kUnnamedWherePossible) {
        fd_ = OpenUnnamed(path);
    }
    if (fd_ < 0) {
        MakeUniqueName(path, HiddenCopyName, &hidden_, [this](const std::string& name) {
            fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return fd_ >= 0;
        });
    }
    if (fd_ >= 0) {
        LockCopy(fd_);  // where the file system has no locks, its age tells
    }
    return fd_ >= 0;
}

bool FileOutput::OpenContext(Buffering buffering) {
    if (fd_ >= 0) {
        io_ = NewWriteContext(kBufferSize, this, &FileOutput::WritePacket, &FileOutput::Seek);
    }
    if (io_ == nullptr) {
        const int error = errno;
        Close();
        errno = error;
        return false;
    }
    io_->direct = buffering == Buffering::kDirect;
    syncs_ = 0;
    error_ = 0;
    limit_ = SizeLimitOf(fd_);
    return true;
}

bool FileOutput::MoveOver(const std::string& path, FileOutput* old) {
    if (!beside_ || !Flush() || !Sync() || (hidden_.empty() && !LinkHidden(path))) {
        return false;
    }
    if (std::rename(hidden_.c_str(), path.c_str()) != 0 && !RenameClosed(path, old)) {
        return false;
    }
    Took();
    SyncFolder(path);
    if (old != nullptr) {
        old->Close();
    }
    return true;
}

bool FileOutput::RenameClosed(const std::string& path, FileOutput* old) {
    if (!RefusedWhileOpen(errno)) {
        return false;
    }
    if (old != nullptr) {
        old->Detach();
    }
    Detach();
    if (platform::RenameFile(hidden_, path)) {
        return Reattach(path) || Failed(errno);
    }
    if (access(path.c_str(), F_OK) == 0 || errno != ENOENT) {
        Reattach(hidden_);
        if (old != nullptr) {
            old->Reattach(path);
        }
        return false;
    }
    // The share took the old file away before it refused: this one holds
    // all there is, and stays where it cannot take the name (hidden, as a
    // copy the sweep gives the name back to where it could become one).
    beside_ = false;
    return NameHidden(path);
}

bool FileOutput::CopyOver(const std::string& path) {
    const int copy = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int64_t size = Size();
    if (copy >= 0 && size >= 0 && CopyWholeFragments(fd_, copy, size) && fdatasync(copy) == 0 &&
        lseek(copy, lseek(fd_, 0, SEEK_CUR), SEEK_SET) >= 0) {
        GoOnIn(copy);
        return true;
    }
    if (copy >= 0) {
        close(copy);
        platform::RemoveFile(path);
    }
    return false;
}

void FileOutput::GoOnIn(int copy) {
    close(fd_);
    fd_ = copy;
    platform::RemoveFile(hidden_);
    hidden_.clear();
}

void FileOutput::Took() {
    beside_ = false;
    hidden_.clear();
}

bool FileOutput::LinkHidden(const std::string& path) {
    return MakeUniqueName(path, HiddenCopyName, &hidden_,
                          [this](const std::string& name) { return Link(name); });
}

bool FileOutput::Link(const std::string& name) const {
    const std::string self = std::string(kOwnFiles) + "/" + std::to_string(fd_);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void FileOutput::Detach() {
    if (fd_ >= 0) {
        detached_at_ = lseek(fd_, 0, SEEK_CUR);
        close(fd_);
        fd_ = -1;
    }
}

bool FileOutput::Reattach(const std::string& name) {
    fd_ = open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ >= 0 && lseek(fd_, detached_at_, SEEK_SET) != detached_at_) {
        close(fd_);
        fd_ = -1;
    }
    return fd_ >= 0;
}

bool FileOutput::Failed(int error) {
    if (error_ == 0) {
        error_ = error != 0 ? error : EIO;
    }
    return false;
}

bool FileOutput::Flush() {
    if (io_ == nullptr) {
        return false;
    }
    avio_flush(io_);
    return io_->error >= 0;
}

int64_t FileOutput::Position() const {
    return io_ != nullptr ? avio_tell(io_) : -1;
}

int64_t FileOutput::Size() const {
    struct stat status {};
    return fd_ >= 0 && fstat(fd_, &status) == 0 ? status.st_size : -1;
}

bool FileOutput::ReadAt(int64_t offset, uint8_t* data, size_t size) const {
    return fd_ >= 0 && offset >= 0 && ReadAll(fd_, data, size, offset);
}

bool FileOutput::WriteAt(int64_t offset, const uint8_t* data, size_t size) {
    errno = EIO;
    return (fd_ >= 0 && offset >= 0 && WriteAll(fd_, data, size, offset)) || Failed(errno);
}

void FileOutput::HideHead(int64_t offset, const uint8_t (&stand_in)[8]) {
    hidden_at_ = offset;
    std::copy(std::begin(stand_in), std::end(stand_in), stand_in_);
    hidden_size_ = 0;
}

bool FileOutput::RevealHead() {
    const int64_t at = std::exchange(hidden_at_, -1);
    return at < 0 || hidden_size_ == 0 || WriteAt(at, hidden_head_, hidden_size_);
}

const uint8_t* FileOutput::Veiled(const uint8_t* data, size_t size) {
    const int64_t at = hidden_at_ >= 0 ? lseek(fd_, 0, SEEK_CUR) : -1;
    const int64_t from = std::max(at, hidden_at_);
    const int64_t to = std::min(at + static_cast<int64_t>(size),
                                hidden_at_ + static_cast<int64_t>(sizeof hidden_head_));
    if (at < 0 || from >= to) {
        return data;
    }
    veiled_.assign(data, data + size);
    for (int64_t i = from; i < to; ++i) {
        hidden_head_[i - hidden_at_] = data[i - at];
        veiled_[i - at] = stand_in_[i - hidden_at_];
    }
    hidden_size_ = std::max(hidden_size_, static_cast<size_t>(to - hidden_at_));
    return veiled_.data();
}

bool FileOutput::Truncate(int64_t size) {
    if (size <= hidden_at_) {
        hidden_at_ = -1;  // cut off with its box
    }
    return fd_ >= 0 && size >= 0 && ftruncate(fd_, size) == 0 &&
           avio_seek(io_, size, SEEK_SET) == size;
}

bool FileOutput::Sync() {
    ++syncs_;
    errno = EIO;
    return (fd_ >= 0 && fdatasync(fd_) == 0) || Failed(errno);
}

void FileOutput::Close() {
    FreeWriteContext(&io_);
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if ((beside_ || awaits_name_) && !hidden_.empty()) {
        platform::RemoveFile(hidden_);
    }
    beside_ = false;
    hidden_.clear();
    awaits_name_ = false;
    hidden_at_ = -1;
}

int FileOutput::WritePacket(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<FileOutput*>(opaque);
    errno = EIO;  // also for a write that takes nothing
    const size_t length = static_cast<size_t>(size);
    if (!WriteAll(self->fd_, self->Veiled(data, length), length, -1)) {
        self->Failed(errno);
        return AVERROR(self->error_);
    }
    return size;
}

int64_t FileOutput::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FileOutput*>(opaque);
    if (whence == AVSEEK_SIZE) {
        const int64_t size = self->Size();
        return size >= 0 ? size : AVERROR(errno);
    }
    const off_t position = lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
    return position >= 0 ? position : AVERROR(errno);
}

}  // namespace record
