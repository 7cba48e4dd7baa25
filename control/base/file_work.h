// FileWork: a thread of its own that runs the tasks posted to it in turn,
// for work that may wait on a file system (a share whose server has stopped
// answers nothing, on some mounts never), so that the threads that post it
// (a page's commands, the windows' thread) never wait on one. The thread
// starts with the first task. End takes no more tasks and waits for those
// posted up to a bound; a thread still busy then goes on alone with them and
// ends when they are done. A Post after End starts a new thread.
//
// Thread-safe. A task never posts to or ends its own FileWork.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/thread.h"

class FileWork {
public:
    using Task = std::function<void()>;

    // At most max_waiting tasks wait while one runs.
    FileWork(std::string thread_name, size_t max_waiting);
    // Ends without waiting: a task that runs goes on alone.
    ~FileWork();
    FileWork(const FileWork&) = delete;
    FileWork& operator=(const FileWork&) = delete;

    // Queues the task; false, dropping it, when max_waiting tasks wait
    // already or no thread can be made.
    bool Post(Task task);
    // Waits up to wait_ms for the tasks posted; whether they are done.
    bool End(uint32_t wait_ms);

private:
    struct Queue;

    const std::string thread_name_;
    const size_t max_waiting_;
    std::mutex lock_;
    // Under lock_, while a thread takes the tasks:
    std::shared_ptr<Queue> queue_;
    std::unique_ptr<platform::Thread> thread_;
};
