// An MP4 file that stays readable when its writer dies, killed or by a power
// cut. While it is written it is a fragmented MP4: the tracks with an empty
// index first, then the samples in fragments with an index each. A fragment
// ends before each video key frame and before a sample that comes kFragmentMs
// after its stream's first in the fragment; it then goes to the file at once,
// and a sync of the file is asked for (FileOutput). A dead writer so loses
// the fragment in progress (about a second at most), a power cut also what
// the system had not yet written back.
//
// A second muxer follows as a plain MP4 written into no file (IndexOutput):
// after each fragment it is given that fragment's samples at the places and
// with the sizes the fragment's index gives them, with stand-in bytes, its
// video tracks configured as the fragmented file's header stores them (so it
// takes the samples as they are). It makes the index of a plain MP4 for this
// file. Finish appends that index, syncs, and then gives the file the head of
// a plain MP4 (file type, then one media data box up to the index). A
// finished file so reads as one written plainly, with the same tracks,
// samples and times; the fragments' own boxes lie unused inside its media
// data. A file whose plain index cannot be made stays a fragmented MP4,
// which players read as well.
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

struct AVDictionary;

namespace record {

class RecoverableMp4 {
public:
    static constexpr int64_t kFragmentMs = 1000;

    RecoverableMp4() = default;
    RecoverableMp4(const RecoverableMp4&) = delete;
    RecoverableMp4& operator=(const RecoverableMp4&) = delete;

    // Writes the header into the file; format is "mp4" or "mov", options
    // the muxer's. False when the header cannot be written.
    bool Open(FileOutput* file, const char* format, const std::vector<StreamSpec>& specs,
              const AVDictionary* options);
    // As AvMuxer::Write; false when the file could not be written.
    bool Write(int stream, const uint8_t* data, size_t size, int64_t dts, int64_t duration,
               bool key);
    // Writes the last fragment and the plain index. False when writing failed.
    bool Finish();
    // Leaves the file as it stands.
    void Close();

private:
    struct HeldSample {
        int stream;
        int64_t dts;
        int64_t duration;
        bool key;
    };

    // The plain muxer, its video tracks configured as the file's header has them.
    bool OpenPlain(const char* format, const AVDictionary* options);
    // A video key frame starts a fragment, and so does a sample kFragmentMs
    // or more after its stream's first in the fragment.
    bool StartsFragment(int stream, int64_t dts, bool key) const;
    bool EndFragment();
    // Gives the plain muxer the samples of the fragment in [start, end).
    bool IndexFragment(int64_t start, int64_t end);
    bool IndexRun(const FragmentRun& run, int64_t end);
    // False only when the file could not be written.
    bool WritePlainIndex();

    FileOutput* file_ = nullptr;
    std::vector<StreamSpec> specs_;
    AvMuxer fragments_;
    AvMuxer plain_;
    IndexOutput plain_output_;
    bool indexed_ = false;  // the plain muxer has every fragment so far
    // The fragment in progress: each stream's first time stamp (INT64_MIN
    // while it has none), and its samples while indexed_.
    std::vector<int64_t> first_dts_;
    size_t samples_ = 0;
    std::vector<HeldSample> held_;
    std::vector<uint8_t> box_;  // a fragment's index box, read back
    std::vector<FragmentRun> runs_;
    std::vector<uint8_t> stand_in_;
};

}  // namespace record
