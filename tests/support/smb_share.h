// A network share as users keep recordings on one (a NAS): a Samba server of
// its own on loopback, with its own configuration on a free unprivileged
// port, serving a folder under the temporary folder over SMB3, mounted
// through smbnetfs (FUSE). Such a share keeps Windows' sharing rules: it
// refuses to rename over or from an open file, and a file just closed may
// stay busy for a moment. The server admits only the user who runs the tests,
// by a password made for the share. Both servers, the mount and the folders
// go with the object, or with the program however it ends: a watchdog outside
// the program's process tree (smb_share_watchdog.cc) ends them once the
// program is gone. A share whose program and watchdog were both killed is
// ended when the next share starts. Either ends only the processes that the
// share recorded in its folder (each by its id and start time) and those in
// their sessions, never another that merely names the folder.
//
// Used by one test at a time, on the thread that made it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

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
    bool StartWatchdog();
    bool StartServer();
    // A server of the share, recorded in its folder (servers), where the
    // watchdog finds what to end, and started with the folder in its
    // environment, by which a later start finds it where both this program
    // and its watchdog were killed.
    pid_t SpawnServer(const std::vector<std::string>& arguments, const std::string& log,
                      std::vector<std::string> variables);
    std::string ServerConfiguration() const;
    bool AddUser(const std::string& conf);
    bool Mount();
    void Stop();

    std::string root_;  // the share's own folder: configuration, state, logs
    std::string mount_;
    std::string path_;
    std::string missing_;
    std::string failed_;
    std::string user_;
    std::string password_;
    int port_ = 0;
    int watchdog_ = -1;       // the pipe whose end tells the watchdog to end the share
    int watchdog_done_ = -1;  // ends when it has
    pid_t server_ = -1;
    pid_t client_ = -1;
};

}  // namespace test_support
