#include "tests/fuzz/hevc_decoder.h"

#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>

#include "tests/fuzz/fuzz_input.h"
#include "tools/hevcdec/hevc_decoding.h"

namespace fuzz {
namespace {

// The decoder allocates everything for its largest picture and every
// parameter-set slot when it is made. Fresh memory for that on every input
// costs more than decoding a small stream (page faults), so blocks given back
// are kept for the next decoder, poisoned meanwhile: a use after the decoder
// freed them is still reported.
class BlockCache {
public:
    static constexpr size_t kMaxKept = 256u << 20;

    void* Take(uint32_t size) {
        std::lock_guard<std::mutex> hold(lock_);
        void* block = nullptr;
        if (auto kept = free_.find(size); kept != free_.end()) {
            block = kept->second;
            free_.erase(kept);
            kept_bytes_ -= size;
            ASAN_UNPOISON_MEMORY_REGION(block, size);
        } else {
            block = std::malloc(size);
        }
        if (block) {
            sizes_[block] = size;
        }
        return block;
    }

    void Give(void* block) {
        std::lock_guard<std::mutex> hold(lock_);
        const auto known = sizes_.find(block);
        if (known == sizes_.end()) {
            std::free(block);  // not ours: the sanitizer says what it is
            return;
        }
        const uint32_t size = known->second;
        sizes_.erase(known);
        if (kept_bytes_ + size > kMaxKept) {
            std::free(block);
            return;
        }
        ASAN_POISON_MEMORY_REGION(block, size);
        free_.emplace(size, block);
        kept_bytes_ += size;
    }

private:
    std::mutex lock_;
    std::multimap<uint32_t, void*> free_;
    std::unordered_map<void*, uint32_t> sizes_;  // blocks handed out
    size_t kept_bytes_ = 0;
};

BlockCache& Cache() {
    static BlockCache* cache = new BlockCache;  // kept to the end, as its blocks
    return *cache;
}

void* Malloc(void*, uint32_t size) {
    return Cache().Take(size);
}

void Free(void*, void* block) {
    Cache().Give(block);
}

void Log(void*, int32_t, const char*, ...) {}

}  // namespace

void* CreateHevcDecoder(IOLV265D_ThreadType threads, IOLV265D_OutputOrder order, bool layers,
                        void* user, IOLV265D_LogFxn log) {
    IOLV265D_InitParam params =
        hevcdec::hevcParams(416, 240, 10, 6, user, Malloc, Free, log ? log : Log);
    params.iMaxVPSNum = 4;
    params.iMaxSPSNum = 4;
    params.iMaxPPSNum = 8;
    params.eThreadType = threads;
    params.eOutputOrder = order;
    params.iLayerExtFlag = layers ? 1 : 0;
    void* decoder = nullptr;
    return IOLV265D_Create(&decoder, &params) == 0 ? decoder : nullptr;
}

void TouchPicture(const IOLV265D_OutArgs& out) {
    const auto rows = [](const void* plane, int stride, int width, int height, int depth) {
        const size_t bytes = depth > 8 ? 2 : 1;
        const auto* p = static_cast<const uint8_t*>(plane);
        for (int y = 0; y < height; ++y) {
            touch(p + static_cast<size_t>(y) * stride * bytes, static_cast<size_t>(width) * bytes);
        }
    };
    rows(out.pY, out.iYStride, out.iWidth, out.iHeight, out.iBitDepthY);
    rows(out.pU, out.iUVStride, (out.iWidth + 1) / 2, (out.iHeight + 1) / 2, out.iBitDepthC);
    rows(out.pV, out.iUVStride, (out.iWidth + 1) / 2, (out.iHeight + 1) / 2, out.iBitDepthC);
    touch(out.pUserDataBuf, out.pUserDataBuf ? static_cast<size_t>(out.iUserDataLen) : 0);
}

}  // namespace fuzz
