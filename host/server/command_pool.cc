#include "host/server/command_pool.h"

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
}
