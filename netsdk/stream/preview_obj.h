// One live preview: a channel and stream of the device on a connection of
// its own, opened with command 102; every media block of command 200 goes
// unchanged, without copying, to the caller's data callback.
//
// Threading: SetInfo and ControlPreview run on the caller's thread; blocks
// are delivered on the receive thread, one at a time in arrival order.
// Options are atomics, as ControlPreview may change them while a
// reconnection reads them.
#pragma once

#include <atomic>
#include <cstdint>

#include "netsdk/olvnetsdk.h"
#include "netsdk/stream/stream_obj.h"

namespace NETSDK {

class CPreviewObj : public CStreamObj {
public:
    static constexpr const char* kClassName = "CPreviewObj";
    static constexpr uint32_t kOpenRequestSize = 44;
    static constexpr uint32_t kControlSize = 16;

    explicit CPreviewObj(CLogonObj* session);

    bool IsClassAndKey(const char* text, uint32_t key) const override;
    // Keeps the start record (its callback and user value included) and starts.
    int SetInfo(const NetPreviewInfo& info);
    // Command 304 with the new options (a later start sends them too); no
    // reply awaited. 0, NETERR_SEND or NETERR_NOT_CONNECTED.
    int ControlPreview(int32_t a, int32_t b, int32_t c);

protected:
    uint16_t OpenCommand() const override;
    uint32_t BuildOpenRequest(uint32_t session_id, uint16_t client_kind,
                              uint8_t* out) const override;
    void RaiseStateEvent(LinkState state) override;
    int OnStreamMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                        uint32_t length) override;

private:
    void WriteOptions(uint8_t* out) const;
    void Deliver(const uint8_t* block, uint32_t length);

    uint16_t channel_ = 0;
    uint8_t stream_ = 0;
    uint16_t version_ = 0;
    std::atomic<bool> options_[3] = {};
    NetPreviewDataCallback callback_ = nullptr;
    void* user_ = nullptr;
};

}  // namespace NETSDK
