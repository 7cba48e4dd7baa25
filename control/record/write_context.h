// A libavformat I/O context with a buffer of its own that writes and seeks
// through its owner's callbacks, for muxers whose output is not a plain file
// libavformat opens itself.
#pragma once

#include <cstdint>

struct AVIOContext;

namespace record {

using WritePacketFn = int (*)(void* opaque, uint8_t* data, int size);
using SeekFn = int64_t (*)(void* opaque, int64_t offset, int whence);

// Null when memory is short.
AVIOContext* NewWriteContext(int buffer_size, void* opaque, WritePacketFn write, SeekFn seek);
// Frees the context and its buffer, and nulls the pointer; null is left as is.
void FreeWriteContext(AVIOContext** io);

}  // namespace record
