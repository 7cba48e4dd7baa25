#include "control/record/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "control/record/hidden_copies.h"
#include "control/record/write_context.h"
#include "platform/base/files.h"

namespace record {

namespace {

constexpr int kBufferSize = 32768;

// Moves all of size bytes through io(data, size, offset), resuming after
// interruptions and short transfers; false on an error (errno tells it) or at
// the end of the file. An offset of -1 stays -1 (the descriptor's position).
template <class Byte, class Io>
bool TransferAll(Byte* data, size_t size, int64_t offset, Io io) {
    while (size > 0) {
        const ssize_t n = io(data, size, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset = offset < 0 ? offset : offset + n;
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size, int64_t offset) {
    return TransferAll(data, size, offset, [fd](const uint8_t* at, size_t n, int64_t where) {
        return where < 0 ? write(fd, at, n) : pwrite(fd, at, n, where);
    });
}

bool ReadAll(int fd, uint8_t* data, size_t size, int64_t offset) {
    return TransferAll(data, size, offset, [fd](uint8_t* at, size_t n, int64_t where) {
        return pread(fd, at, n, where);
    });
}

constexpr const char* kOwnFiles = "/proc/self/fd";

// Tries make(name) with hidden names beside path until one is not taken yet;
// the name made in *name. False on any other failure.
template <class Make>
bool MakeHiddenName(const std::string& path, std::string* name, Make make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = HiddenCopyName(path);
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

}  // namespace

// The worker's thread is the only one that replaces the descriptor while it
// runs: it syncs without the lock, so that writing goes on meanwhile.
FileOutput::FileOutput() : worker_([this] { fdatasync(fd_); }) {}

FileOutput::~FileOutput() {
    Close();
}

bool FileOutput::Open(const std::string& path, Buffering buffering) {
    Close();
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    path_ = path;
    return OpenContext(buffering);
}

bool FileOutput::OpenBeside(const std::string& path, Buffering buffering, Beside beside) {
    Close();
    // An unnamed file is named later through /proc, which a system may lack.
    if (beside == Beside::kUnnamedWherePossible && access(kOwnFiles, X_OK) == 0) {
        fd_ = open(FolderOf(path).c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
    }
    if (fd_ < 0) {
        MakeHiddenName(path, &hidden_, [this](const std::string& name) {
            fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return fd_ >= 0;
        });
    }
    if (fd_ >= 0) {
        LockCopy(fd_);  // where the file system has no locks, its age tells
    }
    beside_ = true;
    path_ = path;
    return OpenContext(buffering);
}

bool FileOutput::OpenContext(Buffering buffering) {
    if (fd_ >= 0) {
        io_ = NewWriteContext(kBufferSize, this, &FileOutput::WritePacket, &FileOutput::Seek);
    }
    if (io_ == nullptr) {
        Close();
        return false;
    }
    io_->direct = buffering == Buffering::kDirect;
    sync_requests_ = 0;
    return true;
}

void FileOutput::MoveOver(const std::string& path, FileOutput* old) {
    if (!beside_ || !Flush()) {
        SetMove(Move::kFailed);
        return;
    }
    SetMove(Move::kPending);
    if (!worker_.Post([this, path, old] { RunMove(path, old); })) {
        RunMove(path, old);
    }
}

void FileOutput::RunMove(const std::string& path, FileOutput* old) {
    const bool moved =
        fdatasync(fd_) == 0 && (!hidden_.empty() || LinkHidden(path)) && Replace(path, old);
    if (moved) {
        beside_ = false;
        hidden_.clear();
        SyncFolder(path);
        if (old != nullptr) {
            old->Detach();  // its last sync and close wait here, not in its writer
        }
    }
    SetMove(moved ? Move::kDone : Move::kFailed);
}

bool FileOutput::Replace(const std::string& path, FileOutput* old) {
    if (std::rename(hidden_.c_str(), path.c_str()) == 0) {
        return true;
    }
    if (!RefusedWhileOpen(errno)) {
        return false;
    }
    if (old != nullptr) {
        old->Detach();
    }
    bool renamed;
    {
        std::lock_guard<std::mutex> guard(fd_lock_);
        CloseDescriptorLocked();
        renamed = platform::RenameFile(hidden_, path);
        ReopenLocked(renamed ? path : hidden_);
    }
    if (renamed) {
        return true;
    }
    if (old != nullptr) {
        old->Reattach(path);
    }
    // A share may take the old file away before it refuses the rename: this
    // copy then holds all there is, and stays.
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
        beside_ = false;
    }
    return false;
}

bool FileOutput::LinkHidden(const std::string& path) {
    const std::string self = std::string(kOwnFiles) + "/" + std::to_string(fd_);
    return MakeHiddenName(path, &hidden_, [&self](const std::string& name) {
        return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
}

void FileOutput::Detach() {
    worker_.Stop();
    std::lock_guard<std::mutex> guard(fd_lock_);
    CloseDescriptorLocked();
}

bool FileOutput::Reattach(const std::string& name) {
    std::lock_guard<std::mutex> guard(fd_lock_);
    return ReopenLocked(name);
}

void FileOutput::CloseDescriptorLocked() {
    if (fd_ >= 0) {
        detached_at_ = lseek(fd_, 0, SEEK_CUR);
        close(fd_);
        fd_ = -1;
    }
}

bool FileOutput::ReopenLocked(const std::string& name) {
    fd_ = open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ >= 0 && lseek(fd_, detached_at_, SEEK_SET) != detached_at_) {
        close(fd_);
        fd_ = -1;
    }
    return fd_ >= 0;
}

void FileOutput::SetMove(Move move) {
    {
        std::lock_guard<std::mutex> guard(move_lock_);
        move_ = move;
    }
    move_ended_.notify_all();
}

Move FileOutput::MoveState() const {
    std::lock_guard<std::mutex> guard(move_lock_);
    return move_;
}

Move FileOutput::WaitForMove() {
    std::unique_lock<std::mutex> guard(move_lock_);
    move_ended_.wait(guard, [this] { return move_ != Move::kPending; });
    return move_;
}

void FileOutput::SweepStaleCopies() {
    worker_.Post([path = path_] { record::SweepStaleCopies(path); });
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

bool FileOutput::ReadAt(int64_t offset, uint8_t* data, size_t size) const {
    std::lock_guard<std::mutex> guard(fd_lock_);
    return fd_ >= 0 && offset >= 0 && ReadAll(fd_, data, size, offset);
}

bool FileOutput::WriteAt(int64_t offset, const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> guard(fd_lock_);
    return fd_ >= 0 && offset >= 0 && WriteAll(fd_, data, size, offset);
}

bool FileOutput::Truncate(int64_t size) {
    bool cut;
    {
        std::lock_guard<std::mutex> guard(fd_lock_);
        cut = fd_ >= 0 && size >= 0 && ftruncate(fd_, size) == 0;
    }
    return cut && avio_seek(io_, size, SEEK_SET) == size;
}

bool FileOutput::Sync() {
    std::lock_guard<std::mutex> guard(fd_lock_);
    return fd_ >= 0 && fdatasync(fd_) == 0;
}

void FileOutput::RequestSync() {
    if (io_ != nullptr) {
        ++sync_requests_;
        worker_.RequestSync();
    }
}

void FileOutput::Close() {
    worker_.Stop();
    FreeWriteContext(&io_);
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (beside_ && !hidden_.empty()) {
        platform::RemoveFile(hidden_);
    }
    beside_ = false;
    hidden_.clear();
    path_.clear();
}

int FileOutput::WritePacket(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<FileOutput*>(opaque);
    std::lock_guard<std::mutex> guard(self->fd_lock_);
    if (!WriteAll(self->fd_, data, static_cast<size_t>(size), -1)) {
        return AVERROR(errno != 0 ? errno : EIO);
    }
    return size;
}

int64_t FileOutput::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FileOutput*>(opaque);
    std::lock_guard<std::mutex> guard(self->fd_lock_);
    if (whence == AVSEEK_SIZE) {
        struct stat status {};
        return fstat(self->fd_, &status) == 0 ? status.st_size : AVERROR(errno);
    }
    const off_t position = lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
    return position >= 0 ? position : AVERROR(errno);
}

}  // namespace record
