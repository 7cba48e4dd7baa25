#include "control/record/writer_end.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "control/record/record_file_name.h"
#include "platform/base/thread.h"

namespace record {

namespace {

struct HandedOn {
    std::shared_ptr<const WriterEnd> end;
    std::u16string name;
};

struct Register {
    std::mutex lock;
    std::vector<HandedOn> writers;  // lock
};

// The reads and writes the thread has completed, as the system counts them
// for it; 0 where it does not tell.
uint64_t CompletedIoCalls(uint32_t thread) {
    if (thread == 0) {
        return 0;
    }
    std::ifstream io("/proc/self/task/" + std::to_string(thread) + "/io");
    uint64_t calls = 0;
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "syscr:" || key == "syscw:") {
            calls += value;
        }
    }
    return calls;
}

// The line the process's end says about the recordings it could not wait for.
void SayNotWritten(const std::vector<std::u16string>& names) {
    std::string line = "ERROR:Recordings not written, the disk does not answer:";
    for (const std::u16string& name : names) {
        line += ' ';
        line += PathOf(name).value_or("?");
    }
    line += "\n";
    std::fputs(line.c_str(), stdout);
}

// Waits for the writers as long as each of them is answered.
void AtProcessEnd() {
    const std::vector<std::u16string> names = AwaitHandedOn(EndClock::time_point::max());
    if (!names.empty()) {
        SayNotWritten(names);
    }
}

Register& TheRegister() {
    static Register* const writers = [] {
        std::atexit(AtProcessEnd);
        return new Register;
    }();
    return *writers;
}

// Under the register's lock.
void ForgetFinished(Register& r) {
    std::erase_if(r.writers, [](const HandedOn& w) { return w.end->Finished(); });
}

// The writers handed on that have not finished.
std::vector<HandedOn> Unfinished() {
    Register& r = TheRegister();
    std::lock_guard<std::mutex> guard(r.lock);
    ForgetFinished(r);
    return r.writers;
}

// Waits until each writer has finished or kHungWriterMs has passed (until
// deadline at most). Keeps those that have not finished and were answered
// meanwhile; the names of the others that have not finished go to
// unanswered, and so do all that have not finished once deadline has passed.
void AwaitRound(std::vector<HandedOn>* writers, EndClock::time_point deadline,
                std::vector<std::u16string>* unanswered) {
    std::vector<uint64_t> answers;
    for (const HandedOn& w : *writers) {
        answers.push_back(w.end->Answers());
    }
    const EndClock::time_point round =
        std::min(deadline, EndClock::now() + std::chrono::milliseconds(kHungWriterMs));
    for (const HandedOn& w : *writers) {
        w.end->Await(MsUntil(round));
    }
    const bool late = EndClock::now() >= deadline;
    std::vector<HandedOn> answered;
    for (size_t i = 0; i < writers->size(); ++i) {
        const HandedOn& w = (*writers)[i];
        if (w.end->Finished()) {
            continue;
        }
        if (late || w.end->Answers() == answers[i]) {
            unanswered->push_back(w.name);
        } else {
            answered.push_back(w);
        }
    }
    writers->swap(answered);
}

}  // namespace

void WriterEnd::Started() {
    thread_ = platform::CurrentThreadId();
}

uint64_t WriterEnd::Answers() const {
    return Calls() + CompletedIoCalls(thread_);
}

bool WriterEnd::Finished() const {
    std::lock_guard<std::mutex> guard(lock_);
    return finished_;
}

bool WriterEnd::Await(uint32_t timeout_ms) const {
    std::unique_lock<std::mutex> guard(lock_);
    return finished_changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                      [this] { return finished_; });
}

void WriterEnd::Finish() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        finished_ = true;
    }
    finished_changed_.notify_all();
}

void HandOn(std::shared_ptr<const WriterEnd> end, std::u16string name) {
    Register& r = TheRegister();
    std::lock_guard<std::mutex> guard(r.lock);
    ForgetFinished(r);
    r.writers.push_back({std::move(end), std::move(name)});
}

std::vector<std::u16string> AwaitHandedOn(EndClock::time_point deadline) {
    std::vector<HandedOn> writers = Unfinished();
    std::vector<std::u16string> unanswered;
    while (!writers.empty()) {
        AwaitRound(&writers, deadline, &unanswered);
    }
    return unanswered;
}

}  // namespace record
