// The independent decoders of the tests, ffmpeg and libde265, on a written stream: their
// per-picture MD5s, trusted when both agree.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/hevc/decode_run.h"

namespace hevc_test {

// Named by process too, so that copies of a test program run at once do not share a file.
inline std::string temp_path(const std::string& name) {
    return std::string(LUMO_BINARY_DIR) + "/hevc_writer_" + name + "_" + std::to_string(getpid()) +
           ".265";
}

// Per-picture MD5s of ffmpeg's and libde265's decodes (8-bit 4:2:0 of the given size).
inline std::vector<std::string> peer_md5(const std::string& path, const char* peer, int w, int h) {
    std::vector<std::string> out;
    if (std::string(peer) == "ffmpeg") {
        for (const auto& l :
             run_lines("ffmpeg -nostdin -v error -i '" + path + "' -f framemd5 - 2>/dev/null")) {
            if (l.empty() || l[0] == '#')
                continue;
            out.push_back(l.substr(l.rfind(',') + 2, 32));
        }
        return out;
    }
    const std::string yuv = path + ".yuv";
    run_lines("libde265-dec265 -q -o '" + yuv + "' '" + path + "' 2>&1");
    const auto data = read_file(yuv);
    const size_t size = size_t(w) * h * 3 / 2;
    for (size_t i = 0; i + size <= data.size(); i += size)
        out.push_back(md5_hex(data.data() + i, size));
    std::remove(yuv.c_str());
    return out;
}

// ffmpeg's per-picture MD5s of a written stream, once libde265 agrees with them.
inline std::vector<std::string> trusted_md5(const std::string& name,
                                            const std::vector<uint8_t>& stream, int w, int h) {
    const std::string path = temp_path(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()),
               static_cast<std::streamsize>(stream.size()));
    const auto ffmpeg = peer_md5(path, "ffmpeg", w, h);
    const auto de265 = peer_md5(path, "libde265", w, h);
    std::remove(path.c_str());
    EXPECT_EQ(ffmpeg, de265) << "the writer's stream is not trusted: the peers disagree";
    return ffmpeg;
}

}  // namespace hevc_test
