// The talk channel of a device session: the microphone capture, the talk
// stream of the network library (opened without a data callback: sound from
// the device is not taken) and the sender thread that sends every captured
// chunk as one G.711 A-law packet.
//
// Threading: Start and Stop may come from any thread; they are serialised.
// The capture is used only by the sender thread while it runs. Stop wakes the sender within one 10
// ms wait plus one send.
#pragma once

#include <mutex>

#include "control/base/thread_ex.h"
#include "control/session/talk_capture.h"
#include "netsdk/olvnetsdk.h"

class CTalkSender : private CThreadEx {
public:
    CTalkSender() = default;
    ~CTalkSender() override;

    // 0 (also when it talks already); -1 without a login (the microphone is
    // not touched); -2 when the capture cannot be opened; -3 when the device
    // refuses the talk stream.
    int Start(OLVNET_HANDLE login, void* user);
    // Ends the sender, the talk stream and the capture; always completes.
    void Stop();
    bool IsTalking() const;

private:
    int OnThreadLoop(void* data) override;
    void StopLocked();

    std::mutex control_;  // Start and Stop
    mutable std::mutex lock_;
    OLVNET_HANDLE talk_ = nullptr;  // lock_ (read by the sender while it runs)
    bool talking_ = false;          // lock_
    CTalkCapture capture_;
};
