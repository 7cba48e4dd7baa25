// An overlay item (CLUMOPlayerItemDlg): a borderless dialog holding one
// player control, laid over the browser window. It hears five of the
// control's events: the upgrade and OSD events become pushes to the page's
// session that registered for them, the minimise event hides the item.
//
// Threading: the window, the control's window and the events belong to the
// thread that created the item (the UI thread). Commands on server threads
// call the control, move and show the item, take its pixels, set the rows
// it hides at its top (its region is made on the UI thread), and set the
// push registration and the upgrade flag, which are guarded. Owned through
// ItemPtr; the object outlives its window while pointers hold it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "host/base/browser_window.h"
#include "host/item/item_pixels.h"
#include "host/item/player_control.h"
#include "host/item/push_events.h"
#include "platform/ui/dialog.h"

class CLUMOPlayerItemDlg : public platform::ui::Dialog,
                           public std::enable_shared_from_this<CLUMOPlayerItemDlg> {
public:
    static constexpr uint32_t kControlId = 1001;

    CLUMOPlayerItemDlg();
    ~CLUMOPlayerItemDlg() override;

    // Makes the dialog (no parent, not shown) and its control; false when
    // either cannot be made. UI thread; the object is owned by a shared_ptr.
    bool Create();

    COlvplayerv4ctrl1& control() { return control_; }

    // The browser window the item was made over.
    BrowserWindow browser() const;
    void SetBrowser(const BrowserWindow& browser);
    // The browser window's client size, when it has one.
    std::optional<platform::Size> BrowserClientSize() const;
    // Takes the pixels of an item of size from those the program's items may
    // hold (ItemPixels) in place of what it held: false, changing nothing,
    // when they would hold more than they may. Its window gives them back.
    bool HoldPixels(platform::Size size);
    // Moves the item to rect in the browser window's client pixels.
    bool MoveInBrowser(const platform::Rect& rect, bool repaint);
    // Hides that many rows at the item's top (none when 0 or less): its
    // region is the rest of it, at whatever size it has, also once the window
    // manager or the screen has resized it. Any thread.
    void HideTopRows(int64_t rows);
    // The item is going: the questions its control asks a person (choosers,
    // message boxes), open now or asked later, end as if cancelled. Any
    // thread, while the window lives.
    void EndQuestions();

    // The upgrade-running flag. BeginUpgrade is false while it is set already.
    bool BeginUpgrade();
    void EndUpgrade();
    bool upgrading() const { return upgrading_; }

    // Pushes go to target through callback; a later registration replaces it.
    void SetPushCallback(PushCallback callback, std::weak_ptr<PushTarget> target);

    // Event handlers (UI thread); each answers the push callback's result.
    int OnUpdateSend(int32_t sent, int32_t total);
    int OnUpdateFinish(bool success, bool reboot);
    int OnUpdatePercent(int32_t percent);
    int OnOsdParamChange(const std::string& text);
    void OnWindowMinimize();

    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    class EventSink;

    int Push(uint32_t type, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
             const char* text);
    void OnClose();
    void OnSize();
    void ShapeToTopRows();

    COlvplayerv4ctrl1 control_;
    uint32_t sink_cookie_ = 0;  // UI thread
    std::atomic<bool> upgrading_{false};
    std::atomic<int32_t> top_rows_{0};  // hidden at the top; read on the UI thread
    mutable std::mutex lock_;
    PushCallback push_callback_ = nullptr;   // lock_
    std::weak_ptr<PushTarget> push_target_;  // lock_
    BrowserWindow browser_;                  // lock_
    ItemPixels pixels_;
};

using ItemPtr = std::shared_ptr<CLUMOPlayerItemDlg>;
