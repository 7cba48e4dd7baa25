// The I/O context of a muxer that writes no file, only the index of one:
// it follows the position the muxer writes at (which its owner may move
// between packets) and keeps only the bytes written in front of a limit (the
// file's head), those written from a mark on (the index at the end), and,
// once asked, every write with its place (an index that also changes sizes
// and counts in the lists before it). It also gathers a file's head before
// the head goes to the file in one piece.
//
// Not thread-safe: one owner at a time.
#pragma once

#include <cstdint>
#include <vector>

struct AVIOContext;

namespace record {

class IndexOutput {
public:
    struct Write {
        int64_t at;
        std::vector<uint8_t> bytes;
    };

    IndexOutput() = default;
    ~IndexOutput();
    IndexOutput(const IndexOutput&) = delete;
    IndexOutput& operator=(const IndexOutput&) = delete;

    // A context at position 0 that keeps what is written before head_limit.
    bool Open(int64_t head_limit);
    AVIOContext* io() const { return io_; }
    // Moves the context's position (a pending write goes first).
    bool MoveTo(int64_t position);
    int64_t Position() const;
    // Passes on what the context holds, so that head() has it.
    void Flush();
    // From here on the bytes written at position or beyond are kept too.
    void KeepFrom(int64_t position);
    // From here on every write is kept too, as it comes (what the context
    // holds goes first, unkept).
    void KeepWrites();
    const std::vector<uint8_t>& head() const { return head_; }
    const std::vector<uint8_t>& kept() const { return kept_; }
    const std::vector<Write>& writes() const { return writes_; }
    void Close();

private:
    static int WritePacket(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    static void Keep(std::vector<uint8_t>* into, int64_t at, const uint8_t* data, int64_t size);

    AVIOContext* io_ = nullptr;
    int64_t position_ = 0;
    int64_t end_ = 0;
    int64_t head_limit_ = 0;
    int64_t keep_from_ = INT64_MAX;
    std::vector<uint8_t> head_;
    std::vector<uint8_t> kept_;
    bool keep_writes_ = false;
    std::vector<Write> writes_;
};

}  // namespace record
