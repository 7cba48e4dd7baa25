/*
 * Opens targets with the desktop's handler and sounds the beep, each through a replaceable
 * function held in process-wide state under one mutex. ShellOpen and MessageBeep copy the
 * installed function under the lock and call it after releasing it, so a replacement may itself
 * call the setters. With none installed they fall back to SystemOpen and to a debug line.
 */
#include "platform/ui/shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "platform/base/debug_output.h"

extern char** environ;

namespace platform::ui {
namespace {

std::mutex& SeamLock() {
    // Never deleted, so it stays usable by code that runs during static destruction.
    static auto* lock = new std::mutex();
    return *lock;
}

ShellOpener& Opener() {
    static auto* opener = new ShellOpener();
    return *opener;
}

BeepSink& Beep() {
    static auto* sink = new BeepSink();
    return *sink;
}

bool HasScheme(const std::string& target) {
    size_t colon = target.find("://");
    return colon != std::string::npos && colon > 0;
}

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

// The opener runs in the background of a short-lived shell, so that nothing
// waits for it and no child is left unreaped.
bool SystemOpen(std::string_view target_view) {
    std::string target(target_view);
    struct stat info;
    if (target.empty() || (!HasScheme(target) && stat(target.c_str(), &info) != 0) ||
        !OnPath("xdg-open")) {
        return false;
    }
    // The target travels as $1, not inside the command text, so the shell does not interpret
    // spaces, quotes or $ in it. The second "sh" fills $0.
    const char* argv[] = {"sh", "-c",           "xdg-open \"$1\" </dev/null >/dev/null 2>&1 &",
                          "sh", target.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        return false;
    }
    int status = 0;
    // This is the status of the shell, which does not wait for xdg-open.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

ShellOpener SetShellOpener(ShellOpener opener) {
    std::lock_guard<std::mutex> hold(SeamLock());
    return std::exchange(Opener(), std::move(opener));
}

bool ShellOpen(std::string_view target) {
    ShellOpener opener;
    {
        std::lock_guard<std::mutex> hold(SeamLock());
        opener = Opener();
    }
    return opener ? opener(target) : SystemOpen(target);
}

BeepSink SetBeepSink(BeepSink sink) {
    std::lock_guard<std::mutex> hold(SeamLock());
    return std::exchange(Beep(), std::move(sink));
}

void MessageBeep(uint32_t type) {
    BeepSink sink;
    {
        std::lock_guard<std::mutex> hold(SeamLock());
        sink = Beep();
    }
    if (sink) {
        sink(type);
    } else {
        DebugOutput("beep\n");
    }
}

}  // namespace platform::ui
