// Records the events the library raises: every callback slot and an event
// window get a recording target, each keeping the record's bytes and copies
// of the data its pointers reach (valid only during the call).
//
// Threading: targets are called on library threads; readers wait on the
// recorder's condition. One recorder per process (the targets are plain
// functions).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netsdk/olvnetsdk.h"

namespace netsdk_test {

struct RaisedEvent {
    uint32_t type = 0;
    std::string target;  // "slot0" .. "slot3", "window"
    uint32_t window_message = 0;
    std::vector<uint8_t> record;
    std::vector<uint8_t> data;  // the bytes the record's data pointer reached

    template <class Record>
    Record As() const {
        Record value;
        std::memset(&value, 0, sizeof value);
        std::memcpy(&value, record.data(), std::min(sizeof value, record.size()));
        return value;
    }
};

class EventRecorder {
public:
    static EventRecorder& Get();

    // The recording callback of a slot, 0 to 3.
    static NetEventCallback Slot(uint32_t index);

    void Clear();
    std::vector<RaisedEvent> Events();
    std::vector<RaisedEvent> EventsOf(uint32_t type);
    // True once count events of the type exist (type 0: of any type).
    bool WaitFor(uint32_t type, size_t count, int timeout_ms = 5000);

    void Add(RaisedEvent event);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<RaisedEvent> events_;
};

// A window that records the events sent to it with its message number,
// living on a thread of its own that runs a message loop.
class EventWindow {
public:
    explicit EventWindow(uint32_t message);
    ~EventWindow();
    EventWindow(const EventWindow&) = delete;
    EventWindow& operator=(const EventWindow&) = delete;

    // As OLVNET_SetEventMsg takes it.
    void* handle() const { return handle_; }

private:
    void Run(uint32_t message);

    std::thread thread_;
    std::mutex lock_;
    std::condition_variable ready_;
    void* handle_ = nullptr;  // lock: set once the window exists
};

// Bytes of the record of an event type (0 for unknown types).
size_t RecordSize(uint32_t type);

}  // namespace netsdk_test
