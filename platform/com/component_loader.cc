/*
 * Turns a class identifier or ProgID into a live object, and runs the registration exports of a
 * library. Both jobs go through FindExport, which loads the library, resolves one function and
 * keeps the reason for a failure per thread. Creation first finds a class record, then calls the
 * library's class object function, then the factory it hands back.
 */
#include "platform/com/component_loader.h"

#include <dlfcn.h>

#include "platform/base/debug_output.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"

namespace platform::com {
namespace {

thread_local std::string t_last_load_error;

HResult LoadFailed(HResult code, std::string reason) {
    DebugOutput("component library not used: " + reason + "\n");
    t_last_load_error = std::move(reason);
    return code;
}

// The export `name` of the library at `path`, loading it (never unloading).
HResult FindExport(const std::string& path, const char* name, void** function) {
    t_last_load_error.clear();
    // RTLD_NOW makes unresolved symbols fail here, where a reason can be recorded, and not in a
    // later call. RTLD_LOCAL keeps the library's symbols from resolving references in libraries
    // loaded afterwards.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        return LoadFailed(kLibraryNotFound, reason ? reason : path + ": not loaded");
    }
    *function = dlsym(library, name);
    if (!*function) {
        return LoadFailed(kErrorInLibrary, path + " lacks " + name);
    }
    return kOk;
}

HResult CreateFromRecord(const ClassRecord& record, std::shared_ptr<Unknown>* object) {
    void* function = nullptr;
    HResult hr = FindExport(record.library, kGetClassObjectExport, &function);
    if (hr != kOk) {
        return hr;
    }
    ClassFactory* factory = nullptr;
    hr = reinterpret_cast<GetClassObjectFunction>(function)(&record.clsid, &factory);
    if (!Succeeded(hr)) {
        return hr;
    }
    // The library's own failure code has gone back already; this covers a success that brought no
    // factory.
    if (!factory) {
        return kClassNotAvailable;
    }
    try {
        hr = factory->CreateInstance(object);
    } catch (...) {
        hr = kFail;
    }
    // A success code and a non-null object go together: success without an object becomes kFail,
    // and an object left behind by a failure is dropped below.
    if (Succeeded(hr) && !*object) {
        hr = kFail;
    }
    if (!Succeeded(hr)) {
        object->reset();
    }
    return hr;
}

HResult RunRegistrationExport(const std::string& path, const char* name) {
    void* function = nullptr;
    HResult hr = FindExport(path, name, &function);
    return hr == kOk ? reinterpret_cast<RegisterServerFunction>(function)() : hr;
}

}  // namespace

HResult CreateInstance(const Guid& clsid, std::shared_ptr<Unknown>* object) {
    if (!object) {
        return kInvalidPointer;
    }
    // Cleared before the lookup, so an unregistered class also leaves the caller with null.
    object->reset();
    std::optional<ClassRecord> record = FindClass(clsid);
    return record ? CreateFromRecord(*record, object) : kClassNotRegistered;
}

HResult CreateInstance(std::string_view prog_id, std::shared_ptr<Unknown>* object) {
    if (!object) {
        return kInvalidPointer;
    }
    object->reset();
    std::optional<ClassRecord> record = FindClass(prog_id);
    return record ? CreateFromRecord(*record, object) : kInvalidClassString;
}

HResult RegisterLibrary(const std::string& path) {
    return RunRegistrationExport(path, kRegisterServerExport);
}

HResult UnregisterLibrary(const std::string& path) {
    return RunRegistrationExport(path, kUnregisterServerExport);
}

std::string LastLoadError() {
    return t_last_load_error;
}

}  // namespace platform::com
