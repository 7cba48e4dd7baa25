// The control module runs while objects of the control library live: the
// first one starts it (settings, network event callback, scroll-bar
// functions; LoadControlModule), the last one ends it (settings saved, every
// session closed; UnloadControlModule). A library that stays loaded can so
// start and end its module more than once.
//
// Thread-safe; the start and the end run on the thread that makes the first
// and releases the last object.
#pragma once

#include <string>

class ModuleUse {
public:
    ModuleUse();
    ~ModuleUse();
    ModuleUse(const ModuleUse&) = delete;
    ModuleUse& operator=(const ModuleUse&) = delete;

    // Whether the module started.
    bool started() const { return started_; }

    // The folder of "language.ini" for the next start; empty (the default)
    // for the folder of the library.
    static void SetModuleFolder(const std::string& folder);

private:
    bool started_ = false;
};
