// A file created for writing and the libavformat I/O context over its
// descriptor. Buffered, the context gathers small writes before they go to
// the file; direct, every write goes to the file as it is made, for muxers
// that gather their data themselves. What was flushed is in the file, not in
// a buffer the process would take with it when it dies; Sync makes it
// durable.
//
// A file is created only where no file of its name is: a recording never
// empties or replaces another file. A file created for a name (CreateForName)
// takes it only once it holds what a reader needs: until then it has no name
// where the file system allows that, else a hidden one (hidden_copies.h),
// so that a process that dies before leaves nothing under the name.
//
// A box or chunk written in many writes (an MP4 fragment, an AVI packet) can
// be kept from readers until it is whole: its head goes to the file as that
// of a box or chunk readers skip to the file's end, and its own head is put
// in place last.
//
// A file opened beside another (OpenBeside) takes that one's place only once
// it is written and durable (MoveOver); until then no name leads to it, or
// only a hidden one (hidden_copies.h), and closing it removes it.
//
// Not thread-safe: one owner thread does everything, the syncs and the moves
// included. Recordings own theirs on a thread of their own, since the file
// system may take seconds to answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVIOContext;

namespace record {

enum class Buffering { kBuffered, kDirect };

// How a file opened beside another is kept from view until it takes that
// one's place: with no name where the file system allows it (nothing of it
// stays when the process dies), else under a hidden name of its own.
enum class Beside { kUnnamedWherePossible, kHiddenName };

class FileOutput {
public:
    FileOutput() = default;
    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    // Creates the file that is to take the name path (Name): without a name
    // where the file system allows it, else under a hidden name beside path
    // (a pending copy, which the sweep removes where a process that died left
    // it). Leaves path as it is.
    bool CreateForName(const std::string& path, Buffering buffering);
    // Gives a file made by CreateForName the name path (flush first), never
    // replacing a file there (GiveName); where a share refuses to rename the
    // file, a copy of it takes the name as in MoveOver, and goes on as this
    // file. False with errno EEXIST where a file has that name (this one
    // stays without). True for a file that has its name.
    bool Name(const std::string& path);
    // Made by CreateForName, and not named yet: Close removes it.
    bool AwaitsName() const { return awaits_name_; }
    // Creates a new file in the folder of path, leaving path as it is.
    bool OpenBeside(const std::string& path, Buffering buffering,
                    Beside beside = Beside::kUnnamedWherePossible);
    // Replaces path by the file opened beside it: the file is flushed,
    // synced, named where unnamed and renamed over path, and the folder
    // synced. old is the file open at path (or null): closed once this one
    // has taken its place. Where the file system refuses to rename over or
    // from an open file (a network share), both are closed for the rename,
    // tried again while the share says busy, and opened again by their names.
    // False when path stays as it was (old goes on on it, this file goes at
    // Close). Where the share took path away before it refused, this file,
    // which holds all there was, takes path where the share lets it rename
    // (GiveName), else is copied under path, which readers see end on a whole
    // fragment all the while (CopyWholeFragments), and goes on there; when
    // even that fails it stays under its hidden name (of the kind the sweep
    // brings back, where the share let it rename it to that), and the move
    // fails.
    bool MoveOver(const std::string& path, FileOutput* old);
    bool IsOpen() const { return io_ != nullptr; }
    AVIOContext* io() const { return io_; }
    // Writes what the context holds; false once any write has failed.
    bool Flush();
    // Where the context writes next; after Flush the end of the file's data.
    int64_t Position() const;
    // The file's size as the file system tells it; -1 when it cannot.
    int64_t Size() const;
    // Reads or overwrites bytes at an offset, past the context (flush first).
    bool ReadAt(int64_t offset, uint8_t* data, size_t size) const;
    bool WriteAt(int64_t offset, const uint8_t* data, size_t size);
    // Until RevealHead, the head (8 bytes) of the box or chunk the context
    // writes at offset goes to the file as stand_in, that of one readers skip.
    void HideHead(int64_t offset, const uint8_t (&stand_in)[8]);
    // Puts the hidden head in place in one write; false when that fails.
    bool RevealHead();
    // Cuts the file to size bytes and moves the context there (flush first).
    bool Truncate(int64_t size);
    // Makes what was written durable. A file system that writes behind
    // (network mounts) may refuse here what it took at the write.
    bool Sync();
    // The syncs since the file was opened, for tests and benchmarks.
    int syncs() const { return syncs_; }
    // The errno of the first write or sync that failed; 0 while none has.
    int error() const { return error_; }
    // The largest size this file may reach: the file system's largest file
    // (4 GiB less a byte on FAT32) or the process's file-size limit.
    int64_t limit() const { return limit_; }
    // Closes the file as it stands (flush first to keep what the context
    // holds); one opened beside another and not moved over, or created for a
    // name it has not taken, is removed.
    void Close();

private:
    bool OpenContext(Buffering buffering);
    // Opens a new file beside path: without a name where beside says so and
    // the file system allows it, else under a hidden name; locked.
    bool OpenUnseen(const std::string& path, Beside beside);
    // Gives the unnamed file a hidden name beside path.
    bool LinkHidden(const std::string& path);
    // Gives the unnamed file the name, where no file has it.
    bool Link(const std::string& name) const;
    // Gives the file under its hidden name the name (GiveName), closed for
    // it, as a share wants; or a copy of it, where the share refuses.
    bool NameHidden(const std::string& path);
    // The bytes of a write at the descriptor's place as they go to the file:
    // a copy with the stand-in where they hold the hidden head.
    const uint8_t* Veiled(const uint8_t* data, size_t size);
    // The rename refused while the files are open: tried again with both closed.
    bool RenameClosed(const std::string& path, FileOutput* old);
    // This file's bytes in a new file at path, written on there.
    bool CopyOver(const std::string& path);
    // The copy goes on as this file; the hidden one goes.
    void GoOnIn(int copy);
    // The file opened beside path is path now.
    void Took();
    // Closes the descriptor, and opens the file again by name at the place
    // the context writes next; the context stays.
    void Detach();
    bool Reattach(const std::string& name);
    // Keeps the first error; false.
    bool Failed(int error);
    static int WritePacket(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    int fd_ = -1;
    int64_t detached_at_ = 0;  // the descriptor's place when it was closed
    AVIOContext* io_ = nullptr;
    int syncs_ = 0;
    int error_ = 0;
    int64_t limit_ = INT64_MAX;
    bool beside_ = false;       // opened beside another file, not yet moved over it
    std::string hidden_;        // its hidden name; empty while it has none
    bool awaits_name_ = false;  // created for a name it has not taken yet
    // The head kept from readers: its place (-1: none), what it reads as
    // meanwhile, the bytes of it the context wrote (from its start), and a
    // write's copy that hides them.
    int64_t hidden_at_ = -1;
    uint8_t stand_in_[8] = {};
    uint8_t hidden_head_[8] = {};
    size_t hidden_size_ = 0;
    std::vector<uint8_t> veiled_;
};

}  // namespace record
