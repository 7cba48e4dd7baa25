// Connection, live view and PTZ: joining and leaving the device session, the
// play type, the live stream, sound, talk and PTZ.
//
// The control counts once in the session it joined and remembers it, so a
// Logout leaves that session whatever the key says by then; a control that
// never logged in leaves nobody's session. Its preview is counted once on the
// session it was started on and left there.
#include "control/base/olv_player_app.h"
#include "control/object/olv_player_ctrl.h"
#include "control/panels/panel_preview.h"
#include "control/session/session_registry.h"
#include "control/video/overlay_types.h"
#include "platform/ui/constants.h"
#include "platform/ui/windows.h"

namespace {

// Serialises joining and leaving sessions across the controls of the
// process, so that a session is never removed while another control joins it.
std::mutex& JoinLock() {
    static std::mutex* lock = new std::mutex;  // no work at process exit
    return *lock;
}

void* AsAddress(const void* object) {
    return const_cast<void*>(object);
}

constexpr int32_t kMaxPtzSpeed = 100;
constexpr int32_t kPtzSpeedStep = 20;
constexpr int32_t kPtzSpeedSteps = 5;

}  // namespace

CDeviceBaseInfo COlvPlayerV4Ctrl::ConnectionInfo() const {
    std::lock_guard<std::mutex> hold(data_lock_);
    CDeviceBaseInfo info = info_;
    info.channel = channel_;
    info.stream = stream_;
    return info;
}

std::string COlvPlayerV4Ctrl::SessionKey() const {
    return ConnectionInfo().GetRegistryKey();
}

std::shared_ptr<CDeviceObj> COlvPlayerV4Ctrl::FindSession() const {
    return CSessionRegistry::Instance().FindSession(SessionKey());
}

int32_t COlvPlayerV4Ctrl::Login() {
    const CDeviceBaseInfo info = ConnectionInfo();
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
        if (joined_ != session) {
            login_count_.Increment();
            session->UserCount().Increment();
            joined_ = session;
            joined_key_ = key;
        }
        session->AddConsumer(this);
    }
    session->Login();
    RunOnWindowThread([&] {
        if (live_panel_) {
            live_panel_->SetSessionKey(key);
        }
        replay_panel_.SetDeviceKey(key);
    });
    return 0;
}

int32_t COlvPlayerV4Ctrl::Logout() {
    std::lock_guard<std::mutex> hold(JoinLock());
    if (!joined_) {
        return FindSession() ? 0 : -1;
    }
    LeaveJoinedSession();
    return 0;
}

void COlvPlayerV4Ctrl::LeaveJoinedSession() {
    const std::shared_ptr<CDeviceObj> session = std::move(joined_);
    const std::string key = std::move(joined_key_);
    joined_.reset();
    if (replay_session_ == session) {
        replay_session_.reset();  // leaving the session ends the subscription too
    }
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::Logout() ip=%s", session->GetAddress().c_str());
    LeavePreviewOn(session.get());
    session->LeaveReplay(this);
    login_count_.Decrement();
    session->RemoveConsumer(this);
    if (session->UserCount().Decrement() < 1) {
        CSessionRegistry& registry = CSessionRegistry::Instance();
        if (registry.FindSession(key) == session) {
            registry.RemoveSession(key);
        } else {
            session->CloseAll();
        }
    }
}

void COlvPlayerV4Ctrl::SubscribeForReplay(const std::shared_ptr<CDeviceObj>& session) {
    std::lock_guard<std::mutex> hold(JoinLock());
    if (replay_session_ == session) {
        return;
    }
    LeaveReplaySubscriptionLocked();
    session->AddConsumer(this);
    replay_session_ = session;
}

void COlvPlayerV4Ctrl::LeaveReplaySubscription() {
    std::lock_guard<std::mutex> hold(JoinLock());
    LeaveReplaySubscriptionLocked();
}

void COlvPlayerV4Ctrl::LeaveReplaySubscriptionLocked() {
    const std::shared_ptr<CDeviceObj> session = std::move(replay_session_);
    replay_session_.reset();
    if (session && session != joined_) {
        session->LeaveReplay(this);
        session->RemoveConsumer(this);
    }
}

void COlvPlayerV4Ctrl::SetPlayType(int32_t play_type) {
    COlvPlayerV4App::Log("OlvPlayerV4Ctrl::SetPlayType =%d ", play_type);
    play_type_ = play_type;
    const bool replay = play_type == kReplayPlayType;
    const std::string key = SessionKey();
    RunOnWindowThread([&] {
        if (live_panel_ && replay) {
            platform::ui::ShowWindow(live_panel_->handle(), platform::ui::kSwHide);
        } else if (live_panel_) {
            live_panel_->SetPlayWndType(play_type);
            platform::ui::ShowWindow(live_panel_->handle(), platform::ui::kSwShow);
        }
        if (replay && !replay_panel_.exists()) {
            replay_panel_.Create(window_, language_);
            replay_panel_.Move(platform::ui::GetClientRect(window_));
            replay_panel_.SetDeviceKey(key);
        }
        replay_panel_.Show(replay);
    });
    if (replay) {
        if (std::shared_ptr<CDeviceObj> session = FindSession()) {
            session->OpenReplay(this);
        }
    }
}

int32_t COlvPlayerV4Ctrl::ChangePreview(const std::shared_ptr<CDeviceObj>& session, int32_t channel,
                                        int32_t stream) {
    std::lock_guard<std::mutex> hold(preview_lock_);
    const int32_t result = session->StartPreview(channel, stream);
    const Preview previous = std::exchange(preview_, {session, channel, stream, result == 0});
    channel_ = channel;
    stream_ = stream;
    if (previous.counted) {
        previous.session->StopPreview(previous.channel, previous.stream);
    }
    return result;
}

void COlvPlayerV4Ctrl::LeavePreviewOn(const CDeviceObj* session) {
    std::lock_guard<std::mutex> hold(preview_lock_);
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

int32_t COlvPlayerV4Ctrl::StartPreview(int32_t channel, int32_t stream) {
    std::shared_ptr<CDeviceObj> session = FindSession();
    if (!session) {
        return -1;
    }
    if (play_type_ == kReplayPlayType) {
        return 0;
    }
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::StartPreview this=%p chn=%d,stream=%d", AsAddress(this),
                         channel, stream);
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::StartPreview this=%p chn=%d,stream=%d,nPanoMode=%d",
                         AsAddress(this), channel, stream, 1);
    WithLivePanel([channel, stream](CPanelPreview& panel) {
        panel.SetPanoMode(1);
        panel.PreparePreview(channel, stream);
    });
    return ChangePreview(session, channel, stream);
}

void COlvPlayerV4Ctrl::StopPreview() {
    std::shared_ptr<CDeviceObj> session = FindSession();
    std::shared_ptr<CDeviceObj> preview_session;
    {
        std::lock_guard<std::mutex> hold(preview_lock_);
        preview_session = preview_.session;
    }
    if (!session && !preview_session) {
        return;
    }
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::StopPreview this=%p chn=%d,stream=%d", AsAddress(this),
                         int(channel_), int(stream_));
    if (preview_session) {
        LeavePreviewOn(preview_session.get());
    } else {
        // No preview to leave: a replay this control runs ends instead.
        session->LeaveReplay(this);
    }
}

int32_t COlvPlayerV4Ctrl::SwitchStream(int32_t channel, int32_t stream) {
    std::shared_ptr<CDeviceObj> session = FindSession();
    if (!session) {
        return -1;
    }
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::SwitchStream chn=%d,stream=%d", channel, stream);
    ChangePreview(session, channel, stream);
    return 0;
}

int32_t COlvPlayerV4Ctrl::EnableAudio(bool enable) {
    if (play_type_ == kReplayPlayType) {
        return 0;
    }
    audio_on_ = enable;
    WithLivePanel([enable](CPanelPreview& panel) { panel.EnableSound(enable); });
    return 0;
}

int32_t COlvPlayerV4Ctrl::EnableTalk(bool enable) {
    if (play_type_ != PLAYER_WND_LIVE) {
        return -2;
    }
    std::shared_ptr<CDeviceObj> session = FindSession();
    if (!session) {
        return -1;
    }
    if (enable) {
        if (!audio_on_) {
            WithLivePanel([](CPanelPreview& panel) { panel.EnableSound(true); });
        }
        return session->IsTalking() ? 0 : session->StartTalk();
    }
    if (!audio_on_) {
        WithLivePanel([](CPanelPreview& panel) { panel.EnableSound(false); });
    }
    session->StopTalk();
    return 0;
}

int32_t COlvPlayerV4Ctrl::PTZControl(int32_t command, int32_t channel, int32_t data1,
                                     int32_t data2) {
    if (play_type_ == kReplayPlayType) {
        return 0;
    }
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::PTZControl nCmd=%d,nChannelNo=%d, nData1=%d, nData2=%d",
                         command, channel, data1, data2);
    std::shared_ptr<CDeviceObj> session = FindSession();
    return session ? session->PTZControl(command, channel, data1, data2) : -1;
}

void COlvPlayerV4Ctrl::SetPtz3D(bool enable) {
    if (play_type_ == kReplayPlayType) {
        return;
    }
    WithLivePanel([enable](CPanelPreview& panel) { panel.main_window()->Set3DMode(enable); });
}

void COlvPlayerV4Ctrl::SetPtzSpeed(int32_t speed) {
    if (play_type_ == kReplayPlayType) {
        return;
    }
    const int32_t value = speed > kPtzSpeedSteps ? kMaxPtzSpeed
                          : speed <= 0           ? 0
                                                 : speed * kPtzSpeedStep;
    WithLivePanel([value](CPanelPreview& panel) { panel.main_window()->SetPtzSpeed(value); });
}
