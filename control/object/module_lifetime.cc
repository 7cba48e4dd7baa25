/*
 * Counts the ModuleUse objects that started, under one process-wide lock, so that the first loads
 * the control module and the last unloads it.
 */
#include "control/object/module_lifetime.h"

#include <mutex>

#include "control/session/control_module.h"

namespace {

struct ModuleState {
    std::mutex lock;
    int users = 0;       // lock
    std::string folder;  // lock
};

ModuleState& State() {
    static ModuleState* state = new ModuleState;  // no work at process exit
    return *state;
}

}  // namespace

ModuleUse::ModuleUse() {
    std::lock_guard<std::mutex> hold(State().lock);
    // A failed load leaves the count at 0: the next object tries again, and this one's destructor
    // skips the decrement.
    if (State().users == 0 && !LoadControlModule(State().folder)) {
        return;
    }
    ++State().users;
    started_ = true;
}

ModuleUse::~ModuleUse() {
    if (!started_) {
        return;
    }
    std::lock_guard<std::mutex> hold(State().lock);
    if (--State().users == 0) {
        UnloadControlModule();
    }
}

void ModuleUse::SetModuleFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(State().lock);
    State().folder = folder;
}
