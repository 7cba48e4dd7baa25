/*
 * Runs short tasks on kThreads workers that share one io_context, and each long task on a Waiter
 * thread of its own. A Waiter that ends posts Reap to the workers, because a thread cannot join
 * itself. waiters_ is shared by the calling threads and the workers under waiters_lock_. Stop lets
 * the workers drain the queue first, then joins the waiters.
 */
#include "host/server/command_pool.h"

#include <atomic>
#include <boost/asio/post.hpp>

#include "platform/base/event.h"
#include "util/vthread.h"

class CommandPool::Worker final : public VELDRA::CVThread {
public:
    explicit Worker(boost::asio::io_context& io) : io_(io) {
        name = "CWebRtcCmd";
        // A command in flight ends by itself; nothing it uses may go before.
        SetStopTimeout(platform::kInfinite);
    }
    ~Worker() override { Stop(); }

private:
    int Run(void*) override {
        io_.run();
        return 0;
    }

    boost::asio::io_context& io_;
};

// One command that may wait; once it has ended, on_end asks for the thread to be joined.
class CommandPool::Waiter final : public VELDRA::CVThread {
public:
    Waiter(std::function<void()> task, std::function<void()> on_end)
        : task_(std::move(task)), on_end_(std::move(on_end)) {
        name = "CWebRtcWait";
        SetStopTimeout(platform::kInfinite);
    }
    ~Waiter() override { Stop(); }

    bool ended() const { return ended_; }
    void Work() {
        task_();
        task_ = nullptr;
        ended_ = true;
    }

private:
    int Run(void*) override {
        Work();
        on_end_();
        return 0;
    }

    std::function<void()> task_;
    const std::function<void()> on_end_;
    std::atomic<bool> ended_{false};
};

CommandPool::CommandPool() : work_(boost::asio::make_work_guard(io_)) {}

CommandPool::~CommandPool() {
    Stop();
}

int CommandPool::Start() {
    for (int i = 0; i < kThreads; ++i) {
        auto worker = std::make_unique<Worker>(io_);
        if (worker->Start() != 0) {
            return -1;
        }
        workers_.push_back(std::move(worker));
    }
    return 0;
}

void CommandPool::Stop() {
    work_.reset();
    workers_.clear();  // each runs until nothing is left, then ends
    // Taken only after the workers have ended, since a queued task may still call RunWaiting and
    // add to waiters_.
    std::vector<std::unique_ptr<Waiter>> waiters;
    {
        std::lock_guard<std::mutex> hold(waiters_lock_);
        waiters.swap(waiters_);
    }
    waiters.clear();  // each ends with its command
}

void CommandPool::Post(std::function<void()> task) {
    boost::asio::post(io_, std::move(task));
}

void CommandPool::RunWaiting(std::function<void()> task) {
    auto waiter = std::make_unique<Waiter>(std::move(task), [this] { Post([this] { Reap(); }); });
    {
        // Held across Start and push_back: a command may end at once, and its Reap must not look
        // before the waiter is in the list.
        std::lock_guard<std::mutex> hold(waiters_lock_);
        if (waiter->Start() == 0) {
            waiters_.push_back(std::move(waiter));
            return;
        }
    }
    // No thread was started, so there is nothing to join and on_end is not called.
    waiter->Work();
}

void CommandPool::Reap() {
    // Joining under the lock cannot deadlock: a waiter that has ended has only on_end left to run,
    // which posts and does not take waiters_lock_.
    std::lock_guard<std::mutex> hold(waiters_lock_);
    std::erase_if(waiters_, [](const std::unique_ptr<Waiter>& w) { return w->ended(); });
}
