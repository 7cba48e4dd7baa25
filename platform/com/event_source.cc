/*
 * Keeps the connected sinks with their cookies and passes fired events on to them. One lock guards
 * both the list and the cookie counter.
 */
#include "platform/com/event_source.h"

#include <algorithm>

namespace platform::com {

HResult EventSource::Advise(std::shared_ptr<Dispatch> sink, uint32_t* cookie) {
    if (!sink || !cookie) {
        return kInvalidPointer;
    }
    std::lock_guard<std::mutex> hold(lock_);
    *cookie = ++last_cookie_;
    sinks_.emplace_back(*cookie, std::move(sink));
    return kOk;
}

HResult EventSource::Unadvise(uint32_t cookie) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = std::find_if(sinks_.begin(), sinks_.end(),
                           [cookie](const auto& entry) { return entry.first == cookie; });
    if (it == sinks_.end()) {
        return kNoConnection;
    }
    sinks_.erase(it);
    return kOk;
}

void EventSource::Fire(DispId id, std::span<const Variant> args) {
    std::vector<std::pair<uint32_t, std::shared_ptr<Dispatch>>> snapshot;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The copied shared pointers keep the sinks alive through the loop below, even if Unadvise
        // drops the list's own reference meanwhile.
        snapshot = sinks_;
    }
    // The lock is released by now, so a sink may call Advise or Unadvise without deadlock.
    for (const auto& entry : snapshot) {
        entry.second->Invoke(id, InvokeKind::kMethod, args, nullptr);
    }
}

}  // namespace platform::com
