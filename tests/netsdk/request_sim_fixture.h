// The simulator fixture with what the request tests share: a mark in the
// wire log, the client's message after it with its whole payload, the
// device's answers, and checks that nothing was sent.
#pragma once

#include <cstdint>
#include <string>

#include "tests/netsdk/netsdk_sim_fixture.h"

namespace netsdk_test {

std::string Zeros(size_t bytes);
std::string HexText(const std::string& text);
// A file name in the test folder that no other test process uses at once.
std::string ProcessTempPath(const std::string& stem);

class RequestSimTest : public NetSdkSimTest {
protected:
    // The sequence number of the newest wire-log record.
    int64_t Mark();
    // The client's message of that command after mark; *payload its hex.
    devicesim::Json Received(uint16_t command, int64_t mark, std::string* payload);
    // Messages the client sent after mark.
    size_t SentSince(int64_t mark);
    // The device's answer (hex) to a command and key.
    std::string Answer(uint16_t command, const std::string& key);
    void SetAnswer(uint16_t command, const std::string& key, const devicesim::Json& payload);
    void SetPieces(uint16_t command, const devicesim::Json& plan);
    // A device newer than the reference version: configuration is encrypted.
    void UseEncryptingDevice();
};

}  // namespace netsdk_test
