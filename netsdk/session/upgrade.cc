/*
 * Checks a firmware image, sends it to the device from a thread of its own and turns progress and
 * results into events. The two start methods claim running_, then Begin checks the image head and
 * starts the thread, which goes through SendImage, Transfer and SendChunk. The device's messages
 * come in separately through OnPercent, OnDone and OnResult. running_ ties these paths together:
 * it stays set from the claim until a failed start or Finish clears it, and once it is clear, late
 * progress and results raise nothing. lock_ guards this state and is released before Raise.
 */
#include "netsdk/session/upgrade.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "netsdk/session/abstract_channel.h"
#include "netsdk/session/logon_obj.h"
#include "netsdk/session/net_app.h"
#include "netsdk/session/ref_holder.h"
#include "netsdk/wire/event_records.h"
#include "netsdk/wire/message_header.h"
#include "platform/base/clock.h"
#include "util/vresult.h"

namespace NETSDK {
namespace {

// Has no terminating zero, so sizeof in Begin compares exactly these four characters.
constexpr char kImageMark[] = {'A', 'B', 'U', 'F'};
// Keeps the image size plus the header within 32 bits, as total_ holds that sum.
constexpr uint32_t kLargestImage = std::numeric_limits<uint32_t>::max() - kHeaderSize;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Results of the pre-check that stop the upgrade; any answer of the device lets it go on.
bool StopsUpgrade(int result) {
    return result == NETERR_SEND || result == NETERR_TIMEOUT || result == NETERR_NOT_CONNECTED ||
           result == NETERR_NO_ANSWER;
}

}  // namespace

// The image as the transfer reads it: chunks of a file through one buffer,
// or chunks of the memory copy in place.
class CUpgrade::ImageReader {
public:
    // False when the file cannot be opened or its buffer not allocated.
    bool Open(const std::string& path, std::vector<uint8_t> image) {
        // An empty path selects the memory image; file_ then stays null, which is how Next tells
        // the two modes apart.
        if (path.empty()) {
            image_ = std::move(image);
            size_ = image_.size();
            chunk_ = kMemoryChunk;
            return true;
        }
        file_.reset(std::fopen(path.c_str(), "rb"));
        if (!file_ || std::fseek(file_.get(), 0, SEEK_END) != 0) {
            return false;
        }
        const long size = std::ftell(file_.get());
        std::rewind(file_.get());
        size_ = size < 0 ? 0 : static_cast<uint64_t>(size);
        // A file of up to 512000 bytes goes out as a single chunk; one of 600000 bytes takes
        // eleven chunks of 51200 and a last one of 36800.
        chunk_ = size_ <= kSmallImage ? kSmallChunk : kFileChunk;
        // No larger than the file needs: 300000 bytes get a buffer of 300001, not 1048576. The
        // extra byte keeps the size above zero for an empty file.
        buffer_.reset(new (std::nothrow) uint8_t[std::min<uint64_t>(chunk_, size_ + 1)]);
        return static_cast<bool>(buffer_);
    }

    uint64_t Size() const { return size_; }
    uint32_t ChunkSize() const { return chunk_; }

    // The next length bytes; null when the file ends early.
    const uint8_t* Next(uint32_t length) {
        // Memory chunks are handed out in place without a bounds check: Transfer never asks for
        // more than Size() in total. File chunks share one buffer, so their pointer is valid only
        // until the next call.
        if (!file_) {
            const uint8_t* data = image_.data() + offset_;
            offset_ += length;
            return data;
        }
        return std::fread(buffer_.get(), 1, length, file_.get()) == length ? buffer_.get()
                                                                           : nullptr;
    }

private:
    File file_;
    std::unique_ptr<uint8_t[]> buffer_;
    std::vector<uint8_t> image_;
    uint64_t size_ = 0;
    uint64_t offset_ = 0;
    uint32_t chunk_ = 0;
};

// thread_ is the last member and so is destroyed first: its destructor calls Stop() while the
// members the thread uses still exist.
CUpgrade::CUpgrade(CLogonObj* session) : session_(session), thread_(session, this) {}

int CUpgrade::StartFromFile(const char* path, void* user) {
    if (!session_->IsConnected()) {
        return NETERR_NOT_CONNECTED;
    }
    if (!Claim()) {
        return NETERR_BUSY;
    }
    uint8_t head[kImageHeadSize];
    File file(std::fopen(path, "rb"));
    int result = 0;
    if (!file) {
        result = NETERR_FILE_OPEN;
    } else if (std::fread(head, 1, sizeof head, file.get()) != sizeof head) {
        result = NETERR_FILE_SHORT;
    } else {
        file.reset();
        result = Begin(head, path, {}, user);
    }
    // Only a failed start gives the claim back here. After a successful one Finish does it,
    // possibly before this function returns.
    if (result != 0) {
        VELDRA::CVAutoLock hold(&lock_);
        running_ = false;
    }
    return result;
}

int CUpgrade::StartFromMemory(const uint8_t* image, int32_t length, void* user) {
    // The cast keeps the comparison signed; compared as unsigned, a negative length would become a
    // huge value and pass.
    if (!image || length < static_cast<int32_t>(kImageHeadSize)) {
        return NETERR_INVALID_ARG;
    }
    if (!session_->IsConnected()) {
        return NETERR_NOT_CONNECTED;
    }
    if (!Claim()) {
        return NETERR_BUSY;
    }
    std::vector<uint8_t> copy;
    int result = 0;
    try {
        copy.assign(image, image + length);
    } catch (const std::bad_alloc&) {
        result = NETERR_NO_MEMORY;
    }
    if (result == 0) {
        result = Begin(image, {}, std::move(copy), user);
    }
    if (result != 0) {
        VELDRA::CVAutoLock hold(&lock_);
        running_ = false;
    }
    return result;
}

bool CUpgrade::Claim() {
    VELDRA::CVAutoLock hold(&lock_);
    if (running_) {
        return false;
    }
    running_ = true;
    return true;
}

int CUpgrade::Begin(const uint8_t* head, std::string path, std::vector<uint8_t> image, void* user) {
    if (std::memcmp(head, kImageMark, sizeof kImageMark) != 0) {
        return NETERR_FILE_FORMAT;
    }
    // Byte 25 can be read without a length check because both callers guarantee a 48-byte head.
    if (static_cast<int32_t>(session_->Capability()) >= 1 && head[kCheckByte] != 0) {
        const int checked = session_->CheckUpgrade();
        if (StopsUpgrade(checked)) {
            return checked;
        }
    }
    {
        VELDRA::CVAutoLock hold(&lock_);
        path_ = std::move(path);
        image_ = std::move(image);
        user_ = user;
        total_ = 0;
        sent_ = 0;
    }
    // Cleared before the thread starts: a flag left set by an earlier Abort would make the first
    // SendChunk return NETERR_SEND.
    aborted_ = false;
    abort_event_.Reset();
    return thread_.StartSending() == VELDRA::V_OK ? 0 : NETERR_NO_ANSWER;
}

void CUpgrade::Abort() {
    // Set before the event, so that a SendChunk woken from its retry pause finds the flag and
    // gives up.
    aborted_ = true;
    abort_event_.Set();
    if (thread_.IsRunning()) {
        // A send waiting for a device that stopped reading returns at once.
        if (CRef<CAbstractChannel> channel{session_->GetChannel()}) {
            channel->Shutdown();
        }
    }
    thread_.Stop();
}

void CUpgrade::SendImage() {
    std::string path;
    std::vector<uint8_t> image;
    {
        VELDRA::CVAutoLock hold(&lock_);
        path = std::move(path_);
        image = std::move(image_);
    }
    // Without a connection the upgrade ends with it (OnConnectionEnded).
    CRef<CAbstractChannel> channel(session_->GetChannel());
    ImageReader reader;
    if (!channel) {
        return;
    }
    if (!reader.Open(path, std::move(image))) {
        Finish({.status = NETERR_FILE_OPEN});
        return;
    }
    // The start looked at the head of a file only, so its full size is first tested here. The
    // upper limit also makes the 32-bit casts of the size exact.
    if (reader.Size() < kImageHeadSize || reader.Size() > kLargestImage) {
        Finish({.status = reader.Size() < kImageHeadSize ? NETERR_FILE_SHORT : NETERR_FILE_FORMAT});
        return;
    }
    {
        VELDRA::CVAutoLock hold(&lock_);
        total_ = static_cast<uint32_t>(reader.Size()) + kHeaderSize;
        sent_ = 0;
    }
    const int result = Transfer(channel.get(), &reader);
    if (result != 0) {
        // Finish comes before Close so that the application gets the real error: a Finish from
        // OnConnectionEnded afterwards finds running_ clear and raises nothing.
        Finish({.status = result});
        // A part of the message is on the wire: the device's framing is lost.
        channel->Close();
    }
}

int CUpgrade::Transfer(CAbstractChannel* channel, ImageReader* reader) {
    VELDRA::CVLock* send_lock = channel->GetSendLock();
    if (!send_lock) {
        return NETERR_SEND;
    }
    // Nothing else goes out on the connection until the image is through.
    VELDRA::CVAutoLock hold(send_lock);
    const auto size = static_cast<uint32_t>(reader->Size());
    for (uint32_t done = 0; done < size;) {
        // A memory image of 2500000 bytes goes out as 1048576, 1048576 and 402848 bytes.
        const uint32_t length = std::min(size - done, reader->ChunkSize());
        const uint8_t* data = reader->Next(length);
        if (!data) {
            return NETERR_FILE_SHORT;
        }
        // The chunk at done == 0 goes out with a header announcing the whole image size; later
        // chunks are raw bytes that continue the same message.
        const int sent = SendChunk(channel, data, length, done == 0, size);
        if (sent != 0) {
            return sent;
        }
        done += length;
    }
    return 0;
}

int CUpgrade::SendChunk(CAbstractChannel* channel, const uint8_t* data, uint32_t length, bool first,
                        uint32_t image_size) {
    const CNetApp::RunParams& run = CNetApp::Instance().run;
    // A device that takes no byte for a whole reply wait has stalled.
    const uint64_t stall_limit_ms = static_cast<uint64_t>(std::max(run.reply_wait_ms.load(), 0));
    const uint64_t started = platform::MonotonicMicros() / 1000;
    for (;;) {
        if (aborted_) {
            return NETERR_SEND;
        }
        const int result =
            first ? channel->SendFrame(DeviceMessageHeader::Request(OLVCMD_UPGRADE, image_size),
                                       data, length, CAbstractChannel::kSendRetries,
                                       run.send_timeout_ms, VELDRA::SendProgress::kReported)
                  : channel->SendRaw(data, length, CAbstractChannel::kSendRetries,
                                     run.send_timeout_ms, VELDRA::SendProgress::kReported);
        // Only a send timeout is retried, with the same bytes; success and other errors return at
        // once. The stall clock starts anew for each chunk, so a slow but moving transfer is not
        // cut off.
        if (result != VELDRA::V_ERR_SEND_TIMEOUT) {
            return result;
        }
        if (platform::MonotonicMicros() / 1000 - started >= stall_limit_ms) {
            return NETERR_TIMEOUT;
        }
        abort_event_.Wait(kRetryPauseMs);
    }
}

void CUpgrade::OnSendProgress(uint32_t bytes) {
    Outcome outcome{.status = 1};
    void* user = nullptr;
    {
        VELDRA::CVAutoLock hold(&lock_);
        if (!running_) {
            return;
        }
        sent_ += bytes;
        outcome.total = total_;
        outcome.sent = sent_;
        user = user_;
    }
    Raise(outcome, user);
}

void CUpgrade::OnPercent(uint32_t percent) {
    Report({.percent = percent, .status = 2});
}

void CUpgrade::OnDone(uint32_t value) {
    Finish({.result = value, .status = 0});
}

void CUpgrade::OnResult(uint32_t result) {
    // A zero result does not end the upgrade: it goes on until OnDone, an error or the end of the
    // connection.
    if (result != 0) {
        Finish({.status = static_cast<int32_t>(result)});
    }
}

void CUpgrade::OnConnectionEnded() {
    Finish({.status = -1});
}

void CUpgrade::Finish(const Outcome& outcome) {
    void* user = nullptr;
    {
        VELDRA::CVAutoLock hold(&lock_);
        // Testing and clearing running_ under one lock hold lets just one of several competing
        // ends raise its event, as the upgrade and receive threads may both get here.
        if (!running_) {
            return;
        }
        running_ = false;
        user = user_;
    }
    Raise(outcome, user);
}

void CUpgrade::Report(const Outcome& outcome) {
    void* user = nullptr;
    {
        VELDRA::CVAutoLock hold(&lock_);
        if (!running_) {
            return;
        }
        user = user_;
    }
    Raise(outcome, user);
}

void CUpgrade::Raise(const Outcome& outcome, void* user) {
    CNetApp& app = CNetApp::Instance();
    if (!app.HasEventTarget()) {
        return;
    }
    NetUpgradeEvent record;
    std::memset(&record, 0, sizeof record);
    record.session = session_;
    const EventSource source = session_->MakeEventSource(session_, user);
    std::memcpy(record.device_id, source.device_id, sizeof record.device_id);
    record.user = user;
    record.percent = outcome.percent;
    record.total = outcome.total;
    record.sent = outcome.sent;
    record.result = outcome.result;
    record.status = outcome.status;
    app.RaiseEvent(NETEVENT_UPGRADE, &record);
}

}  // namespace NETSDK
