/*
 * Serves a library's exports from its table of ClassEntry: a lookup by class id, and two loops
 * that turn the entries into registry records or remove them. Exceptions end here as result codes,
 * since the functions are noexcept.
 */
#include "platform/com/class_factory.h"

#include "platform/base/paths.h"
#include "platform/com/class_registry.h"

namespace platform::com {

HResult GetClassObject(std::span<const ClassEntry> classes, const Guid* clsid,
                       ClassFactory** factory) noexcept {
    if (!clsid || !factory) {
        return kInvalidPointer;
    }
    *factory = nullptr;
    for (const ClassEntry& entry : classes) {
        if (entry.clsid == *clsid) {
            *factory = entry.factory;
            return kOk;
        }
    }
    return kClassNotAvailable;
}

HResult RegisterClasses(std::span<const ClassEntry> classes,
                        const void* address_in_module) noexcept {
    try {
        const std::string library = ModuleFile(address_in_module);
        for (const ClassEntry& entry : classes) {
            // The empty category list replaces that of an earlier record, so categories have to be
            // marked after registration.
            ClassRecord record{
                entry.clsid, entry.prog_id ? entry.prog_id : "", library, {}, entry.attributes};
            if (RegisterClass(record) != kOk) {
                // Records already written for earlier entries stay.
                return kRegisterClassFailed;
            }
        }
        return kOk;
    } catch (...) {
        return kRegisterClassFailed;
    }
}

HResult UnregisterClasses(std::span<const ClassEntry> classes) noexcept {
    try {
        HResult result = kOk;
        for (const ClassEntry& entry : classes) {
            if (UnregisterClass(entry.clsid) != kOk) {
                // The loop goes on, so one failure does not keep the remaining records.
                result = kRegisterClassFailed;
            }
        }
        return result;
    } catch (...) {
        return kRegisterClassFailed;
    }
}

}  // namespace platform::com
