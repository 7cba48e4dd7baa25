// The X11 backend: windows on an X server, and one thread that reads the
// server's events and hands them to the windows.
#include <X11/Xatom.h>

#include <memory>
#include <utility>

#include "platform/base/debug_output.h"
#include "platform/base/thread.h"
#include "platform/display/backend.h"
#include "platform/display/x11_connection.h"
#include "platform/display/x11_event_reader.h"
#include "platform/display/x11_window.h"

namespace platform::display {
namespace {

// Three seconds for the event thread to end before it is abandoned.
constexpr uint32_t kStopWaitMs = 3000;

// Connects the generic backend interface to one shared X connection. Calls that use Xlib directly
// here hold the connection's lock, since the event thread works on the same display.
class X11Backend : public Backend {
public:
    explicit X11Backend(std::shared_ptr<X11Connection> connection)
        : connection_(connection), reader_(std::make_shared<X11EventReader>(connection)) {}
    ~X11Backend() override { Stop(); }

    bool Start() {
        // The lambda owns a share of the reader, so a thread that outlives the backend still has a
        // valid object to run on.
        return thread_.Start([reader = reader_] { return reader->Run(); }, "X11 events",
                             StartMode::kRunning);
    }

    std::string_view Name() const override { return "x11"; }
    std::shared_ptr<Window> CreateTopLevel(const Rect& bounds, WindowFrameStyle style) override {
        return X11Window::Create(connection_, bounds, style);
    }
    Size ScreenSize() const override { return connection_->ScreenSize(); }

    std::optional<ForeignWindow> ActiveForeignWindow() const override {
        std::lock_guard<std::mutex> hold(connection_->lock());
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        // The length of 1 counts 32-bit units, so at most one window id is fetched. Success alone
        // proves little: a missing property or one of another type also returns it, which is why
        // the type and count are tested below.
        if (XGetWindowProperty(connection_->display(), connection_->root(),
                               connection_->net_active_window(), 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &left, &data) != Success) {
            return std::nullopt;
        }
        std::optional<ForeignWindow> active;
        // One window, as a window manager writes it; any other value is none written.
        if (type == XA_WINDOW && format == 32 && count == 1 && left == 0) {
            // Xlib hands out format 32 items as unsigned long, even where that is 64 bits wide.
            active = ForeignWindow(*reinterpret_cast<unsigned long*>(data));
        }
        if (data) {
            // Xlib allocates the buffer, which has to be freed even when its value was rejected.
            XFree(data);
        }
        return active;
    }
    bool ForeignWindowExists(ForeignWindow window) const override {
        std::lock_guard<std::mutex> hold(connection_->lock());
        XWindowAttributes attributes;
        // Id 0 is turned down without asking the server.
        return window &&
               XGetWindowAttributes(connection_->display(), ::Window(window), &attributes);
    }
    Rect ForeignWindowRect(ForeignWindow window) const override {
        std::lock_guard<std::mutex> hold(connection_->lock());
        Rect rect;
        const auto read = connection_->ScreenRectLocked(::Window(window), &rect);
        // A window that kept moving still yields its latest reading; only a vanished one gives an
        // empty rectangle.
        return read != X11Connection::RectRead::kGone ? rect : Rect{};
    }
    void FocusForeignWindow(ForeignWindow window) override {
        std::lock_guard<std::mutex> hold(connection_->lock());
        XSetInputFocus(connection_->display(), ::Window(window), RevertToParent, CurrentTime);
        // Xlib buffers the focus request, so it is pushed out now instead of waiting for later
        // traffic.
        connection_->FlushLocked();
    }

private:
    // A thread that does not end in time ends alone later: it holds what it
    // uses, the connection too.
    void Stop() {
        // The reader is told to stop before the join, which would otherwise wait for a loop with
        // no reason to end.
        reader_->Stop();
        if (thread_.HasThread() && !thread_.Join(kStopWaitMs)) {
            DebugOutput("display: the X11 event thread did not stop; left to end alone\n");
            thread_.Abandon();
        }
    }

    std::shared_ptr<X11Connection> connection_;
    std::shared_ptr<X11EventReader> reader_;
    Thread thread_;
};

}  // namespace

std::shared_ptr<Backend> MakeX11Backend(const std::string& display_name) {
    auto connection = X11Connection::Open(display_name);
    if (!connection) {
        return nullptr;
    }
    auto backend = std::make_shared<X11Backend>(std::move(connection));
    // If the thread does not start, the backend is dropped here and its destructor still runs
    // Stop.
    return backend->Start() ? backend : nullptr;
}

}  // namespace platform::display
