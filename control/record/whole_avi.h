// An AVI file that ends on its last whole packet whatever the disk refuses,
// and wherever its writer dies. Each packet goes to the file whole (the
// context is flushed after it), and the file is synced after its head, after
// its first packet and then after the first packet to come kSyncMs or more
// after the last synced, so about once a second of the recording. In the
// file's first RIFF list (about its first GB, after which the muxer starts
// others), a packet's chunk is kept from readers until it is whole: it goes
// to the file as a 'JUNK' chunk of its size, which readers skip (to the
// file's end while the packet is cut short, as the list being written
// reaches to 4 GiB), and its own tag is put in place once all of it is
// there (FileOutput::HideHead).
//
// A write that fails (a full disk, a quota, a file-size limit) cuts the file
// back to its last whole packet, where a sync still makes that durable. A
// sync that fails cuts it back to what the last good sync covered: a file
// system that writes behind (network mounts) took the writes and tells only
// there that it lost them. The file then takes no more packets. A cut never
// lengthens a file.
//
// The muxer's own trailer (the index after the packets, and the sizes and
// counts in the lists before them) would name the packets cut off. So a
// second muxer writes no file (IndexOutput) and is given, at each good sync,
// the packets that sync covered, with stand-in bytes: its trailer is that of
// the file the last good sync left. Finish writes the muxer's own trailer
// where nothing failed; otherwise, or where that trailer does not fit, the
// second muxer's: its index after the last whole packet, synced, then its
// sizes and counts in the lists before. An index that does not fit is cut
// off again; the file then has none, and its lists end at its last whole
// packet, so that it reads to there.
//
// Not thread-safe: one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "control/record/av_muxer.h"
#include "control/record/file_output.h"
#include "control/record/index_output.h"
#include "control/record/stream_spec.h"

namespace record {

class WholeAvi {
public:
    static constexpr int64_t kSyncMs = 1000;
    // Below where the muxer ends the first RIFF list (1,024,000,000 bytes).
    static constexpr int64_t kFirstRiffBytes = 1000000000;

    WholeAvi() = default;
    WholeAvi(const WholeAvi&) = delete;
    WholeAvi& operator=(const WholeAvi&) = delete;

    // Writes the header into the file and syncs it. False when it cannot be
    // written.
    bool Open(FileOutput* file, const std::vector<StreamSpec>& specs);
    // As AvMuxer::Write; false when the packet was refused or the file could
    // not be written, and from then on.
    bool Write(int stream, const uint8_t* data, size_t size, int64_t dts, int64_t duration,
               bool key);
    // Writes the trailer. False when writing failed, now or before (the file
    // may still have got its index).
    bool Finish();
    // Leaves the file as it stands.
    void Close();

private:
    struct Packet {
        int stream;
        size_t size;
        int64_t dts;
        int64_t duration;
        bool key;
    };
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };

    // The packet of size bytes goes to the file at end_ as a chunk readers
    // skip until it is whole.
    void HideChunk(size_t size);
    int64_t MsOf(int stream, int64_t ticks) const;
    // Makes the packets written so far durable.
    bool SyncPackets();
    // Gives the second muxer the packets the last good sync covered.
    void Describe();
    const uint8_t* StandIn(size_t size);
    // After a failed write: cuts the file back to its last whole packet,
    // where a sync makes that durable, else as CutToSynced. False.
    bool Break();
    // After a failed sync: cuts the file back to what the last good sync
    // covered. No packet is taken from then on. False.
    bool CutToSynced();
    // The second muxer's trailer, into the file.
    void WriteDescribedTrailer();
    // Without an index, the RIFF list and the movi list of the last packet
    // end with it.
    bool EndListsAtEnd();
    // Of the chunks one after another from `from` on, the one that reaches
    // end_, with its tag, size and list type in head; -1 when none does.
    int64_t ChunkHoldingEnd(int64_t from, uint8_t (&head)[12]) const;
    bool WriteSize(int64_t list);

    FileOutput* file_ = nullptr;
    std::vector<StreamSpec> specs_;
    AvMuxer muxer_;
    AvMuxer described_;
    IndexOutput described_output_;
    bool describes_ = false;         // the second muxer has every packet synced so far
    bool broken_ = false;            // a write or a sync failed
    int64_t end_ = 0;                // of the header or the last whole packet
    int64_t synced_end_ = 0;         // the end of what the last good sync covered
    int64_t synced_ms_ = INT64_MIN;  // the time of the last packet synced
    std::vector<Packet> unsynced_;
    std::unique_ptr<uint8_t, Free> stand_in_;
    size_t stand_in_size_ = 0;
};

}  // namespace record
