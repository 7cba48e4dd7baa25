// The live viewer as a child process whose standard output and error arrive
// on one pipe, read line by line with a generous guard so that a hung viewer
// fails its test instead of stalling it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

class ViewerProcess {
public:
    // Runs program with arguments; extra_env entries are "NAME=value".
    ViewerProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& extra_env = {});
    ~ViewerProcess();
    ViewerProcess(const ViewerProcess&) = delete;
    ViewerProcess& operator=(const ViewerProcess&) = delete;

    // Reads until a line holding text has arrived; false when the output ended
    // or the guard ran out first.
    bool WaitForLine(const std::string& text);
    // Asks the viewer to end as Ctrl-C does.
    void Interrupt();
    // Reads to the end and reaps the viewer: its exit status, -1 when it did
    // not end by itself within the guard (it is then killed).
    int Finish();

    const std::string& output() const { return output_; }
    std::vector<std::string> lines() const;

private:
    // Appends what arrives within the guard; false at the end of the output.
    bool ReadSome(int timeout_ms);

    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = -1;
    std::string output_;
    size_t scanned_ = 0;  // output_ before this offset holds no awaited line
};

}  // namespace e2e
