// The exports of libOlvPlayerV4.so, through which the component layer
// creates and registers the control's classes.
#include "control/object/control_registration.h"

using platform::com::ClassFactory;
using platform::com::Guid;
using platform::com::HResult;

extern "C" __attribute__((visibility("default"))) HResult DllGetClassObject(
    const Guid* clsid, ClassFactory** factory) {
    return GetControlClassObject(clsid, factory);
}

extern "C" __attribute__((visibility("default"))) HResult DllRegisterServer() {
    return RegisterControlClasses(reinterpret_cast<const void*>(&DllRegisterServer));
}

extern "C" __attribute__((visibility("default"))) HResult DllUnregisterServer() {
    return UnregisterControlClasses();
}
