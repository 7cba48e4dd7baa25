// What a session reads from and writes to the device, against the simulator:
// media information over good and hostile answers, the image transform, the
// calibration cache, and the OSD record with the text posted to the controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/base/control_messages.h"
#include "control/session/device_config.h"
#include "tests/control/session/session_fixture.h"

namespace control_test {
namespace {

using devicesim::Json;

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Low byte first: 1920 (0x0780) is stored as 80 07. Nothing grows here, so bytes must already
// reach at + 1.
void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t v) {
    bytes[at] = uint8_t(v);
    bytes[at + 1] = uint8_t(v >> 8);
}

std::vector<uint8_t> U32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Counts up from first and wraps past 255: Bytes(900, 1) holds 0 at index 255. The run makes a
// shifted or cut block show in a comparison.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = uint8_t(first + i);
    }
    return bytes;
}

// A video configuration whose stream 1 is 1920 x 1080 at 50 / 2 frames a second.
std::vector<uint8_t> VideoConfig(uint8_t rotation, uint8_t mirror, uint16_t divisor = 2) {
    std::vector<uint8_t> config(kVideoConfigSize);
    config[5] = rotation;
    config[6] = mirror;
    // The entry of stream 1 starts at byte 132, with width, height, rate and divisor at 0, 2, 8
    // and 10 from there; bytes not set here stay zero.
    const size_t entry = 76 + 56;
    PutU16(config, entry, 1920);
    PutU16(config, entry + 2, 1080);
    PutU16(config, entry + 8, 50);
    PutU16(config, entry + 10, divisor);
    return config;
}

class DeviceRequestsTest : public ControlSimTest {
protected:
    void SetUp() override {
        ControlSimTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is asked for
        // here before the simulator is used.
        if (HasFatalFailure()) {
            return;
        }
        // Devices that count mirror modes the other way set byte 182 of their record.
        Expect(sim().Call(
            "set_device",
            Json::Object(
                {{"patches", Json::Array({Json::Object({{"offset", 182}, {"hex", "01"}})})}})));
        consumer_ = std::make_unique<TestConsumer>();
        session_ = LoggedInSession({consumer_.get()});
    }
    void TearDown() override {
        // The session was given a bare pointer to the consumer, so it is let go first and the
        // consumer last.
        session_.reset();
        ControlSimTest::TearDown();
        consumer_.reset();
    }

    void Answer(uint16_t command, const std::string& key, const std::vector<uint8_t>& bytes) {
        SetAnswer(command, key, Json::Object({{"hex", Hex(bytes)}}));
    }

    std::unique_ptr<TestConsumer> consumer_;  // windows need the fixture's window system
    std::shared_ptr<CDeviceObj> session_;
};

TEST_F(DeviceRequestsTest, MediaInformationOverGoodAndHostileAnswers) {
    Answer(404, "3/2", VideoConfig(0, 0));
    struct Case {
        const char* name;
        std::vector<uint8_t> answer;
        int result;
        std::vector<uint8_t> first;
        std::vector<uint8_t> second;
    };
    const std::vector<uint8_t> sps = {0x67, 0x42, 0x00, 0x1e};
    const std::vector<uint8_t> pps = {0x68, 0xce, 0x38};
    const std::vector<uint8_t> big = Bytes(900, 1);  // far beyond a 100-byte block
    // An answer is a length, that many bytes, a second length and its bytes. A bad first length
    // gives -3 and no blocks; a bad second gives -4 and keeps the first block. 0xFFFFFFFB is -5
    // when read as signed, and "second cut" claims 3 bytes where 1 is left. The large case has
    // 1008 bytes in all and passes, while 1500 bytes give -2.
    const Case cases[] = {
        {"good", Concat({U32(4), sps, U32(3), pps}), 0, sps, pps},
        {"large blocks", Concat({U32(900), big, U32(100), Bytes(100, 7)}), 0, big, Bytes(100, 7)},
        {"trailing bytes", Concat({U32(4), sps, U32(3), pps, Bytes(9, 0)}), 0, sps, pps},
        {"first empty", Concat({U32(0), U32(3), pps}), -3, {}, {}},
        {"first negative", Concat({U32(0xFFFFFFFB), sps}), -3, {}, {}},
        {"first beyond", Concat({U32(2000), sps}), -3, {}, {}},
        {"shorter than a length", {1, 0, 0}, -3, {}, {}},
        {"empty answer", {}, -3, {}, {}},
        {"second missing", Concat({U32(4), sps}), -4, sps, {}},
        {"second cut", Concat({U32(4), sps, U32(3), {0x68}}), -4, sps, {}},
        {"second huge", Concat({U32(4), sps, U32(0x7FFFFFFF), pps}), -4, sps, {}},
        {"second negative", Concat({U32(4), sps, U32(0xFFFFFFFF), pps}), -4, sps, {}},
        {"second empty", Concat({U32(4), sps, U32(0)}), -4, sps, {}},
        {"too long for the buffer", Bytes(1500, 0), -2, {}, {}},
    };
    for (const Case& c : cases) {
        Answer(718, "2/1/1000", c.answer);
        // A fresh info for each case, so that blocks left from the one before can't be mistaken
        // for its result.
        MediaInfo info;
        EXPECT_EQ(session_->GetMediaInfo(2, 1, &info), c.result) << c.name;
        EXPECT_EQ(info.first_block, c.first) << c.name;
        EXPECT_EQ(info.second_block, c.second) << c.name;
        // Size and rate come from the configuration set above, so they are filled in even where
        // the blocks fail: 50 / 2 = 25.
        EXPECT_EQ(info.width, 1920) << c.name;
        EXPECT_EQ(info.height, 1080) << c.name;
        EXPECT_EQ(info.frame_rate, 25) << c.name;
    }
    const auto asked = Logged(718);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0]["decoded"]["channel"].AsInt(), 2);
    EXPECT_EQ(asked[0]["decoded"]["stream"].AsInt(), 1);
    EXPECT_EQ(Logged(404)[0]["decoded"]["type"].AsInt(), 3);

    MediaInfo info;
    EXPECT_EQ(session_->GetMediaInfo(40, 0, &info), -1);
    EXPECT_EQ(session_->GetMediaInfo(0, 6, &info), -2);
    // A zero divisor gives rate 0; a refused configuration read -1.
    Answer(404, "3/2", VideoConfig(0, 0, 0));
    Answer(718, "2/1/1000", Concat({U32(4), sps, U32(3), pps}));
    EXPECT_EQ(session_->GetMediaInfo(2, 1, &info), 0);
    EXPECT_EQ(info.frame_rate, 0);
    // The handler serves one request, so just the next read is refused, although an answer is
    // still set.
    SetHandler(Json::Object({{"command", 404}, {"result", 0x80008f0c}, {"times", 1}}));
    EXPECT_EQ(session_->GetMediaInfo(2, 1, &info), -1);
}

TEST_F(DeviceRequestsTest, ImageTransformTurnsMirrorModesOfDevicesCountingBackwards) {
    // With byte 182 set in SetUp, a mode m from 0 to 3 comes back as 3 - m, so 0 gives 3 and 2
    // gives 1; 7 lies outside and comes back as it is.
    const std::pair<uint8_t, int> cases[] = {{0, 3}, {1, 2}, {2, 1}, {3, 0}, {7, 7}};
    for (const auto& [mirror, expected] : cases) {
        Answer(404, "3/4", VideoConfig(2, mirror));
        // Starts at -1, so the 2 checked below must have been written by the call.
        int rotation = -1;
        EXPECT_EQ(session_->GetImageTransform(4, &rotation), expected) << int(mirror);
        EXPECT_EQ(rotation, 2);
    }
    SetHandler(Json::Object({{"command", 404}, {"result", 0x80008f0c}, {"times", 1}}));
    int rotation = -1;
    EXPECT_EQ(session_->GetImageTransform(4, &rotation), -1);
}

TEST_F(DeviceRequestsTest, CalibrationIsAskedAgainUntilTheDeviceHasSome) {
    Answer(717, "*", {});
    EXPECT_TRUE(session_->GetCalibration().empty());
    const std::vector<uint8_t> data = Bytes(300, 9);
    Answer(717, "*", data);
    EXPECT_EQ(session_->GetCalibration(), data);
    EXPECT_EQ(session_->GetCalibration(), data);  // from the cache
    // The three calls before this made two requests: the empty answer was not kept, the 300 bytes
    // were.
    EXPECT_EQ(Logged(717).size(), 2u);
    session_->CloseAll();  // the cache goes with the login
    // The simulator is still set to answer with the 300 bytes, so an empty result shows that
    // neither the cache nor a request without a login supplies them.
    EXPECT_TRUE(session_->GetCalibration().empty());
}

TEST_F(DeviceRequestsTest, OsdRecordIsReadWrittenAndItsTextPostedToEveryControl) {
    TestConsumer second;
    session_->AddConsumer(&second);
    session_->SetOsdChannel(1);
    std::vector<uint8_t> record = Bytes(kOsdConfigSize, 0);
    // Items are 32 bytes apart, and a first byte of zero means off. The count-up fill left 32, 64,
    // 96 and 128 in four of those places, so they have to be cleared.
    for (size_t item = 0; item < 5; ++item) {
        record[item * 32] = 0;  // every item off
    }
    record[32] = 1;  // the title on at (10, 20)
    PutU16(record, 32 + 8, 10);
    PutU16(record, 32 + 10, 20);
    Answer(404, "5/1", record);
    // Filled with 0xEE so that a byte the call fails to write shows.
    std::vector<uint8_t> read(kOsdConfigSize, 0xEE);
    EXPECT_EQ(session_->GetOsdConfig(read.data()), 0);
    EXPECT_EQ(read, record);

    // Moved: the date item on at (10, 20), the title at (65535, 0).
    record[0] = 1;
    PutU16(record, 8, 10);
    PutU16(record, 10, 20);
    PutU16(record, 32 + 8, 65535);
    PutU16(record, 32 + 10, 0);
    // 7 counts as on too, and the text gives it as '1', not as the number.
    record[128] = 7;  // the alarm item on as well
    EXPECT_EQ(session_->SetOsdConfig(record.data()), 0);
    // The alarm item's position was not set, so it is still the fill: bytes 136 and 137 give 136 +
    // 137 * 256 = 35208, and 138 and 139 give 35722.
    const std::string expected =
        "<osd ch='1'><date on='1' x='10' y='20' ></date>"
        "<title on='1' x='65535' y='0' ></title>"
        "<alarm on='1' x='" +
        std::to_string(record[136] | record[137] << 8) + "' y='" +
        std::to_string(record[138] | record[139] << 8) + "' ></alarm></osd>";
    for (TestConsumer* c : {consumer_.get(), &second}) {
        ASSERT_TRUE(PumpUntil([&] {
            for (const Received& r : c->messages()) {
                if (r.message == WM_OSD_CHANGED) {
                    return true;
                }
            }
            return false;
        }));
        const Received& r = c->messages().back();
        ASSERT_TRUE(r.osd_text.has_value());
        EXPECT_EQ(*r.osd_text, expected);
    }
    EXPECT_EQ(session_->GetOsdText(), expected);
    // The device stored what was written.
    const Json stored =
        Expect(sim().Call("answer", Json::Object({{"command", 404}, {"key", "5/1"}})));
    // These bytes differ from the answer set above, so a match proves that the write reached the
    // device.
    EXPECT_EQ(stored["hex"].AsString(), Hex(record));
    EXPECT_EQ(stored["source"].AsString(), "stored");

    // A short answer fills only its own bytes.
    Answer(404, "5/1", {1, 2, 3});
    std::vector<uint8_t> short_read(kOsdConfigSize, 0xEE);
    EXPECT_EQ(session_->GetOsdConfig(short_read.data()), 0);
    EXPECT_EQ(short_read[2], 3);
    EXPECT_EQ(short_read[3], 0xEE);
}

// Builds the text directly from a record, without a session or the simulator. Items that are off
// leave no trace, while the osd element stays even with none on.
TEST(OsdTextTest, OnlyTheDateItemOfChannelZero) {
    std::vector<uint8_t> record(kOsdConfigSize, 0);
    record[0] = 1;
    PutU16(record, 8, 10);
    PutU16(record, 10, 20);
    EXPECT_EQ(BuildOsdText(0, record.data()),
              "<osd ch='0'><date on='1' x='10' y='20' ></date></osd>");
    record[0] = 0;
    EXPECT_EQ(BuildOsdText(0, record.data()), "<osd ch='0'></osd>");
}

}  // namespace
}  // namespace control_test
