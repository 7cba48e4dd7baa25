// A decoder under test: counting allocator (with injectable failure), captured log lines,
// and helpers to feed bytes in pieces.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "player/hevc/base/h265d_obj.h"
#include "player/hevc/iolv265d.h"
#include "tests/support/files.h"
#include "tools/hevcdec/hevc_decoding.h"

namespace hevc_test {

struct Harness {
    int calls = 0;
    int fail_at = -1;  // 0-based index of the MallocFxn call that fails
    size_t bytes = 0;  // asked for in all
    std::set<void*> live;
    std::vector<std::string> log;
    std::vector<void*> deferred;  // freed blocks kept until the end when defer_free is set
    bool defer_free = false;

    ~Harness() {
        for (void* p : deferred)
            std::free(p);
    }

    static void* on_malloc(void* user, uint32_t size) {
        auto* h = static_cast<Harness*>(user);
        if (h->calls++ == h->fail_at) {
            return nullptr;
        }
        h->bytes += size;
        void* p = std::malloc(size);
        h->live.insert(p);
        return p;
    }
    static void on_free(void* user, void* p) {
        auto* h = static_cast<Harness*>(user);
        h->live.erase(p);
        if (h->defer_free) {
            h->deferred.push_back(p);
        } else {
            std::free(p);
        }
    }
    static void on_log(void* user, int32_t level, const char* fmt, ...) {
        char text[1024];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof(text), fmt, args);
        va_end(args);
        static_cast<Harness*>(user)->log.push_back(std::to_string(level) + ":" + text);
    }
    bool logged(const std::string& part) const {
        for (const auto& l : log) {
            if (l.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    IOLV265D_InitParam params(int w = 416, int h = 240) {
        return hevcdec::hevcParams(w, h, 10, 6, this, on_malloc, on_free, on_log);
    }
};

inline std::vector<uint8_t> read_file(const std::string& path) {
    return test_support::readFile(path);
}

inline std::string fixture(const std::string& name) {
    return test_support::fixturePath("hevc", name);
}

// Feeds data in pieces of `piece` bytes (0: all at once), each stamped with
// its offset; calls on_picture for every picture, then drains the decoder.
// Returns the number of error returns; their codes go to `failures` when given.
template <typename F>
int feed(void* dec, const std::vector<uint8_t>& data, size_t piece, F&& on_picture,
         std::vector<int32_t>* failures = nullptr) {
    int errors = 0;
    const size_t step = piece == 0 ? data.size() : piece;
    for (size_t at = 0; at < data.size(); at += step) {
        errors += hevcdec::decodeBytes(dec, data.data() + at, std::min(step, data.size() - at),
                                       static_cast<int64_t>(at), on_picture, failures);
    }
    return errors + hevcdec::drainPictures(dec, on_picture, failures);
}

inline h265d::IOLV265D_DecObj* object(void* dec) {
    return static_cast<h265d::IOLV265D_DecObj*>(dec);
}

}  // namespace hevc_test
