#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "player/engine/codec_codes.h"
#include "player/engine/crc32_mpeg2.h"
#include "player/engine/media_frame.h"
#include "player/engine/ts_demuxer.h"
#include "player/engine/ts_muxer.h"
#include "tests/player/engine_fixtures.h"

namespace {

using player_test::MakeFrame;

struct Sent {
    std::string data;
    int media;
    bool key;
    int64_t ticks;
};

// Muxes frames into one byte run. Both streams are declared first, so the
// first PMT lists them (a PES of an unlisted PID is skipped).
std::string MuxAll(const std::vector<Sent>& frames) {
    TSMuxer muxer(256);
    muxer.setProgram(4096, "TS stream");
    muxer.streamPid(4096, codec::kH264);
    muxer.streamPid(4096, codec::kG711A);
    std::string out;
    for (const Sent& s : frames) {
        auto frame =
            MakeFrame(s.data, s.media, s.media == 1 ? codec::kH264 : codec::kG711A, s.key, 0, 0);
        frame->setTimestamp(s.ticks);
        uint16_t pid = muxer.streamPid(4096, frame->getCodecType());
        std::vector<uint8_t> packets(static_cast<size_t>(muxer.packetCount(*frame)) * 188);
        int n = muxer.muxFrame(pid, packets.data(), packets.size(), *frame);
        out.append(reinterpret_cast<const char*>(packets.data()), static_cast<size_t>(n) * 188);
    }
    return out;
}

struct Got {
    std::string data;
    int media;
    int codec;
    int frameType;
    int64_t time;
};

// Demuxes a run fed in windows of `window` bytes (re-presenting what was not
// consumed), then flushes at the end.
std::vector<Got> DemuxAll(const std::string& run, size_t window, bool flush = true) {
    TSDemuxer demuxer;
    std::vector<Got> got;
    size_t offset = 0;
    MediaFrame frame;
    auto take = [&] {
        got.push_back(
            {std::string(reinterpret_cast<const char*>(frame.getData()), frame.getDataLength()),
             frame.getMediaType(), frame.getCodecType(), frame.getFrameType(),
             frame.getTimestamp()});
    };
    for (;;) {
        size_t end = std::min(run.size(), offset + window);
        int consumed = 0;
        uint16_t pid = demuxer.demuxFrame(reinterpret_cast<const uint8_t*>(run.data()) + offset,
                                          static_cast<int>(end - offset), &consumed, &frame);
        offset += consumed;
        if (pid != 0) {
            take();
        } else if (end == run.size()) {
            break;  // used up but for less than a packet
        }
    }
    if (flush && demuxer.flush(&frame) != 0) {
        take();
    }
    return got;
}

std::vector<Sent> SampleFrames() {
    std::vector<Sent> frames;
    std::mt19937 random(7);
    for (int i = 0; i < 12; ++i) {
        bool key = i % 4 == 0;
        size_t size = i == 4 ? 2'500'000 : 50 + random() % 5000;  // one large key frame
        std::string data(size, '\0');
        for (char& c : data) {
            c = static_cast<char>(random());
        }
        frames.push_back({data, 1, key, 3600 * i});
        frames.push_back({std::string(320, static_cast<char>(i)), 2, false, 3600 * i + 100});
    }
    return frames;
}

TEST(TSDemuxerTest, ReturnsWhatTheMuxerWroteWhateverTheWindows) {
    std::vector<Sent> sent = SampleFrames();
    std::string run = MuxAll(sent);
    for (size_t window : {size_t{188}, size_t{1000}, size_t{188 * 50 + 7}, run.size()}) {
        std::vector<Got> got = DemuxAll(run, window);
        ASSERT_EQ(got.size(), sent.size()) << window;
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(got[i].data == sent[i].data, true) << window << " frame " << i;
            EXPECT_EQ(got[i].media, sent[i].media);
            EXPECT_EQ(got[i].codec, sent[i].media == 1 ? 1 : 102);
            EXPECT_EQ(got[i].frameType, sent[i].key ? 1 : 2);
            EXPECT_EQ(got[i].time, sent[i].ticks);  // the PCR of the first packet
        }
    }
}

TEST(TSDemuxerTest, LastUnitNeedsTheNextStartOrAFlush) {
    std::string run = MuxAll({{"first", 1, true, 0}, {"second", 1, false, 3600}});
    std::vector<Got> withoutFlush = DemuxAll(run, run.size(), false);
    ASSERT_EQ(withoutFlush.size(), 1u);
    std::vector<Got> withFlush = DemuxAll(run, run.size(), true);
    ASSERT_EQ(withFlush.size(), 2u);
    EXPECT_EQ(withFlush[1].data, "second");
}

TEST(TSDemuxerTest, ShortInputConsumesNothing) {
    TSDemuxer demuxer;
    uint8_t bytes[187] = {0x47};
    int consumed = -1;
    MediaFrame frame;
    EXPECT_EQ(demuxer.demuxFrame(bytes, 187, &consumed, &frame), 0);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(demuxer.flush(&frame), 0);
}

TEST(TSDemuxerTest, StreamStartingInsideAPesSkipsToTheNextStart) {
    std::string run =
        MuxAll({{"a", 1, true, 0}, {std::string(1000, 'b'), 1, false, 10}, {"c", 1, true, 20}});
    // Drop the tables and the first two packets of frame "b".
    std::string cut = run.substr(188 * 3 + 188);
    std::vector<Got> got = DemuxAll(cut, cut.size());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, "c");
}

TEST(TSDemuxerTest, ContinuityGapAndForeignPacketsLoseTheUnit) {
    std::string run = MuxAll({{"key", 1, true, 0},
                              {std::string(400, 'g'), 1, false, 10},
                              {"after", 1, false, 20},
                              {"end", 1, false, 30}});
    // Frame "g" spans packets 3..5; remove packet 4 (a gap).
    std::string gap = run.substr(0, 4 * 188) + run.substr(5 * 188);
    std::vector<Got> got = DemuxAll(gap, gap.size());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].data, "after");
    // An audio packet in the middle of frame "g".
    std::string audio = MuxAll({{"k", 2, false, 0}}).substr(0);
    std::string mixed = run.substr(0, 5 * 188) + audio.substr(0, 188) + run.substr(5 * 188);
    got = DemuxAll(mixed, mixed.size());
    for (const Got& g : got) {
        EXPECT_NE(g.data.size(), 400u);
    }
}

// Malformed input, read under the address sanitizer: nothing is read out of
// bounds and nothing hangs.
TEST(TSDemuxerTest, MalformedStreamsAreSurvived) {
    std::string good =
        MuxAll({{"key", 1, true, 0}, {std::string(600, 'v'), 1, false, 10}, {"tail", 1, true, 20}});
    auto patch = [&](size_t offset, std::initializer_list<uint8_t> bytes) {
        std::string copy = good;
        size_t i = offset;
        for (uint8_t b : bytes) {
            copy[i++] = static_cast<char>(b);
        }
        return copy;
    };
    // A PMT whose texts claim more than the section holds, with a right CRC.
    std::string badPmt = good;
    {
        uint8_t* section = reinterpret_cast<uint8_t*>(badPmt.data()) + 188 + 5;
        section[10] = 0x1F;  // program info length 0xFFF
        section[11] = 0xFF;
        uint32_t crc = crc32Mpeg2(section, 31);
        for (int i = 0; i < 4; ++i) {
            section[31 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        }
    }
    std::string badEsInfo = good;
    {
        uint8_t* section = reinterpret_cast<uint8_t*>(badEsInfo.data()) + 188 + 5;
        section[24] = 0x0F;  // ES info length 0xFFF
        section[25] = 0xFF;
        uint32_t crc = crc32Mpeg2(section, 31);
        for (int i = 0; i < 4; ++i) {
            section[31 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        }
    }
    const size_t pes = 376;  // first PES packet: field length at +4
    struct Case {
        const char* name;
        std::string run;
    };
    const Case cases[] = {
        {"adaptation field longer than the packet", patch(pes + 4, {200})},
        {"PES length below its header", patch(pes + 4 + 1 + good[pes + 4] + 4, {0x00, 0x05})},
        {"PES header data length past the unit", patch(pes + 4 + 1 + good[pes + 4] + 8, {0xFF})},
        {"private data length past the field", patch(pes + 12, {0xFF})},
        {"program info past the section", badPmt},
        {"ES info past the section", badEsInfo},
        {"lost sync", patch(pes, {0x00})},
        {"section length past the unit", patch(188 + 6, {0xBF, 0xFF})},
    };
    for (const Case& c : cases) {
        for (size_t window : {size_t{188}, c.run.size()}) {
            std::vector<Got> got = DemuxAll(c.run, window);
            EXPECT_LE(got.size(), 3u) << c.name;
        }
    }
    // Random bytes, and random damage to a good stream.
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::string run = good + good;
        int hits = 1 + random() % 20;
        for (int h = 0; h < hits; ++h) {
            run[random() % run.size()] = static_cast<char>(random());
        }
        DemuxAll(run, 188 + random() % 2000);
    }
    std::string noise(20000, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random() % 4 == 0 ? 0x47 : random());
    }
    EXPECT_TRUE(DemuxAll(noise, noise.size()).empty());
}

TEST(TSDemuxerTest, PmtTextSectionIsRead) {
    std::string run = MuxAll({{"key", 1, true, 0}});
    // After the PAT and the PMT, a text section (table 0x40) on the PMT's PID,
    // completed by the next unit start.
    std::string text = run.substr(188, 188);
    uint8_t* packet = reinterpret_cast<uint8_t*>(text.data());
    packet[3] = static_cast<uint8_t>((packet[3] & 0xF0) | 1);  // the next counter
    const uint8_t section[] = {0x00, 0x40, 0x30, 5, 'h', 'e', 'l', 'l', 'o'};
    std::memcpy(packet + 4, section, sizeof(section));
    std::string full = run.substr(0, 188 * 2) + text + run.substr(0, 188);
    TSDemuxer demuxer;
    MediaFrame frame;
    int consumed = 0;
    demuxer.demuxFrame(reinterpret_cast<const uint8_t*>(full.data()), static_cast<int>(full.size()),
                       &consumed, &frame);
    EXPECT_EQ(demuxer.pmt().streams().size(), 2u);  // the PMT itself was read
    EXPECT_TRUE(demuxer.hasText());
    EXPECT_EQ(demuxer.text(), "hello");
}

}  // namespace
