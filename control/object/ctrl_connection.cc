/*
 * Links one control to the shared session of its device: login, preview and replay subscription.
 * Login finds or creates the session under the key made from the connection data and counts this
 * control as a user; the last user to leave removes it. JoinLock guards the joined and replay
 * sessions across all controls, data_lock_ the connection data, and preview_lock_ the current
 * preview. Where locks nest, JoinLock is taken first, so code holding one of the others must not
 * ask for it.
 */
#include "control/object/ctrl_connection.h"

#include "control/base/olv_player_app.h"
#include "control/session/session_registry.h"

namespace {

// Serialises joining and leaving sessions across the controls of the
// process, so that a session is never removed while another control joins it.
std::mutex& JoinLock() {
    static std::mutex* lock = new std::mutex;  // no work at process exit
    return *lock;
}

}  // namespace

CtrlConnection::CtrlConnection(CConsumer& consumer, const void* control)
    : consumer_(consumer), control_(control) {}

CDeviceBaseInfo CtrlConnection::Info() const {
    std::lock_guard<std::mutex> hold(data_lock_);
    // Channel and stream are kept apart from info_, so they are merged into the copy here.
    CDeviceBaseInfo info = info_;
    info.channel = channel_;
    info.stream = stream_;
    return info;
}

void CtrlConnection::SetAddress(std::string address) {
    std::lock_guard<std::mutex> hold(data_lock_);
    info_.address = std::move(address);
}

void CtrlConnection::SetPort(uint16_t port) {
    std::lock_guard<std::mutex> hold(data_lock_);
    info_.port = port;
}

std::u16string CtrlConnection::auth_text() const {
    std::lock_guard<std::mutex> hold(data_lock_);
    return auth_text_;
}

void CtrlConnection::SetAuth(std::u16string_view text, std::string user, std::string password) {
    std::lock_guard<std::mutex> hold(data_lock_);
    auth_text_ = text;
    info_.user = std::move(user);
    info_.password = std::move(password);
}

void CtrlConnection::SetAuthId(std::string auth_id) {
    std::lock_guard<std::mutex> hold(data_lock_);
    info_.auth_id = std::move(auth_id);
}

// The joined session is left alone: joined_ and joined_key_ do not depend on info_, so a later
// Logout still leaves the right one.
void CtrlConnection::Clear() {
    {
        std::lock_guard<std::mutex> hold(data_lock_);
        info_ = CDeviceBaseInfo{};
    }
    channel_ = -1;
    stream_ = -1;
}

std::string CtrlConnection::SessionKey() const {
    return Info().GetRegistryKey();
}

std::shared_ptr<CDeviceObj> CtrlConnection::FindSession() const {
    return CSessionRegistry::Instance().FindSession(SessionKey());
}

std::string CtrlConnection::Login() {
    // One copy serves the key, the account and the log, so a setter running at the same time
    // cannot make them disagree.
    const CDeviceBaseInfo info = Info();
    const std::string key = info.GetRegistryKey();
    std::shared_ptr<CDeviceObj> session;
    {
        std::lock_guard<std::mutex> hold(JoinLock());
        if (joined_ && joined_key_ != key) {
            LeaveJoinedSession();  // the control moves to another device
        }
        CSessionRegistry& registry = CSessionRegistry::Instance();
        session = registry.FindSession(key);
        if (session) {
            session->UpdateAccount(info);
        } else {
            session = registry.CreateSession(info);
        }
        COlvPlayerV4App::Log("COlvPlayerV4Ctrl::Login() ip=%s", info.address.c_str());
        // Logging in again to the same session leaves both counts as they are, so a single Logout
        // balances repeated Logins.
        if (joined_ != session) {
            login_count_.Increment();
            session->UserCount().Increment();
            joined_ = session;
            joined_key_ = key;
        }
        session->AddConsumer(&consumer_);
    }
    // Runs after JoinLock is released, so other controls can join and leave meanwhile; the local
    // pointer keeps the session alive.
    session->Login();
    return key;
}

int32_t CtrlConnection::Logout() {
    std::lock_guard<std::mutex> hold(JoinLock());
    if (!joined_) {
        // This control has joined nothing, so nothing is left: 0 tells that a session exists for
        // its current connection data, -1 that there is none.
        return FindSession() ? 0 : -1;
    }
    LeaveJoinedSession();
    return 0;
}

// The caller holds JoinLock, which is not recursive. Moving the members into locals keeps the
// session alive to the end of the method, even after the registry drops it.
void CtrlConnection::LeaveJoinedSession() {
    const std::shared_ptr<CDeviceObj> session = std::move(joined_);
    const std::string key = std::move(joined_key_);
    joined_.reset();
    if (replay_session_ == session) {
        replay_session_.reset();  // leaving the session ends the subscription too
    }
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::Logout() ip=%s", session->GetAddress().c_str());
    LeavePreviewOn(session.get());
    session->LeaveReplay(&consumer_);
    login_count_.Decrement();
    session->RemoveConsumer(&consumer_);
    // With two controls joined, the first to leave takes the count from 2 to 1 and the session
    // stays; the second takes it to 0 and ends it.
    if (session->UserCount().Decrement() < 1) {
        CSessionRegistry& registry = CSessionRegistry::Instance();
        // The key may by now belong to another session, which must not be removed in place of this
        // one; this one is then closed directly.
        if (registry.FindSession(key) == session) {
            registry.RemoveSession(key);
        } else {
            session->CloseAll();
        }
    }
}

int CtrlConnection::OpenReplay(CDeviceObj& session) {
    return session.OpenReplay(&consumer_);
}

void CtrlConnection::LeaveReplay(CDeviceObj& session) {
    session.LeaveReplay(&consumer_);
}

// A subscription makes the control a consumer without counting it as a user. There is at most one,
// so the previous one is left first.
void CtrlConnection::SubscribeForReplay(const std::shared_ptr<CDeviceObj>& session) {
    std::lock_guard<std::mutex> hold(JoinLock());
    if (replay_session_ == session) {
        return;
    }
    LeaveReplaySubscriptionLocked();
    session->AddConsumer(&consumer_);
    replay_session_ = session;
}

void CtrlConnection::LeaveReplaySubscription() {
    std::lock_guard<std::mutex> hold(JoinLock());
    LeaveReplaySubscriptionLocked();
}

void CtrlConnection::LeaveReplaySubscriptionLocked() {
    const std::shared_ptr<CDeviceObj> session = std::move(replay_session_);
    replay_session_.reset();
    // When the session is also the joined one, the consumer must stay for the login, so only the
    // reference is dropped.
    if (session && session != joined_) {
        session->LeaveReplay(&consumer_);
        session->RemoveConsumer(&consumer_);
    }
}

int32_t CtrlConnection::ChangePreview(const std::shared_ptr<CDeviceObj>& session, int32_t channel,
                                      int32_t stream) {
    std::lock_guard<std::mutex> hold(preview_lock_);
    const int32_t result = session->StartPreview(channel, stream);
    // The new preview is recorded even when its start failed, with counted false, so that no
    // StopPreview is sent later for a start that did not succeed. The old preview is stopped in
    // either case, after the new start.
    const Preview previous = std::exchange(preview_, {session, channel, stream, result == 0});
    channel_ = channel;
    stream_ = stream;
    if (previous.counted) {
        previous.session->StopPreview(previous.channel, previous.stream);
    }
    return result;
}

void CtrlConnection::LeavePreviewOn(const CDeviceObj* session) {
    std::lock_guard<std::mutex> hold(preview_lock_);
    // StopPreview releases the lock between reading the session and calling this, so a preview
    // that has moved to another session since then is left running.
    if (preview_.session.get() != session) {
        return;
    }
    if (preview_.counted) {
        preview_.session->StopPreview(preview_.channel, preview_.stream);
    }
    preview_ = {};
    channel_ = -1;
    stream_ = -1;
}

void CtrlConnection::StopPreview() {
    // The preview's own session is looked at as well, so a preview can still be stopped after the
    // address has changed.
    std::shared_ptr<CDeviceObj> session = FindSession();
    std::shared_ptr<CDeviceObj> preview_session;
    {
        std::lock_guard<std::mutex> hold(preview_lock_);
        // Only copied here, because LeavePreviewOn takes the same lock itself.
        preview_session = preview_.session;
    }
    // Past this check at least one of the two is set, so session is valid wherever preview_session
    // is empty.
    if (!session && !preview_session) {
        return;
    }
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::StopPreview this=%p chn=%d,stream=%d", control_,
                         int(channel_), int(stream_));
    if (preview_session) {
        LeavePreviewOn(preview_session.get());
    } else {
        // No preview to leave: a replay this control runs ends instead.
        session->LeaveReplay(&consumer_);
    }
}

int32_t CtrlConnection::SwitchStream(int32_t channel, int32_t stream) {
    std::shared_ptr<CDeviceObj> session = FindSession();
    // Only an existing session is used; this method neither creates one nor logs in.
    if (!session) {
        return -1;
    }
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::SwitchStream chn=%d,stream=%d", channel, stream);
    ChangePreview(session, channel, stream);
    return 0;
}
