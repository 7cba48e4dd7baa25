// The threads that run the WebSocket pages' commands, each with the stack of
// a CVThread, as every thread that parses a page's command: a few threads
// for the commands that answer at once, and a thread of its own for each
// command that may wait long (for a device's answer, for a person), so that
// no wait holds one of the few. Each page's commands go through a
// PageCommands (page_commands.h), which runs them in order, one at a time.
//
// Threading: Start and Stop from one thread; Post and RunWaiting from any.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CommandPool {
public:
    // The commands that answer at once: enough for several pages at a time.
    static constexpr int kThreads = 8;

    CommandPool();
    ~CommandPool();
    CommandPool(const CommandPool&) = delete;
    CommandPool& operator=(const CommandPool&) = delete;

    // 0 with every thread started, -1 otherwise (the ones started run).
    int Start();
    // Runs everything posted so far and waits for the commands that wait,
    // then ends the threads.
    void Stop();
    void Post(std::function<void()> task);
    // Runs task on a thread of its own; on the calling thread when the
    // system gives none.
    void RunWaiting(std::function<void()> task);

private:
    class Worker;
    class Waiter;

    // Joins the threads whose commands have ended.
    void Reap();

    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::mutex waiters_lock_;
    std::vector<std::unique_ptr<Waiter>> waiters_;  // waiters_lock_
};
