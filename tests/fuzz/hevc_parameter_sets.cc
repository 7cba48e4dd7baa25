// The own H.265 decoder's parameter-set and SEI parsers alone: each VPS, SPS,
// PPS and SEI NAL unit of the input goes through the decoder's NAL unit
// handling (header, emulation prevention, dispatch) into one decoder; slices
// and other units are skipped. A fixture stream is a valid input as it is.
//
// Input: an Annex B stream.
#include <cstring>
#include <vector>

#include "player/hevc/api/h265d_stream.h"
#include "player/hevc/base/h265d_obj.h"
#include "player/hevc/syntax/h265d_nal.h"
#include "tests/fuzz/hevc_decoder.h"

namespace {

bool IsParameterOrSei(const uint8_t* nal, size_t length) {
    if (length < 2) {
        return false;
    }
    const int type = (nal[0] >> 1) & 0x3F;
    return (type >= 32 && type <= 34) || type == 39 || type == 40;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    void* handle = fuzz::CreateHevcDecoder(IH265D_SINGLE_THREAD, IH265D_DISPLAY_ORDER,
                                           size > 0 && (data[0] & 1));
    if (!handle) {
        return 0;
    }
    auto* decoder = static_cast<h265d::IOLV265D_DecObj*>(handle);
    std::vector<uint8_t> unit;
    size_t at = 0;
    while (at < size) {
        int32_t offset = 0;
        int32_t code_length = 0;
        if (!h265d::h265d_find_start_code(data + at, static_cast<uint32_t>(size - at), &offset,
                                          &code_length)) {
            break;
        }
        const size_t begin = at + static_cast<size_t>(offset + code_length);
        int32_t next = 0;
        int32_t next_length = 0;
        const size_t end =
            h265d::h265d_find_start_code(data + begin, static_cast<uint32_t>(size - begin), &next,
                                         &next_length)
                ? begin + static_cast<size_t>(next)
                : size;
        if (IsParameterOrSei(data + begin, end - begin) && end - begin <= decoder->uiStreamLimit) {
            unit.assign(data + begin, data + end);
            h265d::h265d_decode_nal(decoder, unit.data(), static_cast<uint32_t>(unit.size()),
                                    code_length);
        }
        at = end;
    }
    IOLV265D_Delete(handle);
    return 0;
}
