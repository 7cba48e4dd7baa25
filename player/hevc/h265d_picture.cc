/*
 * Both functions ignore their arguments and return fixed values, 0 and false.
 */
#include "player/hevc/h265d_picture.h"

namespace h265d {

int32_t h265d_decode_vcl(IOLV265D_DecObj*, H265D_Bitstream*) {
    return 0;
}

bool h265d_output_picture(IOLV265D_DecObj*, bool, IOLV265D_OutArgs*) {
    return false;
}

}  // namespace h265d
