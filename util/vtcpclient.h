// One outgoing stream connection with its own receive thread: connects with a
// time-out, hands unconsumed received bytes to OnPacket after every read,
// sends whole messages (also gathered from several buffers), and closes in an
// order that lets its receive thread finish its own processing.
//
// Threading: Connect, Close and the sends may be called from any thread;
// Close waits for the receive thread unless called on it. The hooks
// OnBeforeRecv, OnPacket, OnAfterRecv, OnThreadStart and OnThreadEnd run on
// the receive thread without any lock of the client held; OnClose runs on
// the closing thread. Lock order: send lock, then socket lock; state lock,
// then socket lock. Reference counted: the connection holds one reference
// from Connect until its receive thread has ended; the base Release never
// deletes. A subclass closes the connection in its own destructor, so that
// its hooks are not called on a half-destroyed object.
#pragma once

#include <atomic>
#include <cstdint>

#include "util/vatomic.h"
#include "util/vipaddress.h"
#include "util/vlock.h"
#include "util/voption.h"
#include "util/vstream.h"

namespace VELDRA {

class CVTcpClient : public CVStreamConnection {
public:
    enum State { kNotConnected = 0, kConnected = 1, kClosing = 2 };

    CVTcpClient() = default;
    ~CVTcpClient() override;

    // connect_timeout_ms -1 connects blocking; buffer_size 0 keeps the
    // receive buffer's capacity (65536 on a new client).
    int Connect(const CVTcpOption& settings, int connect_timeout_ms = -1, int buffer_size = 0);
    // V_ERR_NOT_CONNECTED or V_ERR_CLOSING when there is nothing to close.
    int Close(int reason);
    int Receive(uint32_t timeout_ms) override;

    virtual int AddRef() { return refs_.Increment(); }
    virtual int Release() { return refs_.Decrement(); }
    virtual int GetRefCount() { return refs_.GetValue(); }
    int GetState();
    uint32_t GetBufferCapacity() const { return recv_capacity_; }

    CVIPAddress local_address;
    CVIPAddress peer_address;

protected:
    // After the socket is closed, on the closing thread.
    virtual void OnClose(int reason);
    // Non-zero ends the receive thread at once.
    virtual int OnThreadStart();
    // After the receive thread has closed the connection.
    virtual void OnThreadEnd(int exit_code);
    virtual int CheckAddressFamily(const CVTcpOption& settings);

    int state_ = kNotConnected;  // state lock
    CVTcpOption settings_;
    CVReceiveThread* thread_ = nullptr;  // state lock
    bool catch_exception_ = true;
    CVLock state_lock_;
    CVAtomic refs_;
    // A copy of settings_.send_timeout: a send may come from another thread
    // while Connect is still setting the client up (it then fails).
    std::atomic<int> send_timeout_{CVTcpOption().send_timeout};

    int ReceiveTimeout() const override { return settings_.recv_timeout; }
    int SendTimeout() const override { return send_timeout_.load(std::memory_order_relaxed); }

private:
    int OnReceiverStart() override { return OnThreadStart(); }
    // Closes the connection, runs OnThreadEnd and gives back the
    // connection's reference.
    void OnReceiverEnd(int exit_code) override;
    int OpenSocket(int connect_timeout_ms);
    int StartThread();
};

// A client of local stream sockets (family AF_UNIX only).
class CVLocalClient : public CVTcpClient {
protected:
    int CheckAddressFamily(const CVTcpOption& settings) override;
};

}  // namespace VELDRA
