// Which player control library the program creates its controls from: the
// one of its own tree, beside the program (the build tree) or in the library
// folder of an installed tree. The class registry is per user and shared by
// every tree, so a record naming another file (a tree since moved, or a
// sanitized build's control, which cannot load into a release program) is
// replaced by this tree's before a control is made.
//
// Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "platform/com/result.h"
#include "platform/com/unknown.h"

// The control library of the program in `folder`.
std::string ControlLibraryOf(const std::string& folder);

// From now on controls come from `library` only; empty (the default): from
// whatever library the class registry names, as in-process tests set it up.
void UseControlLibrary(std::string library);

// Makes the control's class record name the library in use, registering it
// the way an installer does when the record is missing or names another
// file. kOk when it names it (or no library is in use).
platform::com::HResult RegisterControlLibrary();

// Creates a control by its ProgID from the library in use, registered first
// when needed.
platform::com::HResult CreateControl(std::shared_ptr<platform::com::Unknown>* object);

// What went wrong in a registration or creation on this thread, for a line of
// the program's output: the library looked for, the code and the loader's
// message, e.g. "/opt/lumo/lib/libOlvPlayerV4.so (0x800401f8): ...".
std::string ControlLibraryProblem(platform::com::HResult code);
