#include "control/record/writer_end.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "control/record/record_file_name.h"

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

// The line the process's end says about the recordings it could not wait for.
void SayNotWritten(const std::vector<std::u16string>& names) {
    std::string line = "ERROR:Recordings not written, the disk does not answer:";
    for (const std::u16string& name : names) {
        line += " " + PathOf(name).value_or("?");
    }
    line += "\n";
    std::fputs(line.c_str(), stdout);
}

void AtProcessEnd() {
    const std::vector<std::u16string> names = AwaitHandedOn(ProcessEndDeadline());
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

}  // namespace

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
    std::erase_if(r.writers, [](const HandedOn& w) { return w.end->Finished(); });
    r.writers.push_back({std::move(end), std::move(name)});
}

std::vector<std::u16string> AwaitHandedOn(EndClock::time_point deadline) {
    std::vector<HandedOn> writers;
    {
        Register& r = TheRegister();
        std::lock_guard<std::mutex> guard(r.lock);
        writers = r.writers;
    }
    std::vector<std::u16string> unfinished;
    for (const HandedOn& w : writers) {
        if (!w.end->Await(MsUntil(deadline))) {
            unfinished.push_back(w.name);
        }
    }
    return unfinished;
}

}  // namespace record
