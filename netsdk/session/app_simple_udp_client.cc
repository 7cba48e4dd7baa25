#include "netsdk/session/app_simple_udp_client.h"

#include "util/vresult.h"

namespace NETSDK {

CAppSimpleUdpClient::~CAppSimpleUdpClient() {
    // Closed here, while the receive hook can still run on a whole object.
    VELDRA::CVSimpleUdp::Close();
}

int CAppSimpleUdpClient::AddRef() {
    return VELDRA::CVSimpleUdp::AddRef();
}

int CAppSimpleUdpClient::Release() {
    const int count = VELDRA::CVSimpleUdp::Release();
    if (count <= 0) {
        delete this;
    }
    return count;
}

int CAppSimpleUdpClient::OnAfterRecv() {
    if (!open_) {
        return VELDRA::V_ERR_UDP_NOT_OPEN;
    }
    while (VELDRA::CVUdpRawPacket* packet = transmitter_.PopPacket()) {
        RawDataHook(packet->data, static_cast<uint32_t>(packet->length), packet->source);
        FreePacket(packet);
    }
    return 0;
}

}  // namespace NETSDK
