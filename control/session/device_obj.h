// A device session: everything that exists once per device for all controls
// of the process that show it. The login of the network library, the preview
// streams of every channel (0-31 and 128) and stream (0-5) with their user
// counts, the replay connection with its playback and download readers, the
// talk channel, the upgrade login, the OSD record and text, the calibration
// data and the device record. Controls subscribe as consumers (CConsumer) and
// receive its frames, reading notices and WM_SESSION_EVENT messages.
//
// Sessions live in the session registry (session_registry.h), which hands out
// shared references; a session is closed (CloseAll) before it is released.
//
// Threading: every operation may be called from any thread (the controls'
// callers, the network library's threads for the event hooks, the readers).
// Consumers are called under the consumer lock (see consumer.h for what they
// must not do there). The session's state lock guards its logins, preview
// slots and upgrades, and is held for their bookkeeping only: never across a
// call into the network library, nor while consumers are called or messages
// posted. Work that talks to the device runs under no lock: a caller that
// finds the same work in progress (the login, a start or stop of its preview
// slot, an upgrade start) waits for it holding nothing, and a CloseAll
// meanwhile voids what runs, which then ends its own outcome. What consumers
// may ask during a fan-out (the login handle, media information, PTZ, the
// device record) does not take the state lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "control/base/cv_atomic.h"
#include "control/session/consumer_list.h"
#include "control/session/device_base_info.h"
#include "control/session/device_config.h"
#include "control/session/session_replay.h"
#include "control/session/talk_sender.h"
#include "netsdk/olvnetsdk.h"

// One preview slot: its handle and how many controls use it.
class CStreamObj {
public:
    virtual ~CStreamObj() = default;
    OLVNET_HANDLE handle = nullptr;
    CVAtomic users;
    bool busy = false;  // a start or stop of the slot talks to the device; handle is null
};

// The six stream slots of one channel.
class CChannelObj {
public:
    static constexpr int kStreams = 6;
    virtual ~CChannelObj() = default;
    CStreamObj streams[kStreams];
};

class CDeviceObj {
public:
    static constexpr int kChannels = 32;
    static constexpr int kSpecialChannel = 128;
    static constexpr int kMaxPtzCommand = 115;

    explicit CDeviceObj(const CDeviceBaseInfo& info);
    virtual ~CDeviceObj();
    CDeviceObj(const CDeviceObj&) = delete;
    CDeviceObj& operator=(const CDeviceObj&) = delete;

    // Connection parameters: every field from the control, channel and stream -1.
    void SetBaseInfo(const CDeviceBaseInfo& info);
    // Takes the control's user name and password; when either differs, every
    // stream and both logins of the session end first (CloseAll).
    void UpdateAccount(const CDeviceBaseInfo& info);
    CDeviceBaseInfo BaseInfo() const;
    std::string GetAddress() const;
    // The number of controls logged in through this session (changed by them).
    CVAtomic& UserCount() { return user_count_; }

    void AddConsumer(CConsumer* consumer);
    void RemoveConsumer(CConsumer* consumer);
    void PostToConsumers(uint32_t message, uintptr_t wparam, intptr_t lparam);

    // 0 at once when logged in; else OLVNET_Login_Plain, whose failure is also
    // posted as CTRL_EVENT_LOGIN_STATUS; success arrives as a network event.
    // While a login runs, another caller waits for it and answers its result,
    // or logs in anew when the session was closed meanwhile.
    int Login();
    // Talk, both readers and the replay connection, every preview, both
    // logins, the upgrade package and the calibration cache; 0. It waits for
    // no start in progress: a login, preview or upgrade that a start makes
    // meanwhile is ended by that start once the device has answered.
    int CloseAll();
    OLVNET_HANDLE LoginHandle() const;

    // 0 (also when the network library fails: it retries and reports the
    // preview status), -1 bad channel, -2 bad stream. A start or stop of the
    // slot in progress ends first; a slot that its users left meanwhile stops.
    int StartPreview(int channel, int stream);
    // As above. StopPreview(-1, -1) (a control without a current preview)
    // also stops both readers and closes the replay connection, then answers -1.
    int StopPreview(int channel, int stream);

    // Picture size and rate of the stream's configuration and the stream's two
    // parameter blocks. 0; -1 bad channel or configuration not read; -2 bad
    // stream or media information not read; -3, -4 malformed answer.
    int GetMediaInfo(int channel, int stream, MediaInfo* info);
    // Mirror mode 0..3 (turned for devices that count the other way) and the
    // rotation; -1 without a login or configuration.
    int GetImageTransform(int channel, int* rotation);
    // A copy of the device's calibration data, read once; empty when none.
    std::vector<uint8_t> GetCalibration();
    // The result of OLVNET_PTZControl; 0 for a command above 115 (nothing
    // sent); -1 without a login.
    int PTZControl(int command, int channel, int data1, int data2);

    // Upgrades with an image file: the result of OLVNET_Update, or -1 no
    // login (also when the session closes during the start), -2 upgrade port
    // not read, -3 upgrade login failed (each also posted as
    // CTRL_EVENT_UPDATE_FAILED -1). One upgrade at a time: a start waits for
    // one in progress, then ends the running upgrade. The events of an
    // upgrade that a later one replaced go to its starter alone (to every
    // consumer when the starter is not known), those of the others to every
    // consumer.
    int StartUpdate(const std::string& image_path, CConsumer* starter = nullptr);
    // Builds a one-file package (a file of its own in the settings folder,
    // removed when the upgrade ends) and upgrades with it; as StartUpdate, or
    // the packager's error.
    int UpdateFile(const std::string& local_path, const std::string& install_path,
                   CConsumer* starter = nullptr);
    // Logs out the running upgrade, and an ended one, and removes the package; 0.
    int StopUpdate();
    // Logs out the login of an upgrade whose end was reported (the controls
    // call it on that event), never that of an upgrade started since.
    void ReleaseEndedUpdate();

    // Reads the OSD configuration of the OSD channel into destination (412
    // bytes); the network library's result.
    int GetOsdConfig(uint8_t* destination);
    // Writes the OSD configuration and posts the OSD text (WM_OSD_CHANGED, a
    // parcel of std::string) to every consumer; 0.
    int SetOsdConfig(const uint8_t* record);
    void SetOsdChannel(int channel) { osd_channel_ = channel; }
    int GetOsdChannel() const { return osd_channel_; }
    std::string GetOsdText() const;

    // Talk: 0; -1 no login; -2 capture not opened; -3 talk stream refused.
    int StartTalk();
    int StopTalk();
    bool IsTalking() const;

    // The replay connection (session_replay.h). The consumer that opens it
    // owns the readings on it (null: nobody in particular).
    int OpenReplay(CConsumer* owner = nullptr);
    CSessionReplay& Replay() { return replay_; }
    // A consumer lets go of the replay: the connection closes (both readers
    // stop) when that consumer owns it, or when nobody else could: no owner
    // among the consumers and no other consumer. Another control's replay or
    // download goes on.
    void LeaveReplay(CConsumer* consumer);

    // The device record of the last login, and its channel count (byte 172).
    NetDeviceInfo DeviceInfo() const;
    int ChannelCount() const { return channel_count_; }

    // Network event hooks (event_routing.cc).
    void OnLoginConnected(OLVNET_HANDLE login);
    void OnUpgradeEvent(const NetUpgradeEvent& record);
    void OnRecordFileEvent(const NetRecordFileEvent* record);
    void OnRecordSegmentEvent(const NetRecordSegmentEvent* record);

    // Hands a preview frame to every consumer (the preview data callback).
    int DispatchStreamData(int channel, int stream, const uint8_t* data, int length);

private:
    // An upgrade's login and the consumer that started it (null: not known).
    struct UpgradeLogin {
        OLVNET_HANDLE login = nullptr;
        CConsumer* starter = nullptr;
    };
    // Upgrade logins taken out of the session, to be ended.
    struct TakenUpgrades {
        OLVNET_HANDLE ended = nullptr;
        UpgradeLogin running;
        std::string package;  // the running one's
    };

    CStreamObj* Slot(int channel, int stream);
    // Takes every preview handle out of its slot, which stays busy until
    // StopTaken. state_lock_ held.
    std::vector<std::pair<CStreamObj*, OLVNET_HANDLE>> TakePreviews();
    // Stops a preview taken out of its busy slot and frees the slot.
    void StopTaken(CStreamObj* slot, OLVNET_HANDLE handle);
    void PostUpdateFailed();
    // Removes the package and tells every consumer that the start failed; result.
    int FailUpgradeStart(int result, std::string* package);
    // Upgrades with the image; the package, when named, is this upgrade's
    // own file (removed when the upgrade ends or does not start). As StartUpdate.
    int StartUpgrade(const std::string& image_path, std::string package, CConsumer* starter);
    // Ends the upgrades a start took, the replaced one listed meanwhile.
    void EndReplaced(TakenUpgrades* replaced);
    // A fresh upgrade login on the device's upgrade port: 0, -2 or -3.
    int LoginForUpgrade(OLVNET_HANDLE login, OLVNET_HANDLE* upgrade);
    // The ended upgrade's login and, with running, the running one with its
    // package. state_lock_ held.
    TakenUpgrades TakeUpgrades(bool running);
    // Logs out the logins taken and removes the package.
    static void EndUpgrades(TakenUpgrades* taken);
    // The running upgrade has ended when the event names its login. state_lock_ held.
    void OnUpgradeEnded(OLVNET_HANDLE login);

    mutable std::mutex info_lock_;
    CDeviceBaseInfo info_;    // info_lock_
    NetDeviceInfo device_{};  // info_lock_
    std::atomic<int> channel_count_{0};
    CVAtomic user_count_;
    ConsumerList consumers_;

    std::mutex state_lock_;
    // A login, a preview slot's start or stop, or an upgrade start has ended.
    std::condition_variable state_changed_;
    uint64_t closings_ = 0;  // state_lock_: CloseAll calls, which void the starts in progress
    // The login in progress.
    bool logging_in_ = false;                    // state_lock_
    uint64_t logins_ended_ = 0;                  // state_lock_
    int last_login_result_ = 0;                  // state_lock_
    bool last_login_voided_ = false;             // state_lock_: a CloseAll came while it ran
    std::atomic<OLVNET_HANDLE> login_{nullptr};  // changed under state_lock_
    CChannelObj channels_[kChannels];            // slots under state_lock_
    CChannelObj special_channel_;
    // The upgrade start in progress; the running upgrade's login and package;
    // the login of an upgrade that has ended, until it is released; the
    // upgrades being replaced (logged out), whose events go to their starters.
    bool upgrade_starting_ = false;                // state_lock_
    UpgradeLogin upgrade_;                         // state_lock_
    std::string package_path_;                     // state_lock_
    OLVNET_HANDLE ended_upgrade_ = nullptr;        // state_lock_
    std::vector<UpgradeLogin> replaced_upgrades_;  // state_lock_
    std::mutex calibration_lock_;
    std::vector<uint8_t> calibration_;  // calibration_lock_

    mutable std::mutex osd_lock_;
    uint8_t osd_record_[kOsdConfigSize] = {};  // osd_lock_
    std::string osd_text_;                     // osd_lock_
    std::atomic<int> osd_channel_{0};

    CTalkSender talk_;
    CSessionReplay replay_{consumers_};
    std::atomic<CConsumer*> replay_owner_{nullptr};
};
