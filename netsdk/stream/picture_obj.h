// Snapshots on a connection of their own, opened with command 104: a
// request (command 700) is answered later by the device with a picture
// (command 201: a 4-byte prefix and the picture), handed to the callback.
//
// Threading: requests run on the caller's thread; pictures arrive on the
// receive thread.
#pragma once

#include <cstdint>

#include "netsdk/olvnetsdk.h"
#include "netsdk/stream/stream_obj.h"

namespace NETSDK {

class CPictureObj : public CStreamObj {
public:
    static constexpr const char* kClassName = "CPictureObj";
    static constexpr uint32_t kPrefixSize = 4;

    explicit CPictureObj(CLogonObj* session);

    bool IsClassAndKey(const char* text, uint32_t key) const override;
    int SetInfo(const NetPictureInfo& info);
    // Command 700 with the low bytes of both values; no reply awaited.
    // 0, NETERR_SEND or NETERR_NOT_CONNECTED.
    int CapturePicture(int32_t first, int32_t second);

protected:
    uint16_t OpenCommand() const override;
    uint32_t BuildOpenRequest(uint32_t session_id, uint16_t client_kind,
                              uint8_t* out) const override;
    void RaiseStateEvent(LinkState state) override;
    int OnStreamMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                        uint32_t length) override;

private:
    uint16_t channel_ = 0;
    uint16_t version_ = 0;
    NetPictureDataCallback callback_ = nullptr;
    void* user_ = nullptr;
};

}  // namespace NETSDK
