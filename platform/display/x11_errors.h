// The X errors of the process's connections. Xlib has one error handler for
// the whole process and calls it inside its own locks and the connection's:
// the handler here only records the error and waits for nothing. Xlib's error
// texts are not used, as they wait for a process-wide lock that a thread
// opening another connection holds until that server answers; the errors are
// told later, outside the handler. Internal to the display layer; thread-safe.
#pragma once

#include <X11/Xlib.h>

namespace platform::display {

// Once per process, before the first connection is opened.
void InstallX11ErrorHandler();
// Errors are counted for a connection from Watch until Forget (before it is
// closed, so that no other connection opened at its address is forgotten).
void WatchX11Errors(::Display* display);
void ForgetX11Errors(::Display* display);
// The errors of a watched connection so far, to tell whether requests failed.
unsigned long X11ErrorCount(::Display* display);
// Writes the errors of every connection recorded since the last call to the
// debug output.
void ReportX11Errors();

}  // namespace platform::display
