// Runs the body of an exported function so that no exception leaves it: a
// caught exception becomes the export's failure code. Thread-safe.
#pragma once

namespace NETSDK {

template <class Body>
int GuardExport(int on_exception, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return on_exception;
    }
}

}  // namespace NETSDK
