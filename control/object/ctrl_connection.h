// CtrlConnection: the control's link to its device. It keeps the connection
// parameters the scripting properties set, the process-wide device session
// that Login joined, the live stream the control counts on a session, and
// the session a replay search subscribed the control to (also one it did not
// log in to; it stays subscribed until another session is searched, Logout
// leaves that session, or the window goes).
//
// The control counts once in the session it joined and remembers it, so a
// Logout leaves that session whatever the key says by then; a control that
// never logged in leaves nobody's session. Its preview is counted once on the
// session it was started on and left there.
//
// Thread-safe: scripting calls come from any thread; the stream sink reads
// the current channel and stream on the network thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "control/base/cv_atomic.h"
#include "control/session/consumer.h"
#include "control/session/device_base_info.h"
#include "control/session/device_obj.h"

class CtrlConnection {
public:
    // consumer: what joins the sessions (the control); control: its address,
    // for the log.
    CtrlConnection(CConsumer& consumer, const void* control);
    CtrlConnection(const CtrlConnection&) = delete;
    CtrlConnection& operator=(const CtrlConnection&) = delete;

    // The parameters, with the current channel and stream.
    CDeviceBaseInfo Info() const;
    void SetAddress(std::string address);
    void SetPort(uint16_t port);
    // The Auth text as given, and the account decoded from it.
    std::u16string auth_text() const;
    void SetAuth(std::u16string_view text, std::string user, std::string password);
    void SetAuthId(std::string auth_id);
    // Empty parameters, no current stream (the window has gone).
    void Clear();

    std::string SessionKey() const;
    std::shared_ptr<CDeviceObj> FindSession() const;

    // Joins or creates the session under the key and logs in; answers the key.
    std::string Login();
    // 0; -1 when the control joined no session and none exists under the key.
    int32_t Logout();
    int32_t login_count() const { return login_count_.Value(); }

    // Counts (channel, stream) on the session, then lets go of the previous preview.
    int32_t ChangePreview(const std::shared_ptr<CDeviceObj>& session, int32_t channel,
                          int32_t stream);
    // Leaves the preview; without one, a replay the control runs ends instead.
    void StopPreview();
    // -1 without a session under the key; 0 otherwise.
    int32_t SwitchStream(int32_t channel, int32_t stream);
    int32_t channel() const { return channel_; }
    int32_t stream() const { return stream_; }

    // The replay connection of a session, for the control.
    int OpenReplay(CDeviceObj& session);
    void LeaveReplay(CDeviceObj& session);
    void SubscribeForReplay(const std::shared_ptr<CDeviceObj>& session);
    void LeaveReplaySubscription();

private:
    // The live stream this control shows, on the session it was started on.
    struct Preview {
        std::shared_ptr<CDeviceObj> session;
        int32_t channel = -1;
        int32_t stream = -1;
        bool counted = false;  // the session's slot counts this control
    };

    // Under the join lock.
    void LeaveJoinedSession();
    void LeaveReplaySubscriptionLocked();
    void LeavePreviewOn(const CDeviceObj* session);

    CConsumer& consumer_;
    const void* control_;

    mutable std::mutex data_lock_;
    CDeviceBaseInfo info_;      // data_lock_: address, port, user, password, AuthId
    std::u16string auth_text_;  // data_lock_

    std::mutex preview_lock_;           // after the join lock
    Preview preview_;                   // preview_lock_
    std::atomic<int32_t> channel_{-1};  // the current preview, read by the stream sink
    std::atomic<int32_t> stream_{-1};

    std::shared_ptr<CDeviceObj> joined_;          // join lock: the session Login joined
    std::string joined_key_;                      // join lock
    std::shared_ptr<CDeviceObj> replay_session_;  // join lock: subscribed by a search
    CVAtomic login_count_;
};
