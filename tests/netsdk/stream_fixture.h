// What the stream tests share: a sink that keeps copies of the blocks a data
// callback hands over, the fixture index made by scripts/make-fixtures, the
// MD5 of a payload (libavutil's, an independent implementation), and a
// fixture with helpers to open streams on a logged-in session.
//
// Threading: sinks are filled on library receive threads and read by the
// test's thread under their lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "tests/netsdk/netsdk_sim_fixture.h"

namespace netsdk_test {

struct FixtureFrame {
    uint32_t size = 0;
    bool key = false;
    std::string md5;
};

// The per-frame index of tests/fixtures/netsdk/NAME.index.
std::vector<FixtureFrame> LoadFixtureIndex(const std::string& name);
std::string Md5Hex(const uint8_t* data, size_t size);

// One delivered block: what the callback passed besides the handle.
struct Delivered {
    void* handle = nullptr;
    uint32_t first = 0;   // preview: channel; serial: port; replay: kind; picture: prefix byte 0
    uint32_t second = 0;  // preview: stream; replay: value; picture: prefix byte 1
    uint32_t third = 0;   // picture: prefix byte 2
    void* user = nullptr;
    std::vector<uint8_t> data;
};

class BlockSink {
public:
    void Add(Delivered block);
    // True once count blocks have arrived.
    bool WaitFor(size_t count, int timeout_ms = 10000);
    std::vector<Delivered> Blocks();
    size_t Count();
    void Clear();

    // Data callbacks of every kind; the user value must be a BlockSink*.
    static int Preview(OLVNET_HANDLE handle, uint32_t channel, uint32_t stream,
                       const uint8_t* block, int32_t length, void* user);
    static int Talk(OLVNET_HANDLE handle, const uint8_t* data, int32_t length, void* user);
    static int Serial(OLVNET_HANDLE handle, uint32_t port, const uint8_t* data, int32_t length,
                      void* user);
    static int Picture(OLVNET_HANDLE handle, uint32_t first, uint32_t second, uint32_t third,
                       const uint8_t* picture, int32_t length, void* user);
    static int Replay(OLVNET_HANDLE handle, int32_t kind, const uint8_t* data, int32_t length,
                      void* user, int32_t value);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Delivered> blocks_;
};

// A frame header read from a block (no checks beyond its size).
DeviceFrameHeader HeaderOf(const std::vector<uint8_t>& block);

class StreamSimTest : public NetSdkSimTest {
protected:
    void SetUp() override;

    NetPreviewInfo PreviewInfo(uint16_t channel, uint8_t stream, BlockSink* sink);
    // A started preview; fails the test when the start fails.
    OLVNET_HANDLE StartPreview(uint16_t channel, uint8_t stream, BlockSink* sink);
    devicesim::Json SetStream(devicesim::Json settings);

    OLVNET_HANDLE session_ = nullptr;
};

}  // namespace netsdk_test
