/*
 * Collects what the library delivers through its callbacks, so that tests can compare it with
 * frames listed in an index file. Each static callback finds its BlockSink through the user
 * pointer, copies the bytes and adds them under the sink's lock. The test waits for a number of
 * blocks and then works on a copy of the list. StreamSimTest logs in first, since its previews run
 * on that session. A sink must outlive any stream that was started with it.
 */
#include "tests/netsdk/stream_fixture.h"

extern "C" {
#include <libavutil/md5.h>
}

#include <chrono>
#include <cstring>
#include <fstream>

namespace netsdk_test {

using devicesim::Json;

std::vector<FixtureFrame> LoadFixtureIndex(const std::string& name) {
    std::ifstream file(std::string(LUMO_SOURCE_DIR) + "/tests/fixtures/netsdk/" + name + ".index");
    std::vector<FixtureFrame> frames;
    FixtureFrame frame;
    int key = 0;
    // Each entry is a size, a key flag and an MD5 text. Reading stops at the first entry that does
    // not parse, and a file that cannot be opened gives an empty list.
    while (file >> frame.size >> key >> frame.md5) {
        frame.key = key != 0;
        frames.push_back(frame);
    }
    return frames;
}

std::string Md5Hex(const uint8_t* data, size_t size) {
    uint8_t digest[16];
    av_md5_sum(digest, data, static_cast<int>(size));
    static const char* const kHex = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        // High half first, so the byte 0x5b becomes "5b".
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

void BlockSink::Add(Delivered block) {
    std::lock_guard<std::mutex> hold(lock_);
    blocks_.push_back(std::move(block));
    changed_.notify_all();
}

bool BlockSink::WaitFor(size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> hold(lock_);
    // Counts all blocks since the last Clear, including those that came before the call. The
    // result is false when the time runs out first.
    return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                             [&] { return blocks_.size() >= count; });
}

std::vector<Delivered> BlockSink::Blocks() {
    std::lock_guard<std::mutex> hold(lock_);
    return blocks_;
}

size_t BlockSink::Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return blocks_.size();
}

void BlockSink::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    blocks_.clear();
}

namespace {

std::vector<uint8_t> Copy(const uint8_t* data, int32_t length) {
    // A null pointer or a length of zero or less becomes an empty vector, so such a call is still
    // recorded as a block.
    return data && length > 0 ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>();
}

}  // namespace

int BlockSink::Preview(OLVNET_HANDLE handle, uint32_t channel, uint32_t stream,
                       const uint8_t* block, int32_t length, void* user) {
    static_cast<BlockSink*>(user)->Add({handle, channel, stream, 0, user, Copy(block, length)});
    return 0;
}

int BlockSink::Talk(OLVNET_HANDLE handle, const uint8_t* data, int32_t length, void* user) {
    static_cast<BlockSink*>(user)->Add({handle, 0, 0, 0, user, Copy(data, length)});
    return 0;
}

int BlockSink::Serial(OLVNET_HANDLE handle, uint32_t port, const uint8_t* data, int32_t length,
                      void* user) {
    // The port takes the place that Preview uses for the channel.
    static_cast<BlockSink*>(user)->Add({handle, port, 0, 0, user, Copy(data, length)});
    return 0;
}

int BlockSink::Picture(OLVNET_HANDLE handle, uint32_t first, uint32_t second, uint32_t third,
                       const uint8_t* picture, int32_t length, void* user) {
    static_cast<BlockSink*>(user)->Add({handle, first, second, third, user, Copy(picture, length)});
    return 0;
}

int BlockSink::Replay(OLVNET_HANDLE handle, int32_t kind, const uint8_t* data, int32_t length,
                      void* user, int32_t value) {
    // Both numbers are stored unsigned, so a value of -1 reads back as 0xFFFFFFFF.
    static_cast<BlockSink*>(user)->Add({handle, static_cast<uint32_t>(kind),
                                        static_cast<uint32_t>(value), 0, user, Copy(data, length)});
    return 0;
}

DeviceFrameHeader HeaderOf(const std::vector<uint8_t>& block) {
    DeviceFrameHeader header;
    std::memset(&header, 0, sizeof header);
    // A block shorter than the header fills only its first bytes and leaves the others zero.
    std::memcpy(&header, block.data(), std::min(sizeof header, block.size()));
    return header;
}

void StreamSimTest::SetUp() {
    NetSdkSimTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // before logging in.
    if (HasFatalFailure()) {
        return;
    }
    session_ = LoggedIn();
    ASSERT_NE(session_, nullptr);
}

NetPreviewInfo StreamSimTest::PreviewInfo(uint16_t channel, uint8_t stream, BlockSink* sink) {
    NetPreviewInfo info;
    std::memset(&info, 0, sizeof info);
    info.channel = channel;
    info.stream = stream;
    info.option_b = 1;
    info.option_c = 1;
    info.version = 1;
    info.callback = BlockSink::Preview;
    info.user = sink;
    return info;
}

OLVNET_HANDLE StreamSimTest::StartPreview(uint16_t channel, uint8_t stream, BlockSink* sink) {
    const NetPreviewInfo info = PreviewInfo(channel, stream, sink);
    OLVNET_HANDLE preview = nullptr;
    // The checks are not fatal because the function returns a value. After a failure the caller
    // goes on with whatever handle it got, which may be null.
    EXPECT_EQ(OLVNET_StartPreview(session_, &info, &preview), 0);
    EXPECT_NE(preview, nullptr);
    return preview;
}

Json StreamSimTest::SetStream(Json settings) {
    return Expect(sim().Call("set_stream", settings));
}

}  // namespace netsdk_test
