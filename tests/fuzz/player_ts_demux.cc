// The player's MPEG-TS demultiplexer over a byte run fed in windows of a size
// the input chooses, then flushed: tables, PES assembly, frames and text.
//
// Input: u8 window choice, then the TS bytes.
#include <cstdlib>

#include "player/engine/media_frame.h"
#include "player/engine/ts_demuxer.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/player_frames.h"

namespace {

constexpr int kWindows[8] = {1, 187, 188, 189, 376, 1000, 188 * 20, 1 << 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    const size_t window = kWindows[in.u8() & 7];
    const std::span<const uint8_t> bytes = in.rest();
    TSDemuxer demuxer;
    MediaFrame frame;
    size_t at = 0;
    size_t end = std::min(window, bytes.size());
    int idle = 0;  // frames in a row that consumed nothing
    for (;;) {
        int consumed = 0;
        const uint16_t pid =
            demuxer.demuxFrame(bytes.data() + at, static_cast<int>(end - at), &consumed, &frame);
        if (consumed < 0 || static_cast<size_t>(consumed) > end - at) {
            std::abort();  // the caller could not advance by it
        }
        at += static_cast<size_t>(consumed);
        if (pid != 0) {
            fuzz::TouchFrame(&frame);
            idle = consumed == 0 ? idle + 1 : 0;
            if (idle > 1000) {
                std::abort();  // frames without progress: a reading loop would never end
            }
            continue;
        }
        if (end == bytes.size()) {
            break;
        }
        end = std::min(end + window, bytes.size());  // the next read arrives
    }
    if (demuxer.flush(&frame) != 0) {
        fuzz::TouchFrame(&frame);
    }
    fuzz::touch(demuxer.text().data(), demuxer.text().size());
    return 0;
}
