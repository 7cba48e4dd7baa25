// Streams that x265 makes at test time from a moving pattern with noise (416 x 240), with
// picture hashes, kept in the build folder (made once, under a temporary name first), and
// x265's own account of each picture: its POC, slice type and reference lists.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hevc/decode_run.h"

namespace hevc_test {

struct MadeStream {
    const char* name;
    int depth;
    int frames;
    const char* x265;  // options
};

inline void PrintTo(const MadeStream& m, std::ostream* os) {
    *os << m.name;
}

// The stream's file, made first when it or x265's account of it is missing; the account
// lies beside it, in the file of the same name ending in .csv.
inline std::string made_stream_path(const MadeStream& m) {
    const std::string dir = std::string(LUMO_BINARY_DIR) + "/hevc-thread-streams";
    const std::string fmt = m.depth > 8 ? "yuv420p10le" : "yuv420p";
    // The file name holds the recipe's digest: a changed recipe makes a new stream.
    const std::string recipe =
        std::to_string(m.frames) + " " + std::to_string(m.depth) + " " + m.x265;
    const std::string digest =
        md5_hex(reinterpret_cast<const uint8_t*>(recipe.data()), recipe.size()).substr(0, 8);
    const std::string path = dir + "/" + m.name + "-" + digest + ".265";
    if (access(path.c_str(), R_OK) != 0 || access((path + ".csv").c_str(), R_OK) != 0) {
        const std::string part = path + "." + std::to_string(getpid());
        const std::string cmd =
            "mkdir -p '" + dir +
            "' && (timeout 120 ffmpeg -nostdin -v error -f lavfi -i "
            "'testsrc2=size=416x240:rate=25,noise=alls=12:allf=t' -frames:v " +
            std::to_string(m.frames) + " -pix_fmt " + fmt + " -strict -1 -f yuv4mpegpipe -y '" +
            part + ".y4m' && timeout 120 x265 --log-level error --no-progress --input '" + part +
            ".y4m' --y4m --hash 1 --frame-threads 1 -D " + std::to_string(m.depth) + " " + m.x265 +
            " --csv '" + part + ".csv' --csv-log-level 1 -o '" + part + "' && mv '" + part +
            ".csv' '" + path + ".csv' && mv '" + part + "' '" + path + "'); rc=$?; rm -f '" + part +
            ".y4m' '" + part + "' '" + part + ".csv'; exit $rc";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    return path;
}

// A picture as x265 tells it.
struct MadePicture {
    int poc;
    char type;              // 'I', 'P', 'B' or 'b' (a B picture no other refers to), 'i' (CRA)
    std::vector<int> refs;  // the POCs in its reference lists
};

inline std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// x265's account of a made stream, in coding order.
inline std::vector<MadePicture> made_pictures(const MadeStream& m) {
    std::vector<MadePicture> pictures;
    std::ifstream csv(made_stream_path(m) + ".csv");
    std::string line;
    std::getline(csv, line);  // the column names
    while (std::getline(csv, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');)
            cells.push_back(cell);
        // Encode order, type, POC, QP, bits, scene cut, rate factor, latency, list 0, list 1.
        if (cells.size() < 10 || trimmed(cells[0]).empty() ||
            !std::isdigit(static_cast<unsigned char>(trimmed(cells[0])[0])))
            continue;
        MadePicture p{std::stoi(cells[2]), trimmed(cells[1])[0], {}};
        for (const std::string& list : {cells[8], cells[9]}) {
            std::stringstream pocs(list);
            for (std::string poc; pocs >> poc;) {
                if (poc != "-")
                    p.refs.push_back(std::stoi(poc));
            }
        }
        pictures.push_back(p);
    }
    return pictures;
}

}  // namespace hevc_test
