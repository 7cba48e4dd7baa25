// The reconnect thread of a session kept with OLVNET_LoginEx: once a tick it
// counts, and every period-th tick (while the reconnect switch is on) it logs
// a dropped session in again and restarts the stream objects opened on it.
// It holds a reference of the session while it runs.
//
// Threading: Start, Stop and Refresh from any thread; passes run on the
// thread, so the connected events of reconnections are raised there.
#pragma once

#include <atomic>
#include <cstdint>

#include "util/vevent.h"
#include "util/vthread.h"

namespace NETSDK {

class CLogonObj;

class CReconnectThread : public VELDRA::CVThread {
public:
    explicit CReconnectThread(CLogonObj* session);
    ~CReconnectThread() override;

    // Takes the session's reference and starts; the thread's start error.
    int StartTicking();
    // The tick count starts again: a pass runs at once.
    void Refresh();
    // Asks the thread to end and waits for it (at once on the thread itself).
    void StopTicking();
    // The tick counter: steps counted since the start or the last refresh.
    uint32_t Ticks() const { return ticks_; }

protected:
    int OnThreadLoop(void* argument) override;
    void OnThreadEnd(void* argument, int exit_code) override;

private:
    void ReconnectPass();

    CLogonObj* session_;
    std::atomic<uint32_t> ticks_{0};
    std::atomic<bool> refresh_{false};
    VELDRA::CVEvent wake_{VELDRA::CVEvent::kManualReset};
};

}  // namespace NETSDK
