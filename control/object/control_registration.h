// The classes of the control library and their registration: the control
// ("OLVPLAYERV4.OlvPlayerV4Ctrl.307") and its property page
// ("OLVPLAYERV4.OlvPlayerV4PropPage.1"). Registering records both classes
// and marks the control as safe for initialising from persistent data and
// for scripting; unregistering removes both marks and both records.
//
// The library's exports (control_exports.cc) call these. Thread-safe; none throws.
#pragma once

#include "platform/com/class_factory.h"

// The factory of a class of this library: kOk, kInvalidPointer or kClassNotAvailable.
platform::com::HResult GetControlClassObject(const platform::com::Guid* clsid,
                                             platform::com::ClassFactory** factory) noexcept;
// kOk, kRegisterClassFailed or the failure of a category mark.
platform::com::HResult RegisterControlClasses(const void* address_in_module) noexcept;
// kOk, the failure of removing the first category mark, or kRegisterClassFailed.
platform::com::HResult UnregisterControlClasses() noexcept;
