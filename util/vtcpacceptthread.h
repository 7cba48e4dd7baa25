// The accept thread of a CVTcpServer: hands every accepted socket and its
// peer to the server's OnAccept. Stopped by waking its wait on the
// listening socket.
#pragma once

#include "util/vsockcall.h"
#include "util/vthread.h"

namespace VELDRA {

class CVTcpServer;

class CVTcpAcceptThread : public CVThread {
public:
    static constexpr uint32_t kStepMs = 500;

    CVTcpAcceptThread(CVTcpServer* server, VSOCKET listen_socket);
    // Ends the current wait at once; call after RequestStop.
    void Wake();

protected:
    int OnThreadLoop(void* argument) override;

private:
    CVTcpServer* server_;
    VSOCKET listen_socket_;
};

}  // namespace VELDRA
