// A decoder under test: counting allocator (with injectable failure), captured log lines,
// and helpers to feed bytes in pieces.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "player/hevc/h265d_obj.h"
#include "player/hevc/iolv265d.h"

namespace hevc_test {

struct Harness {
    int calls = 0;
    int fail_at = -1;  // 0-based index of the MallocFxn call that fails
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
        IOLV265D_InitParam p = {};
        p.pUserData = this;
        p.iMaxWidth = w;
        p.iMaxHeight = h;
        p.iMaxRefNum = 6;
        p.iMaxVPSNum = 16;
        p.iMaxSPSNum = 16;
        p.iMaxPPSNum = 64;
        p.iBitDepth = 10;
        p.eOutputOrder = IH265D_DISPLAY_ORDER;
        p.MallocFxn = on_malloc;
        p.FreeFxn = on_free;
        p.LogFxn = on_log;
        return p;
    }
};

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::string fixture(const std::string& name) {
    return std::string(LUMO_SOURCE_DIR) + "/tests/fixtures/hevc/" + name;
}

// Feeds data in pieces of `piece` bytes (0: all at once); calls on_picture for every
// picture, then flushes. Returns the number of error returns.
template <typename F>
int feed(void* dec, const std::vector<uint8_t>& data, size_t piece, F&& on_picture) {
    int errors = 0;
    const size_t step = piece == 0 ? data.size() : piece;
    IOLV265D_OutArgs out = {};
    for (size_t at = 0; at < data.size();) {
        const size_t n = std::min(step, data.size() - at);
        size_t pos = 0;
        do {
            IOLV265D_InArgs in = {data.data() + at + pos, static_cast<uint32_t>(n - pos),
                                  static_cast<int64_t>(at), IH265D_DECODE};
            int32_t rc = IOLV265D_Decode(dec, &in, &out);
            pos += out.uiBytesTaken;
            if (rc == 0 && out.eDecodeStatus == IH265D_GETDISPLAY)
                on_picture(out);
            if (rc != 0 && rc != 1)
                errors++;
        } while (pos < n);
        at += n;
    }
    for (int guard = 0; guard < 64; guard++) {
        IOLV265D_InArgs in = {nullptr, 0, 0, IH265D_DECODE_END};
        int32_t rc = IOLV265D_Decode(dec, &in, &out);
        if (rc != 0) {
            errors++;
            continue;
        }
        if (out.eDecodeStatus != IH265D_GETDISPLAY)
            break;
        on_picture(out);
    }
    return errors;
}

inline h265d::IOLV265D_DecObj* object(void* dec) {
    return static_cast<h265d::IOLV265D_DecObj*>(dec);
}

}  // namespace hevc_test
