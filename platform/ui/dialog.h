// Dialogs from templates in dialog units, modeless or modal, with their
// child controls bound by id; the layer's counterpart of the system's dialog
// manager and of the framework's dialog class.
//
// A Dialog is used on the thread that creates its window. DoModal runs a
// modal loop there that keeps handling every message, sent ones included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/export.h"
#include "platform/gdi/objects.h"
#include "platform/ui/constants.h"
#include "platform/ui/window.h"

namespace platform::ui {

struct DialogItem {
    std::string class_name;  // kStaticClass, kButtonClass, or any registered class
    std::string text;
    uint32_t id = 0;
    uint32_t style = kWsVisible;  // kWsChild is always added
    uint32_t ex_style = 0;
    Rect units;  // x, y, x + cx, y + cy in dialog units
};

// Makes an item of a class the layer cannot create by name (a component
// created by class id); answers its window or kNoWindow.
using DialogItemFactory =
    std::function<WindowHandle(const DialogItem& item, WindowHandle dialog, const Rect& pixels)>;

struct DialogTemplate {
    uint32_t style = 0;
    uint32_t ex_style = 0;
    // In dialog units: from the parent's client origin for child dialogs, from the
    // owner's (or the screen's) origin for the others.
    Rect units;
    std::string title;
    std::string font_face = "MS Shell Dlg";
    int32_t point_size = 8;
    std::vector<DialogItem> items;
    DialogItemFactory factory;
};

// The dialog font of a face and point size at 96 pixels per inch.
PLATFORM_EXPORT gdi::Font DialogFont(const std::string& face, int32_t point_size);
// Base units of a dialog font: the average width of its letters and its
// cell height, in pixels.
PLATFORM_EXPORT Size DialogBaseUnits(const std::string& face, int32_t point_size);
// Horizontal units are a quarter, vertical ones an eighth of the base units.
PLATFORM_EXPORT Rect DialogUnitsToPixels(const Rect& units, Size base_units);

class PLATFORM_EXPORT Dialog : public Window {
public:
    explicit Dialog(DialogTemplate dialog_template);
    ~Dialog() override;

    // Modeless: the window, its controls, then kWmInitDialog.
    bool CreateDialog(WindowHandle parent);
    // Modal: the owner is disabled while the dialog runs; answers the result
    // given to EndDialog, or -1 when the dialog could not be made or a quit
    // request ended the loop.
    intptr_t DoModal(WindowHandle owner);
    // Hides the dialog and, for a modal one, ends its loop.
    void EndDialog(intptr_t result);

    const DialogTemplate& dialog_template() const { return template_; }
    Size base_units() const { return base_units_; }
    const gdi::Font& font() const { return font_; }
    // Binds a control of the template to an object, as dialog data exchange does.
    bool BindControl(uint32_t id, Window& control);

    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // Enter and Esc within the dialog become the OK and cancel commands.
    bool PreTranslateMessage(const Message& message) override;
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    bool Build(WindowHandle parent, uint32_t extra_style);
    Rect PixelRectIn(WindowHandle parent) const;

    DialogTemplate template_;
    Size base_units_;
    gdi::Font font_;
    bool modal_ = false;
    bool ended_ = false;
    intptr_t result_ = 0;
};

}  // namespace platform::ui
