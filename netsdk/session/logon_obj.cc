/*
 * Keeps one login session with a device: it opens the connection, exchanges the login request, and
 * then sorts every incoming message to the part that waits for it. Pushes become application
 * events, piece answers go to the collector, upgrade messages to the upgrade state, and what is
 * left counts as a reply. Login data is kept in the object, so Start can run without its caller
 * passing it again. The device record, option block and session string share record_lock_, and the
 * list of child objects has child_lock_. Logout ends the children before the connection and gives
 * up a reference to the session last.
 */
#include "netsdk/session/logon_obj.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "netsdk/session/net_app.h"
#include "netsdk/session/ref_holder.h"
#include "netsdk/wire/byte_order.h"
#include "netsdk/wire/device_version.h"
#include "netsdk/wire/request_commands.h"
#include "util/vprocess.h"
#include "util/vtext.h"

namespace NETSDK {
namespace {

// Shortest payload of each pushed message; shorter ones end the connection.
uint32_t MinimumLength(uint16_t command) {
    // The handlers read their payloads without checking the length again: LoadU32 takes 4 bytes,
    // and CallModuleCallback subtracts the module header size from an unsigned length.
    switch (command) {
        case OLVCMD_ALARM:
        case OLVCMD_PUSH_REPORT:
        case OLVCMD_MODULE_MESSAGE:
        case OLVCMD_MODULE_QUERY:
            return 40;
        case OLVCMD_UPGRADE_PERCENT:
        case OLVCMD_UPGRADE_DONE:
        case OLVCMD_PUSH_PAIR:
            return 4;
        default:
            return 0;
    }
}

// Tells which messages become events and need no answer. A module query is left out because the
// device gets an answer to it.
bool IsPush(uint16_t command) {
    switch (command) {
        case OLVCMD_ALARM:
        case OLVCMD_PUSH_REPORT:
        case OLVCMD_PUSH_DATA:
        case OLVCMD_MODULE_MESSAGE:
        case OLVCMD_PUSH_PAIR:
            return true;
        default:
            return false;
    }
}

}  // namespace

CLogonObj::CLogonObj() : CAbstractObj(kClassName, nullptr) {
    CNetApp::Instance().TrackSession(this);
}

CLogonObj::~CLogonObj() {
    CNetApp::Instance().ForgetSession(this);
}

int CLogonObj::SetupLogin(const char* host, uint16_t port, const char* user, const char* password,
                          uint32_t option, void* user_value, Credentials credentials) {
    // Counting stops one past the limit, so a text of exactly the limit passes and a longer one is
    // not read to its end. The three pointers must not be null.
    if (strnlen(user, kMaxLoginText + 1) > kMaxLoginText ||
        strnlen(password, kMaxLoginText + 1) > kMaxLoginText ||
        strnlen(host, kMaxHost + 1) > kMaxHost) {
        return NETERR_INVALID_ARG;
    }
    host_ = host;
    port_ = port;
    user_ = user;
    password_ = password;
    user_value_ = user_value;
    credentials_ = credentials;
    {
        // The block ends before Start, which takes the same lock through OptionBlock.
        VELDRA::CVAutoLock hold(&record_lock_);
        StoreU32(option_block_.data(), option);
    }
    return Start(ConnectReport::kAsConfigured);
}

int CLogonObj::Start(ConnectReport report) {
    CAbstractChannel* opened = nullptr;
    int result = OpenChannel(host_, port_, &opened);
    if (result != 0) {
        return result;
    }
    const auto request =
        BuildLoginRequest(user_, password_, CNetApp::Instance().run.client_kind & 0xFFFF,
                          credentials_ == Credentials::kMasked, OptionBlock());
    // The header works both ways: it goes out as the request and comes back holding the reply's,
    // whose value field is kept as the capability.
    DeviceMessageHeader header = DeviceMessageHeader::Request(OLVCMD_LOGIN, kLoginRequestSize);
    // Filled only by this reply: a failed or short one leaves the kept record alone.
    NetDeviceInfo record;
    std::memset(&record, 0, sizeof record);
    result = ExchangeOpen(opened, &header, request.data(), reinterpret_cast<uint8_t*>(&record),
                          sizeof record);
    if (result != 0) {
        return result;
    }
    CRef<CAbstractChannel> channel(opened);
    // The order matters. The connected event reads the record that Adopt stores, and OnDisconnect
    // reports a loss only once MarkStarted has run, so a login that fails before that raises no
    // disconnected event.
    Adopt(record, header.value);
    MarkStarted(channel.get());
    if (report == ConnectReport::kAlways || CNetApp::Instance().run.report_connected) {
        RaiseLogonEvent(LinkState::kConnected);
    }
    return 0;
}

void CLogonObj::Adopt(const NetDeviceInfo& record, uint32_t capability) {
    const bool encrypted = IsNewerThan(VersionText(record), kEncryptedConfigVersion);
    VELDRA::CVAutoLock hold(&record_lock_);
    device_info_ = record;
    session_id_ = LoadU32(reinterpret_cast<const uint8_t*>(&record) + 288);
    capability_ = capability;
    // A new string is drawn at each login to a device with encrypted configuration; for others the
    // old one stays. The number 42 gives "002a".
    if (encrypted) {
        VELDRA::v_format(session_string_, "%04x", VELDRA::v_random16());
    }
    encrypted_ = encrypted;
}

std::array<uint8_t, kLoginOptionSize> CLogonObj::OptionBlock() {
    VELDRA::CVAutoLock hold(&record_lock_);
    return option_block_;
}

// Threads waiting for a piece answer are woken here, as their answer can no longer arrive on this
// connection.
void CLogonObj::OnDisconnect() {
    CAbstractObj::OnDisconnect();
    pieces_.Wake();
    upgrade_.OnConnectionEnded();
    if (IsStarted()) {
        RaiseLogonEvent(LinkState::kDisconnected);
    }
}

// The length check comes first because everything below relies on it. A nonzero result is returned
// only for a message that is too short.
int CLogonObj::OnMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                         uint32_t length) {
    if (length < MinimumLength(header.command)) {
        return NETERR_BAD_MESSAGE;
    }
    if (IsPush(header.command)) {
        RaisePush(header, payload, length);
        return 0;
    }
    if (IsPieceCommand(header.command)) {
        pieces_.Take(header, payload, length);
        return 0;
    }
    switch (header.command) {
        case OLVCMD_MODULE_QUERY:
            AnswerModuleQuery(header, payload, length);
            break;
        case OLVCMD_UPGRADE_PERCENT:
            upgrade_.OnPercent(LoadU32(payload));
            break;
        case OLVCMD_UPGRADE_DONE:
            upgrade_.OnDone(LoadU32(payload));
            AcknowledgeUpgradeDone();
            break;
        case OLVCMD_UPGRADE:
            upgrade_.OnResult(header.result);
            break;
        // Dropped here, so that they do not reach OnReply and pass for the answer to a waiting
        // request.
        case OLVCMD_CLOSE:
        case OLVCMD_HEARTBEAT:
            break;
        default:
            OnReply(header, payload, length);
            break;
    }
    return 0;
}

void CLogonObj::OnSendProgress(int, uint32_t bytes) {
    upgrade_.OnSendProgress(bytes);
}

void CLogonObj::Logout() {
    // Only the first call gets past this, so the closing Release runs once. The flag is set before
    // child_lock_ is taken: a concurrent AddChild either gets its child into the list before the
    // loop below or is refused.
    if (logged_out_.exchange(true)) {
        return;
    }
    SetAutoReconnect(false);
    // First, so that no pass logs in again behind the logout.
    reconnect_.StopTicking();
    // A transfer holds the send lock that the close notice needs.
    upgrade_.Abort();
    {
        VELDRA::CVAutoLock hold(&child_lock_);
        for (CAbstractObj* child : children_) {
            child->Close();
            child->EndHandle();
            child->Release();
        }
        children_.clear();
    }
    Close();
    reply_.Wake();
    pieces_.Wake();
    // Must stay last, since the session may be gone once this reference is given up.
    Release();
}

int CLogonObj::CheckUpgrade() {
    Request request;
    request.command = OLVCMD_UPGRADE_CHECK;
    return WaitingRequest(request);
}

int CLogonObj::ControlLogin(int32_t enable) {
    std::array<uint8_t, kLoginOptionSize> block;
    {
        VELDRA::CVAutoLock hold(&record_lock_);
        // The device's flag is the reverse of the argument: enable 0 stores 1, any other value
        // stores 0. The change stays in the block, so the next login request carries it too, even
        // if this request fails.
        option_block_[0] = enable == 0 ? 1 : 0;
        // The request is sent from a copy, outside the lock. Building an event on the receive
        // thread needs record_lock_, so holding it while waiting would stall the thread that
        // brings the reply.
        block = option_block_;
    }
    Request request;
    request.command = OLVCMD_CONTROL;
    request.payload = block.data();
    request.length = kLoginOptionSize;
    return WaitingRequest(request);
}

int CLogonObj::PieceRequest(uint16_t command, const uint8_t* payload, uint32_t length,
                            CPieceCollector::Answer* answer) {
    if (!IsConnected()) {
        return NETERR_NOT_CONNECTED;
    }
    // This reference keeps the channel alive for the whole exchange. The check for null is still
    // needed after IsConnected, as the connection can end between the two.
    CRef<CAbstractChannel> channel(GetChannel());
    if (!channel) {
        return NETERR_NOT_CONNECTED;
    }
    // Lets one request at a time use the collector.
    VELDRA::CVAutoLock hold(&RequestLock());
    return pieces_.Run(*channel.get(), DeviceMessageHeader::Request(command, length), payload,
                       answer);
}

NetDeviceInfo CLogonObj::GetDeviceInfo() {
    VELDRA::CVAutoLock hold(&record_lock_);
    return device_info_;
}

std::string CLogonObj::SessionString() {
    VELDRA::CVAutoLock hold(&record_lock_);
    return session_string_;
}

// Takes no reference of its own, yet Logout releases one for each child in the list, so the caller
// must bring that reference. After false the child is not in the list and stays the caller's to
// end.
bool CLogonObj::AddChild(CAbstractObj* child) {
    VELDRA::CVAutoLock hold(&child_lock_);
    if (logged_out_) {
        return false;
    }
    children_.push_back(child);
    return true;
}

// True means the caller took the child out before Logout did, and the reference that Logout would
// have released is still there. False means the child was not in the list, for instance because
// Logout has already ended it.
bool CLogonObj::RemoveChild(CAbstractObj* child) {
    VELDRA::CVAutoLock hold(&child_lock_);
    const auto found = std::find(children_.begin(), children_.end(), child);
    if (found == children_.end()) {
        return false;
    }
    children_.erase(found);
    return true;
}

// Returns a child with a reference that the caller must release. Repeated calls with the same set
// walk through the children: if A and B are both down, they give A, then B, then null.
CAbstractObj* CLogonObj::TakeChildToRestart(std::unordered_set<CAbstractObj*>* tried) {
    VELDRA::CVAutoLock hold(&child_lock_);
    for (CAbstractObj* child : children_) {
        // TryAddRef stands last, so a child skipped by the other two tests has no reference to
        // give back.
        if (!child->AutoReconnect() || tried->count(child) || !child->TryAddRef()) {
            continue;
        }
        // A child that still has a channel needs no restart. It is not marked as tried, so a later
        // call with the same set looks at it again.
        if (CRef<CAbstractChannel> channel{child->GetChannel()}) {
            child->Release();
            continue;
        }
        tried->insert(child);
        return child;
    }
    return nullptr;
}

EventSource CLogonObj::MakeEventSource(void* handle, void* user) {
    return EventSource(handle, GetDeviceInfo(), host_, port_, user);
}

void CLogonObj::RaiseLogonEvent(LinkState state) {
    if (!CNetApp::Instance().HasEventTarget()) {
        return;
    }
    Raise(
        state == LinkState::kDisconnected ? NETEVENT_LOGON_DISCONNECTED : NETEVENT_LOGON_CONNECTED,
        MakeObjectEvent(MakeEventSource(this, user_value_)));
}

// The record is taken by value, and the handler gets a pointer to this copy, which is valid only
// until RaiseEvent returns.
template <class Record>
void CLogonObj::Raise(uint32_t type, Record record) {
    CNetApp::Instance().RaiseEvent(type, &record);
}

void CLogonObj::RaisePush(const DeviceMessageHeader& header, const uint8_t* payload,
                          uint32_t length) {
    if (!CNetApp::Instance().HasEventTarget()) {
        return;
    }
    const EventSource source = MakeEventSource(this, user_value_);
    // The event records are also built inside the try, so a failure there is swallowed like one
    // from a handler.
    try {
        switch (header.command) {
            case OLVCMD_ALARM:
                Raise(NETEVENT_ALARM, MakeAlarmEvent(source, payload));
                break;
            case OLVCMD_PUSH_REPORT:
                Raise(NETEVENT_PUSH_REPORT, MakePushReportEvent(source, payload, length));
                break;
            case OLVCMD_PUSH_DATA:
                Raise(NETEVENT_PUSH_DATA, MakePushDataEvent(source, payload, length));
                break;
            case OLVCMD_MODULE_MESSAGE:
                Raise(NETEVENT_MODULE_MESSAGE, MakeModuleEvent(source, payload, length));
                break;
            case OLVCMD_PUSH_PAIR:
                Raise(NETEVENT_PUSH_PAIR, MakePushPairEvent(source, LoadU32(payload)));
                break;
        }
    } catch (...) {
        // A handler's exception must not end the session's receive thread.
    }
}

void CLogonObj::AnswerModuleQuery(const DeviceMessageHeader& header, const uint8_t* payload,
                                  uint32_t length) {
    CRef<CAbstractChannel> channel(GetChannel());
    if (!channel) {
        return;
    }
    std::unique_ptr<uint8_t[]> answer;
    int32_t answer_length = 0;
    // Without a callback this result is what the device gets, so the query is still answered.
    int result = NETERR_NO_CALLBACK;
    if (NetModuleCallback callback = CNetApp::Instance().GetModuleCallback()) {
        answer.reset(new (std::nothrow) uint8_t[kModuleAnswerSize]);
        result = answer
                     ? CallModuleCallback(callback, payload, length, answer.get(), &answer_length)
                     : NETERR_NO_MEMORY;
    }
    // The query's header goes back with the result and the answer's length.
    DeviceMessageHeader reply = header;
    reply.result = static_cast<uint32_t>(result);
    // Any failure sends the header alone. That also covers a null answer buffer, as no byte of it
    // is then counted: a result of 0 with 12 bytes written sends 12, NETERR_NO_CALLBACK sends 0.
    reply.length = result == 0 ? static_cast<uint32_t>(answer_length) : 0;
    channel->SendFrame(reply, answer.get(), reply.length, CAbstractChannel::kSendRetries,
                       CNetApp::Instance().run.send_timeout_ms, VELDRA::SendProgress::kQuiet);
}

int CLogonObj::CallModuleCallback(NetModuleCallback callback, const uint8_t* payload,
                                  uint32_t length, uint8_t* answer, int32_t* answer_length) {
    NetModuleHeader module_header;
    std::memcpy(&module_header, payload, kModuleHeaderSize);
    uint8_t* given = answer;
    // Goes in as the room in the buffer and comes back as the bytes used.
    int32_t given_length = kModuleAnswerSize;
    int result = 0;
    try {
        // The data lies in the receive buffer, which the callback may read only.
        result = callback(&module_header, const_cast<uint8_t*>(payload + kModuleHeaderSize),
                          static_cast<int32_t>(length - kModuleHeaderSize), &given, &given_length);
    } catch (...) {
        return NETERR_EXCEPTION;
    }
    // The answer must lie in the buffer we gave, since AnswerModuleQuery sends from that one and
    // frees it.
    if (given != answer || given_length < 0 || given_length > kModuleAnswerSize) {
        return NETERR_INVALID_ARG;  // the callback broke its contract: send nothing of it
    }
    *answer_length = given_length;
    return result;
}

void CLogonObj::AcknowledgeUpgradeDone() {
    // Uses SendCommand and not WaitingRequest because this runs while a received message is being
    // handled, and waiting here would hold up the thread that has to deliver the reply.
    SendCommand(OLVCMD_UPGRADE_DONE);
}

}  // namespace NETSDK
