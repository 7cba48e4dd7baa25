// A talk channel: two-way audio on a connection of its own, opened with
// command 103. The caller sends talk blocks (command 202); audio the device
// sends back goes to the talk data callback.
//
// Threading: sends may come from several threads at once (the connection's
// send lock keeps each message whole); the callback runs on the receive thread.
#pragma once

#include <cstdint>

#include "netsdk/olvnetsdk.h"
#include "netsdk/stream/stream_obj.h"

namespace NETSDK {

class CTalkObj : public CStreamObj {
public:
    static constexpr const char* kClassName = "CTalkObj";

    explicit CTalkObj(CLogonObj* session);

    // Keeps the start record and starts.
    int SetInfo(const NetOpenInfo& info);
    // One command-202 message; the transport's result, NETERR_NOT_CONNECTED
    // without a connection.
    int SendTalkData(const uint8_t* data, uint32_t length) {
        return SendData(kTalkData, data, length);
    }

protected:
    static constexpr uint16_t kTalkData = 202;

    uint16_t OpenCommand() const override;
    uint32_t BuildOpenRequest(uint32_t session_id, uint16_t client_kind,
                              uint8_t* out) const override;
    void RaiseStateEvent(LinkState state) override;
    int OnStreamMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                        uint32_t length) override;

private:
    uint16_t version_ = 0;
    NetTalkDataCallback callback_ = nullptr;
    void* user_ = nullptr;
};

}  // namespace NETSDK
