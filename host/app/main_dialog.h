// The hidden main dialog (ClumoplayerDlg): it lives for the whole process on
// the UI thread, owns the command servers, the overlay items and the map
// from page identities to browser windows. Server threads reach it through
// the locked operations below and through two private messages that create
// and re-parent items on the UI thread.
//
// Threading: Run and CreateItem on the UI thread; every other operation from
// any other thread. Locks: the item lock and the window lock are never held
// together, nor while a message is sent.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/app/command_server.h"
#include "host/base/browser_window.h"
#include "host/item/item_dialog.h"
#include "platform/ui/dialog.h"

class ClumoplayerDlg : public platform::ui::Dialog {
public:
    // WM_USER + 100: wParam the requested rectangle (not read), lParam a
    // CreateItemRequest; answers 0 with the item made, -1 without.
    static constexpr uint32_t kWmCreateItem = 0x464;
    // WM_USER + 101: lParam an ItemPtr; answers 0.
    static constexpr uint32_t kWmReparentItem = 0x465;

    struct CreateItemRequest {
        const char* authid = "";
        ItemPtr item;  // out: the item made for this request
    };

    explicit ClumoplayerDlg(std::vector<std::unique_ptr<CommandServer>> servers = {});
    ~ClumoplayerDlg() override;

    // Makes the dialog (never shown) and handles messages until it is closed
    // or a quit request arrives; then closes every item and stops the
    // servers. UI thread.
    int Run();
    // Ends Run; any thread.
    void Close();
    // What Run does after its loop: stops the servers (handling messages
    // meanwhile), closes every item and destroys the dialog. UI thread.
    void Shutdown();

    // Server threads: an item over the authid's browser window (the
    // item made for this request); -1 when none could be made.
    int RequestItem(const std::string& authid, const platform::Rect& rect, ItemPtr* item);
    void ReparentItem(const ItemPtr& item);
    // Unlinks the item and closes it (kWmClose on the UI thread).
    void RemoveItem(const ItemPtr& item);
    void CatchWebHandle(const std::string& authid);
    // 1 when the browser window in front differs from the one stored for the
    // authid (or none was), 0 when it is the same or none is known.
    int GetWebHandleStatus(const std::string& authid);
    void PurgeWebHandles();

    // Items go on the screen, top-level windows at the page's position,
    // whatever window is in front: for the program in memory (no X display),
    // where no browser can be found and none of its own windows stands for
    // one (an item in front is no browser). Before Run.
    void PlaceItemsOnScreen() { items_on_screen_ = true; }

    // UI thread: a new item adopted by the browser window; null on failure.
    ItemPtr CreateItem(const BrowserWindow& browser);
    std::vector<ItemPtr> Items();

    bool OnInitDialog() override;
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    bool PreTranslateMessage(const platform::ui::Message& message) override;

private:
    BrowserWindow BrowserFor(const std::string& authid);
    intptr_t OnCreateItem(CreateItemRequest* request);
    intptr_t OnReparentItem(const ItemPtr* item);
    BrowserWindow Foreground() const;
    void RememberWebHandle(const std::string& authid, const BrowserWindow& browser);
    void CloseAllItems();
    void StopServersWhilePumping();
    void StopServers();

    bool items_on_screen_ = false;
    std::mutex item_lock_;
    std::vector<ItemPtr> items_;  // item_lock_; newest at the back
    std::vector<std::unique_ptr<CommandServer>> servers_;
    std::mutex window_lock_;
    std::map<std::string, BrowserWindow> windows_;  // window_lock_
    bool ended_ = false;                            // UI thread
    // Close from any thread, also before the window exists.
    std::atomic<bool> close_requested_{false};
    std::atomic<platform::ui::WindowHandle> window_{platform::ui::kNoWindow};
};
