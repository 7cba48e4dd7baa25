/*
 * Settles which library file the player control is loaded from and keeps the class registry in
 * step with that choice. One process-wide path, set through UseControlLibrary and copied out under
 * a lock, is compared with the registry's record whenever a control is created; a differing record
 * is rewritten before the ProgID is looked up.
 */
#include "host/item/control_library.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>

#include "control/object/olv_player_ids.h"
#include "platform/com/class_registry.h"
#include "platform/com/component_loader.h"

namespace com = platform::com;
namespace fs = std::filesystem;

namespace {

constexpr char kControlFile[] = "libOlvPlayerV4.so";

// Allocated once and never destroyed, so threads still running at exit can use it.
std::mutex& LibraryLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

std::string& LibraryInUse() {
    static auto* library = new std::string();
    return *library;
}

// Returns a copy, so the lock is not held during registry work or loading.
std::string CurrentLibrary() {
    std::lock_guard<std::mutex> hold(LibraryLock());
    return LibraryInUse();
}

// The library the registry names for the control's ProgID, empty when none.
std::string RegisteredLibrary() {
    std::optional<com::ClassRecord> record = com::FindClass(olv::kProgIdOlvPlayerV4);
    return record ? record->library : std::string();
}

}  // namespace

// Resolved as the registry records a library (its real path), so that the
// two compare.
std::string ControlLibraryOf(const std::string& folder) {
    fs::path library = fs::path(folder) / kControlFile;
    if (!fs::exists(library)) {
        // This second place is not tested; a missing file shows up later, when registering fails.
        library = fs::path(folder) / LUMO_BIN_TO_LIBDIR / kControlFile;
    }
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(library, error);
    return (error ? library.lexically_normal() : resolved).string();
}

void UseControlLibrary(std::string library) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    LibraryInUse() = std::move(library);
}

com::HResult RegisterControlLibrary() {
    const std::string library = CurrentLibrary();
    if (library.empty() || RegisteredLibrary() == library) {
        return com::kOk;
    }
    return com::RegisterLibrary(library);
}

com::HResult CreateControl(std::shared_ptr<com::Unknown>* object) {
    // Checked for each control, since another tree may have changed the shared record meanwhile.
    const com::HResult registered = RegisterControlLibrary();
    if (registered != com::kOk) {
        return registered;
    }
    return com::CreateInstance(olv::kProgIdOlvPlayerV4, object);
}

std::string ControlLibraryProblem(com::HResult code) {
    std::string library = CurrentLibrary();
    if (library.empty()) {
        library = RegisteredLibrary();
    }
    // The longest text, "0xffffffff", needs 11 bytes with its terminator.
    char number[16];
    std::snprintf(number, sizeof number, "%#x", unsigned(code));
    std::string text =
        (library.empty() ? std::string("(no library registered)") : library) + " (" + number + ")";
    const std::string reason = com::LastLoadError();
    return reason.empty() ? text : text + ": " + reason;
}
