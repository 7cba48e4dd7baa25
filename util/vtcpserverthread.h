// The receive thread of one accepted connection: reads like a client's
// receive thread and, when it ends with a failure, has the server remove
// the connection.
//
// Reference counted; it deletes itself when its count falls to 0, which may
// happen on its own thread at the end of its end processing. The server
// counts it from its start to the last step of its end processing, after
// which it touches neither the server nor the connection.
#pragma once

#include "util/vatomic.h"
#include "util/vipaddress.h"
#include "util/vthread.h"

namespace VELDRA {

class CVTcpSource;

class CVTcpServer;

class CVTcpServerThread : public CVThread {
public:
    explicit CVTcpServerThread(CVTcpSource* source);

    // The server of the connection whose receive thread calls this; null
    // on any other thread.
    static const CVTcpServer* CurrentServer();

    virtual int AddRef() { return refs_.Increment(); }
    virtual int Release();

protected:
    int OnThreadLoop(void* argument) override;
    int OnThreadStart(void* argument) override;
    void OnThreadEnd(void* argument, int exit_code) override;

private:
    CVTcpSource* source_;  // not counted
    CVIPAddress peer_;     // copied at construction
    CVAtomic refs_;
};

}  // namespace VELDRA
