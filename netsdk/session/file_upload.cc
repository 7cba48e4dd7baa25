/*
 * Reads a file from disk and sends it over a device channel as one message: header, head, then
 * contents. Open comes first, since SetHead and PayloadLength use the size it measures. Send wraps
 * the locked part, which sends the head with the header and then streams the chunks, each with its
 * own deadline for timeouts.
 */
#include "netsdk/session/file_upload.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "netsdk/session/abstract_channel.h"
#include "netsdk/session/net_app.h"
#include "netsdk/wire/byte_order.h"
#include "util/vprocess.h"
#include "util/vresult.h"

namespace NETSDK {
namespace {

constexpr uint32_t kRetryPauseMs = 10;

}  // namespace

int CFileUpload::Open(const char* path) {
    file_.reset(std::fopen(path, "rb"));
    if (!file_ || std::fseek(file_.get(), 0, SEEK_END) != 0) {
        file_.reset();
        return NETERR_FILE_OPEN;
    }
    const long size = std::ftell(file_.get());
    std::rewind(file_.get());
    // Also catches the -1 that ftell gives on failure.
    if (size <= 0) {
        return NETERR_FILE_SHORT;
    }
    // PayloadLength adds the 264 head bytes in 32 bits, so the largest file accepted is 4294967031
    // bytes.
    if (static_cast<unsigned long>(size) > UINT32_MAX - kHeadSize) {
        return NETERR_INVALID_ARG;
    }
    size_ = static_cast<uint32_t>(size);
    return 0;
}

void CFileUpload::SetHead(uint32_t value, const char* name) {
    head_.fill(0);
    StoreU32(head_.data(), value);
    std::memcpy(head_.data() + 4, name, strnlen(name, kNameSize));
    StoreU32(head_.data() + 4 + kNameSize, size_);
}

int CFileUpload::Send(CAbstractChannel& channel, const DeviceMessageHeader& header) {
    bool started = false;
    const int result = SendLocked(channel, header, &started);
    if (result != 0 && started) {
        channel.Close();  // after the send lock is given back: closing waits for the receive thread
    }
    return result;
}

int CFileUpload::SendLocked(CAbstractChannel& channel, const DeviceMessageHeader& header,
                            bool* started) {
    // Stays empty for a channel without a send lock. Its end at return gives the lock back before
    // Send closes the channel.
    std::optional<VELDRA::CVAutoLock> hold;
    if (VELDRA::CVLock* lock = channel.GetSendLock()) {
        hold.emplace(lock);
    }
    if (channel.SendFrame(header, head_.data(), kHeadSize, CAbstractChannel::kSendRetries,
                          CNetApp::Instance().run.send_timeout_ms,
                          VELDRA::SendProgress::kReported) != 0) {
        return NETERR_SEND;
    }
    *started = true;
    return SendContents(channel);
}

int CFileUpload::SendContents(CAbstractChannel& channel) {
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kChunkSize]);
    if (!chunk) {
        return NETERR_NO_MEMORY;
    }
    // A file of 2500000 bytes goes out as chunks of 1048576, 1048576 and 402848 bytes.
    for (uint32_t remaining = size_; remaining > 0;) {
        const uint32_t length = std::min(remaining, kChunkSize);
        // The head already promised size_ bytes, so a file that shrank after Open fails here and
        // Send closes the connection.
        if (std::fread(chunk.get(), 1, length, file_.get()) != length) {
            return NETERR_FILE_SHORT;
        }
        const int sent = SendChunk(channel, chunk.get(), length);
        if (sent != 0) {
            return sent;
        }
        remaining -= length;
    }
    return 0;
}

int CFileUpload::SendChunk(CAbstractChannel& channel, const uint8_t* data, uint32_t length) {
    const CNetApp::RunParams& run = CNetApp::Instance().run;
    // The deadline starts anew for each chunk. A negative wait counts as zero, which still allows
    // one attempt.
    const uint64_t give_up_us =
        VELDRA::v_tick_us() + static_cast<uint64_t>(std::max(run.reply_wait_ms.load(), 0)) * 1000;
    for (;;) {
        const int sent = channel.SendRaw(data, length, CAbstractChannel::kSendRetries,
                                         run.send_timeout_ms, VELDRA::SendProgress::kReported);
        // Only a timeout is tried again; other errors end the upload at once.
        if (sent != VELDRA::V_ERR_SEND_TIMEOUT) {
            return sent == 0 ? 0 : NETERR_SEND;
        }
        if (VELDRA::v_tick_us() >= give_up_us) {
            return NETERR_SEND;
        }
        VELDRA::v_sleep(kRetryPauseMs);
    }
}

}  // namespace NETSDK
