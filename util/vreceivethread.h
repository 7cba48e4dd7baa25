// The receive thread of a connection or an endpoint (outgoing and accepted
// TCP connections, UDP endpoints): runs its receiver's start, then receive
// passes until one answers non-zero or a stop is requested, then the
// receiver's end processing.
//
// Reference counted: the owner holds the reference Make takes until the
// thread has truly ended, the thread one from its start to the last step of
// its end processing. It deletes itself when its count falls to 0, which may
// happen on its own thread.
#pragma once

#include "util/vatomic.h"
#include "util/vthread.h"

namespace VELDRA {

class CVReceiveThread;

// What a receive thread drives. The hooks run on the thread (the end
// processing on a stopper that gave up on it instead), with no lock of the
// thread held.
class CVReceiver {
public:
    // Non-zero ends the thread at once with that exit code.
    virtual int OnReceiverStart() = 0;
    // One receive pass; non-zero ends the thread with it.
    virtual int ReceiverPass(CVReceiveThread& thread) = 0;
    // The last use of the receiver by the thread.
    virtual void OnReceiverEnd(int exit_code) = 0;

protected:
    ~CVReceiver() = default;
};

class CVReceiveThread final : public CVThread {
public:
    // A thread named kind_<receiver's address>, not started, with the
    // owner's reference taken; null when out of memory. stack_size 0 keeps
    // the default.
    static CVReceiveThread* Make(CVReceiver* receiver, const char* kind, bool catch_exception,
                                 int stop_timeout_ms, int stack_size);

    int AddRef() { return refs_.Increment(); }
    int Release();

protected:
    int OnThreadStart(void* argument) override;
    int OnThreadLoop(void* argument) override;
    void OnThreadEnd(void* argument, int exit_code) override;

private:
    explicit CVReceiveThread(CVReceiver* receiver) : receiver_(receiver) {}

    CVReceiver* receiver_;  // not counted
    CVAtomic refs_;
};

}  // namespace VELDRA
