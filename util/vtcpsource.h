// One connection accepted by a CVTcpServer: the socket attached to it, its
// peer, and a receive thread that reads exactly like a client's, storing a
// zero byte after the received data so handlers may read it as text.
//
// Threading: Attach and Detach may be called from any thread; Detach waits
// for the receive thread unless called on it. OnBeforeRecv, OnPacket and
// OnAfterRecv run on the receive thread without a lock of the connection
// held. Sends as for CVTcpClient. Reference counted: Release calls
// OnFinalRelease when the count reaches exactly 0 and never deletes; a
// detached connection is owned by its server's pool.
#pragma once

#include <cstdint>
#include <span>

#include "util/vatomic.h"
#include "util/vipaddress.h"
#include "util/vlock.h"
#include "util/vstream.h"

namespace VELDRA {

class CVTcpServer;
class CVTcpServerThread;
class CVTcpSourcePool;

class CVTcpSource : public CVStreamConnection {
public:
    enum State { kDetached = 0, kAttached = 1, kClosing = 2 };

    explicit CVTcpSource(CVTcpServer* server);
    ~CVTcpSource() override;

    virtual int AddRef() { return refs_.Increment(); }
    virtual int Release();
    virtual int GetRefCount() { return refs_.GetValue(); }
    // Takes the socket; the receive thread is made here and started by the server.
    virtual int Attach(VSOCKET s, const CVIPAddress& peer, bool start_thread, int stop_timeout_ms);
    // Stops the receive thread and closes the socket.
    virtual int Detach();

    int Receive(uint32_t timeout_ms);
    // timeout_ms 0 means the server settings' send time-out, -1 no limit.
    int Send(const void* data, uint32_t length, int timeout_ms = 0, bool notify = false);
    int SendV(std::span<const uint8_t* const> buffers, std::span<const uint32_t> lengths,
              int timeout_ms = 0, bool notify = false);

    int GetState();
    uint32_t GetBufferCapacity() const { return recv_capacity_; }

protected:
    // Non-zero skips that receive pass.
    virtual int OnBeforeRecv(int timeout_ms);
    // After the connection is mapped; non-zero makes the server remove it.
    virtual int OnAttach();
    // After the server has detached it.
    virtual void OnClose(int reason);
    virtual void OnFinalRelease();
    // After each receive pass; non-zero ends the receive thread with it.
    virtual int OnAfterRecv();

    int state_ = kDetached;  // state lock
    CVIPAddress peer_address_;
    CVTcpServer* server_;                  // not counted
    CVTcpServerThread* thread_ = nullptr;  // state lock
    // The last receive thread taken out by Detach, kept until it has truly ended.
    CVTcpServerThread* ended_thread_ = nullptr;  // state lock
    CVLock state_lock_;
    CVAtomic refs_;
    CVIPAddress local_address_;

private:
    friend class CVTcpServer;
    friend class CVTcpServerThread;
    friend class CVTcpSourcePool;

    int StartThread();
    void KeepUntilEnded(CVTcpServerThread* thread);
};

}  // namespace VELDRA
