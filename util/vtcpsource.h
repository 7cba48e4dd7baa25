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

#include "util/vatomic.h"
#include "util/vipaddress.h"
#include "util/vlock.h"
#include "util/vstream.h"

namespace VELDRA {

class CVTcpServer;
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

    int Receive(uint32_t timeout_ms) override;

    int GetState();
    uint32_t GetBufferCapacity() const { return recv_capacity_; }

    // The server of the connection whose receive thread calls this; null on
    // any other thread.
    static const CVTcpServer* ServerOfCurrentThread();

protected:
    // After the connection is mapped; non-zero makes the server remove it.
    virtual int OnAttach();
    // After the server has detached it.
    virtual void OnClose(int reason);
    virtual void OnFinalRelease();
    int ReceiveTimeout() const override;
    int SendTimeout() const override;

    int state_ = kDetached;  // state lock
    CVIPAddress peer_address_;
    CVTcpServer* server_;                // not counted
    CVReceiveThread* thread_ = nullptr;  // state lock
    CVLock state_lock_;
    CVAtomic refs_;
    CVIPAddress local_address_;

private:
    friend class CVTcpServer;
    friend class CVTcpSourcePool;

    // The receive thread holds the connection from its start to the end of
    // its end processing, so that the pool cannot hand it out again while
    // the thread still reads into it.
    int OnReceiverStart() override;
    // Has the server remove a connection that ended with a failure.
    void OnReceiverEnd(int exit_code) override;
    int StartThread();
};

}  // namespace VELDRA
