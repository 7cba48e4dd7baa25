// The MPEG-TS recorder a live player instance owns: the header block given to
// OLV_Player_OpenStream begins its recordings, and a recording made through
// the instance's recorder, left running when the stream closes, reads back in
// ffprobe with every frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/api/olvplayerdll.h"
#include "player/api/player_instance.h"
#include "player/api/player_port.h"
#include "player/engine/codec_codes.h"
#include "tests/player/engine_fixtures.h"

namespace {

using player_test::ReadFile;
using player_test::RunCommand;

// Loaded on first use and then shared by the cases; the returned reference stays valid because the
// vector is static.
const std::vector<player_test::AccessUnit>& units() {
    static const std::vector<player_test::AccessUnit> loaded =
        player_test::SplitAccessUnits(ReadFile(player_test::FixturePath("video.h264")), false);
    return loaded;
}

// The length is kept apart from the header's real size, so that a case can announce fewer bytes
// than it has, or a negative number.
struct HeaderCase {
    const char* name;
    std::string header;
    int length;          // as given to OpenStream
    std::string begins;  // what the recording begins with
};

void PrintTo(const HeaderCase& c, std::ostream* out) {
    *out << c.name;
}

class InstanceRecorder : public testing::TestWithParam<HeaderCase> {
protected:
    // Frees the port even when a fatal check has ended the test early. If no port was obtained,
    // the pointer is still null and there is nothing to free.
    void TearDown() override {
        if (port_) {
            EXPECT_EQ(OLV_Player_FreePort(port_), 0);
        }
    }

    player_test::TempDir dir_;
    PlayerPort* port_ = nullptr;
};

TEST_P(InstanceRecorder, OpenStreamsHeaderBeginsARecordingThatFfprobeReads) {
    const HeaderCase& c = GetParam();
    ASSERT_EQ(units().size(), 30u);
    ASSERT_EQ(OLV_Player_GetPort(&port_), 0);
    // An empty header goes in as a null pointer with length 0, the way a caller without a header
    // would open the stream.
    ASSERT_EQ(OLV_Player_OpenStream(port_, c.header.empty() ? nullptr : c.header.data(), c.length),
              0);
    ASSERT_NE(port_->player, nullptr);
    // Refers to a recorder owned by the instance, so it must not be used after the stream is
    // closed below.
    TSRecorderHolder& recorder = port_->player->recorder();
    const std::string path = dir_.file("live.ts");
    recorder.setPath(path.c_str());
    ASSERT_TRUE(recorder.start());
    for (size_t i = 0; i < units().size(); ++i) {
        auto frame =
            player_test::MakeFrame(units()[i].bytes, media::kVideo, codec::kH264, units()[i].key,
                                   static_cast<int>(i), static_cast<int64_t>(i) * 40000);
        ASSERT_EQ(recorder.inputFrame(*frame), 0) << i;
    }
    // Still recording: the instance stops its recorder as it goes.
    ASSERT_EQ(OLV_Player_CloseStream(port_), 0);

    const std::string bytes = ReadFile(path);
    // Strictly greater, so that at least one byte follows the header and the index used for the
    // sync byte is in range.
    ASSERT_GT(bytes.size(), c.begins.size());
    EXPECT_EQ(bytes.substr(0, c.begins.size()), c.begins);
    EXPECT_EQ(static_cast<uint8_t>(bytes[c.begins.size()]), 0x47) << "TS packets follow";
    std::string probed;
    // Skips exactly the header, so ffprobe starts on the first packet: 20 bytes in the first case,
    // 3 for "ABC", none without a header.
    ASSERT_TRUE(RunCommand("ffprobe -v error -skip_initial_bytes " +
                               std::to_string(c.begins.size()) +
                               " -f mpegts -select_streams v -count_packets -show_entries "
                               "stream=codec_name,width,height,nb_read_packets -of csv=p=0 " +
                               path,
                           &probed));
    // The newline ends the packet count, so 30 cannot match as the start of a longer number. A
    // picture lost when the stream closed would lower the count.
    EXPECT_NE(probed.find("h264,64,64,30\n"), std::string::npos) << probed;
}

// The announced length decides how much is written: 3 of the 8 bytes in "ABCDEFGH" give "ABC", and
// -5 gives no header, just as a null pointer does.
INSTANTIATE_TEST_SUITE_P(Headers, InstanceRecorder,
                         testing::Values(HeaderCase{"header", "LUMO-STREAM-HEADER\x01\x02", 20,
                                                    "LUMO-STREAM-HEADER\x01\x02"},
                                         HeaderCase{"shorter_length", "ABCDEFGH", 3, "ABC"},
                                         HeaderCase{"no_header", "", 0, ""},
                                         HeaderCase{"negative_length", "ABCDEFGH", -5, ""}),
                         [](const testing::TestParamInfo<HeaderCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
