// Result codes of the component layer. The values are the ones the system's
// code and its callers compare against, so they keep their usual numbers.
#pragma once

#include <cstdint>

namespace platform::com {

using HResult = int32_t;

constexpr HResult MakeError(uint32_t code) {
    return static_cast<HResult>(code);
}

inline constexpr HResult kOk = 0;
inline constexpr HResult kNotImplemented = MakeError(0x80004001);
inline constexpr HResult kNoInterface = MakeError(0x80004002);
inline constexpr HResult kInvalidPointer = MakeError(0x80004003);
inline constexpr HResult kFail = MakeError(0x80004005);
inline constexpr HResult kInvalidArgument = MakeError(0x80070057);
inline constexpr HResult kUnexpected = MakeError(0x8000FFFF);

// Dispatch errors.
inline constexpr HResult kMemberNotFound = MakeError(0x80020003);
inline constexpr HResult kTypeMismatch = MakeError(0x80020005);
inline constexpr HResult kUnknownName = MakeError(0x80020006);
inline constexpr HResult kException = MakeError(0x80020009);
inline constexpr HResult kOverflow = MakeError(0x8002000A);
inline constexpr HResult kBadParamCount = MakeError(0x8002000E);

// Connection points.
inline constexpr HResult kNoConnection = MakeError(0x80040200);

// Class creation and registration.
inline constexpr HResult kClassNotAvailable = MakeError(0x80040111);
inline constexpr HResult kClassNotRegistered = MakeError(0x80040154);
inline constexpr HResult kInvalidClassString = MakeError(0x800401F3);
inline constexpr HResult kLibraryNotFound = MakeError(0x800401F8);
inline constexpr HResult kErrorInLibrary = MakeError(0x800401F9);
inline constexpr HResult kRegisterTypeLibFailed = MakeError(0x80040200);
inline constexpr HResult kRegisterClassFailed = MakeError(0x80040201);

constexpr bool Succeeded(HResult result) {
    return result >= 0;
}

}  // namespace platform::com
