// Property pages: an object names the classes of its pages
// (SpecifyPropertyPages), and each page, a component of its own, makes its
// window inside the frame that shows it (PropertyPage). ShowPropertyFrame
// (property_frame.h) is that frame.
//
// A page is used on the thread that shows the frame.
#pragma once

#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/result.h"
#include "platform/display/geometry.h"
#include "platform/ui/types.h"

namespace platform::com {

class SpecifyPropertyPages {
public:
    static constexpr Guid kIid{
        0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

    virtual ~SpecifyPropertyPages() = default;
    // The class ids of the object's pages, in the order they are shown.
    virtual std::vector<Guid> GetPages() = 0;
};

class PropertyPage {
public:
    static constexpr Guid kIid{
        0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

    struct Info {
        std::string title;  // the page's tab
        Size size;          // pixels
    };

    virtual ~PropertyPage() = default;
    virtual Info GetPageInfo() = 0;
    // Makes the page's window at rect (the parent's client pixels) and shows
    // it. kOk, kUnexpected (active already) or kFail.
    virtual HResult Activate(ui::WindowHandle parent, const Rect& rect) = 0;
    // Destroys the page's window; kOk also when it had none.
    virtual HResult Deactivate() = 0;
    // Hands the page's values to its objects. kOk or the page's failure.
    virtual HResult Apply() = 0;
};

}  // namespace platform::com
