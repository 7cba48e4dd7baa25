// The life of a decoder object: creation with a chosen number of worker threads for
// multithreaded decoding (IOLV265D_Create takes four), the check of a handle and deletion;
// and for tests and tools, the check of the stream's picture hashes.
#pragma once

#include <cstdint>

#include "player/hevc/iolv265d.h"

namespace h265d {

struct IOLV265D_DecObj;

// `threads` must be 1 .. 16 when eThreadType is 1 (otherwise 0xE0404008) and is not used
// otherwise.
int32_t h265d_create_decoder(void** handle, IOLV265D_InitParam* p, int32_t threads);
// The object of a live handle; else null, with *rc 0xF0401000 (null) or 0xF0401001.
IOLV265D_DecObj* h265d_decoder_of(void* handle, int32_t* rc);
// Frees the object and all it holds; its handle is refused afterwards.
void h265d_delete_decoder(IOLV265D_DecObj* obj);
// Whether every decoded picture is checked against the stream's picture hash SEI (MD5):
// 0, or the handle's error as h265d_decoder_of gives it.
int32_t h265d_set_hash_check(void* handle, int32_t on);
// The pictures checked so far and those whose hash differed: 0, or the handle's error.
int32_t h265d_hash_results(void* handle, int32_t* checked, int32_t* mismatches);

}  // namespace h265d
