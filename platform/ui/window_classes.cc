// The registry of window classes.
#include <strings.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/internal.h"
#include "platform/ui/windows.h"

namespace platform::ui {
namespace {

struct Caseless {
    // Orders names without regard to case, so "Button" and "BUTTON" are one key.
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

std::mutex& ClassLock() {
    // Made on first use and never freed, so it works during static construction and at exit.
    static auto* lock = new std::mutex();
    return *lock;
}

std::map<std::string, std::shared_ptr<const WindowClass>, Caseless>& Classes() {
    static auto* classes =
        new std::map<std::string, std::shared_ptr<const WindowClass>, Caseless>();
    return *classes;
}

}  // namespace

void AddWindowClass(const WindowClass& window_class) {
    std::lock_guard<std::mutex> hold(ClassLock());
    // Replaces an entry of the same name; windows made earlier keep the old record through their
    // shared pointer.
    Classes()[window_class.name] = std::make_shared<const WindowClass>(window_class);
}

void RegisterWindowClass(const WindowClass& window_class) {
    RegisterBuiltInClasses();  // first, so that a replacement stays
    AddWindowClass(window_class);
}

bool IsClassRegistered(std::string_view name) {
    return FindWindowClass(name) != nullptr;
}

std::shared_ptr<const WindowClass> FindWindowClass(std::string_view name) {
    // Comes before the lock: ClassLock is not recursive, and a class added on the way through
    // AddWindowClass takes it too.
    RegisterBuiltInClasses();
    std::lock_guard<std::mutex> hold(ClassLock());
    auto found = Classes().find(std::string(name));
    return found == Classes().end() ? nullptr : found->second;
}

}  // namespace platform::ui
