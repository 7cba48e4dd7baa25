#include "netsdk/wire/frame_assembler.h"

#include <algorithm>
#include <string>

#include "netsdk/olvnetsdk.h"

namespace NETSDK {

int CFrameAssembler::Assemble(const uint8_t* data, uint32_t length, uint32_t capacity,
                              CMessageSink* sink, uint32_t* consumed) {
    *consumed = 0;
    if (HoldsPartial()) {
        const int result = ContinuePartial(data, length, capacity, sink, consumed);
        if (result != 0 || HoldsPartial()) {
            return result;
        }
    }
    while (length - *consumed >= kHeaderSize) {
        const uint8_t* at = data + *consumed;
        const uint32_t remaining = length - *consumed;
        header_ = DeviceMessageHeader::Decode(at);
        if (header_.magic != kMessageMagic) {
            return NETERR_BAD_MAGIC;
        }
        if (header_.length > kMaxMessageLength) {
            return NETERR_BAD_MESSAGE;
        }
        const uint64_t total = uint64_t{kHeaderSize} + header_.length;
        if (total > remaining) {
            if (remaining > capacity) {
                return NETERR_BAD_MESSAGE;
            }
            if (remaining < capacity) {
                return 0;  // the rest fits the receive buffer: wait for it there
            }
            const int result = StartPartial(at, remaining);
            if (result == 0) {
                *consumed += remaining;
            }
            return result;
        }
        const int result = Deliver(at + kHeaderSize, sink);
        if (result != 0) {
            return result;
        }
        *consumed += static_cast<uint32_t>(total);
    }
    return 0;
}

void CFrameAssembler::Reset() {
    partial_.Release();
}

int CFrameAssembler::ContinuePartial(const uint8_t* data, uint32_t length, uint32_t capacity,
                                     CMessageSink* sink, uint32_t* consumed) {
    const uint32_t need = header_.length - static_cast<uint32_t>(partial_.size());
    if (!CountArrival(length, need)) {
        Reset();
        return NETERR_NO_MEMORY;  // it made way for a faster one
    }
    if (need > length) {
        if (length > capacity) {
            Reset();
            return NETERR_BAD_MESSAGE;
        }
        if (length < capacity) {
            return 0;  // taken once the receive buffer is full
        }
    }
    const uint32_t take = std::min(need, length);
    int result = Gather(data, take);
    if (result != 0) {
        return result;
    }
    *consumed = take;
    if (take < need) {
        waiting_ = 0;
        return 0;
    }
    result = NETERR_NO_MEMORY;
    if (sink) {
        // A gathered message is not checked for XML, as the device relies on.
        result = sink->OnMessage(header_, partial_.data(), header_.length);
    }
    Reset();
    return result;
}

// Counted before any pages are asked for: the bytes in hand are part of the
// pace by which the message makes way for itself. Those presented before
// still wait in the receive buffer and were counted then.
bool CFrameAssembler::CountArrival(uint32_t length, uint32_t need) {
    const uint32_t fresh = length > waiting_ ? length - waiting_ : 0;
    waiting_ = length;
    return account_.Arrived(fresh, need <= length);
}

int CFrameAssembler::StartPartial(const uint8_t* data, uint32_t remaining) {
    account_.Begin();
    account_.Arrived(remaining - kHeaderSize, false);  // no mark yet: it holds nothing
    waiting_ = 0;
    return Gather(data + kHeaderSize, remaining - kHeaderSize);
}

int CFrameAssembler::Gather(const uint8_t* data, uint32_t length) {
    if (!partial_.Append(data, length, header_.length)) {
        Reset();
        return NETERR_NO_MEMORY;
    }
    return 0;
}

int CFrameAssembler::Deliver(const uint8_t* payload, CMessageSink* sink) {
    if (!sink) {
        return NETERR_NO_MEMORY;
    }
    if (header_.flags == kFlagXml) {
        // The payload is not terminated inside the receive buffer: check a
        // copy. Nothing reads a tree of it, and a receive buffer's text of
        // empty elements would make some 3.6 MB of one.
        const std::string text(reinterpret_cast<const char*>(payload), header_.length);
        if (!xml_.Check(text.c_str(), 0)) {
            return NETERR_BAD_XML;
        }
    }
    return sink->OnMessage(header_, payload, header_.length);
}

}  // namespace NETSDK
