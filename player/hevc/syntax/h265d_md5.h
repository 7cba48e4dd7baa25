// MD5 (RFC 1321) for checking the picture hash SEI of decoded pictures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h265d {

struct H265D_Md5 {
    uint32_t state[4];
    uint64_t length;
    uint8_t buffer[64];
};

void h265d_md5_init(H265D_Md5* m);
void h265d_md5_update(H265D_Md5* m, const uint8_t* data, size_t len);
void h265d_md5_final(H265D_Md5* m, uint8_t digest[16]);

}  // namespace h265d
