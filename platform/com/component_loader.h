// Creating components from the class registry, and registering component
// libraries (what an installer does with a library's registration exports).
//
// A library is loaded on first use and stays loaded until the process ends,
// so objects, factories and the code behind them never outlive it.
//
// Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/export.h"
#include "platform/com/guid.h"
#include "platform/com/result.h"
#include "platform/com/unknown.h"

namespace platform::com {

// Looks the class up, loads its library and asks the library's factory.
// kOk with *object set, or: kInvalidPointer (null object),
// kClassNotRegistered (no record), kLibraryNotFound (the library cannot be
// loaded), kErrorInLibrary (no DllGetClassObject), kClassNotAvailable (the
// library does not make that class), or the factory's own failure.
PLATFORM_EXPORT HResult CreateInstance(const Guid& clsid, std::shared_ptr<Unknown>* object);
// As above after resolving the ProgID; kInvalidClassString when no class
// holds it.
PLATFORM_EXPORT HResult CreateInstance(std::string_view prog_id, std::shared_ptr<Unknown>* object);

// Loads the library and runs its DllRegisterServer or DllUnregisterServer:
// that function's result, kLibraryNotFound, or kErrorInLibrary when the
// library lacks the export.
PLATFORM_EXPORT HResult RegisterLibrary(const std::string& path);
PLATFORM_EXPORT HResult UnregisterLibrary(const std::string& path);

// Why the last library this thread asked for could not be used (the
// loader's message, or the export it lacks); empty when it could.
PLATFORM_EXPORT std::string LastLoadError();

}  // namespace platform::com
