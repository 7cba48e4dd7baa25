#include "host/app/main_dialog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/base/clock.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;

namespace {

// How long the browser is given to come back in front after a page's request.
constexpr uint32_t kForegroundWaitMs = 50;
// Page identities come from pages: a flood of made-up ones must not grow the
// table for ever. A browser holds a few tabs, each one identity.
constexpr size_t kMaxWebHandles = 1024;

ui::DialogTemplate MainTemplate() {
    ui::DialogTemplate t;
    t.style = ui::kWsPopup | ui::kWsDisabled;
    t.units = {0, 0, 181, 162};
    return t;
}

}  // namespace

ClumoplayerDlg::ClumoplayerDlg(std::vector<std::unique_ptr<CommandServer>> servers)
    : ui::Dialog(MainTemplate()), servers_(std::move(servers)) {}

ClumoplayerDlg::~ClumoplayerDlg() {
    StopServers();
}

int ClumoplayerDlg::Run() {
    ended_ = false;
    if (!CreateDialog(ui::kNoWindow)) {
        StopServers();
        return -1;
    }
    window_ = handle();
    ui::RunModalLoop([this] { return ended_ || close_requested_; });
    Shutdown();
    return 0;
}

void ClumoplayerDlg::Shutdown() {
    window_ = ui::kNoWindow;
    StopServersWhilePumping();
    CloseAllItems();
    Destroy();
}

void ClumoplayerDlg::Close() {
    close_requested_ = true;
    ui::PostMessage(window_, ui::kWmClose, 0, 0);  // wakes the loop once it runs
}

bool ClumoplayerDlg::OnInitDialog() {
    ui::ModifyStyleEx(handle(), ui::kWsExAppWindow, ui::kWsExToolWindow, 0);
    ui::SetWindowPos(handle(), ui::kNoWindow, {-1, -1, -1, -1},
                     ui::kSwpNoZOrder | ui::kSwpNoActivate);
    for (auto& server : servers_) {
        const int started = server->Start(this);
        if (started != 0) {
            std::printf("lumoplayer: a command server did not start (%d)\n", started);
        }
    }
    return true;
}

bool ClumoplayerDlg::PreTranslateMessage(const ui::Message& message) {
    // Enter and Escape never close the hidden dialog.
    return message.message == ui::kWmKeyDown &&
           (message.wparam == ui::kVkReturn || message.wparam == ui::kVkEscape);
}

intptr_t ClumoplayerDlg::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case kWmCreateItem:
            return OnCreateItem(reinterpret_cast<CreateItemRequest*>(lparam));
        case kWmReparentItem:
            return OnReparentItem(reinterpret_cast<const ItemPtr*>(lparam));
        case ui::kWmClose:
            ended_ = true;
            return 0;
    }
    return ui::Dialog::WindowProc(message, wparam, lparam);
}

BrowserWindow ClumoplayerDlg::Foreground() const {
    return items_on_screen_ ? BrowserWindow::Screen() : BrowserWindow::Foreground(handle());
}

// The window caught for the page; one that has gone since is as none caught.
BrowserWindow ClumoplayerDlg::BrowserFor(const std::string& authid) {
    BrowserWindow browser;
    {
        std::lock_guard<std::mutex> hold(window_lock_);
        auto it = windows_.find(authid);
        if (it != windows_.end()) {
            browser = it->second;
        }
    }
    if (!browser.IsWindow()) {
        platform::SleepMs(kForegroundWaitMs);
        browser = Foreground();
    }
    return browser;
}

intptr_t ClumoplayerDlg::OnCreateItem(CreateItemRequest* request) {
    BrowserWindow browser = BrowserFor(request->authid);
    if (!browser.IsWindow()) {
        return -1;
    }
    browser.FixChildWindows();
    {
        std::lock_guard<std::mutex> hold(item_lock_);
        std::erase_if(items_, [](const ItemPtr& item) { return !ui::IsWindow(item->handle()); });
    }
    request->item = CreateItem(browser);
    // The browser window may go while the item is made: the item goes where
    // it would have gone without that window.
    if (!request->item && !browser.IsWindow()) {
        browser = Foreground();
        request->item = CreateItem(browser);
    }
    if (!request->item) {
        return -1;
    }
    if (browser.IsWindow()) {
        browser.Focus();
    }
    return 0;
}

ItemPtr ClumoplayerDlg::CreateItem(const BrowserWindow& browser) {
    if (!browser.IsWindow()) {
        return nullptr;
    }
    auto item = std::make_shared<CLUMOPlayerItemDlg>();
    if (!item->Create()) {
        return nullptr;
    }
    const ui::WindowHandle window = item->handle();
    ui::SetStyle(window, ui::kWsPopup | ui::kWsClipSiblings | ui::kWsClipChildren);
    ui::SetExStyle(window, ui::kWsExLayered | ui::kWsExAcceptFiles);
    item->SetBrowser(browser);
    if (!browser.Adopt(window)) {
        ui::DestroyWindow(window);
        return nullptr;
    }
    ui::SetWindowPos(window, ui::kNoWindow, {},
                     ui::kSwpNoSize | ui::kSwpNoMove | ui::kSwpNoZOrder | ui::kSwpFrameChanged);
    ui::ShowWindow(window, ui::kSwShowNa);
    std::lock_guard<std::mutex> hold(item_lock_);
    items_.push_back(item);
    return item;
}

intptr_t ClumoplayerDlg::OnReparentItem(const ItemPtr* item) {
    const ItemPtr held = item ? *item : nullptr;
    if (held && ui::IsWindow(held->handle())) {
        held->browser().Adopt(held->handle());
    }
    return 0;
}

int ClumoplayerDlg::RequestItem(const std::string& authid, const platform::Rect& rect,
                                ItemPtr* item) {
    CreateItemRequest request;
    request.authid = authid.c_str();
    platform::Rect requested = rect;
    const intptr_t answer =
        ui::SendMessage(handle(), kWmCreateItem, reinterpret_cast<uintptr_t>(&requested),
                        reinterpret_cast<intptr_t>(&request));
    *item = request.item;
    return answer == 0 && request.item ? 0 : -1;
}

void ClumoplayerDlg::ReparentItem(const ItemPtr& item) {
    ui::SendMessage(handle(), kWmReparentItem, 0, reinterpret_cast<intptr_t>(&item));
}

void ClumoplayerDlg::RemoveItem(const ItemPtr& item) {
    PurgeWebHandles();
    ItemPtr found;
    {
        std::lock_guard<std::mutex> hold(item_lock_);
        auto it = std::find(items_.begin(), items_.end(), item);
        if (it != items_.end()) {
            found = *it;
            items_.erase(it);
        }
    }
    if (found && ui::IsWindow(found->handle())) {
        ui::SendMessage(found->handle(), ui::kWmClose, 0, 0);
    }
}

void ClumoplayerDlg::CatchWebHandle(const std::string& authid) {
    const BrowserWindow browser = Foreground();
    std::lock_guard<std::mutex> hold(window_lock_);
    RememberWebHandle(authid, browser);
}

// Only a window that exists is remembered, never the screen; a full table
// first forgets the windows that have gone, then takes no new identity.
// window_lock_ held.
void ClumoplayerDlg::RememberWebHandle(const std::string& authid, const BrowserWindow& browser) {
    if (!browser.IsKnownWindow()) {
        windows_.erase(authid);
        return;
    }
    if (windows_.size() >= kMaxWebHandles && !windows_.contains(authid)) {
        std::erase_if(windows_, [](const auto& entry) { return !entry.second.IsWindow(); });
        if (windows_.size() >= kMaxWebHandles) {
            return;
        }
    }
    windows_[authid] = browser;
}

int ClumoplayerDlg::GetWebHandleStatus(const std::string& authid) {
    platform::SleepMs(kForegroundWaitMs);
    const BrowserWindow browser = Foreground();
    if (!browser.IsKnownWindow()) {
        return 0;
    }
    bool same = false;
    {
        std::lock_guard<std::mutex> hold(window_lock_);
        auto it = windows_.find(authid);
        same = it != windows_.end() && it->second == browser;
        RememberWebHandle(authid, browser);
    }
    return same ? 0 : 1;
}

void ClumoplayerDlg::PurgeWebHandles() {
    std::lock_guard<std::mutex> hold(window_lock_);
    std::erase_if(windows_, [](const auto& entry) { return !entry.second.IsWindow(); });
}

std::vector<ItemPtr> ClumoplayerDlg::Items() {
    std::lock_guard<std::mutex> hold(item_lock_);
    return items_;
}

// Nothing is left running when the dialog ends: every item closes as "Destroy" closes it.
void ClumoplayerDlg::CloseAllItems() {
    std::vector<ItemPtr> items;
    {
        std::lock_guard<std::mutex> hold(item_lock_);
        items.swap(items_);
    }
    for (const ItemPtr& item : items) {
        if (ui::IsWindow(item->handle())) {
            ui::SendMessage(item->handle(), ui::kWmClose, 0, 0);
        }
    }
}

// A server thread may be waiting for this thread in SendMessage: the servers
// stop on another thread while this one keeps handling messages.
void ClumoplayerDlg::StopServersWhilePumping() {
    if (servers_.empty()) {
        return;
    }
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        StopServers();
        stopped = true;
        ui::PostMessage(handle(), ui::kWmNull, 0, 0);
    });
    bool quit = false;
    ui::Message message;
    while (!ui::RunModalLoop([&] { return stopped.load(); })) {
        // A quit request ended the loop and was posted again: held back until the servers stop.
        quit = true;
        while (ui::GetMessage(&message)) {
            if (!ui::PreTranslate(message)) {
                ui::DispatchMessage(message);
            }
        }
    }
    stopper.join();
    if (quit) {
        ui::PostQuitMessage(int(message.wparam));
    }
}

void ClumoplayerDlg::StopServers() {
    for (auto& server : servers_) {
        server->Stop();
    }
    servers_.clear();
}
