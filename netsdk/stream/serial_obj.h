// A transparent serial port of the device on a connection of its own,
// opened with command 105: bytes go both ways as command 203.
//
// Threading: as the talk channel.
#pragma once

#include <cstdint>

#include "netsdk/olvnetsdk.h"
#include "netsdk/stream/stream_obj.h"

namespace NETSDK {

class CSerialObj : public CStreamObj {
public:
    static constexpr const char* kClassName = "CSerialObj";

    explicit CSerialObj(CLogonObj* session);

    bool IsClassAndKey(const char* text, uint32_t key) const override;
    int SetInfo(const NetSerialInfo& info);
    int SendSerialData(const uint8_t* data, uint32_t length) {
        return SendData(kSerialData, data, length);
    }

protected:
    static constexpr uint16_t kSerialData = 203;

    uint16_t OpenCommand() const override;
    uint32_t BuildOpenRequest(uint32_t session_id, uint16_t client_kind,
                              uint8_t* out) const override;
    void RaiseStateEvent(LinkState state) override;
    int OnStreamMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                        uint32_t length) override;

private:
    uint16_t port_ = 0;
    uint16_t version_ = 0;
    NetSerialDataCallback callback_ = nullptr;
    void* user_ = nullptr;
};

}  // namespace NETSDK
