// The library's one application object: run parameters read by every
// connection and request, event targets (four callback slots and a window),
// the module callback, the registry of login sessions, the library's log and
// its TCP server.
//
// Threading: run parameters, seams and targets are atomics meant to be set
// before sessions open and read by any thread without a lock. The logon
// registry has its own lock, never held while a session logs out. Events are
// delivered synchronously on the raising thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/app_tcp_server.h"
#include "util/vlock.h"
#include "util/vlog.h"
#include "util/vmap.h"

namespace NETSDK {

class CAbstractChannel;
class CLogonObj;

class CNetApp {
public:
    static constexpr uint32_t kCallbackSlots = 4;

    struct RunParams {
        std::atomic<bool> reconnect{true};
        std::atomic<uint32_t> reconnect_period{10};   // one-second ticks
        std::atomic<int32_t> connect_timeout_ms{-1};  // -1: blocking connect
        std::atomic<int32_t> reply_wait_ms{10000};
        std::atomic<bool> report_connected{false};
        std::atomic<int32_t> keep_alive_time_ms{5000};
        std::atomic<int32_t> keep_alive_interval_ms{1000};
        std::atomic<int32_t> send_timeout_ms{0};  // 0: the connection's default
        std::atomic<uint32_t> client_kind{2};
    };

    // Fixed intervals of the protocol, changed only by tests.
    struct Seams {
        std::atomic<uint32_t> heartbeat_ms{30000};
        std::atomic<uint32_t> close_pause_ms{200};  // after the close notice
        std::atomic<uint32_t> reconnect_tick_ms{1000};
        // No byte of an unfinished message for this long ends its connection.
        std::atomic<uint32_t> message_stall_ms{30000};
        // A message gathered beyond the receive buffer must bring
        // CAbstractChannel::kLeastMessageRate bytes a second over each
        // window this long, or its connection ends.
        std::atomic<uint32_t> message_window_ms{30000};
        // Makes the connection of each session and stream object in place of
        // a TCP client (a scripted device); null: TCP.
        std::atomic<CAbstractChannel* (*)()> channel_factory{nullptr};
    };

    // Never destroyed: receive threads of sessions left open may still use
    // it while the process exits.
    static CNetApp& Instance();

    // 0 on the first call, 1 on later ones.
    int InitInstance();

    bool HasEventTarget() const;
    // Slots 0 to 3 in order, then the window; the window's answer (0 without one).
    intptr_t RaiseEvent(uint32_t type, void* record);
    // A null window disables the window target.
    void SetEventWindow(void* window, uint32_t message);
    // False for an index above 3.
    bool SetEventCallback(uint32_t index, NetEventCallback callback);
    void SetModuleCallback(NetModuleCallback callback) { module_callback_ = callback; }
    NetModuleCallback GetModuleCallback() const { return module_callback_; }

    void AddLogon(CLogonObj* session);
    void RemoveLogon(CLogonObj* session);
    // Every session from construction to destruction, so that a handle can
    // be checked before use.
    void TrackSession(CLogonObj* session);
    void ForgetSession(CLogonObj* session);
    // The live session behind a handle, with a reference taken; null for a
    // handle that is not (or no longer) a session.
    CLogonObj* AcquireLogon(void* handle);
    // Logs out every registered session and empties the registry.
    void FreeAllLogin();

    VELDRA::CVLog& Log() { return log_; }
    // Stopped: nothing in this system makes it listen.
    CAppTcpServer& TcpServer() { return tcp_server_; }

    RunParams run;
    Seams seams;

private:
    CNetApp() = default;

    std::atomic<int32_t> start_count_{0};
    std::atomic<void*> window_{nullptr};
    std::atomic<uint32_t> window_message_{0};
    std::atomic<NetEventCallback> callbacks_[kCallbackSlots] = {};
    std::atomic<NetModuleCallback> module_callback_{nullptr};
    VELDRA::CVLock logon_lock_;
    VELDRA::CVMapPtrToPtr logons_{17};  // logon lock; handle -> 1, no reference held
    VELDRA::CVLock live_lock_;
    VELDRA::CVMapPtrToPtr live_{17};  // live lock; every constructed session
    VELDRA::CVLog log_;
    CAppTcpServer tcp_server_;
};

}  // namespace NETSDK
