// The control's local recording of device frames, as its stream sink feeds
// it: each block's header read and checked, the frame handed to the MP4 or
// the AVI recorder, which build tracks from the parameter sets, picture sizes
// and sound formats the frames announce and write their samples. The files go
// to a folder in memory and are removed after each input.
//
// Input: u8 options (bit 0: AVI, else MP4; bit 1: the MP4 recorder gets the
// first block's payload as parameter sets before the stream), then blocks
// (device frame header and payload), each behind a u16 length.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "control/record/avi_recorder.h"
#include "control/record/mp4_recorder.h"
#include "netsdk/wire/frame_header.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr int kMaxBlocks = 64;

// A folder of the process's own, removed at its end.
class Folder {
public:
    Folder() {
        const bool memory = std::filesystem::is_directory("/dev/shm");
        path_ = std::string(memory ? "/dev/shm" : "/tmp") + "/fuzz-recorder-XXXXXX";
        if (!mkdtemp(path_.data())) {
            std::abort();
        }
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    void Empty() const {
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            std::filesystem::remove_all(entry.path());
        }
    }

private:
    std::string path_;
};

template <class Recorder>
void Record(Recorder& recorder, const std::u16string& name, fuzz::InputReader& in) {
    recorder.SetFileName(name);
    recorder.Start();
    for (int i = 0; i < kMaxBlocks && !in.empty(); ++i) {
        const std::span<const uint8_t> block = in.sized();
        DeviceFrameHeader header;
        if (device_frame::Read(block.data(), block.size(), &header)) {
            recorder.InputFrame(header, block.data() + device_frame::kHeaderSize,
                                header.payload_length);
        }
    }
    recorder.Stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Folder folder;
    fuzz::InputReader in(data, size);
    const uint8_t options = in.u8();
    const std::string path = folder.path() + ((options & 1) ? "/rec.avi" : "/rec.mp4");
    const std::u16string name(path.begin(), path.end());
    if (options & 1) {
        CAviRecorder recorder;
        Record(recorder, name, in);
    } else {
        CMp4Recorder recorder;
        if (options & 2) {
            const std::span<const uint8_t> sets = in.sized();
            const size_t half = sets.size() / 2;
            recorder.SetMediaInfo(352, 288, 25, sets.data(), half, sets.data() + half,
                                  sets.size() - half);
        }
        Record(recorder, name, in);
    }
    folder.Empty();
    return 0;
}
