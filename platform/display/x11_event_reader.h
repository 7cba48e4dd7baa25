// The X11 backend's event thread: reads the server's events and hands them
// to the windows. Internal to the display layer.
//
// Shared by the backend and its thread: Run uses nothing but this object, so
// a thread that cannot be stopped in time (held up in a window's event sink,
// or by a server that does not answer) keeps it, and with it the connection,
// alive until it ends, and frees it itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/display/x11_connection.h"

namespace platform::display {

class X11EventReader {
public:
    explicit X11EventReader(std::shared_ptr<X11Connection> connection);
    X11EventReader(const X11EventReader&) = delete;
    X11EventReader& operator=(const X11EventReader&) = delete;

    // The thread's body; returns once Stop was called, after the event it
    // was handing over.
    uint32_t Run();
    // Any thread.
    void Stop();

private:
    // Reads what the server sent meanwhile, never waiting for it.
    void ReadQueued(std::vector<XEvent>& events);
    void WaitForInput();
    void Dispatch(XEvent& x);

    std::shared_ptr<X11Connection> connection_;
    std::atomic<bool> stopping_{false};
};

}  // namespace platform::display
