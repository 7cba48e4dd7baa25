// One login session with one device: the control connection and its login,
// the device record the login returns, the requests of the session, the
// messages the device pushes (turned into events), and the stream objects
// opened on it.
//
// Threading: login and logout run on the caller's thread; replies, pushes
// and a lost connection are handled on the connection's receive thread
// (OnDisconnect also on the thread that logs out). Settings given to
// SetupLogin never change afterwards; the device record, the option block
// and the child list have their own locks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/abstract_obj.h"
#include "netsdk/session/piece_collector.h"
#include "netsdk/session/reconnect_thread.h"
#include "netsdk/session/upgrade.h"
#include "netsdk/wire/event_records.h"
#include "netsdk/wire/login_request.h"
#include "util/vlock.h"

namespace NETSDK {

class CLogonObj : public CAbstractObj {
public:
    static constexpr const char* kClassName = "CLogonObj";
    static constexpr size_t kMaxHost = 127;
    // OLVNET_GetServerInfo's part of the device record.
    static constexpr uint32_t kServerInfoOffset = 60;
    static constexpr uint32_t kServerInfoSize = 168;
    // The module callback's answer buffer.
    static constexpr int32_t kModuleAnswerSize = 65536;

    enum class Credentials { kMasked, kPlain };

    CLogonObj();
    ~CLogonObj() override;

    // Stores the settings and logs in. NETERR_INVALID_ARG for a user name or
    // password of 32 or more characters or a host of 128 or more, before
    // anything is sent; otherwise Start's result.
    int SetupLogin(const char* host, uint16_t port, const char* user, const char* password,
                   uint32_t option, void* user_value, Credentials credentials);
    // The login: connect, command 101, keep the device record.
    int Start(ConnectReport report) override;
    void OnDisconnect() override;
    int OnMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                  uint32_t length) override;
    void OnSendProgress(int pieces, uint32_t bytes) override;

    // Closes the stream objects and the connection, wakes a waiting request
    // and gives up the creator's reference. Runs once; later calls do nothing.
    void Logout();
    // Command 304 with the option block, whose byte 0 becomes 1 when enable
    // is 0 (kept for later logins).
    int ControlLogin(int32_t enable);

    // The session's requests (configuration, PTZ, maintenance, files).
    using CAbstractObj::Request;
    using CAbstractObj::SendCommand;
    using CAbstractObj::WaitingRequest;
    // A request whose answer comes back in pieces (CPieceCollector::Run).
    int PieceRequest(uint16_t command, const uint8_t* payload, uint32_t length,
                     CPieceCollector::Answer* answer);

    NetDeviceInfo GetDeviceInfo();
    // The reconnect thread of a session kept with OLVNET_LoginEx.
    int StartReconnect() { return reconnect_.StartTicking(); }
    void RefreshReconnect() { reconnect_.Refresh(); }
    uint32_t ReconnectTicks() const { return reconnect_.Ticks(); }

    CUpgrade& Upgrade() { return upgrade_; }
    // Command 712 before an upgrade: a waiting request without payload.
    int CheckUpgrade();
    // Command 716, not waited for.
    int IgnoreUpgradeReboot() { return SendCommand(OLVCMD_NO_UPGRADE_REBOOT); }

    // The stream objects opened on the session; the list owns their creation
    // reference. AddChild is false once the session has logged out;
    // RemoveChild is false when the child was not (or no longer) listed.
    bool AddChild(CAbstractObj* child);
    bool RemoveChild(CAbstractObj* child);
    // The first child, in list order, that is to reconnect, has no channel
    // and is not in tried: added to tried, returned with a reference.
    CAbstractObj* TakeChildToRestart(std::unordered_set<CAbstractObj*>* tried);

    uint32_t SessionId() const { return session_id_; }
    uint32_t Capability() const { return capability_; }
    // Whether configuration uses the session-encrypted form, and its key text.
    bool IsEncrypted() const { return encrypted_; }
    std::string SessionString();
    const std::string& Host() const { return host_; }
    uint16_t Port() const { return port_; }
    // The identity an event of this session (or of a stream object with
    // its own handle and user value) carries.
    EventSource MakeEventSource(void* handle, void* user);

protected:
    // Devices answer session requests with their own command or with 500.
    uint16_t GenericReplyCommand() const override { return OLVCMD_GENERIC_REPLY; }

private:
    void Adopt(const NetDeviceInfo& record, uint32_t capability);
    std::array<uint8_t, kLoginOptionSize> OptionBlock();
    void RaiseLogonEvent(LinkState state);
    template <class Record>
    void Raise(uint32_t type, Record record);
    void RaisePush(const DeviceMessageHeader& header, const uint8_t* payload, uint32_t length);
    void AnswerModuleQuery(const DeviceMessageHeader& header, const uint8_t* payload,
                           uint32_t length);
    int CallModuleCallback(NetModuleCallback callback, const uint8_t* payload, uint32_t length,
                           uint8_t* answer, int32_t* answer_length);
    void AcknowledgeUpgradeDone();

    std::string host_;
    uint16_t port_ = 0;
    std::string user_;
    std::string password_;
    Credentials credentials_ = Credentials::kMasked;
    void* user_value_ = nullptr;

    VELDRA::CVLock record_lock_;
    NetDeviceInfo device_info_{};                           // record lock
    std::array<uint8_t, kLoginOptionSize> option_block_{};  // record lock
    std::string session_string_;                            // record lock
    std::atomic<uint32_t> session_id_{0};
    std::atomic<uint32_t> capability_{0};
    std::atomic<bool> encrypted_{false};
    std::atomic<bool> logged_out_{false};

    CPieceCollector pieces_;

    VELDRA::CVLock child_lock_;
    std::vector<CAbstractObj*> children_;  // child lock

    CUpgrade upgrade_{this};
    CReconnectThread reconnect_{this};
};

}  // namespace NETSDK
