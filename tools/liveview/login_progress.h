// Tells the user, once a second, that a login is still waiting for its
// device (a peer may accept the connection and never answer). Lives for the
// duration of the login; its destructor stops and joins its thread at once.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace liveview {

class LoginProgress {
public:
    explicit LoginProgress(std::string target);
    ~LoginProgress();
    LoginProgress(const LoginProgress&) = delete;
    LoginProgress& operator=(const LoginProgress&) = delete;

private:
    void Run();

    const std::string target_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace liveview
