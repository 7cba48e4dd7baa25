/*
 * Encodes the header as the first of three pieces and passes it, the fixed part and the caller's
 * data to one SendPieces call, turning any failure into NETERR_SEND.
 */
#include "netsdk/session/request_sender.h"

#include "netsdk/session/abstract_channel.h"
#include "netsdk/session/net_app.h"

namespace NETSDK {

int CPiecesSender::Send(CAbstractChannel& channel, const DeviceMessageHeader& header) {
    uint8_t head[kHeaderSize];
    header.Encode(head);
    pieces_[0] = head;
    lengths_[0] = kHeaderSize;
    const int sent =
        channel.SendPieces(pieces_, lengths_, CAbstractChannel::kSendRetries,
                           CNetApp::Instance().run.send_timeout_ms, VELDRA::SendProgress::kQuiet);
    return sent == 0 ? 0 : NETERR_SEND;
}

}  // namespace NETSDK
