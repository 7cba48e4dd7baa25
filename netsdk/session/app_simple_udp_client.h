// A datagram channel: the utility library's UDP endpoint with the object
// binding of a device channel mixed in. Every received datagram goes, in
// arrival order, to the bound object's OnRawData. It deletes itself when its
// last reference goes; an open endpoint holds one until it is closed.
//
// Threading: as CVSimpleUdp; OnRawData runs on the endpoint's receive thread.
#pragma once

#include "netsdk/session/abstract_channel.h"
#include "util/vsimpleudp.h"

namespace NETSDK {

class CAppSimpleUdpClient : public VELDRA::CVSimpleUdp, public CAbstractChannel {
public:
    CAppSimpleUdpClient() = default;
    ~CAppSimpleUdpClient() override;

    int AddRef() override;
    // Deletes the client at zero.
    int Release() override;
    // The endpoint stays open: its owner closes it with CVSimpleUdp::Close.
    void Close() override {}

protected:
    int OnAfterRecv() override;
};

}  // namespace NETSDK
