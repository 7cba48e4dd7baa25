// The threads that run the WebSocket pages' commands: a few, each with the
// stack of a CVThread, as every thread that parses a page's command. Each
// page's commands go through a strand of their own, so that they run in
// order, one at a time, while other pages' commands run beside them: a
// command that waits (a log-in to a device that does not answer) holds one
// thread and its own page only.
//
// Threading: Start and Stop from one thread; NewStrand and what is posted
// to a strand from any.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <optional>
#include <vector>

class CommandPool {
public:
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

    // Commands that wait take a thread each for up to their time-out; this
    // many can wait at once before other pages' commands queue behind them.
    static constexpr int kThreads = 8;

    CommandPool();
    ~CommandPool();
    CommandPool(const CommandPool&) = delete;
    CommandPool& operator=(const CommandPool&) = delete;

    // 0 with every thread started, -1 otherwise (the ones started run).
    int Start();
    // Runs everything posted so far, then ends the threads.
    void Stop();
    Strand NewStrand() { return boost::asio::make_strand(io_); }

private:
    class Worker;

    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::vector<std::unique_ptr<Worker>> workers_;
};
