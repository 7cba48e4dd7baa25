/*
 * Holds the process's one display backend behind a mutex. CurrentBackend chooses it from the
 * environment on first use and hands out shared ownership, so a caller's backend outlives a later
 * InstallBackend.
 */
#include "platform/display/backend.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/base/debug_output.h"

namespace platform::display {
namespace {

std::mutex& BackendLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<Backend>& Installed() {
    static std::shared_ptr<Backend> backend;
    return backend;
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An unknown LUMO_DISPLAY value gives headless even when DISPLAY is set, since DISPLAY counts only
// while LUMO_DISPLAY is unset or empty.
std::shared_ptr<Backend> ChooseBackend() {
    std::string wanted = Env("LUMO_DISPLAY");
    if (wanted == "headless") {
        return MakeHeadlessBackend();
    }
    if (wanted == "x11" || (wanted.empty() && !Env("DISPLAY").empty())) {
        if (auto x11 = MakeX11Backend("")) {
            return x11;
        }
        DebugOutput("display: no usable X server, windows stay in memory\n");
    }
    return MakeHeadlessBackend();
}

}  // namespace

bool Backend::ForeignWindowExists(ForeignWindow) const {
    return false;
}

Rect Backend::ForeignWindowRect(ForeignWindow) const {
    return {};
}

void Backend::FocusForeignWindow(ForeignWindow) {}

std::shared_ptr<Backend> CurrentBackend() {
    // Held through the choice, so two first callers cannot make two backends; code run by
    // ChooseBackend must not call back here, as the mutex is not recursive.
    std::lock_guard<std::mutex> hold(BackendLock());
    if (!Installed()) {
        Installed() = ChooseBackend();
    }
    return Installed();
}

void InstallBackend(std::shared_ptr<Backend> backend) {
    std::lock_guard<std::mutex> hold(BackendLock());
    Installed() = std::move(backend);
}

}  // namespace platform::display
