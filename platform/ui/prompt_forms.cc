/*
 * Shows prompts (message boxes, menus, file and folder choosers) as top-level windows of this
 * layer. ShowPromptForm builds the form for the prompt's kind, and the form's constructor lays out
 * its contents and opens the window. Input then arrives at the form's WindowProc, which handles
 * its own messages and passes the rest to Form::WindowProc. The user's choice leaves through the
 * PromptReply, while the caller owns the form and its window.
 */
#include "platform/ui/prompt_forms.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/draw_context.h"
#include "platform/ui/constants.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/window.h"
#include "platform/ui/windows.h"

namespace platform::ui {
namespace {

constexpr const char* kFormClass = "platform.ui.form";
const gdi::Color kFace = gdi::Rgb(240, 240, 240);
const gdi::Color kHot = gdi::Rgb(0, 120, 215);
constexpr int32_t kButtonWidth = 80;
constexpr int32_t kButtonHeight = 26;
constexpr int32_t kMargin = 16;
// The sizing, painting and hit testing of menus each add up these row heights, so a row of another
// height has to be known to all three.
constexpr int32_t kMenuRow = 22;
constexpr int32_t kMenuSeparator = 8;
constexpr int32_t kListRow = 20;

// Runs from the constructor of Form, so the class exists before Open creates a window of it;
// call_once keeps it to one registration for the process.
void RegisterFormClass() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterWindowClass({kFormClass, 0, DefWindowProc, kIdcArrow}); });
}

// Falls back to the screen when the owner is gone or was not given. An owner from x 100 to 900 and
// a form 352 wide give a left edge of 100 + (800 - 352) / 2 = 324. A form larger than its owner
// sticks out evenly on both sides.
Rect CentredOn(WindowHandle owner, Size size) {
    Rect area = IsWindow(owner) ? GetWindowRect(owner) : Rect::FromSize(GetScreenSize());
    return Rect::FromOriginSize(
        {area.left + (area.Width() - size.width) / 2, area.top + (area.Height() - size.height) / 2},
        size);
}

// A form window: a top-level window of the layer that answers a prompt.
class Form : public Window, public PromptForm {
public:
    explicit Form(PromptReply reply) : reply_(std::move(reply)) { RegisterFormClass(); }
    ~Form() override {
        // Released only while this form still holds it, so a capture that another window has taken
        // since is left alone.
        if (GetCapture() == handle()) {
            ReleaseCapture();
        }
    }

protected:
    // Has to be called from the body of a derived constructor: by then the derived members and the
    // Paint override are in place for messages that arrive while the window is created and shown.
    // In Form's own constructor Paint would still be pure virtual. After a false return the
    // constructors stop early, and ShowPromptForm sees that there is no window.
    bool Open(const Rect& rect, uint32_t style, const std::string& title) {
        CreateParams p;
        p.class_name = kFormClass;
        p.text = title;
        p.style = style;
        p.ex_style = kWsExTopmost;
        p.rect = rect;
        if (!Create(p)) {
            return false;
        }
        ShowWindow(handle(), kSwShow);
        SetForegroundWindow(handle());
        SetFocus(handle());
        return true;
    }
    void Answer(const PromptAnswer& answer) { reply_.Answer(answer); }
    void AddButton(uint32_t id, const char* text, const Rect& rect) {
        CreateParams p;
        p.class_name = kButtonClass;
        p.text = text;
        p.style = kWsChild | kWsVisible;
        p.rect = rect;
        p.parent = handle();
        p.id = id;
        CreateWindow(p);
    }
    virtual void Paint(gdi::DrawContext& dc, const Rect& client) = 0;

    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t) override {
        switch (message) {
            case kWmPaint: {
                // Constructing the context is what makes the window valid again; without it the
                // same kWmPaint would keep coming.
                PaintContext paint(handle());
                // The same font as in the constructors' measuring, so that text wraps and fits as
                // it was measured.
                paint.dc().SelectFont(DialogFont("MS Shell Dlg", 9));
                Rect client = GetClientRect(handle());
                paint.dc().FillSolidRect(client, kFace);
                Paint(paint.dc(), client);
                return 0;
            }
            case kWmClose:
                Answer({kIdCancel, ""});
                return 0;
            case kWmKeyDown:
                if (wparam == kVkEscape) {
                    Answer({kIdCancel, ""});
                }
                return 0;
        }
        return Default();
    }

private:
    PromptReply reply_;
};

class MessageBoxForm : public Form {
public:
    MessageBoxForm(const Prompt& prompt, PromptReply reply)
        : Form(std::move(reply)), text_(prompt.text) {
        // A context without a window, used just for measuring. The text is wrapped at 320 pixels
        // and its height sets the form's: a text 30 high gives a form of 352 by 30 + 48 + 26 =
        // 104.
        gdi::DrawContext measure;
        measure.SelectFont(DialogFont("MS Shell Dlg", 9));
        Rect text{0, 0, 320, 0};
        measure.DrawText(text_, text, gdi::kDtWordBreak | gdi::kDtCalcRect | gdi::kDtNoPrefix);
        Size size{320 + 2 * kMargin, text.Height() + 3 * kMargin + kButtonHeight};
        if (!Open(CentredOn(prompt.owner, size), kWsPopup | kWsCaption | kWsSysMenu,
                  prompt.caption)) {
            return;
        }
        std::vector<std::pair<uint32_t, const char*>> buttons;
        switch (prompt.style & kMbTypeMask) {
            case kMbOk:
                buttons = {{kIdOk, "OK"}};
                break;
            case kMbYesNo:
                buttons = {{kIdYes, "Yes"}, {kIdNo, "No"}};
                break;
            case kMbYesNoCancel:
                buttons = {{kIdYes, "Yes"}, {kIdNo, "No"}, {kIdCancel, "Cancel"}};
                break;
            // OK and Cancel also serve for a button type that is not listed above.
            default:
                buttons = {{kIdOk, "OK"}, {kIdCancel, "Cancel"}};
        }
        // Lines the buttons up on the right; the final + 8 takes back the gap after the last one.
        // Two buttons in a width of 352 start at 352 - 16 - 176 + 8 = 168 and 256, and the second
        // ends at 336, one margin from the edge.
        int32_t x = size.width - kMargin - int32_t(buttons.size()) * (kButtonWidth + 8) + 8;
        int32_t y = size.height - kMargin - kButtonHeight;
        for (const auto& [id, label] : buttons) {
            AddButton(id, label, {x, y, x + kButtonWidth, y + kButtonHeight});
            x += kButtonWidth + 8;
        }
        // Return answers with this one, which is OK or Yes depending on the style.
        first_button_ = buttons.front().first;
    }

private:
    void Paint(gdi::DrawContext& dc, const Rect& client) override {
        Rect text{kMargin, kMargin, client.right - kMargin,
                  client.bottom - kButtonHeight - kMargin};
        dc.SetBkMode(gdi::BackgroundMode::kTransparent);
        dc.DrawText(text_, text, gdi::kDtWordBreak | gdi::kDtNoPrefix);
    }
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        if (message == kWmCommand) {
            // The low word holds the id of the button. The buttons were created with the answer
            // ids, so no translation is needed.
            Answer({uint32_t(wparam & 0xFFFF), ""});
            return 0;
        }
        if (message == kWmKeyDown && wparam == kVkReturn) {
            Answer({first_button_, ""});
            return 0;
        }
        return Form::WindowProc(message, wparam, lparam);
    }

    std::string text_;
    uint32_t first_button_ = kIdOk;
};

class MenuForm : public Form {
public:
    MenuForm(const Prompt& prompt, PromptReply reply)
        : Form(std::move(reply)), items_(prompt.items) {
        gdi::DrawContext measure;
        measure.SelectFont(DialogFont("MS Shell Dlg", 9));
        // Menus are at least 120 wide. The extra 40 covers the 24 before the text and the 8 after
        // it that Paint uses, with 8 to spare. The starting height of 4 allows 2 above and 2 below
        // the rows: two items around a separator need 4 + 22 + 8 + 22 = 56.
        int32_t width = 120;
        int32_t height = 4;
        for (const MenuItem& item : items_) {
            width = std::max(width, measure.TextExtent(item.text).width + 40);
            height += (item.flags & kMfSeparator) ? kMenuSeparator : kMenuRow;
        }
        if (Open(Rect::FromOriginSize(prompt.point, {width, height}), kWsPopup | kWsBorder, "")) {
            SetCapture(handle());  // a click anywhere else closes the menu
        }
    }

private:
    // The item under a client point; -1 for none.
    int ItemAt(Point p) const {
        int32_t y = 2;
        for (size_t i = 0; i < items_.size(); ++i) {
            int32_t h = (items_[i].flags & kMfSeparator) ? kMenuSeparator : kMenuRow;
            if (p.y >= y && p.y < y + h && p.x >= 0 && p.x < GetClientRect(handle()).right) {
                return int(i);
            }
            y += h;
        }
        return -1;
    }
    void Paint(gdi::DrawContext& dc, const Rect& client) override {
        dc.SetBkMode(gdi::BackgroundMode::kTransparent);
        int32_t y = 2;
        for (size_t i = 0; i < items_.size(); ++i) {
            const MenuItem& item = items_[i];
            if (item.flags & kMfSeparator) {
                dc.FillSolidRect({4, y + 3, client.right - 4, y + 4}, gdi::Rgb(160, 160, 160));
                y += kMenuSeparator;
                continue;
            }
            // An item that cannot be chosen is never highlighted and keeps its grey text, even
            // with the pointer on it.
            bool hot = int(i) == hot_ && item.Selectable();
            if (hot) {
                dc.FillSolidRect({2, y, client.right - 2, y + kMenuRow}, kHot);
            }
            dc.SetTextColor(!item.Selectable() ? gdi::Rgb(150, 150, 150)
                            : hot              ? gdi::Rgb(255, 255, 255)
                                               : gdi::Rgb(0, 0, 0));
            Rect text{24, y, client.right - 8, y + kMenuRow};
            dc.DrawText(item.text, text, gdi::kDtVCenter | gdi::kDtSingleLine);
            y += kMenuRow;
        }
    }
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        switch (message) {
            case kWmMouseMove: {
                int hot = ItemAt(PointFromParam(lparam));
                // Repaints only when the pointer gets to another row. Outside the rows ItemAt
                // answers -1, which removes the highlight.
                if (hot != hot_) {
                    hot_ = hot;
                    InvalidateRect(handle(), nullptr, true);
                }
                return 0;
            }
            case kWmLButtonUp:
            case kWmRButtonUp: {
                int at = ItemAt(PointFromParam(lparam));
                // The choice is made on release, so pressing, dragging to an item and letting go
                // works too. Releasing on a separator or a disabled item leaves the menu open;
                // releasing outside the rows answers with an empty answer.
                if (at >= 0 && items_[at].Selectable()) {
                    Answer({items_[at].id, ""});
                } else if (at < 0) {
                    Answer({});
                }
                return 0;
            }
            case kWmLButtonDown:
            case kWmRButtonDown:
                if (ItemAt(PointFromParam(lparam)) < 0) {
                    Answer({});
                }
                return 0;
        }
        return Form::WindowProc(message, wparam, lparam);
    }

    std::vector<MenuItem> items_;
    int hot_ = -1;
};

// Patterns of the first filter pair ("Videos|*.mp4;*.avi|..."); all files without one.
std::vector<std::string> FirstPatterns(const std::string& filter) {
    size_t bar = filter.find('|');
    if (bar == std::string::npos) {
        return {"*"};
    }
    size_t end = filter.find('|', bar + 1);
    std::string list =
        filter.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
    std::vector<std::string> patterns;
    size_t start = 0;
    // Equality is allowed because a list ending in a semicolon leaves start at its size, where
    // substr gives an empty string that is then skipped.
    while (start <= list.size()) {
        size_t semi = list.find(';', start);
        std::string p =
            list.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        if (!p.empty()) {
            // To fnmatch "*.*" demands a dot and would leave out a name such as "README", so it is
            // turned into "*".
            patterns.push_back(p == "*.*" ? "*" : p);
        }
        if (semi == std::string::npos) {
            break;
        }
        start = semi + 1;
    }
    return patterns.empty() ? std::vector<std::string>{"*"} : patterns;
}

class FileForm : public Form {
public:
    FileForm(const Prompt& prompt, PromptReply reply)
        : Form(std::move(reply)),
          folders_only_(prompt.kind == PromptKind::kFolder),
          patterns_(FirstPatterns(prompt.filter)) {
        const char* home = std::getenv("HOME");
        // Browsing starts in the home directory, or at the root when HOME is unset or empty.
        folder_ = home && *home ? home : "/";
        Size size{480, 360};
        if (!Open(CentredOn(prompt.owner, size), kWsPopup | kWsCaption | kWsSysMenu,
                  folders_only_ ? "Choose a folder" : "Open")) {
            return;
        }
        int32_t y = size.height - kMargin - kButtonHeight;
        // With a width of 480 OK spans 296 to 376 and Cancel 384 to 464, which leaves the usual
        // gap of 8 between them and a margin of 16 at the right.
        AddButton(kIdOk, "OK",
                  {size.width - 2 * (kButtonWidth + 8) - 8, y, size.width - kButtonWidth - 16 - 8,
                   y + kButtonHeight});
        AddButton(
            kIdCancel, "Cancel",
            {size.width - kButtonWidth - kMargin, y, size.width - kMargin, y + kButtonHeight});
        // Comes after Open because List ends by invalidating the window.
        List();
    }

private:
    struct Entry {
        std::string name;
        bool folder;
    };

    void List() {
        // Folders are gathered behind ".." and files apart, so that each group is sorted by itself
        // and the files follow the folders. A folder that cannot be opened sets the error code
        // instead of throwing and shows just "..".
        entries_ = {{"..", true}};
        std::vector<Entry> files;
        std::error_code error;
        for (const auto& e : std::filesystem::directory_iterator(folder_, error)) {
            std::string name = e.path().filename().string();
            if (name.empty() || name[0] == '.') {
                continue;
            }
            bool folder = e.is_directory(error);
            bool wanted =
                folder ||
                (!folders_only_ &&
                 std::any_of(patterns_.begin(), patterns_.end(), [&](const std::string& p) {
                     // Without flags fnmatch compares case exactly, so "*.mp4" does not match
                     // "A.MP4". Folders skip this test, so browsing works under any filter.
                     return fnmatch(p.c_str(), name.c_str(), 0) == 0;
                 }));
            if (wanted) {
                (folder ? entries_ : files).push_back({name, folder});
            }
        }
        // Starts at the second entry so that ".." stays on top.
        std::sort(entries_.begin() + 1, entries_.end(),
                  [](auto& a, auto& b) { return a.name < b.name; });
        std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.name < b.name; });
        entries_.insert(entries_.end(), files.begin(), files.end());
        // Both values are indexes into the list just rebuilt, so old ones would point at other
        // entries.
        selected_ = -1;
        first_ = 0;
        InvalidateRect(handle(), nullptr, true);
    }
    // Used by Paint and Click alike, so that rows are hit where they are drawn. The row left free
    // above it shows the current folder.
    Rect ListRect() const {
        Rect client = GetClientRect(handle());
        return {kMargin, kMargin + kListRow, client.right - kMargin,
                client.bottom - 2 * kMargin - kButtonHeight};
    }
    void Paint(gdi::DrawContext& dc, const Rect& client) override {
        dc.SetBkMode(gdi::BackgroundMode::kTransparent);
        Rect header{kMargin, kMargin - 4, client.right - kMargin, kMargin + kListRow - 4};
        dc.DrawText(folder_.string(), header,
                    gdi::kDtSingleLine | gdi::kDtPathEllipsis | gdi::kDtNoPrefix);
        Rect list = ListRect();
        dc.FillSolidRect(list, gdi::Rgb(255, 255, 255));
        dc.Draw3dRect(list, gdi::Rgb(160, 160, 160), gdi::Rgb(160, 160, 160));
        int32_t y = list.top + 1;
        // Draws only rows that fit whole, starting at the first one scrolled into view.
        for (size_t i = first_; i < entries_.size() && y + kListRow <= list.bottom;
             ++i, y += kListRow) {
            if (int(i) == selected_) {
                dc.FillSolidRect({list.left + 1, y, list.right - 1, y + kListRow}, kHot);
            }
            dc.SetTextColor(int(i) == selected_ ? gdi::Rgb(255, 255, 255) : gdi::Rgb(0, 0, 0));
            Rect row{list.left + 6, y, list.right - 6, y + kListRow};
            std::string label =
                entries_[i].folder ? "[" + entries_[i].name + "]" : entries_[i].name;
            dc.DrawText(
                label, row,
                gdi::kDtVCenter | gdi::kDtSingleLine | gdi::kDtEndEllipsis | gdi::kDtNoPrefix);
        }
    }
    void Click(Point p) {
        Rect list = ListRect();
        if (!list.Contains(p)) {
            return;
        }
        // Turns the height within the list into an entry, less the 1 pixel of border that Paint
        // also leaves. With first_ at 3, a click 45 below the top gives (45 - 1) / 20 = 2 and so
        // entry 5. On the border itself -1 / 20 is 0, the first row.
        size_t i = first_ + size_t((p.y - list.top - 1) / kListRow);
        if (i >= entries_.size()) {
            return;
        }
        if (entries_[i].folder) {
            // At the root parent_path gives the root again, so ".." stays there.
            folder_ = entries_[i].name == ".." ? folder_.parent_path() : folder_ / entries_[i].name;
            List();
        } else {
            selected_ = int(i);
            InvalidateRect(handle(), nullptr, true);
        }
    }
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        switch (message) {
            case kWmLButtonDown:
                Click(PointFromParam(lparam));
                return 0;
            case kWmMouseWheel: {
                // The high word is a signed distance: 0xFF88 becomes -120, which scrolls down.
                int32_t delta = int16_t(uint16_t(wparam >> 16));
                size_t step = 3;
                // first_ is unsigned, so it is compared before subtracting: from 2 a step of 3 up
                // gives 0 instead of wrapping round. Downwards it stops at the last entry, so the
                // list never scrolls past its end.
                first_ = delta > 0
                             ? (first_ > step ? first_ - step : 0)
                             : std::min(first_ + step, entries_.empty() ? 0 : entries_.size() - 1);
                InvalidateRect(handle(), nullptr, true);
                return 0;
            }
            case kWmCommand:
                if ((wparam & 0xFFFF) == kIdOk) {
                    // A folder prompt answers with the folder being shown, so the user enters a
                    // folder to choose it. In a file prompt OK does nothing until a file is
                    // selected.
                    if (folders_only_) {
                        Answer({0, folder_.string()});
                    } else if (selected_ >= 0) {
                        Answer({0, (folder_ / entries_[selected_].name).string()});
                    }
                } else {
                    Answer({});
                }
                return 0;
        }
        return Form::WindowProc(message, wparam, lparam);
    }

    const bool folders_only_;
    const std::vector<std::string> patterns_;
    std::filesystem::path folder_;
    std::vector<Entry> entries_;
    int selected_ = -1;
    size_t first_ = 0;
};

}  // namespace

std::unique_ptr<PromptForm> ShowPromptForm(const Prompt& prompt, const PromptReply& reply) {
    std::unique_ptr<Form> form;
    switch (prompt.kind) {
        case PromptKind::kMessageBox:
            form = std::make_unique<MessageBoxForm>(prompt, reply);
            break;
        case PromptKind::kMenu:
            form = std::make_unique<MenuForm>(prompt, reply);
            break;
        case PromptKind::kOpenFile:
        case PromptKind::kFolder:
            form = std::make_unique<FileForm>(prompt, reply);
            break;
    }
    // A form whose window could not be created would never get input to answer with, so it is
    // destroyed here and the caller gets null.
    if (!form || form->handle() == kNoWindow) {
        return nullptr;
    }
    return form;
}

}  // namespace platform::ui
