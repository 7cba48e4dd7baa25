// What a component library offers: a factory per class, reached through its
// exported DllGetClassObject, and the exported DllRegisterServer and
// DllUnregisterServer that write and remove its classes' records (see
// class_registry.h). The helpers below are what those exports are written
// with; none of them throws.
//
// A component library exports, with default visibility and C linkage:
//   HResult DllGetClassObject(const Guid* clsid, ClassFactory** factory);
//   HResult DllRegisterServer();
//   HResult DllUnregisterServer();
//
// Factories are objects of the library that live as long as it is loaded;
// CreateInstance may be called from any thread.
#pragma once

#include <memory>
#include <span>

#include "platform/base/export.h"
#include "platform/com/class_registry.h"
#include "platform/com/guid.h"
#include "platform/com/result.h"
#include "platform/com/unknown.h"

namespace platform::com {

class ClassFactory {
public:
    virtual ~ClassFactory() = default;
    virtual HResult CreateInstance(std::shared_ptr<Unknown>* object) = 0;
};

inline constexpr char kGetClassObjectExport[] = "DllGetClassObject";
inline constexpr char kRegisterServerExport[] = "DllRegisterServer";
inline constexpr char kUnregisterServerExport[] = "DllUnregisterServer";
using GetClassObjectFunction = HResult (*)(const Guid* clsid, ClassFactory** factory);
using RegisterServerFunction = HResult (*)();

// One class of a component library.
struct ClassEntry {
    Guid clsid;
    const char* prog_id;
    ClassFactory* factory;
    ClassAttributes attributes = {};
};

// The factory of clsid: kOk, kInvalidPointer, or kClassNotAvailable.
PLATFORM_EXPORT HResult GetClassObject(std::span<const ClassEntry> classes, const Guid* clsid,
                                       ClassFactory** factory) noexcept;
// Records every class, with its attributes, and the file of the library that
// holds address_in_module. kOk, or kRegisterClassFailed at the first failure.
PLATFORM_EXPORT HResult RegisterClasses(std::span<const ClassEntry> classes,
                                        const void* address_in_module) noexcept;
// Removes every class's record. kOk, or kRegisterClassFailed.
PLATFORM_EXPORT HResult UnregisterClasses(std::span<const ClassEntry> classes) noexcept;

}  // namespace platform::com
