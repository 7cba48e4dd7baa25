// Cuts complete device messages out of a connection's received bytes and hands
// each to a sink. Messages that fit the receive buffer are handed over in
// place, an XML one checked first without building its tree; a larger one is
// gathered into pages of its own that grow with what has arrived (not with
// what its header announces) while the receive buffer keeps running full,
// and go back to the system once it is delivered or dropped. Announced
// lengths above kMaxMessageLength are refused before anything is allocated.
// The pages count against a budget shared with other connections, which
// may refuse them or tell the message to end, and the message's pace is
// kept for the owner's check.
//
// Threading: used by the connection's receive thread only (Reset too runs
// there, from the disconnect hook); other connections' threads only mark
// its account, through the budget.
#pragma once

#include <cstdint>

#include "netsdk/wire/mapped_buffer.h"
#include "netsdk/wire/message_budget.h"
#include "netsdk/wire/message_header.h"
#include "util/vxml.h"

namespace NETSDK {

class CMessageSink {
public:
    virtual ~CMessageSink() = default;
    // One complete message; the payload is valid only during the call. A
    // non-zero result ends the connection with it.
    virtual int OnMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                          uint32_t length) = 0;
};

class CFrameAssembler {
public:
    // Far above any reply, file piece or media block a device sends.
    static constexpr uint32_t kMaxMessageLength = 64u << 20;

    explicit CFrameAssembler(CMessageBudget& budget = CMessageBudget::Process())
        : account_(budget) {}
    CFrameAssembler(const CFrameAssembler&) = delete;
    CFrameAssembler& operator=(const CFrameAssembler&) = delete;

    // data/length: every unconsumed byte of the receive buffer, whose size is
    // capacity. *consumed: how many leading bytes the caller may drop; the
    // rest is presented again with the next bytes. A null sink means no object
    // is bound. 0, or the error that ends the connection.
    int Assemble(const uint8_t* data, uint32_t length, uint32_t capacity, CMessageSink* sink,
                 uint32_t* consumed);
    // Drops a partly gathered message.
    void Reset();
    bool HoldsPartial() const { return partial_.Holds(); }
    // 0 while the message being gathered keeps a pace of least bytes in each
    // window of window_ms and has not been told to make way for another;
    // otherwise the error that ends the connection.
    int CheckPace(uint32_t window_ms, uint64_t least) {
        return HoldsPartial() ? account_.Check(window_ms, least) : 0;
    }

private:
    int ContinuePartial(const uint8_t* data, uint32_t length, uint32_t capacity, CMessageSink* sink,
                        uint32_t* consumed);
    // Counts what came of the message since the last call; false once it
    // was told to make way.
    bool CountArrival(uint32_t length, uint32_t need);
    int StartPartial(const uint8_t* data, uint32_t remaining);
    // Appends to the message being gathered; ends it when no memory can be had.
    int Gather(const uint8_t* data, uint32_t length);
    int Deliver(const uint8_t* payload, CMessageSink* sink);

    DeviceMessageHeader header_;        // of the message being gathered
    CMessageAccount account_;           // before partial_, which gives its pages back to it
    CMappedBuffer partial_{&account_};  // its payload so far, a zero byte after it
    // Bytes of it presented last and left in the receive buffer.
    uint32_t waiting_ = 0;
    VELDRA::CVXml xml_;  // checks, never holds a tree
};

}  // namespace NETSDK
