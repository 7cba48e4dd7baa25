// One page's commands on the command pool: one at a time, each once the one
// before it has finished, so that replies keep the order of the commands. A
// command that may wait long (for a device's answer, for a person) runs on a
// thread of its own (CommandPool::RunWaiting), so that its wait holds none
// of the pool's threads. When the page has gone, a command that has not
// started is dropped, and the session is closed (its items with it) once
// the command in flight, if any, has ended; a question it asks a person
// ends at once, as if cancelled.
//
// Threading: Submit and Close from the connection's thread, the next Submit
// only after done of the one before; done runs on the thread the command
// ran on. Owned through shared_ptr: the commands in the pool hold it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/command/command_session.h"
#include "host/server/command_pool.h"

class PageCommands final : public std::enable_shared_from_this<PageCommands> {
public:
    // The reply of a command that ran, empty when it sends none.
    using Done = std::function<void(std::string reply)>;

    static std::shared_ptr<PageCommands> Create(CommandPool* pool,
                                                std::shared_ptr<CommandSession> session);

    void Submit(std::string message, Done done);
    // The page has gone.
    void Close();

private:
    PageCommands(CommandPool* pool, std::shared_ptr<CommandSession> session);

    bool closed();
    // On a pool thread.
    void Start(const std::string& message, const Done& done);
    void Execute(CommandSession::Command& command, const Done& done);
    // The command has ended (or was dropped): the session closes when the page has gone.
    void Finish();

    CommandPool* const pool_;
    const std::shared_ptr<CommandSession> session_;
    std::mutex lock_;
    bool busy_ = false;    // lock_: a command was submitted and has not ended
    bool closed_ = false;  // lock_
};
