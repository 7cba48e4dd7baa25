/*
 * Joins a libavformat context to an av_malloc buffer and frees both together, as avio_context_free
 * leaves the buffer to its caller.
 */
#include "control/record/write_context.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace record {

AVIOContext* NewWriteContext(int buffer_size, void* opaque, WritePacketFn write, SeekFn seek) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(buffer_size));
    if (buffer == nullptr) {
        return nullptr;
    }
    AVIOContext* io = avio_alloc_context(buffer, buffer_size, 1, opaque, nullptr, write, seek);
    if (io == nullptr) {
        av_free(buffer);
    }
    return io;
}

void FreeWriteContext(AVIOContext** io) {
    if (*io != nullptr) {
        // Freed through the context, since libavformat may have replaced the buffer first given to
        // it.
        av_freep(&(*io)->buffer);
        avio_context_free(io);
    }
}

}  // namespace record
