/*
 * Runs one request whose answer arrives as several messages. The requesting thread arms the
 * collector, sends and sleeps in Collect, while the receive thread brings each message to Take,
 * which appends its chunk and signals. The armed and done flags, under the mutex, decide whether a
 * message still belongs to the request; End disarms on success and failure alike.
 */
#include "netsdk/session/piece_collector.h"

#include <chrono>
#include <cstring>
#include <new>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/abstract_channel.h"
#include "netsdk/session/net_app.h"
#include "netsdk/wire/byte_order.h"

namespace NETSDK {

int CPieceCollector::Run(CAbstractChannel& channel, const DeviceMessageHeader& header,
                         const uint8_t* payload, Answer* answer) {
    const CNetApp::RunParams& run = CNetApp::Instance().run;
    // Armed before sending, because the receive thread may deliver the first piece before
    // SendFrame returns.
    Begin(header.command);
    int result = channel.SendFrame(header, payload, header.length, CAbstractChannel::kSendRetries,
                                   run.send_timeout_ms, VELDRA::SendProgress::kQuiet) == 0
                     ? 0
                     : NETERR_SEND;
    if (result == 0) {
        result = Collect(static_cast<uint32_t>(run.reply_wait_ms.load()), answer);
    }
    End();
    return result;
}

void CPieceCollector::Begin(uint16_t command) {
    std::lock_guard<std::mutex> hold(mutex_);
    armed_ = true;
    done_ = false;
    command_ = command;
    result_ = 0;
    data_.reset();
    total_ = 0;
    assembled_ = 0;
}

int CPieceCollector::Collect(uint32_t wait_ms, Answer* answer) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
        // The time limit applies to the gap between messages, not to the whole answer: with a wait
        // of 10000 ms, pieces arriving after 8 and 16 seconds both count.
        const uint64_t seen = progress_;
        if (!changed_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                               [&] { return done_ || progress_ != seen; })) {
            return NETERR_TIMEOUT;
        }
    }
    answer->data = std::move(data_);
    answer->length = answer->data ? assembled_ : 0;
    return result_;
}

void CPieceCollector::End() {
    std::lock_guard<std::mutex> hold(mutex_);
    armed_ = false;
    data_.reset();
}

bool CPieceCollector::Take(const DeviceMessageHeader& header, const uint8_t* payload,
                           uint32_t length) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (armed_ && !done_ && header.command == command_) {
            ++progress_;
            if (header.result != 0) {
                Finish(static_cast<int>(header.result));
            } else if (length > 0) {  // an empty message only restarts the wait
                Append(payload, length);
            }
            changed_.notify_all();
            return true;
        }
    }
    CNetApp::Instance().Log().Write(0, "piece of %u (%u bytes) dropped", header.command, length);
    return false;
}

void CPieceCollector::Append(const uint8_t* payload, uint32_t length) {
    // A payload with no data behind the head ends the answer successfully, with whatever was
    // gathered before it.
    if (length <= kHeadSize) {
        Finish(0);
        return;
    }
    if (!data_) {
        total_ = LoadU32(payload);
    }
    const uint32_t chunk = length - kHeadSize;
    // Comparing with the space left avoids overflow, as assembled_ never exceeds total_. With a
    // total of 100 and 80 bytes assembled, a chunk of 20 fits and one of 21 fails the request.
    if (total_ > kMaxTotal || chunk > total_ - assembled_) {
        Fail(NETERR_BAD_MESSAGE);
        return;
    }
    if (!data_) {
        data_.reset(new (std::nothrow) uint8_t[total_]);
        if (!data_) {
            Fail(NETERR_NO_MEMORY);
            return;
        }
    }
    std::memcpy(data_.get() + assembled_, payload + kHeadSize, chunk);
    assembled_ += chunk;
    if (LoadU32(payload + 4) != 0) {
        Finish(0);
    }
}

void CPieceCollector::Finish(int result) {
    done_ = true;
    result_ = result;
}

void CPieceCollector::Fail(int result) {
    Finish(result);
    data_.reset();
}

void CPieceCollector::Wake() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (armed_ && !done_) {
        Fail(NETERR_NO_ANSWER);
        changed_.notify_all();
    }
}

}  // namespace NETSDK
