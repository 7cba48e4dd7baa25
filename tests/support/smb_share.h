// A network share as users keep recordings on one (a NAS): a Samba server of
// its own on loopback, with its own configuration on a free unprivileged
// port, serving a folder under the temporary folder over SMB3, mounted
// through smbnetfs (FUSE). Such a share keeps Windows' sharing rules: it
// refuses to rename over or from an open file, and a file just closed may
// stay busy for a moment. Both servers, the mount and the folders go with
// the object.
//
// Used by one test at a time.
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support {

class SmbShare {
public:
    SmbShare();
    ~SmbShare();
    SmbShare(const SmbShare&) = delete;
    SmbShare& operator=(const SmbShare&) = delete;

    // What this computer lacks for a share (FUSE, Samba, smbnetfs), for the
    // test to skip with; empty when it has it all.
    const std::string& missing() const { return missing_; }
    // Why the share could not be set up although nothing is missing, for the
    // test to fail with; empty when it is mounted.
    const std::string& failed() const { return failed_; }
    // The share's folder as the mount shows it.
    const std::string& path() const { return path_; }
    // The folder the server keeps the share's files in.
    std::string served() const { return root_ + "/served"; }

private:
    bool Start();
    bool StartServer();
    bool Mount();
    void Stop();

    std::string root_;  // the share's own folder: configuration, state, logs
    std::string mount_;
    std::string path_;
    std::string missing_;
    std::string failed_;
    int port_ = 0;
    pid_t server_ = -1;
    pid_t client_ = -1;
};

}  // namespace test_support
