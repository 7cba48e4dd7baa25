// A C++ object bound to a window: its messages arrive at WindowProc, which
// hands what it does not handle to Default(), the handling the window would
// have without the object (its class, or the procedure the object replaced).
//
// Owned by the code that made it; used on the window's thread. Destroying the
// object destroys its window when called on that thread, and otherwise lets go
// of it. After the window is gone, PostNcDestroy runs; it may delete the object.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/export.h"
#include "platform/ui/types.h"

namespace platform::ui {

class PLATFORM_EXPORT Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    WindowHandle handle() const { return handle_; }

    // Creates a window bound to this object (params.object is ignored).
    bool Create(CreateParams params);
    // Binds this object to an existing window, such as a control made from a
    // dialog template.
    bool Subclass(WindowHandle window);
    // Lets go of the window, giving it back its previous procedure.
    WindowHandle Unsubclass();
    bool Destroy();

    // The object bound to a window, null when none.
    static Window* FromHandle(WindowHandle window);

    virtual intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam);
    // Sees messages of this window and its descendants before they are
    // dispatched; true consumes the message.
    virtual bool PreTranslateMessage(const Message& message);
    // Owner-drawn controls paint here (the parent's kWmDrawItem comes back to them).
    virtual void DrawItem(const DrawItemStruct& item);
    virtual void PostNcDestroy();

protected:
    // Default handling of the message being handled.
    intptr_t Default();
    const Message& CurrentMessage() const { return current_.back(); }

private:
    friend intptr_t ObjectWindowProc(WindowHandle, uint32_t, uintptr_t, intptr_t);
    friend WindowHandle CreateWindow(const CreateParams&);
    friend bool DestroyWindow(WindowHandle);

    void Bind(WindowHandle window, ui::WindowProc super);
    void Unbind();
    intptr_t Handle(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

    WindowHandle handle_ = kNoWindow;
    ui::WindowProc super_ = nullptr;
    std::vector<Message> current_;  // messages being handled, the innermost last
    bool ended_ = false;            // the window is gone; PostNcDestroy is due
};

}  // namespace platform::ui
