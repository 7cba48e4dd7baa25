// File uploads: a file of several MiB reaches the device whole (the device
// hashes it and looks for foreign message headers inside it) while other
// threads send commands and requests on the same session; a device that
// stops reading makes the upload fail in bounded time instead of blocking
// the session.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "tests/netsdk/request_sim_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

std::string Sha256(const std::vector<uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return Hex(digest, length);
}

class UploadTest : public RequestSimTest {
protected:
    void TearDown() override {
        std::remove(path_.c_str());
        OLVNET_SetRunParamEx(3, 0);
        RequestSimTest::TearDown();
    }

    // A file of random bytes; its SHA-256.
    std::string WriteFile(size_t size) {
        std::vector<uint8_t> bytes(size);
        std::mt19937 random(size);
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        // Message headers inside the file are the device's sign of foreign bytes:
        // the file itself must not hold one.
        for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
            if (bytes[i] == 0x77 && bytes[i + 1] == 0x88 && bytes[i + 2] == 0 &&
                bytes[i + 3] == 0) {
                bytes[i] = 0x76;
            }
        }
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return Sha256(bytes);
    }

    const std::string path_ = ProcessTempPath("netreq_upload.bin");
};

TEST_F(UploadTest, ALargeFileArrivesWholeWhileOtherRequestsRun) {
    OLVNET_HANDLE session = LoggedIn();
    const size_t size = 2 * 1048576 + 3 * 1048576 + 12345;
    const std::string digest = WriteFile(size);
    // The device stops reading for a while, so that the other threads' messages
    // are due in the middle of the upload.
    OLVNET_SetRunParamEx(3, 2000);
    Expect(sim().Call("pause_reading", Json::Object({{"rcvbuf", 65536}})));
    auto upload = std::async(std::launch::async, [&] {
        return OLVNET_UploadFile(session, path_.c_str(), "firmware/extra.pkg", 77);
    });
    std::atomic<bool> uploading{true};
    auto commands = std::async(std::launch::async, [&] {
        int sent = 0;
        const NetPtzCommand stop{0, 1, 0xFF, 0, 0, 0, {}};
        while (uploading) {
            EXPECT_EQ(OLVNET_PTZControl(session, &stop), 0);
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return sent;
    });
    auto request = std::async(std::launch::async, [&] {
        uint8_t buffer[512];
        int32_t length = sizeof buffer;
        return OLVNET_GetServerConfig(session, 5, buffer, &length, 1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Expect(sim().Call("resume_reading"));
    EXPECT_EQ(upload.get(), 0);
    uploading = false;
    EXPECT_EQ(request.get(), 0);
    const int commands_sent = commands.get();
    EXPECT_GT(commands_sent, 0);

    const auto uploads = ExpectFromClient(719);
    ASSERT_EQ(uploads.size(), 1u);
    const Json& decoded = uploads[0]["decoded"];
    EXPECT_EQ(uploads[0]["length"].AsInt(), static_cast<int64_t>(size + 264));
    EXPECT_EQ(decoded["value"].AsInt(), 77);
    EXPECT_EQ(decoded["name"].AsString(), "firmware/extra.pkg");
    EXPECT_EQ(decoded["size"].AsInt(), static_cast<int64_t>(size));
    EXPECT_EQ(decoded["file_bytes"].AsInt(), static_cast<int64_t>(size));
    EXPECT_EQ(decoded["file_sha256"].AsString(), digest);
    EXPECT_EQ(decoded["interleaved"].size(), 0u);
    ExpectFromClient(705, commands_sent);
    ExpectNoViolations();
}

TEST_F(UploadTest, AnUploadToADeviceThatStopsReadingFailsInBoundedTime) {
    OLVNET_HANDLE session = LoggedIn();
    WriteFile(8 * 1048576);
    SetReplyWait(500);
    OLVNET_SetRunParamEx(3, 50);
    Expect(sim().Call("pause_reading", Json::Object({{"rcvbuf", 65536}})));
    EXPECT_EQ(OLVNET_UploadFile(session, path_.c_str(), "big.bin", 0), NETERR_SEND);
    // The message is cut off: the connection cannot go on.
    ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_DISCONNECTED, 1));
    Expect(sim().Call("resume_reading"));
    EXPECT_TRUE(SessionClosed());
}

TEST_F(UploadTest, ALongNameIsCutToItsField) {
    OLVNET_HANDLE session = LoggedIn();
    WriteFile(10);
    const std::string name(300, 'n');
    ASSERT_EQ(OLVNET_UploadFile(session, path_.c_str(), name.c_str(), 1), 0);
    const auto uploads = ExpectFromClient(719);
    ASSERT_EQ(uploads.size(), 1u);
    const std::vector<uint8_t> payload = sim().Payload(uploads[0]["seq"].AsInt());
    ASSERT_EQ(payload.size(), 274u);
    EXPECT_EQ(std::string(payload.begin() + 4, payload.begin() + 260), name.substr(0, 256));
    EXPECT_EQ(Hex(payload.data() + 260, 4), "0a000000");
}

}  // namespace
}  // namespace netsdk_test
