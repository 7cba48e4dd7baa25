// A file created for writing and the libavformat I/O context over its
// descriptor. Buffered, the context gathers small writes before they go to
// the file; direct, every write goes to the file as it is made, for muxers
// that gather their data themselves. What was flushed is in the file, not in
// a buffer the process would take with it when it dies; RequestSync makes it
// durable soon, off the caller's thread (FileWorker), Sync at once.
//
// A file opened beside another (OpenBeside) takes that one's place only once
// it is written and durable (MoveOver); until then no name leads to it, or
// only a hidden one (hidden_copies.h), and closing it removes it. The move
// runs off the caller's thread, which writes on meanwhile.
//
// Not thread-safe: one owner at a time. The file's worker thread runs syncs
// and the move; the descriptor it may replace is used under a lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "control/record/file_worker.h"

struct AVIOContext;

namespace record {

enum class Buffering { kBuffered, kDirect };

// How a file opened beside another is kept from view until it takes that
// one's place: with no name where the file system allows it (nothing of it
// stays when the process dies), else under a hidden name of its own.
enum class Beside { kUnnamedWherePossible, kHiddenName };

// Where a move over another file stands.
enum class Move { kNone, kPending, kDone, kFailed };

class FileOutput {
public:
    FileOutput();
    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    // Creates the file (or empties one of that name); false when it cannot.
    bool Open(const std::string& path, Buffering buffering);
    // Creates a new file in the folder of path, leaving path as it is.
    bool OpenBeside(const std::string& path, Buffering buffering,
                    Beside beside = Beside::kUnnamedWherePossible);
    // Starts replacing path by the file opened beside it: the file is flushed
    // here, then synced, named where unnamed and renamed over path, and the
    // folder synced, on the worker's thread. old is the file open at path (or
    // null); from now until the move ends only the move uses it. Where the
    // file system refuses to rename over or from an open file (a network
    // share), both are closed for the rename and opened again by their names.
    // When the move fails, path is as it was and old open on it again, unless
    // the rename took path away: this file then keeps its hidden name.
    void MoveOver(const std::string& path, FileOutput* old);
    Move MoveState() const;
    // Waits until a move under way has ended.
    Move WaitForMove();
    // Removes, off the caller's thread, the stale hidden copies beside the
    // other files of this one's extension in its folder (hidden_copies.h).
    void SweepStaleCopies();
    bool IsOpen() const { return io_ != nullptr; }
    AVIOContext* io() const { return io_; }
    // Writes what the context holds; false once any write has failed.
    bool Flush();
    // Where the context writes next; after Flush the end of the file's data.
    int64_t Position() const;
    // Reads or overwrites bytes at an offset, past the context (flush first).
    bool ReadAt(int64_t offset, uint8_t* data, size_t size) const;
    bool WriteAt(int64_t offset, const uint8_t* data, size_t size);
    // Cuts the file to size bytes and moves the context there (flush first).
    bool Truncate(int64_t size);
    bool Sync();
    void RequestSync();
    // The syncs asked of RequestSync since Open, for tests and benchmarks.
    int sync_requests() const { return sync_requests_; }
    // Closes the file as it stands (flush first to keep what the context
    // holds), once a move or sweep asked for is done; one opened beside
    // another and not moved over is removed.
    void Close();

private:
    bool OpenContext(Buffering buffering);
    // On the worker's thread.
    void RunMove(const std::string& path, FileOutput* old);
    bool Replace(const std::string& path, FileOutput* old);
    // Gives the unnamed file a hidden name beside path.
    bool LinkHidden(const std::string& path);
    // Closes the descriptor, and opens the file again by name at the place
    // the context writes next; the context stays. Detach stops the worker,
    // so it is called from another thread than the worker's.
    void Detach();
    bool Reattach(const std::string& name);
    void CloseDescriptorLocked();
    bool ReopenLocked(const std::string& name);
    void SetMove(Move move);
    static int WritePacket(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    mutable std::mutex fd_lock_;  // the descriptor, which a move may replace
    int fd_ = -1;
    int64_t detached_at_ = 0;  // the descriptor's place when it was closed
    std::string path_;         // as given to Open or OpenBeside
    AVIOContext* io_ = nullptr;
    FileWorker worker_;
    int sync_requests_ = 0;
    bool beside_ = false;  // opened beside another file, not yet moved over it
    std::string hidden_;   // its hidden name; empty while it has none
    mutable std::mutex move_lock_;
    std::condition_variable move_ended_;
    Move move_ = Move::kNone;
};

}  // namespace record
