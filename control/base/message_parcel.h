// Records that travel with posted window messages.
//
// A posted message must not point into an object that the next event
// overwrites or that may be deleted before the message is handled. The sender
// parks a copy of the record as a parcel and posts its ticket as lParam; the
// window procedure takes the parcel with the ticket. A parcel whose message
// could not be posted is dropped at once; one whose window is destroyed before
// it took the parcel is dropped when the next parcel is parked. A ticket is
// never 0.
//
// Thread-safe: any thread posts, the window's thread takes.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/ui/types.h"

namespace parcel_detail {

// The ticket of a parked parcel; 0 when posting failed (the parcel is gone).
intptr_t PostParked(platform::ui::WindowHandle window, uint32_t message, uintptr_t wparam,
                    std::any value);
std::any TakeParked(intptr_t ticket);

}  // namespace parcel_detail

// Posts (message, wparam, ticket) to the window with a copy of value; false
// when the post failed.
template <class T>
bool PostParcel(platform::ui::WindowHandle window, uint32_t message, uintptr_t wparam, T value) {
    return parcel_detail::PostParked(window, message, wparam, std::any(std::move(value))) != 0;
}

// The parcel of a ticket, once; nothing for an unknown ticket or another type.
template <class T>
std::optional<T> TakeParcel(intptr_t ticket) {
    std::any value = parcel_detail::TakeParked(ticket);
    if (T* record = std::any_cast<T>(&value)) {
        return std::move(*record);
    }
    return std::nullopt;
}
