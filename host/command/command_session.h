// One page's connection as the command servers see it: each message is one
// command element; its handler runs on the transport's thread and its reply,
// if any, goes back on the same connection. The session owns the overlay
// items the page made ("Create"): the newest is the one the page's commands
// act on, "Destroy" closes it, and the end of the connection closes them
// all. On WebSocket it receives that item's pushes once the page asked for
// them ("UpdateSys" or "SetOsdCallBack").
//
// Threading: Execute and Close one at a time, on any thread (the
// transport's); Push comes from the UI thread. The transport serialises
// what it sends on one connection (replies and pushes). Owned through
// shared_ptr: items hold their push target weakly.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/item/item_dialog.h"
#include "host/item/push_events.h"

class ClumoplayerDlg;

class CommandSession final : public PushTarget,
                             public std::enable_shared_from_this<CommandSession> {
public:
    enum class Kind {
        kWebSocket,  // pushes on the connection
        kTcp,        // no pushes
    };
    // Sends a push on the session's connection.
    using PushSender = std::function<void(std::string_view text)>;

    static std::shared_ptr<CommandSession> Create(ClumoplayerDlg* dialog, Kind kind,
                                                  PushSender push_sender = {});

    // Runs one message. Answers the handler's result (0 for a message that
    // is not one element or names no command: it is dropped); *reply holds
    // the text to send back, empty when nothing is sent.
    int Execute(std::string_view message, std::string* reply);
    // The connection has closed: every item of the page is hidden and
    // closed, pushes stop.
    void Close();

    void Push(std::string_view text) override;
    ItemPtr item() const { return item_; }

private:
    CommandSession(ClumoplayerDlg* dialog, Kind kind, PushSender push_sender);

    void Adopt(const ItemPtr& item);
    void Forget(const ItemPtr& item);
    void RegisterPushes();

    ClumoplayerDlg* const dialog_;
    const Kind kind_;
    const PushSender push_sender_;
    ItemPtr item_;                // the newest item, empty after "Destroy"
    std::vector<ItemPtr> items_;  // every item made and not yet closed
    std::atomic<bool> pushes_registered_{false};
};
