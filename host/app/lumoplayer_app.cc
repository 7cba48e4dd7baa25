#include "host/app/lumoplayer_app.h"

#include <cstdio>

#include <unistd.h>

#include "host/app/main_dialog.h"
#include "host/app/signal_watcher.h"
#include "host/app/single_instance.h"
#include "host/base/host_text.h"
#include "host/item/control_library.h"
#include "platform/display/backend.h"

namespace {

// How long a copy that is being ended may take to let go of the lock.
constexpr uint32_t kInstanceWaitMs = 10000;

// This tree's control is registered the way an installer does, replacing a
// record of another tree's.
void RegisterControlOfProgram(const std::string& folder) {
    UseControlLibrary(ControlLibraryOf(folder));
    const platform::com::HResult registered = RegisterControlLibrary();
    if (registered != platform::com::kOk) {
        std::printf("lumoplayer: the player control cannot be registered: %s\n",
                    ControlLibraryProblem(registered).c_str());
    }
}

}  // namespace

int ClumoplayerApp::Run(std::vector<std::unique_ptr<CommandServer>> servers) {
    const std::string name = OwnProgramName();
    const std::string folder = GetModuleDirectory();
    if (name.empty() || folder.empty()) {
        std::printf("lumoplayer: the program's file name is unknown\n");
        return 1;
    }
    SingleInstance instance(name);
    if (!instance.Acquire(kInstanceWaitMs)) {
        std::printf("lumoplayer: another copy still holds the instance lock\n");
    }
    RegisterControlOfProgram(folder);
    ClumoplayerDlg dialog(std::move(servers));
    if (platform::display::CurrentBackend()->Name() == "headless") {
        dialog.PlaceItemsOnScreen();  // items live in memory
    }
    SignalWatcher watcher([&dialog] { dialog.Close(); });
    std::printf("lumoplayer: running (pid %d)\n", int(getpid()));
    std::fflush(stdout);
    dialog.Run();
    return 0;
}
