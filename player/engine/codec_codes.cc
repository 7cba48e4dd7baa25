/*
 * Tests codes one by one because the two families interleave: 6 to 9 are H.265, while 5 and 10 are
 * H.264.
 */
#include "player/engine/codec_codes.h"

namespace codec {

bool isH264(int code) {
    return code == kH264 || code == kH264Software4 || code == kH264Software5 ||
           code == kH264Dxva2 || code == kH264D3d11;
}

bool isH265(int code) {
    return code == kH265Dxva2 || code == kH265Software7 || code == kH265Software8 ||
           code == kH265Own || code == kH265D3d11;
}

}  // namespace codec
