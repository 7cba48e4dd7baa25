/*
 * Runs one device search: sends requests, collects the answers on a listener and raises events for
 * those not seen before. OpenListener must succeed first, because requests leave from the
 * listener's port. StartSearch sends the first request and starts the thread whose OnThreadLoop
 * repeats it until the duration is over or RequestEnd is called. Received data passes from
 * OnRawData through HandleMessage and HandleAnswer to one of the two report methods. The search
 * settings and running_ are shared between threads under lock_a_, while lock_c_ guards busy_ for
 * configuration sends.
 */
#include "netsdk/discovery/search_obj.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "netsdk/discovery/adapter_list.h"
#include "netsdk/discovery/discovery_message.h"
#include "netsdk/discovery/discovery_xml.h"
#include "netsdk/discovery/search_registry.h"
#include "netsdk/session/app_simple_udp_client.h"
#include "netsdk/session/net_app.h"
#include "util/vresult.h"
#include "util/vsimpleudp.h"

namespace NETSDK {
namespace {

constexpr const char* kGroup = "239.255.255.239";
constexpr const char* kBroadcast = "255.255.255.255";

std::vector<uint8_t> SearchRequest(bool encrypted) {
    return BuildDiscoveryRequest(kDiscoverySearch, kSearchBody, encrypted, nullptr);
}

// Sends the message to the broadcast address and the group from (address,
// port); false when no endpoint can be opened there.
bool SendFrom(const std::string& address, uint16_t port, const std::vector<uint8_t>& message) {
    VELDRA::CVSimpleUdp endpoint;
    VELDRA::CVUdpOption settings;
    // The callers pass the listener's own port, so that answers sent back to the request's source
    // port reach the listener; reuse_address lets both sockets hold it.
    settings.local_address.SetAddress(address.c_str(), port);
    settings.create_thread = false;
    settings.broadcast = true;
    settings.reuse_address = true;
    if (endpoint.Open(settings) != VELDRA::V_OK) {
        return false;
    }
    const auto length = static_cast<uint32_t>(message.size());
    endpoint.SendTo(VELDRA::CVIPAddress(kBroadcast, CSearchObj::kDevicePort), message.data(),
                    length);
    endpoint.SendTo(VELDRA::CVIPAddress(kGroup, CSearchObj::kDevicePort), message.data(), length);
    endpoint.Close();
    return true;
}

}  // namespace

std::atomic<int> CSearchObj::live_count_{0};

// The wake-up event is manual-reset: once RequestEnd has set it, later waits return at once too.
CSearchObj::CSearchObj() : CAbstractObj(kClassName, nullptr), wake_(VELDRA::CVEvent::kManualReset) {
    name = kClassName;
    ++live_count_;
}

CSearchObj::~CSearchObj() {
    DropListener();
    --live_count_;
}

int CSearchObj::OpenListener(const char* local_address) {
    // One listener per object: a second call is refused and leaves the first one open.
    if (listener_) {
        return NETERR_NO_ANSWER;
    }
    auto* listener = new (std::nothrow) CAppSimpleUdpClient();
    if (!listener) {
        return NETERR_NO_MEMORY;
    }
    // This reference is the object's own, given back by DropListener or by the failure path below.
    listener->AddRef();
    Bind(listener);
    local_address_ = local_address ? local_address : "";
    VELDRA::CVUdpOption settings;
    settings.broadcast = true;
    settings.reuse_address = true;
    settings.recv_buffer_size = kListenerBuffer;
    settings.local_address.SetAddress("0.0.0.0", kListenPort);
    settings.interface_address.SetAddress(local_address_.c_str(), kListenPort);
    if (listener->Open(settings) != VELDRA::V_OK ||
        listener->JoinGroup(VELDRA::CVIPAddress(kGroup, kListenPort)) != VELDRA::V_OK) {
        // A failed group join is undone like a failed open, and listener_ stays null, so a
        // non-null listener_ means open and joined.
        Unbind();
        listener->VELDRA::CVSimpleUdp::Close();
        listener->Release();
        return NETERR_NO_ANSWER;
    }
    listener_ = listener;
    return 0;
}

void CSearchObj::DropListener() {
    // The exchange makes a repeated call harmless, which is needed because Discard or OnThreadEnd
    // may have dropped the listener before the destructor tries again.
    if (CAppSimpleUdpClient* listener = std::exchange(listener_, nullptr)) {
        listener->VELDRA::CVSimpleUdp::Close();
        Unbind();
        listener->Release();
    }
}

int CSearchObj::StartSearch(uint32_t duration_ms, uint32_t resend_ms, bool raw_xml, void* user,
                            bool encrypted) {
    {
        VELDRA::CVAutoLock hold(&lock_a_);
        // Tested and set under one lock, so that of two simultaneous starts one gets NETERR_BUSY.
        if (running_) {
            return NETERR_BUSY;
        }
        raw_xml_ = raw_xml;
        // A duration of 0 just stores the settings and leaves the object not searching.
        running_ = duration_ms != 0;
        user_ = user;
        encrypted_ = encrypted;
    }
    CSearchRegistry::Instance().ClearAnswerFilter();
    if (duration_ms == 0) {
        return 0;
    }
    const int sent = Send(SearchRequest(encrypted));
    if (sent != 0) {
        // Clears running_ again, or the next start would be refused as busy.
        Close();
        return sent;
    }
    // Both timers are set before the thread exists, since OnThreadLoop reads them without a lock.
    // A resend interval of 0 is raised to kMinResendMs, which keeps the loop from sending on every
    // pass.
    resend_.SetDelay(std::max(resend_ms, kMinResendMs));
    duration_.SetDelay(duration_ms);
    const int started = VELDRA::CVThread::Start(nullptr);
    if (started != VELDRA::V_OK) {
        Close();
    }
    return started;
}

int CSearchObj::SendBroadcastConfig(const NetSearchDeviceInfo& record, uint32_t command,
                                    bool encrypted) {
    {
        VELDRA::CVAutoLock hold(&lock_c_);
        // The lock covers the flag and not the send, so a second caller gets NETERR_BUSY at once
        // instead of waiting.
        if (busy_) {
            return NETERR_BUSY;
        }
        busy_ = true;
    }
    const std::string body = BroadcastConfigBody(record, command);
    if (!body.empty()) {
        // The last three bytes of the MAC go into the head; the whole address is in the body.
        Send(BuildDiscoveryRequest(command, body, encrypted, record.mac + 3));
    }
    VELDRA::CVAutoLock hold(&lock_c_);
    busy_ = false;
    return body.empty() ? NETERR_BAD_INPUT : 0;
}

// Only clears the flag, after which answers are dropped. The thread and the listener are ended
// elsewhere, by RequestEnd and DropListener.
int CSearchObj::Close() {
    VELDRA::CVAutoLock hold(&lock_a_);
    running_ = false;
    return 0;
}

void CSearchObj::RequestEnd() {
    Close();
    // Requested before the event is set, so that the woken thread finds the stop on its next pass.
    RequestStop();
    wake_.Set();
}

bool CSearchObj::IsSearching() {
    VELDRA::CVAutoLock hold(&lock_a_);
    return running_;
}

int CSearchObj::Send(const std::vector<uint8_t>& message) {
    return local_address_.empty() ? SendOnAllAdapters(message) : SendFromLocalAddress(message);
}

// Sends from each adapter in turn and returns 0 even if some endpoints could not be opened; only a
// missing listener or an unreadable adapter list is an error.
int CSearchObj::SendOnAllAdapters(const std::vector<uint8_t>& message) {
    std::vector<std::string> addresses;
    if (!listener_ || !ReadAdapterAddresses(&addresses)) {
        return NETERR_NO_ADAPTERS;
    }
    for (const std::string& address : addresses) {
        SendFrom(address, listener_->GetLocalPort(), message);
    }
    return 0;
}

int CSearchObj::SendFromLocalAddress(const std::vector<uint8_t>& message) {
    if (!listener_) {
        return NETERR_NO_ADAPTERS;
    }
    return SendFrom(local_address_, listener_->GetLocalPort(), message) ? 0
                                                                        : NETERR_NO_LOCAL_ENDPOINT;
}

// One pass of the search thread: 1 ends it, 0 asks for another pass.
int CSearchObj::OnThreadLoop(void*) {
    if (IsStopRequested() || duration_.IsTimeout()) {
        return 1;
    }
    if (resend_.IsTimeout()) {
        resend_.Reset();
        bool encrypted;
        {
            VELDRA::CVAutoLock hold(&lock_a_);
            // Copied out so that lock_a_ is not held during the network sends.
            encrypted = encrypted_;
        }
        Send(SearchRequest(encrypted));
    }
    // Waiting in short steps lets both timers be checked regularly; a resend can be late by about
    // one step.
    wake_.Wait(kLoopStepMs);
    return 0;
}

void CSearchObj::OnThreadEnd(void* argument, int exit_code) {
    VELDRA::CVThread::OnThreadEnd(argument, exit_code);
    Close();
    CSearchRegistry::Instance().Remove(this);
    // The receive thread ends before the last reference goes, so that it
    // never deletes the object under its own feet.
    DropListener();
    // Gives back the creation reference and may delete the object, so no member may be used after
    // it.
    Release();
}

void CSearchObj::OnRawData(const uint8_t* data, uint32_t length,
                           const VELDRA::CVIPAddress& source) {
    const std::string source_key = source.ToString();
    size_t at = CompletePartial(source_key, data, length, source);
    // One datagram may carry several messages. With 500 bytes holding two messages of 200, at
    // moves from 0 to 200 to 400, and the last 100 bytes, too few for a head, are ignored. at
    // never exceeds length, so the subtraction cannot wrap.
    while (length - at >= kDiscoveryHeadSize) {
        const uint64_t expected = DiscoveryMessageLength(data + at);
        if (expected > kDiscoveryMessageLimit) {
            return;  // refused, with the rest of the datagram
        }
        if (length - at < expected) {
            HoldPartial(source_key, data + at, length - at, expected);
            return;
        }
        if (!HandleMessage(data + at, static_cast<size_t>(expected), source)) {
            return;
        }
        at += static_cast<size_t>(expected);
    }
}

// Adds the datagram's start to a message held for the same source and returns how many bytes it
// took. With 1400 of 1500 bytes held, 60 more are all taken and still held; a following 200
// supplies the missing 40, and parsing goes on at offset 40.
size_t CSearchObj::CompletePartial(const std::string& source_key, const uint8_t* data,
                                   size_t length, const VELDRA::CVIPAddress& source) {
    auto held = partials_.find(source_key);
    if (held == partials_.end()) {
        return 0;
    }
    Partial& partial = held->second;
    // At least 1, because a held message is always shorter than expected: it is removed as soon as
    // it is full.
    const size_t missing = static_cast<size_t>(partial.expected - partial.bytes.size());
    if (length < missing) {
        partial.bytes.insert(partial.bytes.end(), data, data + length);
        return length;
    }
    partial.bytes.insert(partial.bytes.end(), data, data + missing);
    // Moved out and erased before handling, so the source has no entry left when the rest of this
    // datagram is held in turn.
    const std::vector<uint8_t> message = std::move(partial.bytes);
    partials_.erase(held);
    HandleMessage(message.data(), message.size(), source);
    return missing;
}

void CSearchObj::HoldPartial(const std::string& source_key, const uint8_t* data, size_t length,
                             uint64_t expected) {
    // Bounds the memory: at most kMaxPartialSources entries, each below kDiscoveryMessageLimit.
    // When full, the entry that begin() yields is given up, and its later datagrams are read as
    // new messages.
    if (partials_.size() >= kMaxPartialSources && !partials_.count(source_key)) {
        partials_.erase(partials_.begin());
    }
    Partial& partial = partials_.emplace(source_key, Partial{}).first->second;
    partial.bytes.assign(data, data + length);
    partial.expected = expected;
}

bool CSearchObj::HandleMessage(const uint8_t* data, size_t length,
                               const VELDRA::CVIPAddress& source) {
    DiscoveryMessage message;
    if (!ParseDiscoveryMessage(data, length, &message)) {
        return false;
    }
    if (message.command == kDiscoveryAnswer) {
        HandleAnswer(message.body, source);
    }
    // Well-formed messages with another command also count as handled, so that OnRawData goes on
    // to the next one.
    return true;
}

void CSearchObj::HandleAnswer(const std::string& body, const VELDRA::CVIPAddress& source) {
    // Answers that arrive after Close are dropped here, before any XML is parsed.
    if (body.empty() || !IsSearching()) {
        return;
    }
    bool raw_xml;
    {
        VELDRA::CVAutoLock hold(&lock_a_);
        raw_xml = raw_xml_;
    }
    if (raw_xml) {
        ReportAnswerXml(body, source);
        return;
    }
    NetSearchDeviceInfo record;
    if (ParseSearchDeviceInfo(body, &record)) {
        ReportAnswer(&record, source);
    }
}

// Decides whether an answer raises an event and fetches the user pointer for it. The flag and the
// pointer are read under one lock, which is released before the registry and CNetApp are called.
// An answer repeats by its MAC key and host, without the port.
bool CSearchObj::ShouldReport(const uint8_t mac[6], const VELDRA::CVIPAddress& source,
                              void** user) {
    {
        VELDRA::CVAutoLock hold(&lock_a_);
        if (!running_) {
            return false;
        }
        *user = user_;
    }
    return !CSearchRegistry::Instance().IsRepeatedAnswer(AnswerKey(mac), source.GetHostString()) &&
           CNetApp::Instance().HasEventTarget();
}

void CSearchObj::ReportAnswer(NetSearchDeviceInfo* record, const VELDRA::CVIPAddress& source) {
    // The user pointer is written straight into the record, which parsing left zero there.
    if (ShouldReport(record->mac, source, &record->user)) {
        CNetApp::Instance().RaiseEvent(NETEVENT_SEARCH_RESULT, record);
    }
}

void CSearchObj::ReportAnswerXml(const std::string& body, const VELDRA::CVIPAddress& source) {
    uint8_t mac[6];
    // The event points into body, which lives only until HandleMessage returns.
    NetDiscoveryXmlEvent event{body.c_str(), nullptr};
    if (ReadAnswerMac(body, mac) && ShouldReport(mac, source, &event.user)) {
        CNetApp::Instance().RaiseEvent(NETEVENT_SEARCH_RESULT_XML, &event);
    }
}

}  // namespace NETSDK
