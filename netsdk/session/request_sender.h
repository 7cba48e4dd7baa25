// How a waiting request puts its message on the wire when one SendFrame will
// not do: a payload in several pieces, or a file streamed from disk. The
// request machinery calls Send once, with the reply slot armed and the
// request lock held. Used by one requesting thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "netsdk/wire/message_header.h"

namespace NETSDK {

class CAbstractChannel;

class CRequestSender {
public:
    virtual ~CRequestSender() = default;
    // 0 once the whole message is sent; otherwise the request's error.
    virtual int Send(CAbstractChannel& channel, const DeviceMessageHeader& header) = 0;
};

// The header, a fixed part and the caller's data, sent back to back as one
// message without copying the data.
class CPiecesSender : public CRequestSender {
public:
    CPiecesSender(const uint8_t* fixed, uint32_t fixed_length, const uint8_t* data,
                  uint32_t data_length)
        : pieces_{nullptr, fixed, data}, lengths_{0, fixed_length, data_length} {}

    uint32_t PayloadLength() const { return lengths_[1] + lengths_[2]; }
    int Send(CAbstractChannel& channel, const DeviceMessageHeader& header) override;

private:
    std::array<const uint8_t*, 3> pieces_;
    std::array<uint32_t, 3> lengths_;
};

}  // namespace NETSDK
