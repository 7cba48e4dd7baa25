#include "host/server/restart.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

extern char** environ;

pid_t StartNewCopy() {
    std::error_code error;
    std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error || program.empty()) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the standard streams go to the new copy: not this copy's listening
    // sockets, clients or display connection.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? pid : -1;
}
