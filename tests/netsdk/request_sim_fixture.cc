/*
 * Turns the simulator's log and control calls into short steps for the request tests. A test takes
 * Mark before the call it examines, because Received and SentSince look only at records since that
 * sequence number. Received also fetches the payload as hex, ready to compare with strings built
 * by Zeros and HexText. The other methods read or change how the simulator answers.
 */
#include "tests/netsdk/request_sim_fixture.h"

#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

namespace netsdk_test {

using devicesim::Json;

std::string Zeros(size_t bytes) {
    return std::string(bytes * 2, '0');
}

std::string HexText(const std::string& text) {
    return Hex(text.data(), text.size());
}

std::string ProcessTempPath(const std::string& stem) {
    // The process id keeps test processes running at the same time from sharing a file.
    return ::testing::TempDir() + stem + "." + std::to_string(getpid());
}

int64_t RequestSimTest::Mark() {
    const auto records = sim().Log();
    return records.empty() ? 0 : records.back()["seq"].AsInt();
}

Json RequestSimTest::Received(uint16_t command, int64_t mark, std::string* payload) {
    const auto records = ExpectFromClient(command, 1, Json::Object({{"since", mark}}));
    if (records.empty()) {
        // The caller's payload string is left as it was, so it should be empty or known
        // beforehand.
        return Json();
    }
    const std::vector<uint8_t> bytes = sim().Payload(records[0]["seq"].AsInt());
    *payload = Hex(bytes.data(), bytes.size());
    return records[0];
}

size_t RequestSimTest::SentSince(int64_t mark) {
    return sim().Log(Json::Object({{"dir", "in"}, {"since", mark}})).size();
}

std::string RequestSimTest::Answer(uint16_t command, const std::string& key) {
    return Expect(sim().Call("answer", Json::Object({{"command", command}, {"key", key}})))["hex"]
        .AsString();
}

void RequestSimTest::SetAnswer(uint16_t command, const std::string& key, const Json& payload) {
    Expect(sim().Call("set_answer",
                      Json::Object({{"command", command}, {"key", key}, {"payload", payload}})));
}

void RequestSimTest::SetPieces(uint16_t command, const Json& plan) {
    Expect(sim().Call("set_pieces", Json::Object({{"command", command}, {"plan", plan}})));
}

void RequestSimTest::UseEncryptingDevice() {
    Expect(sim().Call("set_device", Json::Object({{"version", "V1.0.4.4-build:20250801000000"}})));
}

}  // namespace netsdk_test
