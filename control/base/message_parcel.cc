/*
 * Keeps records in a process-wide map while their tickets travel as the lParam of window messages.
 * PostParked stores the record and posts its ticket; TakeParked removes it, so each ticket yields
 * its record once. The store's mutex covers the map and the ticket counter.
 */
#include "control/base/message_parcel.h"

#include <map>
#include <mutex>

#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"

namespace parcel_detail {
namespace {

struct Parked {
    platform::ui::WindowHandle window;
    std::any value;
};

struct Store {
    std::mutex lock;
    std::map<intptr_t, Parked> parcels;  // lock
    intptr_t next = 1;                   // lock
};

Store& TheStore() {
    static Store* store = new Store;  // lives as long as the process: no exit-time work
    return *store;
}

// Drops the parcels of windows that are gone. Under the store's lock.
void Sweep(Store& store) {
    // erase returns the following iterator, so the loop steps by itself only past parcels it
    // keeps.
    for (auto it = store.parcels.begin(); it != store.parcels.end();) {
        it = platform::ui::IsWindow(it->second.window) ? std::next(it) : store.parcels.erase(it);
    }
}

}  // namespace

intptr_t PostParked(platform::ui::WindowHandle window, uint32_t message, uintptr_t wparam,
                    std::any value) {
    Store& store = TheStore();
    intptr_t ticket = 0;
    {
        // Parked before posting, because the window's thread may handle the message at once. The
        // lock ends with this block: TakeParked below locks the same non-recursive mutex.
        std::lock_guard<std::mutex> hold(store.lock);
        Sweep(store);
        ticket = store.next++;
        store.parcels.emplace(ticket, Parked{window, std::move(value)});
    }
    if (platform::ui::PostMessage(window, message, wparam, ticket)) {
        return ticket;
    }
    TakeParked(ticket);
    return 0;
}

std::any TakeParked(intptr_t ticket) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    const auto it = store.parcels.find(ticket);
    if (it == store.parcels.end()) {
        // An empty any matches no record type, so TakeParcel turns it into nullopt.
        return {};
    }
    std::any value = std::move(it->second.value);
    store.parcels.erase(it);
    return value;
}

}  // namespace parcel_detail
