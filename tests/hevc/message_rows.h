// Table tests of the decoder's messages: each row is a stream whose last NAL unit has the record
// its message guards damaged just so. The units are decoded through the interface one per call
// (each followed by a start code, so that it is decoded at once); the row names the code the
// call of the last unit returns and the message it logs once, with its level.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/hevc/decoder_harness.h"
#include "tests/support/bit_writer.h"

namespace hevc_test {

using test_support::append;

using Nals = std::vector<std::vector<uint8_t>>;
using InitChange = std::function<void(IOLV265D_InitParam&)>;

constexpr uint32_t kTaken = 1;  // all input taken, no picture

struct MessageRow {
    const char* text;  // as logged
    int level;         // 0 error, 1 warning
    uint32_t code;     // of the decode call that takes the last unit
    std::function<Nals()> units;
    InitChange init = nullptr;
};

inline void two_layers(IOLV265D_InitParam& p) {
    p.iLayerExtFlag = 1;
}

// A decoder with room for the rows' pictures (640 x 192 at most) and their sets.
struct MessageRun {
    Harness h;
    void* dec = nullptr;

    explicit MessageRun(const InitChange& init = nullptr) {
        IOLV265D_InitParam p = h.params(640, 192);
        if (init)
            init(p);
        EXPECT_EQ(IOLV265D_Create(&dec, &p), 0);
    }
    ~MessageRun() { IOLV265D_Delete(dec); }
    MessageRun(const MessageRun&) = delete;
    MessageRun& operator=(const MessageRun&) = delete;

    // Decodes the unit (and hands out the pictures it ends): the first failure, else kTaken.
    uint32_t feed(const std::vector<uint8_t>& unit) {
        std::vector<uint8_t> bytes = unit;
        append(bytes, {0, 0, 1});
        uint32_t result = kTaken;
        size_t at = 0;
        for (int call = 0; call < 64 && at < bytes.size(); call++) {
            IOLV265D_InArgs in = {bytes.data() + at, static_cast<uint32_t>(bytes.size() - at), 0,
                                  IH265D_DECODE};
            IOLV265D_OutArgs out = {};
            const auto r = static_cast<uint32_t>(IOLV265D_Decode(dec, &in, &out));
            at += out.uiBytesTaken;
            if (r == kTaken)
                break;
            if (r != 0 && result == kTaken)
                result = r;
        }
        return result;
    }

    // Decodes every unit: the result of the last one, with what it logged in `logged`.
    uint32_t feed_all(const Nals& units, std::vector<std::string>* logged) {
        uint32_t result = kTaken;
        for (size_t i = 0; i < units.size(); i++) {
            const size_t from = h.log.size();
            result = feed(units[i]);
            if (i + 1 == units.size())
                logged->assign(h.log.begin() + static_cast<std::ptrdiff_t>(from), h.log.end());
        }
        return result;
    }
};

inline std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines)
        all += l;
    return all;
}

template <size_t N>
void check_message_rows(const MessageRow (&rows)[N]) {
    for (const MessageRow& row : rows) {
        SCOPED_TRACE(row.text);
        MessageRun run(row.init);
        std::vector<std::string> logged;
        EXPECT_EQ(run.feed_all(row.units(), &logged), row.code);
        const std::string want = std::to_string(row.level) + ":" + row.text;
        EXPECT_EQ(std::count(logged.begin(), logged.end(), want), 1) << joined(logged);
    }
}

}  // namespace hevc_test
