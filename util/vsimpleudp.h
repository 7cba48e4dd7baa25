// A reference-counted UDP endpoint: owns a transmitter, a pool of packet
// buffers and an optional receive thread, and calls its hooks after each
// receive pass.
//
// Threading: Open and Close belong to the owner; SendTo and JoinGroup may be
// called from any thread. OnThreadStart, OnAfterRecv, OnRecvDone,
// OnRecvError and OnThreadEnd run on the receive thread, which alone uses the
// transmitter's PopPacket; packets may be given back (FreePacket) from any
// thread. The base Release never deletes: the owner decides the lifetime. A
// subclass closes the endpoint in its own destructor.
#pragma once

#include <atomic>
#include <cstdint>

#include "util/vatomic.h"
#include "util/vipaddress.h"
#include "util/voption.h"
#include "util/vpool.h"
#include "util/vreceivethread.h"
#include "util/vudptransmitter.h"

namespace VELDRA {

class CVSimpleUdp : public CVReceiver {
public:
    static constexpr int kPoolMaxIdle = 100;

    CVSimpleUdp();
    virtual ~CVSimpleUdp();
    CVSimpleUdp(const CVSimpleUdp&) = delete;
    CVSimpleUdp& operator=(const CVSimpleUdp&) = delete;

    int Open(const CVUdpOption& settings);
    // Stops the receive thread, closes the socket and deletes the idle packets.
    void Close();
    int SendTo(const CVIPAddress& address, const void* data, uint32_t length);
    int JoinGroup(const CVIPAddress& group);
    int FreePacket(CVUdpRawPacket* packet);
    uint16_t GetLocalPort();
    CVUdpSimpleTransmitter& GetTransmitter() { return transmitter_; }

    virtual int AddRef() { return refs_.Increment(); }
    virtual int Release() { return refs_.Decrement(); }
    virtual int GetRefCount() { return refs_.GetValue(); }

protected:
    // Non-zero ends the receive thread at once.
    virtual int OnThreadStart();
    virtual void OnThreadEnd(int exit_code);
    // After a receive pass that failed; the thread goes on.
    virtual int OnRecvError(int code);
    // Last step of every pass; non-zero ends the receive thread.
    virtual int OnRecvDone();
    // After the receive of every pass; non-zero ends the receive thread.
    virtual int OnAfterRecv();

    std::atomic<bool> open_{false};
    CVUdpOption settings_;
    CVUdpSimpleTransmitter transmitter_;
    CVPool<CVUdpRawPacket> pool_;
    CVAtomic refs_;
    int pool_max_idle_ = kPoolMaxIdle;
    bool catch_exception_ = true;
    CVReceiveThread* thread_ = nullptr;

private:
    int OnReceiverStart() override { return OnThreadStart(); }
    // The receive, then OnRecvError on a failure, OnAfterRecv and OnRecvDone.
    int ReceiverPass(CVReceiveThread& thread) override;
    // Runs OnThreadEnd and gives back the reference taken by Open.
    void OnReceiverEnd(int exit_code) override;
    int StartThread();
};

}  // namespace VELDRA
