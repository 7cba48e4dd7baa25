// An MP4 file that stays readable when its writer dies, killed or by a power
// cut. While it is written it is a fragmented MP4: the tracks with an empty
// index first, then the samples in fragments with an index each. A fragment
// ends before each video key frame and before a sample that comes kFragmentMs
// after its stream's first in the fragment; until one fragment has held a
// sample of each stream, a fragment also ends as soon as it does, so that a
// recording killed in its first second keeps its start, sound included; and
// it ends as soon as its samples reach kFragmentBytes, so that the muxer,
// which holds the fragment in progress, holds no more than that and one
// sample (large pictures go in fragments of their own). A
// fragment goes to the file at once; the file is synced after the first
// fragment and then after the first to start kSyncMs or more after the last
// synced, so about once a second of the recording however often key frames
// come. A dead writer so loses the fragment in progress (about a second at
// most), a power cut also what the system had not yet written back.
//
// Readers never see a part of the head or of a fragment: the head (the
// tracks) is gathered in memory and goes to the file in one write; a
// fragment, which the muxer writes in many, starts as a box that readers skip
// to the file's end (FileOutput::HideHead), and its own first box head is
// put in place once all of it is there. A writer that dies in any write so
// leaves a file that ends on a whole fragment.
//
// A fragment that cannot be written whole (a full disk) is cut off again: the
// file ends on its last whole fragment and takes no more samples. A sync that
// fails is such a failure too: a file system that writes behind (network
// mounts) took the writes and tells only there that it lost them. The file
// then ends where the last good sync left it. A cut never lengthens a file.
//
// A stream's first sample lies at its time stamp, also when that is later
// than the other streams' (sound that starts after the picture): its first
// fragment says so, and the plain index gives it an edit list.
//
// A second muxer follows as a plain MP4 written into no file (IndexOutput):
// after each fragment it is given that fragment's samples at the places and
// with the sizes the fragment's index gives them, with stand-in bytes, its
// video tracks configured as the fragmented file's header stores them (so it
// takes the samples as they are). It makes the index of a plain MP4 for this
// file. Finish appends that index after the last whole fragment, syncs, gives
// the file the head of a plain MP4 (file type, then one media data box up to
// the index) and syncs again. A finished file so reads as one written
// plainly, with the same tracks, samples and times; the fragments' own boxes
// lie unused inside its media data. A file whose plain index cannot be made,
// or cannot be written (it is cut off again, and the old head put back),
// stays a fragmented MP4, which players read as well.
//
// Not thread-safe: one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "control/record/av_muxer.h"
#include "control/record/file_output.h"
#include "control/record/index_output.h"
#include "control/record/mp4_boxes.h"
#include "control/record/stream_spec.h"
#include "control/record/zero_bytes.h"

struct AVDictionary;

namespace record {

class RecoverableMp4 {
public:
    static constexpr int64_t kFragmentMs = 1000;
    static constexpr size_t kFragmentBytes = 4 << 20;
    static constexpr int64_t kSyncMs = 1000;

    RecoverableMp4() = default;
    RecoverableMp4(const RecoverableMp4&) = delete;
    RecoverableMp4& operator=(const RecoverableMp4&) = delete;

    // Writes the header into the file; format is "mp4" or "mov", options
    // the muxer's. False when the header cannot be written.
    bool Open(FileOutput* file, const char* format, const std::vector<StreamSpec>& specs,
              const AVDictionary* options);
    // As AvMuxer::Write; false when the packet was refused or the file could
    // not be written, and from then on.
    bool Write(int stream, const uint8_t* data, size_t size, int64_t dts, int64_t duration,
               bool key);
    // Writes the fragment in progress now. False when writing failed, now or
    // before.
    bool WriteFragment();
    // Writes the last fragment and the plain index. False when writing failed,
    // now or before (the plain index may still have been written).
    bool Finish();
    // Leaves the file as it stands.
    void Close();
    // The bytes of the samples in the fragment in progress, which the muxer
    // holds until the fragment is written.
    size_t PendingBytes() const { return fragment_bytes_; }

private:
    struct HeldSample {
        int stream;
        int64_t dts;
        int64_t duration;
        bool key;
    };

    // The head gathered in memory into the empty file, in one write; synced.
    bool WriteHead(const std::vector<uint8_t>& head);
    // The plain muxer, its video tracks configured as the file's head has them.
    bool OpenPlain(const char* format, const AVDictionary* options,
                   const std::vector<uint8_t>& head);
    // A video key frame starts a fragment, and so does a sample kFragmentMs
    // or more after its stream's first in the fragment.
    bool StartsFragment(int stream, int64_t dts, bool key) const;
    // Each stream has a sample in the fragment in progress.
    bool HasEveryStream() const;
    int64_t MsOf(int stream, int64_t ticks) const;
    // Has the muxer write (the fragment it holds) so that readers see it only
    // once all of it is in the file: its first box's head goes in last.
    bool WriteWhole(bool (AvMuxer::*write)());
    bool EndFragment();
    bool FinishFragments();
    // After a failed write: cuts the file back to its last whole fragment,
    // where a sync makes that durable, else as CutToSynced. No sample is
    // taken from then on. False.
    bool Break();
    // After a failed sync: cuts the file back to what the last good sync
    // covered. No sample is taken from then on. False.
    bool CutToSynced();
    // Gives the plain muxer the samples of the fragment in [start, end).
    bool IndexFragment(int64_t start, int64_t end);
    bool IndexRun(const FragmentRun& run, int64_t end);
    // False only when the file could not be written.
    bool WritePlainIndex();
    bool WritePlainHead(const std::vector<uint8_t>& head);

    FileOutput* file_ = nullptr;
    std::vector<StreamSpec> specs_;
    AvMuxer fragments_;
    AvMuxer plain_;
    IndexOutput plain_output_;
    bool indexed_ = false;               // the plain muxer has every fragment so far
    int64_t end_ = 0;                    // of the header or the last whole fragment
    bool broken_ = false;                // a write failed
    bool every_stream_written_ = false;  // a fragment held a sample of each stream
    int64_t fragment_ms_ = 0;            // the first sample's time in the fragment in progress
    int64_t synced_ms_ = INT64_MIN;      // that of the last fragment synced
    int64_t synced_end_ = 0;             // the end of what the last good sync covered
    // The fragment in progress: each stream's first time stamp (INT64_MIN
    // while it has none), and its samples while indexed_.
    std::vector<int64_t> first_dts_;
    size_t samples_ = 0;
    std::vector<HeldSample> held_;
    std::vector<uint8_t> box_;  // a fragment's index box, read back
    std::vector<FragmentRun> runs_;
    ZeroBytes stand_in_;         // the plain muxer's samples: their bytes are not kept
    size_t fragment_bytes_ = 0;  // of the samples in the fragment in progress
};

}  // namespace record
