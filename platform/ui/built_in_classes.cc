// The window classes the layer brings along.
#include <mutex>

#include "platform/ui/internal.h"
#include "platform/ui/windows.h"

namespace platform::ui {

void RegisterBuiltInClasses() {
    static std::once_flag once;
    std::call_once(once, [] {});
}

}  // namespace platform::ui
