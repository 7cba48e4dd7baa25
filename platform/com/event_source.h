// Events through a connection point. A host connects a sink, a dispatch
// interface whose methods are the events, and gets a cookie to disconnect it
// with. The component fires an event by calling every connected sink's
// method of the event's DISPID, in connection order; a sink's answer is not
// read, so a sink may leave out events it does not handle.
//
// Thread-safe. A fire calls the sinks connected when it started, holding
// them, without holding a lock: a sink may connect or disconnect sinks from
// within an event, and a sink disconnected on another thread during a fire
// may still receive that one event.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "platform/base/export.h"
#include "platform/com/dispatch.h"

namespace platform::com {

class ConnectionPoint {
public:
    static constexpr Guid kIid{
        0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

    virtual ~ConnectionPoint() = default;
    // kInvalidPointer for a null sink or cookie; cookies start at 1.
    virtual HResult Advise(std::shared_ptr<Dispatch> sink, uint32_t* cookie) = 0;
    // kNoConnection for a cookie that is not connected.
    virtual HResult Unadvise(uint32_t cookie) = 0;
};

class PLATFORM_EXPORT EventSource final : public ConnectionPoint {
public:
    HResult Advise(std::shared_ptr<Dispatch> sink, uint32_t* cookie) override;
    HResult Unadvise(uint32_t cookie) override;

    void Fire(DispId id, std::span<const Variant> args);
    void Fire(DispId id, std::initializer_list<Variant> args) {
        Fire(id, std::span<const Variant>(args.begin(), args.size()));
    }

private:
    std::mutex lock_;
    uint32_t last_cookie_ = 0;
    std::vector<std::pair<uint32_t, std::shared_ptr<Dispatch>>> sinks_;
};

}  // namespace platform::com
