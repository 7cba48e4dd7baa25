/*
 * Turns events raised on library threads into copies that a test can wait for and read later. A
 * callback slot or the event window's procedure receives an event, copies its record and the data
 * it points to, and adds the copy to one process-wide list under a lock; readers wait on a
 * condition and get copies of that list. The event window runs on a thread of its own: its
 * constructor returns once the window exists, and its destructor ends the message loop and joins
 * the thread. Counts run from the last clear, so a test that reuses the recorder has to clear it
 * first.
 */
#include "tests/netsdk/event_recorder.h"

#include <algorithm>
#include <chrono>

#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/window.h"
#include "platform/ui/windows.h"

namespace netsdk_test {
namespace {

// A null pointer gives an empty vector whatever the length says, so a record without data needs no
// check in Capture.
std::vector<uint8_t> Bytes(const void* data, size_t length) {
    const auto* begin = static_cast<const uint8_t*>(data);
    return data ? std::vector<uint8_t>(begin, begin + length) : std::vector<uint8_t>{};
}

// Has to run inside the event call, while the record and its pointers are still valid. A type that
// RecordSize does not know has size 0: the event is then kept with its type and target but an
// empty record.
RaisedEvent Capture(uint32_t type, const void* record, std::string target) {
    RaisedEvent event;
    event.type = type;
    event.target = std::move(target);
    event.record = Bytes(record, RecordSize(type));
    switch (type) {
        case NETEVENT_PUSH_DATA: {
            const auto* push = static_cast<const NetPushDataEvent*>(record);
            event.data = Bytes(push->data, push->length);
            break;
        }
        case NETEVENT_PUSH_REPORT: {
            const auto* report = static_cast<const NetPushReportEvent*>(record);
            event.data = Bytes(report->tail, report->tail_length);
            break;
        }
        case NETEVENT_MODULE_MESSAGE: {
            const auto* module = static_cast<const NetModuleEvent*>(record);
            event.data = Bytes(module->data, module->data_length);
            break;
        }
        case NETEVENT_SEARCH_RESULT_XML: {
            // The text is kept without its terminator. The null check comes before strlen, which
            // may not be given a null pointer.
            const char* xml = static_cast<const NetDiscoveryXmlEvent*>(record)->xml;
            event.data = Bytes(xml, xml ? std::strlen(xml) : 0);
            break;
        }
    }
    return event;
}

// A callback is a plain function without state, so the slot number is built in through the
// template argument: RecordInSlot<2> records the target "slot2".
template <int kIndex>
int RecordInSlot(uint32_t type, void* record) {
    EventRecorder::Get().Add(Capture(type, record, "slot" + std::to_string(kIndex)));
    return 0;
}

// An EventWindow must be created with a different message number: WindowProc tests for the event
// message first, so an equal number would be recorded and the loop would never be told to quit.
constexpr uint32_t kStopWindow = platform::ui::kWmApp + 1;
constexpr const char* kWindowClass = "NetEventWindow";

class RecordingWindow : public platform::ui::Window {
public:
    explicit RecordingWindow(uint32_t message) : message_(message) {}

    // The event's type arrives in wparam and the address of its record in lparam. The copy is
    // complete before the procedure returns.
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        if (message == message_) {
            RaisedEvent event = Capture(static_cast<uint32_t>(wparam),
                                        reinterpret_cast<const void*>(lparam), "window");
            event.window_message = message;
            EventRecorder::Get().Add(std::move(event));
            return 0;
        }
        if (message == kStopWindow) {
            // Ends the loop of the calling thread, which is why the destructor posts a message
            // here instead of calling it from its own thread.
            platform::ui::PostQuitMessage(0);
            return 0;
        }
        return Default();
    }

private:
    uint32_t message_;
};

}  // namespace

// Must name the same struct for a type as the casts in Capture do. A new event type needs a case
// here, or its record stays empty.
size_t RecordSize(uint32_t type) {
    switch (type) {
        case NETEVENT_LOGON_CONNECTED:
        case NETEVENT_LOGON_DISCONNECTED:
            return sizeof(NetObjectEvent);
        case NETEVENT_ALARM:
            return sizeof(NetAlarmEvent);
        case NETEVENT_PUSH_DATA:
            return sizeof(NetPushDataEvent);
        case NETEVENT_PUSH_REPORT:
            return sizeof(NetPushReportEvent);
        case NETEVENT_PUSH_PAIR:
            return sizeof(NetPushPairEvent);
        case NETEVENT_MODULE_MESSAGE:
            return sizeof(NetModuleEvent);
        case NETEVENT_UPGRADE:
            return sizeof(NetUpgradeEvent);
        case NETEVENT_PREVIEW_CONNECTED:
        case NETEVENT_PREVIEW_DISCONNECTED:
            return sizeof(NetPreviewEvent);
        case NETEVENT_SERIAL_CONNECTED:
        case NETEVENT_SERIAL_DISCONNECTED:
            return sizeof(NetSerialEvent);
        case NETEVENT_TALK_CONNECTED:
        case NETEVENT_TALK_DISCONNECTED:
        case NETEVENT_PICTURE_CONNECTED:
        case NETEVENT_PICTURE_DISCONNECTED:
        case NETEVENT_REPLAY_CONNECTED:
        case NETEVENT_REPLAY_DISCONNECTED:
        case NETEVENT_REPLAY_NOTICE:
            return sizeof(NetObjectEvent);
        case NETEVENT_RECORD_FILE:
            return sizeof(NetRecordFileEvent);
        case NETEVENT_RECORD_SEGMENT:
            return sizeof(NetRecordSegmentEvent);
        case NETEVENT_SEARCH_RESULT:
            return sizeof(NetSearchDeviceInfo);
        case NETEVENT_SEARCH_RESULT_XML:
            return sizeof(NetDiscoveryXmlEvent);
        default:
            return 0;
    }
}

EventRecorder& EventRecorder::Get() {
    // Never destroyed: a connection's receive thread that is closing itself
    // may still raise its disconnect event while the program exits.
    static EventRecorder* const recorder = new EventRecorder;
    return *recorder;
}

// The index is not checked and must be below 4. Another slot needs another RecordInSlot instance
// in this table.
NetEventCallback EventRecorder::Slot(uint32_t index) {
    static const NetEventCallback slots[] = {RecordInSlot<0>, RecordInSlot<1>, RecordInSlot<2>,
                                             RecordInSlot<3>};
    return slots[index];
}

EventWindow::EventWindow(uint32_t message) {
    // The backend and the window class have to be in place before the thread starts, because Run
    // creates its window at once.
    platform::display::InstallBackend(platform::display::MakeHeadlessBackend());
    platform::ui::RegisterWindowClass(
        {kWindowClass, 0, platform::ui::DefWindowProc, platform::ui::kIdcArrow});
    thread_ = std::thread([this, message] { Run(message); });
    std::unique_lock hold(lock_);
    // Waiting on the handle and not just on the signal also covers a thread that was quicker than
    // this line. The handle is not changed afterwards, so handle() can read it without the lock.
    ready_.wait(hold, [this] { return handle_ != nullptr; });
}

EventWindow::~EventWindow() {
    platform::ui::PostMessage(platform::ui::HandleFromParam(reinterpret_cast<uintptr_t>(handle_)),
                              kStopWindow, 0, 0);
    // The thread uses this object's members and holds the window on its stack, so it must have
    // ended before they go; destroying a std::thread that was not joined would end the program.
    thread_.join();
}

// Creates the window on the thread that runs the loop, since a window's messages go to the thread
// that created it. The window is a local and lives until the loop returns.
void EventWindow::Run(uint32_t message) {
    RecordingWindow window(message);
    platform::ui::CreateParams params;
    params.class_name = kWindowClass;
    params.rect = {0, 0, 1, 1};
    window.Create(params);
    {
        std::lock_guard hold(lock_);
        handle_ = reinterpret_cast<void*>(platform::ui::ToParam(window.handle()));
    }
    ready_.notify_all();
    platform::ui::RunMessageLoop();
}

void EventRecorder::Clear() {
    std::lock_guard hold(lock_);
    events_.clear();
}

std::vector<RaisedEvent> EventRecorder::Events() {
    std::lock_guard hold(lock_);
    return events_;
}

// Events() returned a copy, so moving the matches out of it leaves the recorder's own list whole.
std::vector<RaisedEvent> EventRecorder::EventsOf(uint32_t type) {
    std::vector<RaisedEvent> found;
    for (RaisedEvent& event : Events()) {
        if (event.type == type) {
            found.push_back(std::move(event));
        }
    }
    return found;
}

// Counts every recorded event of the type since the last clear, not those that arrive during the
// call: after two results, a count of 3 waits for one more. Returns false on a timeout, which
// tests use to show that nothing further came.
bool EventRecorder::WaitFor(uint32_t type, size_t count, int timeout_ms) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
        return static_cast<size_t>(std::count_if(events_.begin(), events_.end(), [&](auto& e) {
                   return type == 0 || e.type == type;
               })) >= count;
    });
}

void EventRecorder::Add(RaisedEvent event) {
    {
        std::lock_guard hold(lock_);
        events_.push_back(std::move(event));
    }
    // Wakes all waiters, since each may wait for another type or count, and does so after the lock
    // is released so that they can take it at once.
    changed_.notify_all();
}

}  // namespace netsdk_test
