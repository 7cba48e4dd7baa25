/*
 * Runs a protocol object's link to its device: opening a channel, exchanging requests and replies
 * on it, and letting it go. A start goes through OpenChannel, ExchangeOpen and MarkStarted in that
 * order; after that WaitingRequest arms reply_, sends, and sleeps until OnReply or OnDisconnect on
 * another thread ends the wait. Object and channel point at each other without owning references,
 * so a request first takes one through GetChannel.
 */
#include "netsdk/session/abstract_obj.h"

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/app_tcp_client.h"
#include "netsdk/session/net_app.h"
#include "netsdk/session/ref_holder.h"
#include "util/vprocess.h"
#include "util/vresult.h"

namespace NETSDK {

CAbstractObj::CAbstractObj(const char* class_name, CAbstractObj* parent)
    : class_name_(class_name), parent_(parent ? parent : this) {}

CAbstractObj::~CAbstractObj() {
    Unbind();
}

void CAbstractObj::OnDisconnect() {
    connected_ = false;
    Unbind();
    reply_.Wake();
}

int CAbstractObj::Start(ConnectReport) {
    return NETERR_NO_ANSWER;
}

int CAbstractObj::Close() {
    if (CRef<CAbstractChannel> channel{GetChannel()}) {
        const DeviceMessageHeader notice = DeviceMessageHeader::Request(OLVCMD_CLOSE, 0);
        channel->SendFrame(notice, nullptr, 0, CAbstractChannel::kSendRetries, 0,
                           VELDRA::SendProgress::kQuiet);
        VELDRA::v_sleep(CNetApp::Instance().seams.close_pause_ms);
        channel->Close();
    }
    ClearStarted();
    return 0;
}

void CAbstractObj::OnReply(const DeviceMessageHeader& header, const uint8_t* payload,
                           uint32_t length) {
    if (!reply_.Offer(header, payload, length)) {
        CNetApp::Instance().Log().Write(0, "%s: reply %u (%u bytes) dropped", class_name_.c_str(),
                                        header.command, length);
    }
}

bool CAbstractObj::TryAddRef() {
    int count = refs_.load();
    while (count > 0) {
        // A plain increment could lift 0 back to 1 on an object already being deleted. If count
        // was 2 and another thread made it 3, the exchange fails, loads 3 into count and tries 4.
        if (refs_.compare_exchange_weak(count, count + 1)) {
            return true;
        }
    }
    return false;
}

int CAbstractObj::Release() {
    const int count = refs_.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
    }
    return count;
}

CAbstractObj* CAbstractObj::GetParent() {
    return parent_ && parent_->TryAddRef() ? parent_ : nullptr;
}

bool CAbstractObj::Bind(CAbstractChannel* channel) {
    if (!channel) {
        return false;
    }
    VELDRA::CVAutoLock hold(&bind_lock_);
    // The channel's lock is taken inside this one. AcquireBound drops the channel's lock before
    // the object is called, so the two are not taken in the reverse order.
    if (channel_ || !channel->AttachObject(this)) {
        return false;
    }
    channel_ = channel;
    return true;
}

void CAbstractObj::Unbind() {
    VELDRA::CVAutoLock hold(&bind_lock_);
    if (channel_) {
        channel_->DetachObject(this);
        channel_ = nullptr;
    }
}

CAbstractChannel* CAbstractObj::GetChannel() {
    VELDRA::CVAutoLock hold(&bind_lock_);
    if (channel_) {
        // Referenced before the lock is dropped, so a concurrent Unbind cannot come between
        // reading the pointer and taking the reference.
        channel_->AddRef();
    }
    return channel_;
}

int CAbstractObj::WaitingRequest(const Request& request, CReplySlot::Outcome* outcome) {
    if (request.check_connected && !connected_) {
        return NETERR_NOT_CONNECTED;
    }
    CRef<CAbstractChannel> channel(GetChannel());
    if (!channel) {
        return NETERR_NOT_CONNECTED;
    }
    DeviceMessageHeader header =
        DeviceMessageHeader::Request(request.command, request.length, request.flags);
    // The reply is written into header, possibly while the send is still running, so the send
    // works from this copy.
    const DeviceMessageHeader sent = header;
    VELDRA::CVAutoLock hold(&request_lock_);
    // Armed before sending, because the reply may arrive before the send call returns, and OnReply
    // would drop it.
    if (request.answer_buffer) {
        reply_.ArmForAnswerBuffer(&header);
    } else {
        reply_.Arm(&header, request.reply, request.capacity, GenericReplyCommand());
    }
    CReplySlot::Outcome ignored;
    const int result = AwaitReply(channel.get(), sent, request.payload,
                                  outcome ? outcome : &ignored, request.sender);
    return result != 0 ? result : static_cast<int>(header.result);
}

// Neither request_lock_ nor reply_ is used, so this can go out while another thread waits for a
// reply.
int CAbstractObj::SendCommand(uint16_t command, const uint8_t* payload, uint32_t length) {
    CRef<CAbstractChannel> channel(GetChannel());
    if (!channel) {
        return NETERR_NOT_CONNECTED;
    }
    const DeviceMessageHeader header = DeviceMessageHeader::Request(command, length);
    const int sent =
        channel->SendFrame(header, payload, length, CAbstractChannel::kSendRetries,
                           CNetApp::Instance().run.send_timeout_ms, VELDRA::SendProgress::kQuiet);
    return sent == 0 ? 0 : NETERR_SEND;
}

int CAbstractObj::AwaitReply(CAbstractChannel* channel, const DeviceMessageHeader& sent,
                             const uint8_t* payload, CReplySlot::Outcome* outcome,
                             CRequestSender* sender) {
    const int sent_result = SendRequest(channel, sent, payload, sender);
    // Disarmed on this path too: the slot was given pointers to the caller's header and buffer,
    // which may be gone after the return.
    if (sent_result != 0) {
        *outcome = reply_.Disarm();
        return sent_result;
    }
    const CNetApp::RunParams& run = CNetApp::Instance().run;
    const bool woken = reply_.Wait(static_cast<uint32_t>(run.reply_wait_ms.load())) == 0;
    *outcome = reply_.Disarm();
    // A reply that slipped in between the time-out and the disarm still counts.
    return woken || outcome->answered ? 0 : NETERR_TIMEOUT;
}

int CAbstractObj::SendRequest(CAbstractChannel* channel, const DeviceMessageHeader& sent,
                              const uint8_t* payload, CRequestSender* sender) {
    if (sender) {
        return sender->Send(*channel, sent);
    }
    return channel->SendFrame(sent, payload, sent.length, CAbstractChannel::kSendRetries,
                              CNetApp::Instance().run.send_timeout_ms,
                              VELDRA::SendProgress::kQuiet) == 0
               ? 0
               : NETERR_SEND;
}

int CAbstractObj::OpenChannel(const std::string& host, uint16_t port, CAbstractChannel** channel) {
    const CNetApp::RunParams& run = CNetApp::Instance().run;
    VELDRA::CVTcpOption option;
    option.address.SetAddress(host.c_str(), port);
    if (option.address.GetFamily() == 0 || option.address.IsAny()) {
        return NETERR_INVALID_ARG;
    }
    option.keep_alive_time = run.keep_alive_time_ms;
    option.keep_alive_interval = run.keep_alive_interval_ms;
    CAbstractChannel* (*make)() = CNetApp::Instance().seams.channel_factory;
    CAbstractChannel* fresh = make ? make() : NewTcpChannel();
    if (!fresh) {
        return NETERR_NO_MEMORY;
    }
    // This reference goes to the caller with *channel; each failure below has to release it.
    fresh->AddRef();
    // Bound before connecting, so that the channel's hooks find this object from the first byte.
    // Fails if an earlier channel is still bound.
    if (!Bind(fresh)) {
        fresh->Release();
        return NETERR_CONNECT;
    }
    ClearStarted();
    if (fresh->Connect(option, run.connect_timeout_ms) != 0) {
        Unbind();
        fresh->Release();
        return NETERR_CONNECT;
    }
    *channel = fresh;
    return 0;
}

int CAbstractObj::ExchangeOpen(CAbstractChannel* channel, DeviceMessageHeader* header,
                               const uint8_t* payload, uint8_t* reply, uint32_t capacity) {
    const DeviceMessageHeader sent = *header;
    reply_.Arm(header, reply, capacity, GenericReplyCommand());
    CReplySlot::Outcome outcome;
    int result = AwaitReply(channel, sent, payload, &outcome);
    // An answer that refuses the start counts as failure as well: a non-zero device result also
    // gives up the channel.
    if (result == 0) {
        result = static_cast<int>(header->result);
    }
    if (result != 0) {
        AbandonChannel(channel);
    }
    return result;
}

void CAbstractObj::AbandonChannel(CAbstractChannel* channel) {
    // Unbound first, so that closing a failed start raises no disconnect.
    Unbind();
    // The caller's reference keeps the channel alive through Close and is given up last; callers
    // must not touch the channel afterwards.
    channel->Close();
    channel->Release();
}

void CAbstractObj::MarkStarted(CAbstractChannel* channel) {
    channel->StartHeartbeat(CNetApp::Instance().seams.heartbeat_ms);
    started_ = true;
    // Not cleared again in this class, whereas started_ is cleared by Close and by OpenChannel.
    ever_started_ = true;
    connected_ = true;
}

}  // namespace NETSDK
