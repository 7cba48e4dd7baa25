// The own H.265 decoder through IOLV265D_Decode, the stream given in pieces
// that end where the input says, then drained; every picture it hands out is
// read whole. A fixture stream is a valid input as it is (no cuts, defaults).
//
// Input: u8 head (bits 0-3: cuts, each a u16 piece length that follows; bit 4:
// multi-threaded; bit 5: decode order; bit 6: second-layer parsing), then the
// Annex B stream; what the cuts leave is the last piece.
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/hevc_decoder.h"
#include "tools/hevcdec/hevc_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    const uint8_t head = in.u8();
    std::vector<uint16_t> pieces;
    for (int i = 0; i < (head & 15); ++i) {
        pieces.push_back(in.u16());
    }
    void* decoder = fuzz::CreateHevcDecoder(
        (head & 0x10) ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD,
        (head & 0x20) ? IH265D_DECODE_ORDER : IH265D_DISPLAY_ORDER, head & 0x40);
    if (!decoder) {
        return 0;
    }
    const auto onPicture = [](const IOLV265D_OutArgs& out) { fuzz::TouchPicture(out); };
    auto decode = [&, pts = int64_t{0}](std::span<const uint8_t> piece) mutable {
        if (!piece.empty()) {
            hevcdec::decodeBytes(decoder, piece.data(), piece.size(), pts++, onPicture);
        }
    };
    for (uint16_t length : pieces) {
        decode(in.bytes(length));
    }
    decode(in.rest());
    hevcdec::drainPictures(decoder, onPicture);
    IOLV265D_Delete(decoder);
    return 0;
}
