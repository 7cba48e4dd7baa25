/*
 * Sends microphone packets over a talk stream on a thread of its own. Start opens the capture,
 * then the stream, then the thread; StopLocked ends the thread before it closes the other two,
 * because the thread uses both. One mutex serialises starting and stopping, a second guards just
 * the handle and the flag.
 */
#include "control/session/talk_sender.h"

#include "control/base/olv_player_app.h"

namespace {

constexpr uint32_t kCaptureWaitMs = 10;

}  // namespace

CTalkSender::~CTalkSender() {
    Stop();
}

int CTalkSender::Start(OLVNET_HANDLE login, void* user) {
    if (!login) {
        return -1;
    }
    std::lock_guard<std::mutex> serial(control_);
    // The controls that share the session may ask together: one talk for all.
    if (IsTalking()) {
        return 0;
    }
    if (!capture_.Open()) {
        return -2;
    }
    NetOpenInfo info{};
    info.version = 1;
    info.user = user;
    OLVNET_HANDLE talk = nullptr;
    const int result = OLVNET_StartTalk(login, &info, &talk);
    if (result != 0) {
        COlvPlayerV4App::Log("StartTalk  nRet=%#x  ", static_cast<unsigned>(result));
        capture_.Close();
        return -3;
    }
    {
        // The handle has to be in place before the thread starts, since the first pass may already
        // send with it.
        std::lock_guard<std::mutex> hold(lock_);
        talk_ = talk;
        talking_ = true;
    }
    // StopLocked undoes the stream and the capture; Stop would lock control_ a second time and
    // hang.
    if (CThreadEx::Start(nullptr) != 0) {
        StopLocked();
        return -3;
    }
    return 0;
}

void CTalkSender::Stop() {
    std::lock_guard<std::mutex> serial(control_);
    StopLocked();
}

void CTalkSender::StopLocked() {
    CThreadEx::Stop();
    OLVNET_HANDLE talk = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        talk = talk_;
        talk_ = nullptr;
        talking_ = false;
    }
    if (talk) {
        OLVNET_StopTalk(talk);
    }
    capture_.Close();
}

bool CTalkSender::IsTalking() const {
    std::lock_guard<std::mutex> hold(lock_);
    return talking_;
}

int CTalkSender::OnThreadLoop(void*) {
    int length = 0;
    const uint8_t* packet = capture_.ReadPacket(&length);
    if (!packet) {
        SleepUnlessStopped(kCaptureWaitMs);
        return 0;
    }
    // The handle is copied so that the send runs without lock_ and IsTalking need not wait for it.
    // It stays valid because StopLocked ends this thread before it stops the stream.
    OLVNET_HANDLE talk = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        talk = talk_;
    }
    OLVNET_SendTalkData(talk, packet, length);  // a failed send is not retried
    return 0;
}
