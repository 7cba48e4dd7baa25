// One page's connection as the command servers see it: each message is one
// command element; its handler runs on the transport's thread and its reply,
// if any, goes back on the same connection. The session keeps the overlay
// item the page made and, on WebSocket, receives that item's pushes once
// the page asked for them ("UpdateSys" or "SetOsdCallBack").
//
// Threading: Execute and Close on the transport's thread (one at a time);
// Push comes from the UI thread. The transport serialises what it sends on
// one connection (replies and pushes). Owned through shared_ptr: items
// hold their push target weakly.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/item/item_dialog.h"
#include "host/item/push_events.h"

class ClumoplayerDlg;

class CommandSession final : public PushTarget,
                             public std::enable_shared_from_this<CommandSession> {
public:
    enum class Kind {
        kWebSocket,  // "Create" gives the session its item; pushes on the connection
        kTcp,        // "show" gives the session its item; no pushes
    };
    // Sends a push on the session's connection.
    using PushSender = std::function<void(std::string_view text)>;

    static std::shared_ptr<CommandSession> Create(ClumoplayerDlg* dialog, Kind kind,
                                                  PushSender push_sender = {});

    // Runs one message. Answers the handler's result (0 for a message that
    // is not one element or names no command: it is dropped); *reply holds
    // the text to send back, empty when nothing is sent.
    int Execute(std::string_view message, std::string* reply);
    // The connection has closed: the item is hidden and closed, pushes stop.
    void Close();

    void Push(std::string_view text) override;
    ItemPtr item() const { return item_; }

private:
    CommandSession(ClumoplayerDlg* dialog, Kind kind, PushSender push_sender);

    const char* AdoptingCommand() const;
    void RegisterPushes();

    ClumoplayerDlg* const dialog_;
    const Kind kind_;
    const PushSender push_sender_;
    ItemPtr item_;
    std::atomic<bool> pushes_registered_{false};
};
