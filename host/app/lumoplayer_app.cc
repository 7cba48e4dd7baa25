#include "host/app/lumoplayer_app.h"

#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "control/object/olv_player_ids.h"
#include "host/app/main_dialog.h"
#include "host/app/signal_watcher.h"
#include "host/app/single_instance.h"
#include "host/base/host_text.h"
#include "platform/com/class_registry.h"
#include "platform/com/component_loader.h"
#include "platform/display/backend.h"

namespace com = platform::com;

namespace {

// How long a copy that is being ended may take to let go of the lock.
constexpr uint32_t kInstanceWaitMs = 10000;
constexpr char kControlLibrary[] = "libOlvPlayerV4.so";

// The control beside the program (the build tree), else in the library folder
// of an installed tree, is registered the way an installer does, unless its
// class is registered already.
void RegisterControlOfProgram(const std::string& folder) {
    std::filesystem::path library = std::filesystem::path(folder) / kControlLibrary;
    if (!std::filesystem::exists(library)) {
        library = (std::filesystem::path(folder) / LUMO_BIN_TO_LIBDIR / kControlLibrary)
                      .lexically_normal();
    }
    if (com::FindClass(olv::kClsidOlvPlayerV4) || !std::filesystem::exists(library)) {
        return;
    }
    const com::HResult registered = com::RegisterLibrary(library.string());
    if (registered != com::kOk) {
        std::printf("lumoplayer: %s cannot be registered (%#x)\n", library.c_str(),
                    unsigned(registered));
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
