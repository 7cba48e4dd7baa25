// The receive thread of one CVTcpClient: runs receive passes until the
// client's hooks or a receive failure end it, then closes the client and
// gives back the connection's reference.
//
// Reference counted; it deletes itself when its count falls to 0, which may
// happen on its own thread at the end of its end processing.
#pragma once

#include "util/vatomic.h"
#include "util/vthread.h"

namespace VELDRA {

class CVTcpClient;

class CVTcpClientThread : public CVThread {
public:
    explicit CVTcpClientThread(CVTcpClient* client);

    virtual int AddRef() { return refs_.Increment(); }
    virtual int Release();

protected:
    int OnThreadLoop(void* argument) override;
    int OnThreadStart(void* argument) override;
    void OnThreadEnd(void* argument, int exit_code) override;

private:
    CVTcpClient* client_;  // not counted
    CVAtomic refs_;
};

}  // namespace VELDRA
