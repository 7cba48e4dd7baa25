// Firmware upgrades against the simulator: images of several MiB from a file
// and from memory arrive intact with their progress events in order, the
// device's progress and outcome become events, and a stalled, refused or
// dropped upgrade ends with one error event within a bounded time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "platform/base/paths.h"
#include "tests/netsdk/netsdk_sim_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

constexpr uint32_t kRefusal = 0x80008f0c;
constexpr int kUpgradeWaitMs = 20000;
constexpr int kOutcomeDelayMs = 300;

// An image with the upgrade mark and a pattern that shows misplaced bytes.
std::vector<uint8_t> MakeImage(size_t size, uint8_t check_byte = 0) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) {
        image[i] = static_cast<uint8_t>((i * 131 + (i >> 16)) & 0xFF);
    }
    image[0] = 'A';
    image[1] = 'B';
    image[2] = 'U';
    image[3] = 'F';
    image[25] = check_byte;
    return image;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

bool IsEnd(int32_t status) {
    return status != 1 && status != 2;
}

class UpgradeTest : public NetSdkSimTest {
protected:
    void SetUp() override {
        NetSdkSimTest::SetUp();
        std::string folder = platform::TempFolder() + "/netsdk-upgrade-XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        folder_ = folder;
    }

    void TearDown() override {
        NetSdkSimTest::TearDown();
        std::string command = "rm -rf '" + folder_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string WriteImage(const std::string& name, const std::vector<uint8_t>& image) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        return path;
    }

    // Received images go to files in the test's folder.
    void SinkImages() {
        SetKnobs(Json::Object(
            {{"sink", Json::Object({{"dir", folder_}, {"commands", Json::Array({704})}})}}));
    }

    void ScriptUpgrade(Json script) { SetKnobs(Json::Object({{"upgrade", script}})); }

    // The device answers an image a little later: its answer would otherwise
    // race the sender's report of the last piece, which an ended upgrade drops.
    void DelayDeviceOutcome() {
        SetHandler(Json::Object({{"command", 704}, {"delay_ms", kOutcomeDelayMs}}));
    }

    std::vector<NetUpgradeEvent> Upgrades() {
        std::vector<NetUpgradeEvent> found;
        for (const RaisedEvent& event : events().EventsOf(NETEVENT_UPGRADE)) {
            found.push_back(event.As<NetUpgradeEvent>());
        }
        return found;
    }

    // Waits for an upgrade event with a status that wanted accepts; the
    // events so far.
    template <class Wanted>
    std::vector<NetUpgradeEvent> AwaitStatus(Wanted wanted) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kUpgradeWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<NetUpgradeEvent> found = Upgrades();
            if (std::any_of(found.begin(), found.end(),
                            [&](const NetUpgradeEvent& event) { return wanted(event.status); })) {
                return found;
            }
            events().WaitFor(0, events().Events().size() + 1, 200);
        }
        ADD_FAILURE() << "no such event";
        return Upgrades();
    }
    // Waits for the end event of the upgrade (status not 1 or 2); its events.
    std::vector<NetUpgradeEvent> AwaitEnd() { return AwaitStatus(IsEnd); }

    // Progress events add up to the image and the header, in order; then the
    // device's percents; the rest is returned.
    std::vector<NetUpgradeEvent> ExpectProgress(const std::vector<NetUpgradeEvent>& found,
                                                uint32_t image_size, void* user,
                                                OLVNET_HANDLE session) {
        size_t at = 0;
        uint32_t sent = 0;
        for (; at < found.size() && found[at].status == 1; ++at) {
            EXPECT_GT(found[at].sent, sent);
            sent = found[at].sent;
            EXPECT_EQ(found[at].total, image_size + 24);
        }
        EXPECT_GT(at, 1u);
        EXPECT_EQ(sent, image_size + 24);
        for (const NetUpgradeEvent& event : found) {
            EXPECT_EQ(event.user, user);
            EXPECT_EQ(event.session, session);
            EXPECT_STREQ(event.device_id, "SIMDEV-00000000");
        }
        return std::vector<NetUpgradeEvent>(found.begin() + static_cast<long>(at), found.end());
    }

    // The image the simulator received last, from its sink file.
    Json ReceivedImage() {
        const std::vector<Json> records = ExpectFromClient(704);
        return records.empty() ? Json() : records.back();
    }

    std::string folder_;
};

TEST_F(UpgradeTest, ImagesOfSeveralMiBArriveIntactWithProgressInOrder) {
    SinkImages();
    DelayDeviceOutcome();
    OLVNET_HANDLE session = LoggedIn();
    int user = 0;

    const std::vector<uint8_t> image = MakeImage(3 * 1048576 + 123);
    ASSERT_EQ(OLVNET_Update(session, WriteImage("file.img", image).c_str(), &user), 0);
    std::vector<NetUpgradeEvent> rest =
        ExpectProgress(AwaitEnd(), static_cast<uint32_t>(image.size()), &user, session);
    ASSERT_EQ(rest.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rest[i].status, 2);
        EXPECT_EQ(rest[i].percent, (i + 1) * 30 + (i == 2 ? 10 : 0));
    }
    EXPECT_EQ(rest[3].status, 0);
    EXPECT_EQ(rest[3].result, 1u);
    const Json received = ReceivedImage();
    EXPECT_EQ(received["violations"].size(), 0u) << received.Dump();
    EXPECT_EQ(received["length"].AsInt(), static_cast<int64_t>(image.size()));
    EXPECT_EQ(ReadFile(received["sink"].AsString()), image);
    // The device's completion is acknowledged, and the next upgrade accepted.
    ExpectRecords(Json::Object({{"dir", "in"}, {"command", 403}, {"check.ok", true}}));

    events().Clear();
    const std::vector<uint8_t> memory = MakeImage(2 * 1048576 + 500);
    ASSERT_EQ(
        OLVNET_UpdateMemory(session, memory.data(), static_cast<int32_t>(memory.size()), nullptr),
        0);
    rest = ExpectProgress(AwaitEnd(), static_cast<uint32_t>(memory.size()), nullptr, session);
    EXPECT_EQ(rest.back().status, 0);
    ExpectRecords(Json::Object({{"dir", "in"}, {"command", 704}}), 2);
    EXPECT_EQ(ReadFile(ReceivedImage()["sink"].AsString()), memory);
}

TEST_F(UpgradeTest, RefusedImageEndsWithTheDevicesResult) {
    ScriptUpgrade(
        Json::Object({{"percents", Json::Array()}, {"outcome", "refuse"}, {"result", kRefusal}}));
    DelayDeviceOutcome();
    OLVNET_HANDLE session = LoggedIn();
    const std::vector<uint8_t> image = MakeImage(600000);
    ASSERT_EQ(
        OLVNET_UpdateMemory(session, image.data(), static_cast<int32_t>(image.size()), nullptr), 0);
    const std::vector<NetUpgradeEvent> rest =
        ExpectProgress(AwaitEnd(), static_cast<uint32_t>(image.size()), nullptr, session);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(static_cast<uint32_t>(rest[0].status), kRefusal);
    // Ended: a new upgrade is accepted, and the session still works.
    ScriptUpgrade(Json::Object({{"outcome", "none"}, {"percents", Json::Array()}}));
    EXPECT_EQ(
        OLVNET_UpdateMemory(session, image.data(), static_cast<int32_t>(image.size()), nullptr), 0);
    ExpectRecords(Json::Object({{"dir", "in"}, {"command", 704}}), 2);
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), 0);
}

TEST_F(UpgradeTest, StalledDeviceEndsTheUpgradeWithAnErrorAndClosesTheConnection) {
    SetReplyWait(1000);
    ScriptUpgrade(Json::Object({{"stall_after", 100000}}));
    OLVNET_HANDLE session = LoggedIn();
    const std::vector<uint8_t> image = MakeImage(4 * 1048576);
    ASSERT_EQ(OLVNET_Update(session, WriteImage("stall.img", image).c_str(), nullptr), 0);
    const std::vector<NetUpgradeEvent> found = AwaitEnd();
    const int32_t status = found.back().status;
    EXPECT_TRUE(status != 0 && status != -1) << status;
    EXPECT_EQ(std::count_if(found.begin(), found.end(),
                            [](const NetUpgradeEvent& e) { return IsEnd(e.status); }),
              1);
    // The partial message must not stay on a connection the device reads on.
    EXPECT_TRUE(events().WaitFor(NETEVENT_LOGON_DISCONNECTED, 1));
    EXPECT_EQ(OLVNET_Update(session, WriteImage("next.img", image).c_str(), nullptr),
              NETERR_NOT_CONNECTED);
}

TEST_F(UpgradeTest, LogoutDuringAStalledTransferEndsItAtOnce) {
    SetReplyWait(60000);  // the stall limit alone would hold the logout for a minute
    ScriptUpgrade(Json::Object({{"stall_after", 100000}}));
    OLVNET_HANDLE session = LoggedIn();
    const std::vector<uint8_t> image = MakeImage(4 * 1048576);
    ASSERT_EQ(
        OLVNET_UpdateMemory(session, image.data(), static_cast<int32_t>(image.size()), nullptr), 0);
    ASSERT_TRUE(sim().WaitFor(Json::Object({{"dir", "event"}, {"event", "paused"}})).ok);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(OLVNET_Logout(session), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    const std::vector<NetUpgradeEvent> found = AwaitEnd();
    EXPECT_NE(found.back().status, 0);
}

TEST_F(UpgradeTest, LostConnectionEndsTheUpgrade) {
    ScriptUpgrade(Json::Object({{"outcome", "none"}, {"percents", Json::Array({5})}}));
    OLVNET_HANDLE session = LoggedIn();
    const std::vector<uint8_t> image = MakeImage(100000);
    ASSERT_EQ(
        OLVNET_UpdateMemory(session, image.data(), static_cast<int32_t>(image.size()), nullptr), 0);
    // The device's progress report has arrived before its connection goes.
    AwaitStatus([](int32_t status) { return status == 2; });
    Expect(sim().Call("kill", Json::Object({{"role", "session"}})));
    const std::vector<NetUpgradeEvent> found = AwaitEnd();
    EXPECT_EQ(found.back().status, -1);
    // The device's report, on whichever side of the sender's last one it came.
    EXPECT_EQ(std::count_if(found.begin(), found.end(),
                            [](const NetUpgradeEvent& event) {
                                return event.status == 2 && event.percent == 5;
                            }),
              1);
}

TEST_F(UpgradeTest, PreCheckOnlyWhenTheDeviceAndTheImageAskForIt) {
    Expect(sim().Call("set_device", Json::Object({{"capability", 1}})));
    ScriptUpgrade(Json::Object({{"check_result", kRefusal}, {"outcome", "none"}}));
    OLVNET_HANDLE session = LoggedIn();
    const std::vector<uint8_t> plain = MakeImage(1000);
    const std::vector<uint8_t> checked = MakeImage(1000, 1);
    ASSERT_EQ(OLVNET_UpdateMemory(session, plain.data(), 1000, nullptr), 0);
    ExpectFromClient(704);
    EXPECT_TRUE(sim().Log(Json::Object({{"dir", "in"}, {"command", 712}})).empty());
    // The device's answer to the check, whatever it is, lets the upgrade go on.
    ASSERT_EQ(OLVNET_Logout(session), 0);
    session = LoggedIn();
    ASSERT_EQ(OLVNET_UpdateMemory(session, checked.data(), 1000, nullptr), 0);
    const std::vector<Json> requests = ExpectFromClient(712);
    ASSERT_EQ(ExpectFromClient(704, 2).size(), 2u);
    EXPECT_EQ(requests[0]["violations"].size(), 0u) << requests[0].Dump();
}

TEST_F(UpgradeTest, BadImagesAndArgumentsAreRefusedBeforeAnythingIsSent) {
    OLVNET_HANDLE session = LoggedIn();
    std::vector<uint8_t> image = MakeImage(48);
    const std::string short_file = WriteImage("short.img", std::vector<uint8_t>(47, 'A'));
    image[3] = 'X';
    const std::string foreign = WriteImage("foreign.img", image);
    const std::string missing = folder_ + "/missing.img";
    EXPECT_EQ(OLVNET_Update(session, short_file.c_str(), nullptr), NETERR_FILE_SHORT);
    EXPECT_EQ(OLVNET_Update(session, foreign.c_str(), nullptr), NETERR_FILE_FORMAT);
    EXPECT_EQ(OLVNET_Update(session, missing.c_str(), nullptr), NETERR_FILE_OPEN);
    EXPECT_EQ(OLVNET_Update(session, "", nullptr), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_Update(nullptr, foreign.c_str(), nullptr), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_UpdateMemory(session, image.data(), 0, nullptr), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_UpdateMemory(session, image.data(), 47, nullptr), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_UpdateMemory(session, image.data(), 48, nullptr), NETERR_FILE_FORMAT);
    EXPECT_TRUE(sim().Log(Json::Object({{"dir", "in"}, {"command", 704}})).empty());
    EXPECT_TRUE(events().EventsOf(NETEVENT_UPGRADE).empty());

    // A second upgrade while one runs is refused.
    ScriptUpgrade(Json::Object({{"outcome", "none"}, {"percents", Json::Array()}}));
    image[3] = 'F';
    ASSERT_EQ(OLVNET_UpdateMemory(session, image.data(), 48, nullptr), 0);
    EXPECT_EQ(OLVNET_UpdateMemory(session, image.data(), 48, nullptr), NETERR_BUSY);
}

TEST_F(UpgradeTest, NoRebootRequestIsSentAndNotWaitedFor) {
    SetHandler(Json::Object({{"command", 716}, {"result", kRefusal}}));
    OLVNET_HANDLE session = LoggedIn();
    EXPECT_EQ(OLVNET_IngoreUpdateReboot(session), 0);
    const std::vector<Json> requests = ExpectFromClient(716);
    EXPECT_EQ(requests[0]["violations"].size(), 0u) << requests[0].Dump();
    // The device's answer to it completes nothing that follows.
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), 0);
}

}  // namespace
}  // namespace netsdk_test
