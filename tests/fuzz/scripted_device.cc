/*
 * Feeds scripted bytes to the network library as if connected devices had sent them. The
 * constructor points the library's channel factory at NewChannel, and a send on a ScriptedChannel
 * then reads a turn from the script and passes it through buffer_ to ReceiveHook. A turn's bytes
 * are read in full before the first of them is delivered, so delivery can move to another thread
 * without that thread reading the turn from the script. The device-wide receiving counter keeps a
 * send made inside a handler from starting a turn within a turn.
 */
#include "tests/fuzz/scripted_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "netsdk/session/net_app.h"
#include "netsdk/wire/message_header.h"
#include "util/vresult.h"

namespace fuzz {
namespace {

constexpr uint32_t kCapacities[8] = {65536, 65536, 65536, 24, 25, 100, 1024, 4096};
// Indexed by the top four bits of a turn's head. With the first entry a read is bounded just by
// the free buffer space and the bytes left.
constexpr size_t kReadSizes[16] = {std::numeric_limits<size_t>::max(),
                                   1,
                                   2,
                                   3,
                                   7,
                                   16,
                                   23,
                                   24,
                                   25,
                                   100,
                                   512,
                                   1000,
                                   1460,
                                   4096,
                                   16384,
                                   65536};

// The record searches, whose answers the receiving side hands over one at a time.
constexpr uint16_t kSearchRecords = 600;
constexpr uint16_t kSearchSegments = 609;

// The factory takes no argument, so NewChannel finds its device here. One device can be installed
// at a time.
ScriptedDevice* g_device = nullptr;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "scripted device: %s\n", what);
    std::abort();
}

void AppendMessage(InputReader& script, uint8_t kind, uint16_t sent_command,
                   std::vector<uint8_t>* out) {
    if (kind & 1) {
        const std::span<const uint8_t> raw = script.sized();
        out->insert(out->end(), raw.begin(), raw.end());
        return;
    }
    NETSDK::DeviceMessageHeader header;
    const uint16_t command = script.u16();
    // In an unasked turn sent_command is 0 as well, so a scripted 0 then stays 0.
    header.command = command != 0 ? command : sent_command;
    header.flags = script.u8();
    header.result = script.u32();
    header.value = script.u32();
    const uint32_t length = (kind & 2) ? script.u32() : script.u16();
    const std::span<const uint8_t> payload = script.bytes(length);
    // The header carries the size of the span really obtained, not the number the script asked
    // for, so a framed message agrees with its payload.
    header.length = static_cast<uint32_t>(payload.size());
    uint8_t head[NETSDK::kHeaderSize];
    header.Encode(head);
    out->insert(out->end(), head, head + sizeof head);
    out->insert(out->end(), payload.begin(), payload.end());
}

}  // namespace

ScriptedDevice::ScriptedDevice(InputReader& script) : script_(script) {
    g_device = this;
    NETSDK::CNetApp::Instance().seams.channel_factory = &ScriptedDevice::NewChannel;
}

ScriptedDevice::~ScriptedDevice() {
    // Join first: the receiving thread may still close a connection, which changes open_ and uses
    // this device.
    Settle();
    NETSDK::CNetApp::Instance().seams.channel_factory = nullptr;
    g_device = nullptr;
    if (!open_.empty()) {
        Fail("a connection is still open after its session ended");
    }
}

// The channel starts with a count of zero, so whoever takes the first reference decides its
// lifetime.
NETSDK::CAbstractChannel* ScriptedDevice::NewChannel() {
    return new ScriptedChannel(g_device);
}

void ScriptedDevice::ReceiveUnasked() {
    ScriptedChannel* channel;
    {
        std::lock_guard<std::mutex> hold(open_lock_);
        if (open_.empty()) {
            return;
        }
        channel = open_[script_.below(static_cast<uint32_t>(open_.size()))];
        // Taken under the lock, because open_ holds no reference: Close removes the channel from
        // the list before it gives the connection's reference back. The turn itself runs unlocked,
        // since a close inside it takes the same mutex in Closed.
        channel->AddRef();
    }
    channel->ReceiveTurn(0);
    channel->Release();
}

void ScriptedDevice::Settle() {
    if (later_.joinable()) {
        later_.join();
    }
}

void ScriptedDevice::ReceiveLater(ScriptedChannel* channel, std::vector<uint8_t> bytes,
                                  uint8_t head) {
    // Assigning to a std::thread that is still joinable terminates the program, so the turn before
    // must be joined.
    Settle();
    // Taken before the thread starts, so the channel outlives the sender's own reference.
    channel->AddRef();
    later_ = std::thread([channel, bytes = std::move(bytes), head] {
        channel->ReceiveRead(bytes, head);
        channel->Release();
    });
}

void ScriptedDevice::Opened(ScriptedChannel* channel) {
    std::lock_guard<std::mutex> hold(open_lock_);
    open_.push_back(channel);
}

void ScriptedDevice::Closed(ScriptedChannel* channel) {
    std::lock_guard<std::mutex> hold(open_lock_);
    open_.erase(std::remove(open_.begin(), open_.end(), channel), open_.end());
}

int ScriptedChannel::Release() {
    const int count = refs_.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
    }
    return count;
}

// A second connect returns before it reads the script. Otherwise one byte decides: 0x05 connects
// with a capacity of 100, 0x85 is refused and leaves no reference behind.
int ScriptedChannel::Connect(const VELDRA::CVTcpOption&, int) {
    if (connected_) {
        return VELDRA::V_ERR_CONNECTED;
    }
    const uint8_t choice = device_->script().u8();
    if (choice & 0x80) {
        return VELDRA::V_ERR_CONNECT;
    }
    capacity_ = kCapacities[choice & 7];
    connected_ = true;
    AddRef();  // the connection's, given back when it closes
    device_->Opened(this);
    return 0;
}

void ScriptedChannel::Close() {
    // The exchange lets one caller through, so a Close made from DisconnectHook or after the turn
    // returns at once.
    if (!connected_.exchange(false)) {
        return;
    }
    AddRef();  // for the rest of the close
    DisconnectHook();
    device_->Closed(this);
    buffer_.clear();
    Release();
    // This gives back the connection's reference and may delete the channel, so no member may be
    // used after it.
    Release();
}

int ScriptedChannel::TransportSend(std::span<const uint8_t* const> pieces,
                                   std::span<const uint32_t> lengths, int, VELDRA::SendProgress) {
    if (!connected_) {
        return VELDRA::V_ERR_NOT_CONNECTED;
    }
    std::vector<uint8_t> sent;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (lengths[i] > 0) {
            touch(pieces[i], lengths[i]);
            sent.insert(sent.end(), pieces[i], pieces[i] + std::min<uint32_t>(lengths[i], 64));
        }
    }
    uint16_t command = 0;
    // The pieces are joined first because the header may be spread over several. Too few bytes for
    // a header leave the command at 0.
    if (sent.size() >= NETSDK::kHeaderSize) {
        command = NETSDK::DeviceMessageHeader::Decode(sent.data()).command;
    }
    if ((command == kSearchRecords || command == kSearchSegments) && !device_->receiving()) {
        // Head and turn are read here, on the sending thread, before the new thread exists.
        const uint8_t head = device_->script().u8();
        device_->ReceiveLater(this, ReadTurn(command, head), head);
        return 0;
    }
    // The turn may close the connection and drop its reference, so the channel is held until the
    // turn is through.
    AddRef();
    ReceiveTurn(command);
    Release();
    return 0;
}

void ScriptedChannel::ReceiveTurn(uint16_t sent_command) {
    if (device_->receiving() || !connected_) {
        return;
    }
    const uint8_t head = device_->script().u8();
    ReceiveRead(ReadTurn(sent_command, head), head);
}

// A head of 0x4A means two messages, reads of 7 bytes (kReadSizes[4]) and a close afterwards. The
// counter stays raised through that close, so sends made from DisconnectHook start no turn either.
void ScriptedChannel::ReceiveRead(const std::vector<uint8_t>& bytes, uint8_t head) {
    device_->BeginReceive();
    const bool open = Receive(bytes, kReadSizes[head >> 4]);
    if (open && (head & 8)) {
        Close();
    }
    device_->EndReceive();
}

std::vector<uint8_t> ScriptedChannel::ReadTurn(uint16_t sent_command, uint8_t head) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < (head & 7); ++i) {
        AppendMessage(device_->script(), device_->script().u8(), sent_command, &bytes);
    }
    return bytes;
}

bool ScriptedChannel::Receive(std::span<const uint8_t> bytes, size_t read_size) {
    size_t at = 0;
    while (at < bytes.size()) {
        if (!connected_) {
            return false;
        }
        if (buffer_.size() >= capacity_) {
            // The transport cannot read again until the handler consumes.
            Fail("the receive buffer is full and nothing of it is consumed");
        }
        // At least 1, as each of the three is above zero here. With capacity 24, reads of 16 and
        // 40 bytes to deliver, the first read takes 16; if nothing is consumed the second takes
        // the 8 still free.
        const size_t n = std::min({read_size, capacity_ - buffer_.size(), bytes.size() - at});
        buffer_.insert(buffer_.end(), bytes.begin() + at, bytes.begin() + at + n);
        at += n;
        uint32_t consumed = 0;
        const int result =
            ReceiveHook(buffer_.data(), static_cast<uint32_t>(buffer_.size()), &consumed);
        // A handler that closed the connection has emptied buffer_, so a nonzero consumed is now
        // too large and must not reach the erase. If it consumed nothing, connected_ ends the turn
        // instead.
        if (result != 0 || consumed > buffer_.size()) {
            Close();
            return false;
        }
        buffer_.erase(buffer_.begin(), buffer_.begin() + consumed);
    }
    return connected_;
}

}  // namespace fuzz
